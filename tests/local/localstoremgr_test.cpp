// The local store manager: folders and locks, the listing with the headers
// of backup and update files, reading, writing, copying and deleting files,
// names that would leave the folder, and dropping a store's folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/cvlnumtext.h"
#include "storage/cvlfilemgr.h"
#include "store_support.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ReadDisk;
using test::THeaderSpec;
using test::WriteDisk;
namespace fs = std::filesystem;

// Checks a store manager against real files: a test registers a store with CreateStore, reaches
// its manager through Manager, and compares what the manager reports with the files that Disk
// names. Where a test opens the store first, that open creates the folder which WriteDisk then
// fills behind the manager's back. The drop test does not open its stores and makes their folders
// itself. Lock state is read from the store, use count and open files from the manager.
class LocalStoreManager : public test::TStoreTest {};

TEST_F(LocalStoreManager, OpensCreateTheFolderAndHoldTheSharedLockUntilTheLastClose) {
  TCVLStore& relative = CreateStore(u"Backups", u"stores/backups");
  TCVLLocalStoreManager& manager = Manager(relative);
  // The relative path is already resolved to a full one before the first open.
  EXPECT_EQ(manager.GetFullPath(), UTF8ToUTF16(Disk("stores/backups")));
  manager.Open(TCVLLockType::ltShared);
  manager.Open(TCVLLockType::ltShared);
  EXPECT_TRUE(fs::is_directory(Disk("stores/backups")));
  // Opens are counted: after two opens this close takes the count from 2 to 1, so the manager
  // stays open and the shared lock stays held. The second close ends both.
  manager.Close(false);
  EXPECT_TRUE(manager.GetOpened());
  EXPECT_TRUE(relative.GetLockState().Contains(TCVLLockState::lsSharedLocked));
  manager.Close(false);
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_TRUE(relative.GetLockState().Empty());

  // An absolute path is used as it stands and not appended to the base folder of relative ones.
  TCVLStore& absolute = CreateStore(u"Elsewhere", UTF8ToUTF16(Disk("abs")));
  Manager(absolute).Open(TCVLLockType::ltShared);
  EXPECT_TRUE(fs::is_directory(Disk("abs")));
  Manager(absolute).Close(true);
}

TEST_F(LocalStoreManager, AFolderThatCannotBeCreatedRaises401AndLeavesTheStoreUnlocked) {
  // A regular file in the place of the parent folder makes creating "plain/sub" impossible
  // whatever rights the test runs with, which a folder with restricted permissions would not
  // guarantee.
  WriteDisk(Disk("plain"), "a file, not a folder");
  TCVLStore& store = CreateStore(u"Blocked", u"plain/sub");
  TCVLLocalStoreManager& manager = Manager(store);
  const ECVLException e = CatchCVL([&] { manager.Open(TCVLLockType::ltShared); });
  EXPECT_EQ(e.GetErrorCode(), 401);
  // The message names the resolved full path, not the relative text the store was created with.
  EXPECT_EQ(e.GetErrorMsg(), u"The path specified for the store Blocked does not exist (" +
                                 UTF8ToUTF16(Disk("plain/sub")) + u")");
  EXPECT_FALSE(manager.GetOpened());
  // A failed open takes back its use count and its lock, so the caller owes no Close for it.
  EXPECT_EQ(manager.GetUseCount(), 0);
  EXPECT_TRUE(store.GetLockState().Empty());
}

