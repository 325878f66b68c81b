// The store statements: the store choices, CREATE, ALTER, DROP and RENAME
// STORE, opening a store for an operation, and COPY, RENAME and DELETE
// FILE within and between stores.
#include <gtest/gtest.h>

#include <filesystem>

#include "store_support.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ReadDisk;
using test::WriteDisk;
namespace fs = std::filesystem;

// Runs the store statements on the fixture's administrator session and checks them from up to
// three sides: the store definitions in the session's configuration, the files on disk and the
// collected status messages. A store path such as "source" and Disk("source") name the same
// folder, so a test can plant files directly and then read what a statement made of them. Status
// keeps growing through a test, so it is cleared where an earlier message could satisfy a later
// check. Several tests end by checking that the store's lock state is empty, on failed and stopped
// operations too.
class StoreStatements : public test::TStoreTest {
 protected:
  // Passing false makes a missing name come back as nullptr instead of an error, so the tests can
  // check that a store is gone.
  TCVLStore* Find(const std::u16string& Name) {
    return static_cast<TCVLStore*>(Session->GetConfig()->GetStores().FindByName(Name, false));
  }
};

TEST_F(StoreStatements, StoreChoicesNeedAVisibleStoreAndAnEmptyNameClearsThem) {
  CreateStore(u"Backups", u"backups");
  // The lookup ignores case, but the choice keeps the spelling of the call: the store is
  // "Backups", the getter returns "BACKUPS".
  SetBackupsStore(*Session, u"BACKUPS");
  EXPECT_EQ(Session->GetBackupsStore(), u"BACKUPS");
  EXPECT_TRUE(StatusHas("backups store"));
  EXPECT_EQ(CatchCVL([&] { SetUpdatesStore(*Session, u"Nowhere"); }).GetErrorCode(), 401);
  // The refused name must not be stored: the choice is still empty, as before the call.
  EXPECT_EQ(Session->GetUpdatesStore(), u"");
  SetFilesStore(*Session, u"Backups");
  // Choosing "Backups" may already have reported the files store; after this, the message checked
  // below can come only from the clearing call.
  Status.clear();
  SetFilesStore(*Session, u"");
  EXPECT_EQ(Session->GetFilesStore(), u"");
  EXPECT_TRUE(StatusHas("files store"));
}

