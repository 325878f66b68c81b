// The manager of files on disk: name queries from the disk, folders.
#include "storage/cvlosfilemgr.h"

#include "foundation/cvlpath.h"
#include "foundation/cvlutf.h"

namespace cvl {

// A null argument selects the default file system, so the other methods use FFileSystem without
// checking it.
TCVLOSFileManager::TCVLOSFileManager(TCVLFileSystem* fileSystem)
    : FFileSystem(fileSystem != nullptr ? fileSystem : &DefaultFileSystem()) {}

bool TCVLOSFileManager::GetVirtualOnly() {
  return false;
}

bool TCVLOSFileManager::GetCaseInsensitive() {
  return false;
}

std::unique_ptr<TCVLFile> TCVLOSFileManager::CreateFileObject(std::u16string_view fileName,
                                                              TCVLFileOptions options) {
  return std::make_unique<TCVLOSFile>(this, fileName, options);
}

void TCVLOSFileManager::GetFileNames(std::u16string_view mask, bool includeExtensions,
                                     TCVLStringsList& fileNames) {
  OSGetFileNames(*FFileSystem, mask, includeExtensions, fileNames);
}

bool TCVLOSFileManager::FileExists(std::u16string_view fileName, TCVLFileOptions options) {
  return OSFileExists(*FFileSystem, fileName, options);
}

int64_t TCVLOSFileManager::FileCreation(std::u16string_view fileName, TCVLFileOptions options) {
  return OSGetFileCreation(*FFileSystem, fileName, options);
}

int64_t TCVLOSFileManager::FileModification(std::u16string_view fileName, TCVLFileOptions options) {
  return OSGetFileModification(*FFileSystem, fileName, options);
}

// Asked of the disk by name, not of an open file object. Data still held in a buffered file's
// cache is not counted.
int64_t TCVLOSFileManager::FileSize(std::u16string_view fileName, TCVLFileOptions options) {
  return OSGetFileSize(*FFileSystem, fileName, options);
}

std::u16string TCVLOSFileManager::ResolvedPath(std::u16string_view path) {
  std::string resolved;
  // A path that cannot be resolved gives an empty string, not an error.
  if (FFileSystem->ResolvePath(UTF16ToUTF8(std::u16string(path)), resolved) < 0) return std::u16string();
  return UTF8ToUTF16(resolved);
}

bool TCVLOSFileManager::PathExists(std::u16string_view path) {
  return OSDirectoryExists(*FFileSystem, path);
}

// Creates missing parents first by recursion. For "/data/a/b/" with only "/data" present, it makes
// "/data/a" and then "/data/a/b". If a later step fails, the parents already made remain.
bool TCVLOSFileManager::CreatePath(std::u16string_view path) {
  if (path.empty()) return true;
  std::u16string folder(path);
  // The slash must go before SyncFolder is called below: "/data/a" syncs "/data", which holds the
  // new name, while "/data/a/" would sync the new folder itself.
  if (folder.back() == u'/') folder.pop_back();
  if (folder.size() < 3 || OSDirectoryExists(*FFileSystem, folder)) return true;
  const size_t slash = folder.rfind(u'/');
  const std::u16string parent =
      slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
  if (parent == folder) return true;
  if (!CreatePath(parent) || !OSCreateDirectory(*FFileSystem, folder)) return false;
  // The new folder's name is on disk before anything is put in it.
  SyncFolder(folder, {});
  return true;
}

// Removes just the named folder and leaves its parents. An empty path counts as done.
bool TCVLOSFileManager::DeletePath(std::u16string_view path) {
  if (path.empty()) return true;
  std::u16string folder(path);
  if (folder.back() == u'/') folder.pop_back();
  return OSRemoveDirectory(*FFileSystem, folder);
}

// Syncs the folder that holds the name, not the file itself, so that a created entry lasts.
void TCVLOSFileManager::SyncFolder(std::u16string_view fileName, TCVLFileOptions options) {
  const std::string name = UTF16ToUTF8(OSEncodeFileName(fileName, options));
  // Cut from the encoded name, as that is the one on disk. "/data/x" gives "/data", "/x" keeps the
  // root "/", and a name without a slash gives the current folder ".".
  const size_t slash = name.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : name.substr(0, slash == 0 ? 1 : slash);
  const int32_t result = FFileSystem->SyncFolder(folder);
  if (result < 0) FlushError(UTF8ToUTF16(folder), OSErrorText(result));
}

}  // namespace cvl