TEST_F(LocalStoreManager, ListsBackupAndUpdateHeadersAndOtherwiseTheFilesOwnTimes) {
  TCVLStore& store = CreateStore(u"Files", u"files");
  TCVLLocalStoreManager& manager = Manager(store);
  manager.Open(TCVLLockType::ltShared);
  // The sample files carry this engine's signature and this session's character set, so a case is
  // rejected for its one deliberate flaw and not for a mismatch here.
  const int32_t set = Session->GetCharacterSet();
  const std::string good = test::StoreFileBytes(Signature(), set, {});
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Type;
  };
  std::string truncated = good.substr(0, 40);
  std::string hugeLength = good;
  // Byte 3 is the top byte of a little-endian 32-bit length. With 0x7f there the length is at
  // least 0x7f000000 = 2130706432, still positive when signed, so a test for negative lengths
  // would not stop it.
  hugeLength[3] = '\x7f';  // a header length far beyond the file
  // The type follows from the header, not the extension: an empty .CVLUpd counts as an other file.
  // 4096 and 4097 tables stand on either side of the accepted limit. A bad header is no error; the
  // file is still listed.
  const TCase cases[] = {
      {"good.CVLBkp", good, kStoreFileBackup},
      {"nocatalog.CVLBkp", test::StoreFileBytes(Signature(), set, {.Catalog = false}), kStoreFileBackup},
      {"max.CVLBkp", test::StoreFileBytes(Signature(), set, {.Tables = 4096}), kStoreFileBackup},
      {"update.CVLUpd", test::StoreFileBytes(Signature(), set, {.Update = true, .Tables = 1}),
       kStoreFileUpdate},
      {"toomany.CVLBkp", test::StoreFileBytes(Signature(), set, {.Tables = 4097}), kStoreFileOther},
      {"foreign.CVLBkp", test::StoreFileBytes(Signature(), set, {.ForeignSignature = true}), kStoreFileOther},
      {"truncated.CVLBkp", truncated, kStoreFileOther},
      {"hugelength.CVLBkp", hugeLength, kStoreFileOther},
      {"empty.CVLUpd", "", kStoreFileOther},
      {"notes.txt", "hello", kStoreFileOther},
  };
  for (const TCase& c : cases) WriteDisk(Disk(std::string("files/") + c.Name), c.Bytes);
  manager.RefreshFiles(u"*.*");
  TCVLStoreFilesList& list = manager.GetFilesList();
  ASSERT_EQ(list.GetNumStoreFiles(), static_cast<int32_t>(std::size(cases)));
  TCVLFileManager& files = Local.Engine.GetOSFileManager();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Entries are looked up by name because the order of the listing is not part of what is
    // checked.
    const TCVLStoreFile* entry = nullptr;
    for (int32_t i = 0; i < list.GetNumStoreFiles(); ++i)
      if (list.GetStoreFile(i).GetName() == UTF8ToUTF16(c.Name)) entry = &list.GetStoreFile(i);
    ASSERT_NE(entry, nullptr);
    const std::u16string full = UTF8ToUTF16(Disk(std::string("files/") + c.Name));
    EXPECT_EQ(entry->GetFileType(), c.Type);
    EXPECT_EQ(entry->GetSize(), static_cast<int64_t>(c.Bytes.size()));
    EXPECT_EQ(entry->GetModifiedOn(), files.FileModification(full, {}));
    // Without a usable header the creation time comes from the file system. With one it is the
    // value stored in the header, while the modification time comes from the file in both cases.
    if (c.Type == kStoreFileOther) {
      EXPECT_EQ(entry->GetCreatedOn(), files.FileCreation(full, {}));
    } else {
      EXPECT_EQ(entry->GetCreatedOn(), 123456789);
      EXPECT_EQ(entry->GetDescription(), u"Nightly");
      EXPECT_EQ(entry->GetDatabaseName(), u"Main");
      EXPECT_EQ(entry->GetCreatedBy(), u"Administrator");
      EXPECT_EQ(entry->GetCompressionLevel(), 6);
    }
  }
  for (int32_t i = 0; i < list.GetNumStoreFiles(); ++i) {
    const TCVLStoreFile& entry = list.GetStoreFile(i);
    if (entry.GetName() == u"good.CVLBkp") {
      EXPECT_TRUE(entry.GetIncludesCatalog());
      EXPECT_EQ(entry.GetCatalogVersion(), Currency::FromRaw(20500));
      ASSERT_EQ(entry.GetNumTables(), 2);
      EXPECT_EQ(entry.GetTable(1), u"T1\t101");
    } else if (entry.GetName() == u"nocatalog.CVLBkp") {
      EXPECT_EQ(entry.GetCatalogVersion(), Currency());
    } else if (entry.GetName() == u"max.CVLBkp") {
      EXPECT_EQ(entry.GetNumTables(), 4096);
    } else if (entry.GetName() == u"update.CVLUpd") {
      EXPECT_EQ(entry.GetTable(0), u"T0\t100");
    } else if (entry.GetName() == u"toomany.CVLBkp") {
      // A rejected header leaves nothing behind in the entry: the count is 0, not 4097 or a list
      // cut off at 4096.
      EXPECT_EQ(entry.GetNumTables(), 0);
    }
  }
  // A refresh replaces the former listing, seen here through the same list reference. The mask
  // goes by name, so both update.CVLUpd and the empty empty.CVLUpd match, which makes 2.
  manager.RefreshFiles(u"*.CVLUpd");
  EXPECT_EQ(list.GetNumStoreFiles(), 2);
  manager.Close(false);
}

