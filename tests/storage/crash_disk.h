// A power cut rebuilt from the file-system calls of a run: TRecordingDisk
// passes every call to the POSIX file system and records, for the files
// below one folder, what changes the disk (writes with their bytes,
// truncates, data syncs, creates, renames, unlinks, folder syncs, folders
// made and removed), files known by the file they are, not by their name.
// TCrashDisk rebuilds from the folder as it was when the recording began and
// the first Cut calls of the log what a disk may hold after a power cut at
// that moment:
//   - a file's data as of its last data sync, plus all, none or some of the
//     writes and truncates after it (in their order);
//   - the names (creates, renames, unlinks, folders) that a later sync of
//     their folder made durable, plus of the others either a prefix in the
//     order they were made (a journaling file system that keeps its
//     metadata in order) or any subset (what POSIX allows).
// A file whose name is lost is gone; a file unlinked whose unlink is lost is
// there with its durable data.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/cvlfilesystem.h"
#include "storage/storage_support.h"

namespace cvl::test {

/// One recorded change below the recorded folder; paths relative to it.
struct TDiskChange {
  enum class TKind {
    kWrite,
    kTruncate,
    kSync,
    kCreate,
    kRename,
    kUnlink,
    kSyncFolder,
    kMakeFolder,
    kRemoveFolder
  };
  TKind Kind = TKind::kWrite;
  int32_t File = 0;  ///< the file (kWrite, kTruncate, kSync, kCreate, kRename)
  std::string Path;
  std::string NewPath;  ///< kRename
  int64_t Offset = 0;   ///< kWrite: where; kTruncate: the size
  std::string Bytes;    ///< kWrite
  static TDiskChange Made(TKind Kind, int32_t File, std::string Path = std::string()) {
    TDiskChange change;
    change.Kind = Kind;
    change.File = File;
    change.Path = std::move(Path);
    return change;
  }
  bool Names() const {
    return Kind == TKind::kCreate || Kind == TKind::kRename || Kind == TKind::kUnlink ||
           Kind == TKind::kMakeFolder || Kind == TKind::kRemoveFolder;
  }
};

/// The POSIX file system recording the changes below Root (see above).
/// Shared mappings are refused, so that every byte goes through PWrite.
class TRecordingDisk : public TCVLPosixFileSystem {
 public:
  /// Root: the recorded folder, without a trailing "/". The files in it
  /// now are the files the log starts from (TCrashDisk reads them from a
  /// copy of the folder taken now).
  explicit TRecordingDisk(std::string Root) : FRoot(std::move(Root)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FRoot)) {
      if (!entry.is_regular_file()) continue;
      struct stat info {};
      if (::stat(entry.path().c_str(), &info) != 0) continue;
      const int32_t file = FNextFile++;
      FFiles[{info.st_dev, info.st_ino}] = file;
      FStartFiles[Relative(entry.path().string())] = file;
    }
  }

  const std::vector<TDiskChange>& Changes() const { return FChanges; }
  /// The count of changes so far: a point to cut at.
  int32_t Mark() const { return static_cast<int32_t>(FChanges.size()); }
  /// The files present at the start, by relative path.
  const std::map<std::string, int32_t>& StartFiles() const { return FStartFiles; }
  /// Data syncs recorded so far (of files below the root).
  int32_t Syncs() const { return FSyncs; }
  /// The identity (device, inode) each recorded file had in the run.
  std::map<int32_t, std::pair<uint64_t, uint64_t>> Identities() const {
    std::map<int32_t, std::pair<uint64_t, uint64_t>> identities;
    for (const auto& [key, file] : FFiles) identities[file] = key;
    return identities;
  }

  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const bool inside = Inside(path);
    struct stat before {};
    const bool existed = inside && ::stat(path.c_str(), &before) == 0;
    const int32_t handle = TCVLPosixFileSystem::Open(path, readOnly, create);
    if (handle < 0 || !inside) return handle;
    struct stat info {};
    if (::fstat(handle, &info) != 0) return handle;
    const std::pair<uint64_t, uint64_t> key{info.st_dev, info.st_ino};
    auto found = FFiles.find(key);
    if (!existed || found == FFiles.end()) {
      const int32_t file = FNextFile++;
      FFiles[key] = file;
      found = FFiles.find(key);
      Add(TDiskChange::Made(TDiskChange::TKind::kCreate, file, Relative(path)));
    }
    FHandles[handle] = found->second;
    return handle;
  }
  int32_t Close(int32_t handle) override {
    FHandles.erase(handle);
    return TCVLPosixFileSystem::Close(handle);
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    const int64_t written = TCVLPosixFileSystem::PWrite(handle, buffer, count, offset);
    if (const int32_t file = FileOf(handle); file >= 0 && written > 0) {
      TDiskChange change = TDiskChange::Made(TDiskChange::TKind::kWrite, file);
      change.Offset = offset;
      change.Bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(written));
      Add(std::move(change));
    }
    return written;
  }
  int32_t Truncate(int32_t handle, int64_t size) override {
    const int32_t result = TCVLPosixFileSystem::Truncate(handle, size);
    if (const int32_t file = FileOf(handle); file >= 0 && result == 0) {
      TDiskChange change = TDiskChange::Made(TDiskChange::TKind::kTruncate, file);
      change.Offset = size;
      Add(std::move(change));
    }
    return result;
  }
  int32_t Sync(int32_t handle) override {
    const int32_t result = TCVLPosixFileSystem::Sync(handle);
    if (const int32_t file = FileOf(handle); file >= 0 && result == 0) {
      ++FSyncs;
      Add(TDiskChange::Made(TDiskChange::TKind::kSync, file));
    }
    return result;
  }
  // One at a time, in the order asked.
  bool GetSyncsAtOnce() const override { return false; }
  int32_t SyncFolder(const std::string& path) override {
    const int32_t result = TCVLPosixFileSystem::SyncFolder(path);
    if (result == 0 && (Inside(path) || path == FRoot))
      Add(TDiskChange::Made(TDiskChange::TKind::kSyncFolder, 0, Folder(path)));
    return result;
  }
  int32_t Rename(const std::string& path, const std::string& newPath) override {
    struct stat info {};
    const bool known = Inside(path) && ::stat(path.c_str(), &info) == 0;
    const int32_t result = TCVLPosixFileSystem::Rename(path, newPath);
    if (result == 0 && known && Inside(newPath)) {
      const auto found = FFiles.find({info.st_dev, info.st_ino});
      TDiskChange change = TDiskChange::Made(TDiskChange::TKind::kRename,
                                             found != FFiles.end() ? found->second : -1, Relative(path));
      change.NewPath = Relative(newPath);
      Add(std::move(change));
    }
    return result;
  }
  int32_t Unlink(const std::string& path) override {
    const int32_t result = TCVLPosixFileSystem::Unlink(path);
    if (result == 0 && Inside(path)) Add(TDiskChange::Made(TDiskChange::TKind::kUnlink, 0, Relative(path)));
    return result;
  }
  int32_t MakeFolder(const std::string& path) override {
    const int32_t result = TCVLPosixFileSystem::MakeFolder(path);
    if (result == 0 && Inside(path))
      Add(TDiskChange::Made(TDiskChange::TKind::kMakeFolder, 0, Relative(path)));
    return result;
  }
  int32_t RemoveFolder(const std::string& path) override {
    const int32_t result = TCVLPosixFileSystem::RemoveFolder(path);
    if (result == 0 && Inside(path))
      Add(TDiskChange::Made(TDiskChange::TKind::kRemoveFolder, 0, Relative(path)));
    return result;
  }
  void* MapShared(int32_t, int64_t) override { return nullptr; }

 private:
  bool Inside(const std::string& path) const {
    return path.size() > FRoot.size() && path.compare(0, FRoot.size(), FRoot) == 0 &&
           path[FRoot.size()] == '/';
  }
  std::string Relative(const std::string& path) const {
    std::string relative = path.substr(FRoot.size() + 1);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    return relative;
  }
  // The folder a folder sync names, relative ("" for the root).
  std::string Folder(const std::string& path) const {
    return path.size() <= FRoot.size() + 1 ? "" : Relative(path);
  }
  int32_t FileOf(int32_t handle) const {
    const auto found = FHandles.find(handle);
    return found != FHandles.end() ? found->second : -1;
  }
  void Add(TDiskChange change) { FChanges.push_back(std::move(change)); }

  std::string FRoot;
  int32_t FNextFile = 1;
  int32_t FSyncs = 0;
  std::map<std::pair<uint64_t, uint64_t>, int32_t> FFiles;
  std::map<int32_t, int32_t> FHandles;
  std::map<std::string, int32_t> FStartFiles;
  std::vector<TDiskChange> FChanges;
};

