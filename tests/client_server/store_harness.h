// A store over a folder on the disk for the test server's sessions. It has
// no name check of its own: it joins every name to its folder as the file
// system would (an absolute name replaces the folder, ".." climbs out of
// it), so that what it is asked for shows what the server thread let
// through. A path that would lie outside its folder is never acted on: it is
// recorded in Escapes and refused, so that a server that lets such a name
// through fails the test without harming the machine.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvllike.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl::test {

class TFolderStore : public TCVLStoreManager {
 public:
  explicit TFolderStore(std::filesystem::path Folder) : FFolder(std::move(Folder)) {}

  /// The paths outside the folder that a request named.
  std::vector<std::string> Escapes;
  /// The last open's lock type and local-only flag.
  TCVLLockType OpenedWith = TCVLLockType::ltNone;
  bool OpenedLocalOnly = true;

  void RefreshFiles(const std::u16string& FilesToList) override {
    GetFilesList().Clear();
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      const std::u16string name = UTF8ToUTF16(entry.path().filename().string());
      if (!entry.is_regular_file() || !MatchString(name, FilesToList, 0, false)) continue;
      auto file = std::make_unique<TCVLStoreFile>();
      file->SetName(name);
      file->SetSize(static_cast<int64_t>(entry.file_size()));
      GetFilesList().AddStoreFile(std::move(file));
    }
  }
  int64_t BeginReadFile(const std::u16string& FileToRead) override {
    FIn = std::make_unique<std::ifstream>(Path(FileToRead), std::ios::binary);
    if (!*FIn) Fail(u"cannot open " + FileToRead);
    FIn->seekg(0, std::ios::end);
    const int64_t size = FIn->tellg();
    FIn->seekg(0);
    return size;
  }
  int32_t ReadFile(TCVLMemoryStream& DestStream, int32_t BytesToRead) override {
    if (!FIn || BytesToRead <= 0) return 0;
    std::vector<char> buffer(static_cast<size_t>(BytesToRead));
    FIn->read(buffer.data(), BytesToRead);
    const auto count = static_cast<int32_t>(FIn->gcount());
    DestStream.Write(buffer.data(), count);
    return count;
  }
  void CancelReadFile() override { FIn.reset(); }
  void EndReadFile() override { FIn.reset(); }
  void BeginWriteFile(const std::u16string& FileToWrite) override {
    FOutPath = Path(FileToWrite);
    FOut = std::make_unique<std::ofstream>(FOutPath, std::ios::binary | std::ios::trunc);
    if (!*FOut) Fail(u"cannot create " + FileToWrite);
  }
  int32_t WriteFile(TCVLMemoryStream& SourceStream, int32_t BytesToWrite) override {
    if (!FOut || BytesToWrite <= 0) return 0;
    std::vector<char> buffer(static_cast<size_t>(BytesToWrite));
    const int32_t count = SourceStream.Read(buffer.data(), BytesToWrite);
    FOut->write(buffer.data(), count);
    return count;
  }
  void CancelWriteFile() override {
    FOut.reset();
    std::error_code ignored;
    std::filesystem::remove(FOutPath, ignored);
  }
  void EndWriteFile() override { FOut.reset(); }
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override {
    std::filesystem::copy_file(Path(FileToCopy), Path(NewFileName),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override {
    std::filesystem::rename(Path(FileToRename), Path(NewFileName));
  }
  void DeleteFile(const std::u16string& FileToDelete) override {
    std::filesystem::remove(Path(FileToDelete));
  }

  /// A store opener for TSessionTestServer::SetStoreOpener: a new store
  /// over Folder, kept by the session.
  static auto Opener(std::filesystem::path Folder) {
    return [Folder](TCVLSessionManager& Session, const std::u16string&, TCVLLockType LockType,
                    bool LocalOnly) -> TCVLStoreManager* {
      auto store = std::make_unique<TFolderStore>(Folder);
      store->Open(LockType);
      store->OpenedWith = LockType;
      store->OpenedLocalOnly = LocalOnly;
      Session.GetStoreManagers().AddObject(store.get(), false);
      return store.release();
    };
  }

 private:
  std::filesystem::path Path(const std::u16string& Name) {
    const std::filesystem::path folder = std::filesystem::weakly_canonical(FFolder);
    const std::filesystem::path path = std::filesystem::weakly_canonical(FFolder / UTF16ToUTF8(Name));
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (end != folder.end() || at == path.end()) {
      Escapes.push_back(path.string());
      Fail(u"outside the store: " + Name);
    }
    return path;
  }
  [[noreturn]] static void Fail(const std::u16string& Text) { throw ECVLException(401, Text); }

  std::filesystem::path FFolder;
  std::unique_ptr<std::ifstream> FIn;
  std::unique_ptr<std::ofstream> FOut;
  std::filesystem::path FOutPath;
};

}  // namespace cvl::test