TEST_F(LocalStoreManager, NamesThatWouldLeaveTheFolderAreRefusedAndTouchNothing) {
  TCVLStore& store = CreateStore(u"Jail", u"jail");
  TCVLLocalStoreManager& manager = Manager(store);
  manager.Open(TCVLLockType::ltShared);
  // This file lies in the parent of the store's folder, exactly where "../outside.txt" would lead.
  WriteDisk(Disk("outside.txt"), "keep me");
  WriteDisk(Disk("jail/inside.txt"), "inside");
  // Source and target names are both covered, as is a bare "..". A separator is refused even when
  // it leads downwards, as in "sub/x". The last name needs its explicit length 3: without it the
  // string would end at the null character and be the valid name "a".
  const std::vector<std::function<void()>> actions = {
      [&] { manager.DeleteFile(u"../outside.txt"); },
      [&] { manager.CopyFile(u"inside.txt", u"../copied.txt"); },
      [&] { manager.CopyFile(u"../outside.txt", u"here.txt"); },
      [&] { manager.RenameFile(u"inside.txt", u"../moved.txt"); },
      [&] { manager.BeginWriteFile(u"../written.txt"); },
      [&] { manager.BeginWriteFile(u".."); },
      [&] { manager.BeginReadFile(u"sub/x"); },
      [&] { manager.DeleteFile(std::u16string(u"a\0b", 3)); },
  };
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CatchCVL(actions[i]).GetErrorCode(), kInvalidFileNameError);
  }
  EXPECT_EQ(ReadDisk(Disk("outside.txt")), "keep me");
  EXPECT_EQ(ReadDisk(Disk("jail/inside.txt")), "inside");
  // The last name is the target inside the store of the copy whose source was outside; the refusal
  // has to come before that target is created.
  for (const char* name : {"copied.txt", "moved.txt", "written.txt", "jail/here.txt"})
    EXPECT_FALSE(fs::exists(Disk(name))) << name;
  manager.Close(false);
}

TEST_F(LocalStoreManager, CopiesInPiecesAndAStoppedCopyLeavesNoTarget) {
  TCVLStore& store = CreateStore(u"Copies", u"copies");
  TCVLLocalStoreManager& manager = Manager(store);
  manager.Open(TCVLLockType::ltShared);
  std::string big(150000, '\0');
  // The pattern repeats every 251 bytes, which does not divide a power-of-two piece size, so a
  // repeated or misplaced piece shows. For example, offset 0 holds 0 but offset 65536 holds 175.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  WriteDisk(Disk("copies/big.bin"), big);
  WriteDisk(Disk("copies/empty.bin"), "");

  manager.CopyFile(u"big.bin", u"big2.bin");
  EXPECT_EQ(ReadDisk(Disk("copies/big2.bin")), big);
  // With no bytes to move, the copy must still create its target.
  manager.CopyFile(u"empty.bin", u"empty2.bin");
  EXPECT_TRUE(fs::exists(Disk("copies/empty2.bin")));
  EXPECT_EQ(fs::file_size(Disk("copies/empty2.bin")), 0u);
  EXPECT_TRUE(StatusHas("The file empty.bin in the store Copies was copied successfully"));

  // An interval of 0 lets progress be reported during this short copy, so the handler gets its
  // chance to stop it.
  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  // Clearing the messages ensures that the one found below comes from the stopped copy.
  Status.clear();
  // Stopping raises no exception; the caller learns of it from the status message.
  manager.CopyFile(u"big.bin", u"stopped.bin");
  EXPECT_FALSE(fs::exists(Disk("copies/stopped.bin")));
  EXPECT_TRUE(StatusHas("did not complete"));
  EXPECT_EQ(ReadDisk(Disk("copies/big.bin")), big);
  manager.Close(false);
}

