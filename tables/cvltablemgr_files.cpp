// The table manager: renaming, backup copies, headers and modified marks of
// the table's files, and the images of the files in a database backup.
#include <algorithm>

#include "config/cvlcolumns.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

void TCVLTableManager::RunOnFreshFiles(const std::function<void()>& Operation) {
  // An open table's row navigator stays over its own row file: made now,
  // not over the fresh one by a first use inside Operation.
  if (FRowsetManager) RowNavigator();
  std::unique_ptr<TCVLRowsetManager> rows = std::move(FRowsetManager);
  std::unique_ptr<TCVLIndexManager> indexes = std::move(FIndexManager);
  std::unique_ptr<TCVLBlobManager> blobs = std::move(FBlobManager);
  std::unique_ptr<TCVLPublishedUpdatesManager> updates = std::move(FPublishedUpdatesManager);
  auto putBack = [&] {
    FRowsetManager = std::move(rows);
    FIndexManager = std::move(indexes);
    FBlobManager = std::move(blobs);
    FPublishedUpdatesManager = std::move(updates);
  };
  TCVLScopeExit putBackOnExit([&] { putBack(); });
  CreateFileObjects();
  Operation();
}

std::vector<TCVLTableFileManager*> TCVLTableManager::FlaggedFiles(bool Rows, bool Indexes, bool Blobs,
                                                                  bool Updates, bool ForceAll) const {
  std::vector<TCVLTableFileManager*> files;
  for (TCVLTableFileManager* file : TableFiles(ForceAll)) {
    const bool flagged = file == FRowsetManager.get()  ? Rows
                         : file == FIndexManager.get() ? Indexes
                         : file == FBlobManager.get()  ? Blobs
                                                       : Updates;
    if (flagged) files.push_back(file);
  }
  return files;
}

void TCVLTableManager::Rename(const std::u16string& NewName, bool RenameRows, bool RenameIndexes,
                              bool RenameBlobs, bool RenameUpdates) {
  RunOnFreshFiles([&] {
    for (TCVLTableFileManager* file : FlaggedFiles(RenameRows, RenameIndexes, RenameBlobs, RenameUpdates))
      file->Rename(NewName);
  });
}

void TCVLTableManager::CreateBackupCopy(bool UseRename, bool BackupRows, bool BackupIndexes, bool BackupBlobs,
                                        bool BackupUpdates, bool ForceAll) {
  std::u16string renamed;
  auto copy = [&] {
    for (TCVLTableFileManager* file :
         FlaggedFiles(BackupRows, BackupIndexes, BackupBlobs, BackupUpdates, ForceAll)) {
      file->CreateBackupCopy(UseRename);
      renamed = file->GetFullFileName();
    }
  };
  if (!UseRename) {
    copy();
    return;
  }
  RunOnFreshFiles(copy);
  // The former files' backup names are on disk before anything takes their
  // names (a rebuilt copy swapped in): a folder's changes may reach the disk
  // in any order, and a later name kept with an earlier one lost would lose
  // the former file.
  if (!renamed.empty() && !GetTableTemporary() && !GetTableTemporaryForSession())
    FFileManager->SyncFolder(renamed, {});
}

void TCVLTableManager::RestoreBackupCopy(bool UseRename, bool RestoreRows, bool RestoreIndexes,
                                         bool RestoreBlobs, bool RestoreUpdates) {
  auto restore = [&] {
    for (TCVLTableFileManager* file : FlaggedFiles(RestoreRows, RestoreIndexes, RestoreBlobs, RestoreUpdates))
      file->RestoreBackupCopy(UseRename);
  };
  if (UseRename)
    RunOnFreshFiles(restore);
  else
    restore();
}

void TCVLTableManager::DropBackupCopy(bool DropRows, bool DropIndexes, bool DropBlobs, bool DropUpdates) {
  RunOnFreshFiles([&] {
    for (TCVLTableFileManager* file : FlaggedFiles(DropRows, DropIndexes, DropBlobs, DropUpdates))
      file->DropBackupCopy();
  });
}

void TCVLTableManager::CopyHeaders(TCVLTableManager& Source) {
  for (TCVLTableFileManager* file : TableFiles()) {
    TCVLTableFileManager* source = Source.FPublishedUpdatesManager.get();
    if (file == FRowsetManager.get())
      source = Source.FRowsetManager.get();
    else if (file == FIndexManager.get())
      source = Source.FIndexManager.get();
    else if (file == FBlobManager.get())
      source = Source.FBlobManager.get();
    if (source != nullptr) file->CopyHeader(*source);
  }
}

void TCVLTableManager::SetModified() {
  for (TCVLTableFileManager* file : TableFiles()) file->SetModified(true);
}

void TCVLTableManager::ClearModified() {
  for (TCVLTableFileManager* file : TableFiles()) {
    file->FreeBuffers(false);
    file->Read(false);
  }
}

// ---- Table images -------------------------------------------------------------------------

bool TCVLTableManager::Backup(TCVLFileStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                              int32_t BackupCompression, bool BackupUpdates) {
  // The files are copied as they are on disk.
  SettleJournal();
  for (TCVLTableFileManager* file : TableFiles()) {
    const bool writeEmpty = file == FPublishedUpdatesManager.get() && !BackupUpdates;
    if (!file->Backup(TargetFileStream, TotalBackupSize, CurrentSize, BackupCompression, writeEmpty))
      return false;
  }
  return true;
}

// A restored file's bytes replace what the open file manager cached, so it
// reads its header again; an empty published-update image gets a fresh
// header written first. The images are written past the journal: what it
// still keeps for the files (the new files' headers of a commit whose
// writes failed) is written first, or a later replay would put it over the
// restored bytes.
bool TCVLTableManager::Restore(TCVLFileStream& SourceFileStream, int64_t TotalBackupSize,
                               int64_t& CurrentSize, int32_t BackupCompression) {
  SettleJournal();
  const TTableFileList files = TableFiles();
  for (TCVLTableFileManager* file : files) {
    if (!file->Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression)) return false;
    file->FreeBuffers(false);
    if (file == FPublishedUpdatesManager.get() && file->GetFileStream()->GetSize() == 0) {
      file->Initialize();
      file->SetModified(true);
      file->Write(false);
    }
    file->Read(false);
  }
  // The BLOB and published-update files that the table does not have (their
  // objects exist but were never opened).
  for (TCVLTableFileManager* file : TableFiles(true))
    if (std::find(files.begin(), files.end(), file) == files.end()) file->Drop();
  return true;
}

}  // namespace cvl