/// How the rebuilt disk treats what was not made durable.
struct TCrashChoice {
  enum class TData { dAll, dNone, dSome };
  enum class TNames { nAll, nNone, nPrefix, nAnySubset };
  TData Data = TData::dAll;
  TNames Names = TNames::nAll;
  uint32_t Seed = 0;
  std::string Text() const {
    static const char* const kData[] = {"all", "none", "some"};
    static const char* const kNames[] = {"all", "none", "an ordered prefix", "any subset"};
    return std::string("unsynced data: ") + kData[static_cast<int>(Data)] +
           ", unsynced names: " + kNames[static_cast<int>(Names)] + ", seed " + std::to_string(Seed);
  }
};

/// Rebuilds crash states from a copy of the recorded folder as it was at
/// the recording's start (Start) and the recorder's log.
class TCrashDisk {
 public:
  TCrashDisk(std::string Start, const TRecordingDisk& Recorder)
      : FStart(std::move(Start)),
        FChanges(Recorder.Changes()),
        FStartFiles(Recorder.StartFiles()),
        FIdentities(Recorder.Identities()) {}

  const std::vector<TDiskChange>& Changes() const { return FChanges; }
  const std::map<std::string, int32_t>& StartFiles() const { return FStartFiles; }

  /// Writes into Target (made anew) what the disk holds after a cut after
  /// the first Cut changes; answers a digest of it (equal states, equal
  /// digests).
  std::string Build(int32_t Cut, const TCrashChoice& Choice, const std::string& Target) const {
    std::mt19937 random(Choice.Seed);
    // Data: durable contents, then the unsynced changes kept.
    std::map<int32_t, std::string> durable;
    std::map<int32_t, std::vector<const TDiskChange*>> pending;
    for (const auto& [path, file] : FStartFiles) durable[file] = ReadDisk(FStart + "/" + path);
    for (int32_t i = 0; i < Cut; ++i) {
      const TDiskChange& change = FChanges[static_cast<size_t>(i)];
      if (change.Kind == TDiskChange::TKind::kWrite || change.Kind == TDiskChange::TKind::kTruncate) {
        pending[change.File].push_back(&change);
      } else if (change.Kind == TDiskChange::TKind::kSync) {
        for (const TDiskChange* data : pending[change.File]) Apply(durable[change.File], *data);
        pending[change.File].clear();
      }
    }
    for (auto& [file, changes] : pending)
      for (const TDiskChange* data : changes)
        if (Choice.Data == TCrashChoice::TData::dAll ||
            (Choice.Data == TCrashChoice::TData::dSome && random() % 2 == 0))
          Apply(durable[file], *data);
    // Names: the durable ones, then the unsynced ones kept.
    std::vector<bool> kept(static_cast<size_t>(Cut), false);
    std::vector<int32_t> unsynced;
    for (int32_t i = 0; i < Cut; ++i) {
      const TDiskChange& change = FChanges[static_cast<size_t>(i)];
      if (!change.Names()) continue;
      if (SyncedLater(i, Cut, change)) {
        kept[static_cast<size_t>(i)] = true;
      } else {
        unsynced.push_back(i);
      }
    }
    size_t prefix = 0;
    switch (Choice.Names) {
      case TCrashChoice::TNames::nAll:
        prefix = unsynced.size();
        break;
      case TCrashChoice::TNames::nNone:
        break;
      case TCrashChoice::TNames::nPrefix:
        prefix = random() % (unsynced.size() + 1);
        break;
      case TCrashChoice::TNames::nAnySubset:
        for (const int32_t i : unsynced) kept[static_cast<size_t>(i)] = random() % 2 == 0;
        break;
    }
    for (size_t k = 0; k < prefix; ++k) kept[static_cast<size_t>(unsynced[k])] = true;
    std::map<std::string, int32_t> names(FStartFiles.begin(), FStartFiles.end());
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FStart))
      if (entry.is_directory()) folders.insert(entry.path().string().substr(FStart.size() + 1));
    for (int32_t i = 0; i < Cut; ++i) {
      if (!kept[static_cast<size_t>(i)]) continue;
      const TDiskChange& change = FChanges[static_cast<size_t>(i)];
      switch (change.Kind) {
        case TDiskChange::TKind::kCreate:
          names[change.Path] = change.File;
          break;
        case TDiskChange::TKind::kRename: {
          const auto found = names.find(change.Path);
          if (found != names.end() && found->second == change.File) names.erase(found);
          if (change.File >= 0) names[change.NewPath] = change.File;
          break;
        }
        case TDiskChange::TKind::kUnlink:
          names.erase(change.Path);
          break;
        case TDiskChange::TKind::kMakeFolder:
          folders.insert(change.Path);
          break;
        case TDiskChange::TKind::kRemoveFolder:
          folders.erase(change.Path);
          break;
        default:
          break;
      }
    }
    std::error_code ignored;
    FBuilt.clear();
    std::filesystem::remove_all(Target, ignored);
    std::filesystem::create_directories(Target);
    for (const std::string& folder : folders) std::filesystem::create_directories(Target + "/" + folder);
    std::string digest;
    for (const auto& [path, file] : names) {
      const std::string folder = ParentOf(path);
      if (!folder.empty() && folders.count(folder) == 0) continue;
      const std::string& bytes = durable[file];
      WriteDisk(Target + "/" + path, bytes);
      struct stat written {};
      if (const auto identity = FIdentities.find(file);
          identity != FIdentities.end() && ::stat((Target + "/" + path).c_str(), &written) == 0)
        FBuilt[{written.st_dev, written.st_ino}] = identity->second;
      digest += path + '\0' + std::to_string(bytes.size()) + '\0' +
                std::to_string(std::hash<std::string>{}(bytes)) + '\n';
    }
    return digest;
  }

 private:
  static std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  // Whether a sync of the folder (or folders) of a name change came after
  // it and before the cut.
  bool SyncedLater(int32_t Index, int32_t Cut, const TDiskChange& Change) const {
    std::set<std::string> needed{ParentOf(Change.Path)};
    if (Change.Kind == TDiskChange::TKind::kRename) needed.insert(ParentOf(Change.NewPath));
    for (int32_t i = Index + 1; i < Cut && !needed.empty(); ++i) {
      const TDiskChange& later = FChanges[static_cast<size_t>(i)];
      if (later.Kind == TDiskChange::TKind::kSyncFolder) needed.erase(later.Path);
    }
    return needed.empty();
  }
  static void Apply(std::string& Content, const TDiskChange& Change) {
    if (Change.Kind == TDiskChange::TKind::kTruncate) {
      Content.resize(static_cast<size_t>(Change.Offset), '\0');
      return;
    }
    const size_t end = static_cast<size_t>(Change.Offset) + Change.Bytes.size();
    if (Content.size() < end) Content.resize(end, '\0');
    Content.replace(static_cast<size_t>(Change.Offset), Change.Bytes.size(), Change.Bytes);
  }

  std::string FStart;
  std::vector<TDiskChange> FChanges;
  std::map<std::string, int32_t> FStartFiles;
  std::map<int32_t, std::pair<uint64_t, uint64_t>> FIdentities;
  mutable std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> FBuilt;

 public:
  /// The identity each file of the last state built had in the run, by
  /// its identity in the target.
  const std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>>& BuiltIdentities() const {
    return FBuilt;
  }
};

/// The POSIX file system over a state TCrashDisk built, answering for each
/// file the identity (device, inode) it had in the recorded run, as a disk
/// keeps a file's identity across a power cut; a file the state did not
/// get from the run answers an identity no recorded file had.
class TKeptIdentityDisk : public TCVLPosixFileSystem {
 public:
  explicit TKeptIdentityDisk(std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> Built)
      : FKept(std::move(Built)) {}
  int32_t Stat(int32_t handle, TCVLFileStatus& status) override {
    const int32_t result = TCVLPosixFileSystem::Stat(handle, status);
    if (result == 0) Translate(status);
    return result;
  }
  int32_t Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) override {
    const int32_t result = TCVLPosixFileSystem::Stat(path, followLinks, status);
    if (result == 0) Translate(status);
    return result;
  }

 private:
  void Translate(TCVLFileStatus& status) const {
    if (status.IsFolder) return;
    const auto found = FKept.find({status.Device, status.Inode});
    if (found != FKept.end()) {
      status.Device = found->second.first;
      status.Inode = found->second.second;
    } else {
      status.Inode |= uint64_t{1} << 62;
    }
  }
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> FKept;
};

}  // namespace cvl::test