TEST_F(StoreStatements, CreateAlterRenameAndDropChangeTheDefinitions) {
  TCVLStore& store = CreateStore(u"Archive", u"archive");
  EXPECT_GT(store.GetLockSlot(), 0);
  EXPECT_EQ(Find(u"Archive"), &store);

  TCVLStore* altered = BeginAlterStore(*Session, u"Archive");
  // The exclusive lock is held from BeginAlterStore until EndAlterStore, so each begin needs its
  // end or cancel.
  EXPECT_TRUE(altered->GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
  altered->SetPath(u"archive2");
  EndAlterStore(*Session, *altered);
  EXPECT_TRUE(store.GetLockState().Empty());
  // Read through the reference from the create, which shows that the alteration reached the listed
  // definition itself.
  EXPECT_EQ(store.GetPath(), u"archive2");

  // A failed lookup cancels the update without a status message.
  Status.clear();
  EXPECT_EQ(CatchCVL([&] { BeginAlterStore(*Session, u"Nowhere"); }).GetErrorCode(), 401);
  EXPECT_TRUE(Status.empty());

  RenameStore(*Session, u"Archive", u"Vault");
  EXPECT_EQ(Find(u"Archive"), nullptr);
  EXPECT_EQ(Find(u"Vault"), &store);
  EXPECT_EQ(store.GetPath(), u"archive2");

  // A cancelled create frees the definition, which never joined the list.
  TCVLStore* fresh = BeginCreateStore(*Session, u"Fresh");
  // The pointer is passed by reference and set to null, so the caller keeps no pointer to the
  // freed definition.
  CancelCreateStore(*Session, fresh);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(Find(u"Fresh"), nullptr);
}

TEST_F(StoreStatements, DropStoreKeepsOrDeletesTheStoresFiles) {
  CreateStore(u"Kept", u"kept");
  fs::create_directories(Disk("kept"));
  WriteDisk(Disk("kept/a.CVLBkp"), "x");
  // The last argument decides about the files: true drops only the definition, false also removes
  // the folder with its contents, as with "Gone" below.
  DropStore(*Session, u"Kept", true);
  EXPECT_EQ(Find(u"Kept"), nullptr);
  EXPECT_TRUE(fs::exists(Disk("kept/a.CVLBkp")));

  CreateStore(u"Gone", u"gone");
  fs::create_directories(Disk("gone"));
  WriteDisk(Disk("gone/a.CVLBkp"), "x");
  WriteDisk(Disk("gone/b.Tmp"), "x");
  DropStore(*Session, u"Gone", false);
  EXPECT_EQ(Find(u"Gone"), nullptr);
  EXPECT_FALSE(fs::exists(Disk("gone")));
  EXPECT_TRUE(StatusHas("Gone"));
}

TEST_F(StoreStatements, ARemoteStoreCannotBeOpenedForALocalOperation) {
  TCVLStore& remote = CreateStore(u"Far", u"", kStoreTypeRemote);
  const ECVLException e = CatchCVL([&] { Session->OpenStore(u"Far", TCVLLockType::ltShared, true); });
  EXPECT_EQ(e.GetErrorCode(), 1306);
  EXPECT_EQ(e.GetErrorMsg(),
            u"Error with the store Far (A remote store cannot be the target of a local operation)");
  // The refused open must leave neither a lock nor a manager handle behind.
  EXPECT_TRUE(remote.GetLockState().Empty());
  EXPECT_EQ(remote.GetManagerHandle(), 0);
  // The failed open is logged as "Open Store" (38).
  bool logged = false;
  for (const test::TLogged& event : test::ReadLog(*Session))
    logged = logged || (event.FunctionCode == 38 && event.ErrorCode == 1306);
  EXPECT_TRUE(logged);
  EXPECT_EQ(CatchCVL([&] { Session->OpenStore(u"Nowhere", TCVLLockType::ltShared, false); }).GetErrorCode(),
            401);
}

TEST_F(StoreStatements, CopyFileWithinAndBetweenStores) {
  CreateStore(u"Source", u"source");
  CreateStore(u"Target", u"target");
  fs::create_directories(Disk("source"));
  std::string big(140000, 'q');
  WriteDisk(Disk("source/big.bin"), big);
  WriteDisk(Disk("source/empty.bin"), "");

  // A target name that differs only in case is the same store.
  CopyStoreFile(*Session, u"Source", u"big.bin", u"same.bin", u"SOURCE");
  EXPECT_EQ(ReadDisk(Disk("source/same.bin")), big);
  EXPECT_FALSE(fs::exists(Disk("target/same.bin")));

  CopyStoreFile(*Session, u"Source", u"big.bin", u"big.bin", u"Target");
  EXPECT_EQ(ReadDisk(Disk("target/big.bin")), big);
  CopyStoreFile(*Session, u"Source", u"empty.bin", u"empty.bin", u"Target");
  // A source of zero bytes must still produce a target file, even though there is no data to
  // write.
  EXPECT_TRUE(fs::exists(Disk("target/empty.bin")));
  EXPECT_TRUE(StatusHas("The file empty.bin in the store Source was copied successfully"));

  Session->SetProgressInterval(0);
  // The handler stops a copy at its first progress call. It stays set, so the two copies over
  // kept.bin further down are stopped as well.
  Session->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Status.clear();
  // A stopped copy returns normally instead of throwing; the status message is what tells the
  // caller.
  CopyStoreFile(*Session, u"Source", u"big.bin", u"stopped.bin", u"Target");
  EXPECT_FALSE(fs::exists(Disk("target/stopped.bin")));
  EXPECT_TRUE(StatusHas("did not complete"));
  // A copy that does not complete keeps the file it would replace whole,
  // within a store and between stores: the copy is written under a
  // temporary name, which goes with it.
  WriteDisk(Disk("source/kept.bin"), "former");
  WriteDisk(Disk("target/kept.bin"), "former");
  CopyStoreFile(*Session, u"Source", u"big.bin", u"kept.bin", u"Source");
  CopyStoreFile(*Session, u"Source", u"big.bin", u"kept.bin", u"Target");
  EXPECT_EQ(ReadDisk(Disk("source/kept.bin")), "former");
  EXPECT_EQ(ReadDisk(Disk("target/kept.bin")), "former");
  // Both folders are searched, since a leftover temporary file could lie in either store.
  for (const char* folder : {"source", "target"})
    for (const auto& entry : fs::directory_iterator(Disk(folder)))
      EXPECT_NE(entry.path().extension(), ".Tmp") << entry.path();

  // Both stores are closed again.
  EXPECT_TRUE(Find(u"Source")->GetLockState().Empty());
  EXPECT_TRUE(Find(u"Target")->GetLockState().Empty());
}

TEST_F(StoreStatements, FileStatementsRefuseNamesOutsideTheStore) {
  CreateStore(u"Files", u"files");
  fs::create_directories(Disk("files"));
  // This file lies beside the store's folder, exactly where "../outside.txt" leads from inside it,
  // so a delete that got through would remove it.
  WriteDisk(Disk("outside.txt"), "keep me");
  WriteDisk(Disk("files/a.txt"), "a");
  EXPECT_EQ(CatchCVL([&] { DeleteStoreFile(*Session, u"Files", u"../outside.txt"); }).GetErrorCode(),
            kInvalidFileNameError);
  EXPECT_EQ(CatchCVL([&] { RenameStoreFile(*Session, u"Files", u"a.txt", u"../b.txt"); }).GetErrorCode(),
            kInvalidFileNameError);
  EXPECT_EQ(CatchCVL([&] { CopyStoreFile(*Session, u"Files", u"a.txt", u"../c.txt", u""); }).GetErrorCode(),
            kInvalidFileNameError);
  EXPECT_EQ(ReadDisk(Disk("outside.txt")), "keep me");
  EXPECT_FALSE(fs::exists(Disk("b.txt")));
  EXPECT_FALSE(fs::exists(Disk("c.txt")));
  EXPECT_TRUE(StatusHas("did not complete"));

  RenameStoreFile(*Session, u"Files", u"a.txt", u"b.txt");
  EXPECT_EQ(ReadDisk(Disk("files/b.txt")), "a");
  DeleteStoreFile(*Session, u"Files", u"b.txt");
  EXPECT_FALSE(fs::exists(Disk("files/b.txt")));
  // Deleting a file that is already gone raises no error, and the store is unlocked afterwards all
  // the same.
  DeleteStoreFile(*Session, u"Files", u"b.txt");
  EXPECT_TRUE(Find(u"Files")->GetLockState().Empty());
}

}  // namespace
}  // namespace cvl