TEST_F(LocalStoreManager, ReadsWritesAndDeletesOneFileAtATime) {
  TCVLStore& store = CreateStore(u"Rw", u"rw");
  TCVLLocalStoreManager& manager = Manager(store);
  manager.Open(TCVLLockType::ltShared);
  WriteDisk(Disk("rw/a.bin"), "abcdef");
  EXPECT_EQ(manager.BeginReadFile(u"a.bin"), 6);
  TCVLMemoryStream buffer(-1);
  buffer.SetSize(16);
  // Asking for 16 bytes of a 6-byte file returns the 6 that exist and is no error.
  EXPECT_EQ(manager.ReadFile(buffer, 16), 6);
  // Beginning a write closes the read first.
  manager.BeginWriteFile(u"b.bin");
  EXPECT_FALSE(manager.GetReading());
  EXPECT_TRUE(manager.GetWriting());
  // The read left its bytes in the buffer; the position goes back to the start so that the write
  // takes them from there.
  buffer.SetPosition(0);
  EXPECT_EQ(manager.WriteFile(buffer, 6), 6);
  manager.EndWriteFile();
  EXPECT_EQ(ReadDisk(Disk("rw/b.bin")), "abcdef");
  // A cancelled write leaves no file.
  manager.BeginWriteFile(u"c.bin");
  manager.CancelWriteFile();
  EXPECT_FALSE(fs::exists(Disk("rw/c.bin")));
  // A missing file is no error to delete; a present one goes.
  manager.DeleteFile(u"missing.bin");
  manager.DeleteFile(u"a.bin");
  EXPECT_FALSE(fs::exists(Disk("rw/a.bin")));
  // Unlike deleting, reading a missing file raises an error.
  EXPECT_NE(CatchCVL([&] { manager.BeginReadFile(u"missing.bin"); }).GetErrorCode(), 0);
  // A file left open is cancelled by the close.
  manager.BeginWriteFile(u"d.bin");
  manager.Close(false);
  EXPECT_FALSE(fs::exists(Disk("rw/d.bin")));
  EXPECT_FALSE(manager.GetWriting());
}

TEST_F(LocalStoreManager, UniqueFileRootsAreIdentifiersWithoutAFileInTheStore) {
  TCVLStore& store = CreateStore(u"Temp", u"temp");
  TCVLLocalStoreManager& manager = Manager(store);
  manager.Open(TCVLLockType::ltShared);
  std::u16string first;
  manager.GetUniqueFileRoot(u"Main", u".CVLUpd", first);
  // Being unchanged by MakeValidIdentifier shows that the root is already a valid identifier.
  EXPECT_EQ(first, MakeValidIdentifier(first));
  EXPECT_EQ(first.substr(first.size() - 5), u"Main1");
  // This file takes the first root together with its extension, so the next call may not return
  // that root again.
  WriteDisk(Disk("temp/" + UTF16ToUTF8(first) + ".CVLUpd"), "");
  // The tick count may move between the calls: only the uniqueness holds.
  std::u16string second;
  manager.GetUniqueFileRoot(u"Main", u".CVLUpd", second);
  EXPECT_NE(second, first);
  manager.Close(false);
}

