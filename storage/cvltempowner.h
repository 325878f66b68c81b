// The owner mark of an engine's temporary tables. Temporary tables lie in
// a temporary folder that many processes share, and their files are closed
// between statements, so that a file shows no live owner by itself. Each
// engine therefore holds, in every temporary folder it puts tables in, an
// owner file "CVLT<16 hex digits>.CVLOwner" open with an exclusive byte-range
// lock, and names its temporary tables' files "CVLT<the same digits>_...".
// A folder is swept when the engine opens (its setting's folder) and when an
// engine first puts a table in it: the files of every owner whose owner file
// is missing, or is there and not locked (its process is gone; a lock goes
// with the process), are removed, then that owner file. A live owner's lock
// keeps its files. Layout: docs/formats/tables.md ("Temporary tables' file
// names"); design: docs/decisions/storage.md.
//
// Thread-safety: one mutex guards the owned marks; the sweep is safe to run
// in several processes at once.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace cvl {

class TCVLFileSystem;

class TCVLTempTableOwner {
 public:
  explicit TCVLTempTableOwner(TCVLFileSystem& fileSystem) : FFileSystem(fileSystem) {}
  /// Release.
  ~TCVLTempTableOwner();
  TCVLTempTableOwner(const TCVLTempTableOwner&) = delete;
  TCVLTempTableOwner& operator=(const TCVLTempTableOwner&) = delete;

  /// What this engine's temporary tables' names in Folder begin with
  /// ("CVLT<16 hex digits>_"). At the first call for a folder the folder is
  /// swept and the owner file made and locked. Empty when no owner file can
  /// be made there (or Folder is empty): the names then carry no owner.
  std::u16string NamePrefix(const std::u16string& Folder);
  /// Removes the files of the owners in Folder that are gone, then their
  /// owner files; a file that cannot be removed stays for a later sweep.
  /// The number of files removed.
  int32_t Sweep(const std::u16string& Folder);
  /// Gives up every owner file of this engine (unlocked and removed): the
  /// engine closes, its temporary tables dropped. A table file that stayed
  /// behind is removed by the next sweep.
  void Release() noexcept;

  /// The owner file's extension.
  static constexpr const char* kOwnerExtension = ".CVLOwner";

 private:
  struct TMark {
    int32_t Handle = -1;
    std::string Tag;  // "CVLT" + 16 hex digits
  };
  // Folder as a file-system path without its final "/".
  static std::string FolderPath(const std::u16string& Folder);
  // Makes and locks an owner file in Path; its tag, or empty.
  std::string MakeMark(const std::string& Path, int32_t& Handle);
  int32_t SweepPath(const std::string& Path);

  TCVLFileSystem& FFileSystem;
  std::mutex FLock;
  std::map<std::string, TMark> FMarks;  // by folder path
};

}  // namespace cvl
