// The owner mark of an engine's temporary tables (see the header).
#include "storage/cvltempowner.h"

#include <cerrno>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/cvlpath.h"
#include "foundation/cvlrandom.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

namespace {

constexpr char kTagStart[] = "CVLT";
constexpr size_t kTagStartSize = sizeof kTagStart - 1;
constexpr size_t kTagDigits = 16;
constexpr size_t kTagSize = kTagStartSize + kTagDigits;

bool IsTagDigit(char C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F');
}

// The owner tag Name begins with ("CVLT" and 16 upper-case hex digits),
// followed by what: '_' for a table's file, the owner extension for the
// owner file. Empty when Name is neither.
std::string TagOf(const std::string& Name, bool& OwnerFile) {
  if (Name.size() <= kTagSize || Name.compare(0, kTagStartSize, kTagStart) != 0) return {};
  for (size_t i = kTagStartSize; i < kTagSize; ++i)
    if (!IsTagDigit(Name[i])) return {};
  OwnerFile = Name.compare(kTagSize, std::string::npos, TCVLTempTableOwner::kOwnerExtension) == 0;
  if (!OwnerFile && Name[kTagSize] != '_') return {};
  return Name.substr(0, kTagSize);
}

std::string NewTag() {
  uint8_t bytes[kTagDigits / 2];
  RandomBytes(bytes, sizeof bytes);
  static const char kHex[] = "0123456789ABCDEF";
  std::string tag = kTagStart;
  for (const uint8_t byte : bytes) {
    tag += kHex[byte >> 4];
    tag += kHex[byte & 15];
  }
  return tag;
}

}  // namespace

TCVLTempTableOwner::~TCVLTempTableOwner() {
  Release();
}

std::string TCVLTempTableOwner::FolderPath(const std::u16string& Folder) {
  std::string path = UTF16ToUTF8(ExcludeTrailingBackslash(Folder));
  if (path.empty() && !Folder.empty()) path = "/";
  return path;
}

std::u16string TCVLTempTableOwner::NamePrefix(const std::u16string& Folder) {
  const std::string path = FolderPath(Folder);
  if (path.empty()) return {};
  const std::lock_guard<std::mutex> guard(FLock);
  auto found = FMarks.find(path);
  if (found == FMarks.end()) {
    SweepPath(path);
    TMark mark;
    mark.Tag = MakeMark(path, mark.Handle);
    // A folder without a mark is tried again at the next table.
    if (mark.Tag.empty()) return {};
    found = FMarks.emplace(path, mark).first;
  }
  return UTF8ToUTF16(found->second.Tag + "_");
}

std::string TCVLTempTableOwner::MakeMark(const std::string& Path, int32_t& Handle) {
  // A sweep in another process may take a new owner file for a dead one
  // between its create and its lock, and remove it: the lock taken, the
  // file must still be the one under the name.
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    const std::string tag = NewTag();
    const std::string name = Path + "/" + tag + kOwnerExtension;
    const int32_t handle = FFileSystem.Open(name, false, true);
    if (handle < 0) return {};
    TCVLFileStatus held;
    TCVLFileStatus named;
    if (FFileSystem.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive) == 0 &&
        FFileSystem.Stat(handle, held) == 0 && FFileSystem.Stat(name, false, named) == 0 &&
        held.Device == named.Device && held.Inode == named.Inode) {
      Handle = handle;
      return tag;
    }
    FFileSystem.Close(handle);
  }
  return {};
}

int32_t TCVLTempTableOwner::Sweep(const std::u16string& Folder) {
  const std::string path = FolderPath(Folder);
  if (path.empty()) return 0;
  const std::lock_guard<std::mutex> guard(FLock);
  return SweepPath(path);
}

int32_t TCVLTempTableOwner::SweepPath(const std::string& Path) {
  std::vector<std::string> names;
  if (FFileSystem.List(Path, names) < 0) return 0;
  std::set<std::string> own;
  for (const auto& [folder, mark] : FMarks) own.insert(mark.Tag);
  std::map<std::string, std::vector<std::string>> tables;  // by tag
  for (const std::string& name : names) {
    bool ownerFile = false;
    const std::string tag = TagOf(name, ownerFile);
    if (tag.empty() || own.count(tag) != 0) continue;
    std::vector<std::string>& files = tables[tag];
    if (!ownerFile) files.push_back(name);
  }
  int32_t removed = 0;
  for (const auto& [tag, files] : tables) {
    // An owner makes its owner file before it names a table, and only a
    // sweep holding the file's lock (its owner gone) or its owner's close
    // (its tables dropped) removes it: a file named after a missing owner
    // file is left over. The owner file is looked for now, not in the
    // listing, which may miss a file made while it ran.
    const std::string ownerName = Path + "/" + tag + kOwnerExtension;
    const int32_t handle = FFileSystem.Open(ownerName, false, false);
    if (handle < 0 && handle != -ENOENT) continue;
    if (handle >= 0 && FFileSystem.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive) != 0) {
      // Held by a live owner (or the lock cannot be told): kept.
      FFileSystem.Close(handle);
      continue;
    }
    for (const std::string& file : files)
      if (FFileSystem.Unlink(Path + "/" + file) == 0) ++removed;
    if (handle >= 0) {
      if (FFileSystem.Unlink(ownerName) == 0) ++removed;
      FFileSystem.Close(handle);
    }
  }
  return removed;
}

void TCVLTempTableOwner::Release() noexcept {
  const std::lock_guard<std::mutex> guard(FLock);
  for (const auto& [folder, mark] : FMarks) {
    // Removed while still locked, so that no sweep takes it meanwhile.
    FFileSystem.Unlink(folder + "/" + mark.Tag + kOwnerExtension);
    FFileSystem.Close(mark.Handle);
  }
  FMarks.clear();
}

}  // namespace cvl