// A ".Tmp" whose writer died (a killed backup or save of updates) goes at
// the store's next open, but only while no other session has the store
// open: a write in progress there has such a file too. Other files stay.
TEST_F(LocalStoreManager, AnOpenDeletesLeftTemporaryFilesOnlyWhileNoOtherSessionHasTheStoreOpen) {
  TCVLStore& store = CreateStore(u"Left", u"left");
  test::TStoreSession other(Local.Engine);
  other.Open(u"Tests", u"Main", u"");
  other.Login(u"Administrator", u"Admin pw");
  TCVLStoreManager* held = other.OpenStore(u"Left", TCVLLockType::ltShared, true);
  // The files are written after the other session's open, which could otherwise have deleted the
  // .Tmp itself.
  for (const char* name : {"Nightly.Tmp", "Nightly.CVLBkp", "notes.txt"})
    WriteDisk(Disk(std::string("left/") + name), "x");
  Manager(store).Open(TCVLLockType::ltShared);
  // Closing here makes the later open a fresh one that looks for leftovers again.
  Manager(store).Close(false);
  EXPECT_TRUE(fs::exists(Disk("left/Nightly.Tmp")));
  other.CloseStore(held);
  Manager(store).Open(TCVLLockType::ltShared);
  EXPECT_FALSE(fs::exists(Disk("left/Nightly.Tmp")));
  EXPECT_TRUE(fs::exists(Disk("left/Nightly.CVLBkp")));
  EXPECT_TRUE(fs::exists(Disk("left/notes.txt")));
  // After the cleanup the store holds just the shared lock that was asked for; a remaining
  // exclusive lock would shut out other sessions.
  EXPECT_TRUE(store.GetLockState().Contains(TCVLLockState::lsSharedLocked));
  EXPECT_FALSE(store.GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
  Manager(store).Close(false);
}

TEST_F(LocalStoreManager, DropDeletesOnlyStoreFilesAndTheFolderWhenEmpty) {
  TCVLStore& shared = CreateStore(u"Shared", u"shared");
  fs::create_directories(Disk("shared"));
  for (const char* name : {"a.CVLBkp", "b.CVLUpd", "c.Tmp", "Engine.CVLTbl", "notes.txt"})
    WriteDisk(Disk(std::string("shared/") + name), "x");
  // With true, the drop leaves the store's files on disk; with false, it deletes them.
  Manager(shared).Drop(true);
  EXPECT_TRUE(fs::exists(Disk("shared/a.CVLBkp")));
  Manager(shared).Drop(false);
  for (const char* name : {"a.CVLBkp", "b.CVLUpd", "c.Tmp"})
    EXPECT_FALSE(fs::exists(Disk(std::string("shared/") + name)));
  // Files with other extensions survive, and because they do, the folder stays as well.
  EXPECT_TRUE(fs::exists(Disk("shared/Engine.CVLTbl")));
  EXPECT_TRUE(fs::exists(Disk("shared/notes.txt")));
  EXPECT_TRUE(shared.GetLockState().Empty());

  TCVLStore& own = CreateStore(u"Own", u"own");
  fs::create_directories(Disk("own"));
  WriteDisk(Disk("own/a.CVLBkp"), "x");
  // The backup was the folder's sole content, so the folder goes with it.
  Manager(own).Drop(false);
  EXPECT_FALSE(fs::exists(Disk("own")));

  TCVLStore& remote = CreateStore(u"Remote", u"remote", kStoreTypeRemote);
  fs::create_directories(Disk("remote"));
  WriteDisk(Disk("remote/a.CVLBkp"), "x");
  // For a remote store even a drop with false leaves the local folder alone, although the file
  // there has a store extension.
  Manager(remote).Drop(false);
  EXPECT_TRUE(fs::exists(Disk("remote/a.CVLBkp")));
}

}  // namespace
}  // namespace cvl
