// The parts that every definition statement is built from: the update
// bracket of the catalog (or configuration) that a failure cancels, the
// failed status sent before an error goes on, and a release that runs on
// every path. Begin/End/Cancel statements use them around their own steps;
// single-call statements (drop, rename, empty, grant, revoke) nest them in
// the order bracket, status, lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "foundation/cvlguard.h"
#include "storage/cvlobjmgr.h"

namespace cvl {
class TCVLAuthorization;
class TCVLEngineManagerSettings;
class TCVLFileManager;
struct TCVLFileIntentContent;
class TCVLPrivilegedConfigObject;
class TCVLSchemaObjectManager;
class TCVLTableManager;
class TCVLUser;
}  // namespace cvl

namespace cvl::local_detail {

/// The rebuilt files of a table put in place of its own (ALTER and
/// OPTIMIZE TABLE): Existing's files of each flagged kind (rows, indexes,
/// BLOBs, published updates) move to their backup copies one kind at a
/// time, Target's files of those kinds are renamed to Name, then Then runs.
/// When any of it raises, only the kinds that moved are put back (putting
/// a file back deletes the file of that name first) and the error goes on.
/// Existing and Target are closed.
void SwapInTableFiles(TCVLTableManager& Existing, TCVLTableManager& Target, const std::u16string& Name,
                      const bool (&Kinds)[4], const std::function<void()>& Then);

/// The names of a table's files of each kind (rows, indexes, BLOBs,
/// published updates) under the base name Name, without folder.
std::array<std::u16string, 4> TableFileNames(const TCVLEngineManagerSettings& Settings,
                                             const std::u16string& Name);

/// Fills Intent's moves and deletes for the swap that SwapInTableFiles
/// makes, of the files in Folder: for each flagged kind, the copy's file
/// (base CopyName) takes the table's name (base TableName), the table's
/// file going to its backup copy (a table's file without a counterpart in
/// the copy goes there too). The backup copies the statement does not keep
/// are deleted after: of the flagged kinds whose file is missing, of every
/// kind without KeepBackup, and of the kinds not flagged in DropBackups.
/// The copy's files (every kind) are the intent's copy files.
void PlanTableSwap(TCVLFileIntentContent& Intent, TCVLFileManager& Files, const std::u16string& Folder,
                   const TCVLEngineManagerSettings& Settings, const std::u16string& CopyName,
                   const std::u16string& TableName, const bool (&Kinds)[4], bool KeepBackup,
                   const bool (&DropBackups)[4]);

/// GRANT or REVOKE of one privilege (or of all, kPrivilegeAll) on Object
/// for Authorization; Grantor is the granting user.
void ChangePrivilege(TCVLPrivilegedConfigObject& Object, bool Grant, TCVLUser* Grantor,
                     TCVLAuthorization* Authorization, int32_t Privilege);

/// Runs Body inside Manager's update bracket: an error cancels the bracket
/// when it is still open (End may already have closed it) and goes on.
/// Body closes the bracket itself (EndUpdate) on success.
template <typename TBody>
void InUpdateBracket(TCVLConfigObjectManager& Manager, TBody&& Body) {
  Manager.BeginUpdate();
  TCVLScopeExit cancelOnFailure([&] {
    if (Manager.GetUpdating()) Manager.CancelUpdate();
  });
  std::forward<TBody>(Body)();
  cancelOnFailure.Release();
}

/// After a failed statement: when the statement's catalog (or
/// configuration) write already took place (the bracket is closed), the
/// file comes back from the copy that the write made and the copy goes.
/// The next read bracket then finds the file changed and reloads it.
inline void RestoreWrittenFile(TCVLConfigObjectManager& Manager) {
  if (Manager.GetUpdating()) return;
  Manager.RestoreBackupCopy();
  Manager.DropBackupCopy();
}

/// Runs Body; when it raises, Failed runs (the failed status) and the
/// error goes on.
template <typename TBody, typename TFailed>
void ReportingFailure(TBody&& Body, TFailed&& Failed) {
  try {
    std::forward<TBody>(Body)();
  } catch (...) {
    std::forward<TFailed>(Failed)();
    throw;
  }
}

/// Runs Body, then Release on every path; an error of Release after a
/// failed Body is dropped so that Body's error goes on.
template <typename TBody, typename TRelease>
void WithRelease(TBody&& Body, TRelease&& Release) {
  TCVLScopeExit releaseOnExit([&] { Release(); });
  std::forward<TBody>(Body)();
}

}  // namespace cvl::local_detail
