// The intent of a file swap: its file read back as written, a damaged or
// hostile one never acted on, and the recovery of a folder that completes a
// decided swap, undoes an undecided one and leaves a live statement's
// intent alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "support/cvltest.h"
#include "tables/cvlfileintent.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::ReadDisk;
using test::WriteDisk;

TCVLFileIntentContent SwapOfT() {
  TCVLFileIntentContent content;
  content.Statement = u"OPTIMIZE TABLE";
  content.Subject = u"T";
  content.Decision = TCVLIntentDecision::dForward;
  content.CatalogVersion = 7;
  content.Structure = 0x1234567890LL;
  content.Table = u"T";
  content.Moves = {{u"Copy.Tbl", u"T.Tbl", u"T.Tbl.Old"}, {u"Copy.Idx", u"T.Idx", u""}};
  content.Deletes = {u"T.Blb"};
  content.CopyFiles = {u"Copy.Tbl", u"Copy.Idx"};
  content.Creates = {u"T.Pub"};
  content.CounterFile = u"T.Idx";
  content.CounterBefore = 41;
  return content;
}

// A host whose answers a test sets.
struct THost : TCVLFileIntentHost {
  int32_t Version = 0;
  bool Carries = false;
  bool Restores = false;
  int32_t Restored = 0;
  std::vector<std::u16string> Told;
  int32_t IntentCatalogVersion() override { return Version; }
  bool IntentTableFilesCarry(const TCVLFileIntentContent&) override { return Carries; }
  bool IntentRestoreCatalog(const TCVLFileIntentContent&) override {
    if (Restores) ++Restored;
    return Restores;
  }
  void IntentWarning(const std::u16string& Text) override { Told.push_back(Text); }
};

class FileIntent : public ::testing::Test {
 protected:
  FileIntent() : Folder(Scratch.Path() + "/"), Files(&Disk) {}

  std::unique_ptr<TCVLFileIntent> NewIntent(const TCVLFileIntentContent& Content) {
    auto intent = std::make_unique<TCVLFileIntent>(Files, Disk, UTF8ToUTF16(Folder), u"T");
    intent->GetContent() = Content;
    return intent;
  }
  // The names in the folder with their contents, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.push_back(entry.path().filename().string() + "=" + ReadDisk(entry.path().string()));
    std::sort(names.begin(), names.end());
    return names;
  }
  void Put(const std::vector<std::string>& NameEqualsContent) {
    for (const std::string& item : NameEqualsContent) {
      const size_t equals = item.find('=');
      WriteDisk(Folder + item.substr(0, equals), item.substr(equals + 1));
    }
  }
  int32_t Recover(THost& Host) {
    return TCVLFileIntent::RecoverFolder(Files, Disk, UTF8ToUTF16(Folder), Host);
  }

  test::TScratchFolder Scratch;
  std::string Folder;
  TCVLPosixFileSystem Disk;
  test::TEngineFileManager Files;
};

TEST(FileIntentFormat, ReadsBackWhatItWrote) {
  const TCVLFileIntentContent written = SwapOfT();
  const TCVLBytes bytes = EncodeFileIntent(written);
  TCVLFileIntentContent read;
  ASSERT_TRUE(DecodeFileIntent(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read, written);
}

// A file of the first layout (no identities of the moves' files) is still
// read: a statement of an earlier build may have left it.
TEST(FileIntentFormat, ReadsTheFirstLayouts) {
  // Layouts 1 to 3 end before the counter file (its empty name and the
  // counter: 6 bytes), layouts 1 and 2 also before the list of created
  // files (its count: 4 bytes); layout 1 (no moves here) lacks the
  // identities too.
  TCVLFileIntentContent written = SwapOfT();
  written.Moves.clear();
  written.CounterFile.clear();
  written.CounterBefore = 0;
  for (const int32_t layout : {3, 2, 1}) {
    if (layout < 3) written.Creates.clear();
    TCVLBytes bytes = EncodeFileIntent(written);
    const std::ptrdiff_t cut = layout < 3 ? 10 : 6;
    bytes.erase(bytes.end() - 4 - cut, bytes.end() - 4);
    StoreLE<uint32_t>(bytes.data() + 12, static_cast<uint32_t>(bytes.size()));
    StoreLE<int32_t>(bytes.data() + 8, layout);
    StoreLE<uint32_t>(bytes.data() + bytes.size() - 4,
                      UpdateCRC32(kCRC32Start, bytes.data(), bytes.size() - 4));
    TCVLFileIntentContent read;
    read.CounterFile = u"left over";
    ASSERT_TRUE(DecodeFileIntent(bytes.data(), bytes.size(), read)) << layout;
    EXPECT_EQ(read, written) << layout;
  }
  TCVLBytes later = EncodeFileIntent(written);
  StoreLE<int32_t>(later.data() + 8, 5);
  StoreLE<uint32_t>(later.data() + later.size() - 4,
                    UpdateCRC32(kCRC32Start, later.data(), later.size() - 4));
  TCVLFileIntentContent read;
  EXPECT_FALSE(DecodeFileIntent(later.data(), later.size(), read));
}

// Cut short, a byte changed, a name that leaves the folder (with a CRC that
// fits it), a count beyond the bytes: nothing is taken from the file.
TEST(FileIntentFormat, RefusesDamagedAndHostileFiles) {
  const TCVLBytes whole = EncodeFileIntent(SwapOfT());
  auto withCrc = [](TCVLBytes bytes) {
    StoreLE<uint32_t>(bytes.data() + bytes.size() - 4,
                      UpdateCRC32(kCRC32Start, bytes.data(), bytes.size() - 4));
    return bytes;
  };
  auto named = [&](const char16_t* Source) {
    // Written past the writer's own check, as a hostile file would be.
    TCVLBytes bytes = EncodeFileIntent(SwapOfT());
    const std::string from = "Copy.Tbl";
    const std::string to = UTF16ToUTF8(Source);
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    StoreLE<uint16_t>(&*(at - 2), static_cast<uint16_t>(to.size()));
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(at, to.begin(), to.end());
    StoreLE<uint32_t>(bytes.data() + 12, static_cast<uint32_t>(bytes.size()));
    return withCrc(bytes);
  };
  struct TCase {
    const char* Damage;
    TCVLBytes Bytes;
  };
  TCVLBytes flipped = whole;
  flipped.at(30) ^= 0x01;
  TCVLBytes manyMoves = whole;
  // The move count follows the three texts after the 29 bytes of fixed fields.
  const size_t movesAt = 29 + 2 + 14 + 2 + 1 + 2 + 1;
  StoreLE<uint32_t>(&manyMoves.at(movesAt), 1000);
  const TCase cases[] = {
      {"empty", {}},
      {"cut short", TCVLBytes(whole.begin(), whole.end() - 5)},
      {"a byte changed", flipped},
      {"a move count beyond the bytes", withCrc(manyMoves)},
      {"a name with a folder", named(u"../Copy.Tbl")},
      {"a name that is the parent", named(u"..")},
      {"an absolute name", named(u"/etc/x")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage);
    TCVLFileIntentContent read;
    EXPECT_FALSE(DecodeFileIntent(c.Bytes.data(), c.Bytes.size(), read));
  }
  // The writer refuses such a name itself.
  test::TScratchFolder scratch;
  TCVLPosixFileSystem disk;
  test::TEngineFileManager files(&disk);
  TCVLFileIntent intent(files, disk, UTF8ToUTF16(scratch.Path() + "/"), u"T");
  intent.GetContent() = SwapOfT();
  intent.GetContent().Deletes = {u"../T.Blb"};
  EXPECT_EQ(test::CatchCVL([&] { intent.Write(); }).GetErrorCode(), 100);
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/T.CVLIntent"));
}

// Each decision against the host's answers: the files as a recovery leaves
// them, and the intent gone with a warning told.
TEST_F(FileIntent, RecoveryCompletesADecidedSwapAndUndoesAnUndecidedOne) {
  const std::vector<std::string> before = {"Copy.Idx=new idx", "Copy.Tbl=new tbl", "T.Blb=old blb",
                                           "T.Idx=old idx", "T.Tbl=old tbl"};
  const std::vector<std::string> undone = {"T.Blb=old blb", "T.Idx=old idx", "T.Tbl=old tbl"};
  const std::vector<std::string> completed = {"T.Idx=new idx", "T.Tbl.Old=old tbl", "T.Tbl=new tbl"};
  struct TCase {
    const char* Name;
    TCVLIntentDecision Decision;
    int32_t Version;
    bool Carries;
    const std::vector<std::string>& Expected;
  };
  const TCase cases[] = {
      {"undecided", TCVLIntentDecision::dUndo, 9, true, undone},
      {"decided", TCVLIntentDecision::dForward, 0, false, completed},
      {"catalog not written", TCVLIntentDecision::dCatalogVersion, 6, true, undone},
      {"catalog written", TCVLIntentDecision::dCatalogVersion, 7, false, completed},
      {"catalog written later again", TCVLIntentDecision::dCatalogVersion, 8, false, completed},
      {"table files carry the new structure", TCVLIntentDecision::dTableFiles, 0, true, completed},
      {"table files carry the old structure", TCVLIntentDecision::dTableFiles, 9, false, undone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    Put(before);
    {
      TCVLFileIntentContent content = SwapOfT();
      content.Decision = c.Decision;
      NewIntent(content)->Write();  // its statement dies: the lock goes
    }
    THost host;
    host.Version = c.Version;
    host.Carries = c.Carries;
    host.Restores = true;
    EXPECT_EQ(Recover(host), 1);
    EXPECT_EQ(Listing(), c.Expected);
    ASSERT_EQ(host.Told.size(), 1U);
    EXPECT_NE(host.Told[0].find(u"OPTIMIZE TABLE T"), std::u16string::npos);
    EXPECT_EQ(host.Restored, c.Decision == TCVLIntentDecision::dTableFiles && !c.Carries ? 1 : 0);
  }
}

// Killed midway through its moves (one done, one Target already moved to
// its Backup), the swap is finished; a forward run repeated changes
// nothing more.
TEST_F(FileIntent, AForwardRunFinishesWhatAnEarlierOneLeftAndRepeatsHarmlessly) {
  Put({"T.Idx=new idx", "Copy.Tbl=new tbl", "T.Tbl.Old=old tbl", "T.Blb=old blb"});
  const std::vector<std::string> completed = {"T.Idx=new idx", "T.Tbl.Old=old tbl", "T.Tbl=new tbl"};
  auto intent = NewIntent(SwapOfT());
  intent->Write();
  intent->Forward();
  intent->Forward();
  intent->Delete();
  EXPECT_EQ(Listing(), completed);
  THost host;
  EXPECT_EQ(Recover(host), 0);
  EXPECT_EQ(Listing(), completed);
}

// A live statement's intent (its lock held, here by this process's own
// open of it) is left as it is; once the statement is gone it is
// recovered.
TEST_F(FileIntent, TheIntentOfALiveStatementIsLeftAlone) {
  Put({"Copy.Tbl=new tbl", "T.Tbl=old tbl"});
  auto intent = NewIntent(SwapOfT());
  intent->GetContent().Decision = TCVLIntentDecision::dUndo;
  intent->Write();
  intent->Decide(TCVLIntentDecision::dForward);
  const std::vector<std::string> live = Listing();
  THost host;
  EXPECT_EQ(Recover(host), 0);
  EXPECT_EQ(Listing(), live);
  EXPECT_TRUE(host.Told.empty());
  intent.reset();
  EXPECT_EQ(Recover(host), 1);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"T.Tbl.Old=old tbl", "T.Tbl=new tbl"}));
}

// A damaged intent refuses with 100 naming it and changes nothing; so does
// an index statement's intent whose catalog cannot go back.
TEST_F(FileIntent, AnIntentThatCannotBeDecidedRefusesNamingItsFile) {
  Put({"Copy.Tbl=new tbl", "T.Tbl=old tbl"});
  NewIntent(SwapOfT())->Write();
  std::string bytes = ReadDisk(Folder + "T.CVLIntent");
  bytes[20] ^= 0x40;
  WriteDisk(Folder + "T.CVLIntent", bytes);
  const std::vector<std::string> damaged = Listing();
  THost host;
  ECVLException error = test::CatchCVL([&] { Recover(host); });
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(test::U8(error.GetMessage()).find("T.CVLIntent"), std::string::npos);
  EXPECT_EQ(Listing(), damaged);

  std::filesystem::remove(Folder + "T.CVLIntent");
  TCVLFileIntentContent content = SwapOfT();
  content.Decision = TCVLIntentDecision::dTableFiles;
  NewIntent(content)->Write();
  const std::vector<std::string> undecided = Listing();
  error = test::CatchCVL([&] { Recover(host); });
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(test::U8(error.GetMessage()).find("T.CVLIntent"), std::string::npos);
  EXPECT_EQ(Listing(), undecided);
}

// What the intent saw when it was written tells a move made from one that
// cannot be: a copy's file lost (its create never reached the disk) or a
// table file replaced after the decision refuses the recovery instead of
// counting the move as done; moves made are put back by an undo, the
// former file coming back from its backup.
TEST_F(FileIntent, MovesAreJudgedByTheIdentityOfTheirFiles) {
  const std::vector<std::string> before = {"Copy.Idx=new idx", "Copy.Tbl=new tbl", "T.Blb=old blb",
                                           "T.Idx=old idx", "T.Tbl=old tbl"};
  const std::vector<std::string> undone = {"T.Blb=old blb", "T.Idx=old idx", "T.Tbl=old tbl"};
  const std::vector<std::string> completed = {"T.Idx=new idx", "T.Tbl.Old=old tbl", "T.Tbl=new tbl"};
  auto rename = [&](const char* From, const char* To) {
    std::filesystem::rename(Folder + From, Folder + To);
  };
  struct TCase {
    const char* Name;
    TCVLIntentDecision Decision;
    std::function<void()> After;               // what happened after the intent's write
    const std::vector<std::string>* Expected;  // null: refused, nothing changed
  };
  const TCase cases[] = {
      {"the copy's file lost", TCVLIntentDecision::dForward,
       [&] { std::filesystem::remove(Folder + "Copy.Tbl"); }, nullptr},
      {"the table's file replaced", TCVLIntentDecision::dForward,
       [&] {
         WriteDisk(Folder + "New.Tbl", "made anew");
         rename("New.Tbl", "T.Tbl");
       },
       nullptr},
      {"a move made", TCVLIntentDecision::dForward,
       [&] {
         rename("T.Tbl", "T.Tbl.Old");
         rename("Copy.Tbl", "T.Tbl");
       },
       &completed},
      {"undone after a move", TCVLIntentDecision::dTableFiles,
       [&] {
         rename("T.Tbl", "T.Tbl.Old");
         rename("Copy.Tbl", "T.Tbl");
       },
       &undone},
      {"undone between a move's renames", TCVLIntentDecision::dTableFiles,
       [&] { rename("T.Tbl", "T.Tbl.Old"); }, &undone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    Put(before);
    {
      TCVLFileIntentContent content = SwapOfT();
      content.Decision = c.Decision;
      NewIntent(content)->Write();
    }
    c.After();
    const std::vector<std::string> found = Listing();
    THost host;
    host.Restores = true;
    const ECVLException error = test::CatchCVL([&] { Recover(host); });
    if (c.Expected == nullptr) {
      EXPECT_EQ(error.GetErrorCode(), 100);
      EXPECT_NE(test::U8(error.GetMessage()).find("T.Tbl"), std::string::npos)
          << test::U8(error.GetMessage());
      EXPECT_EQ(Listing(), found);
    } else {
      EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
      EXPECT_EQ(Listing(), *c.Expected);
    }
  }
}

// Another process asks whether a dead statement's intent names a table's
// files (it then refuses the table) or waits on the catalog's version (it
// then refuses to write the catalog); a live statement's intent does
// neither.
TEST_F(FileIntent, AnIntentIsUnresolvedOnceItsStatementDied) {
  const std::u16string folder = UTF8ToUTF16(Folder);
  EXPECT_FALSE(TCVLFileIntent::Unresolved(Disk, folder, u"T"));
  for (const TCVLIntentDecision decision :
       {TCVLIntentDecision::dForward, TCVLIntentDecision::dCatalogVersion, TCVLIntentDecision::dTableFiles}) {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    TCVLFileIntentContent content = SwapOfT();
    content.Decision = decision;
    auto intent = NewIntent(content);
    intent->Write();
    EXPECT_FALSE(TCVLFileIntent::Unresolved(Disk, folder, u"T"));
    EXPECT_EQ(TCVLFileIntent::UnresolvedCatalogIntent(Disk, folder), u"");
    intent.reset();
    EXPECT_TRUE(TCVLFileIntent::Unresolved(Disk, folder, u"T"));
    EXPECT_FALSE(TCVLFileIntent::Unresolved(Disk, folder, u"U"));
    EXPECT_EQ(test::CatchCVL([&] { TCVLFileIntent::CheckResolved(Disk, folder, u"T", u"T"); }).GetErrorCode(),
              100);
    EXPECT_EQ(TCVLFileIntent::UnresolvedCatalogIntent(Disk, folder),
              decision == TCVLIntentDecision::dForward ? u"" : folder + u"T.CVLIntent");
  }
}

// A temporary intent file whose writer died before it took its name goes.
TEST_F(FileIntent, RecoveryDropsATemporaryIntentNobodyHolds) {
  Put({"T.CVLIntent.Tmp=half", "T.Tbl=old tbl"});
  THost host;
  EXPECT_EQ(Recover(host), 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"T.Tbl=old tbl"}));
}

// The copy's files are on disk before the decision that puts them in place
// is: each is forced before the decided intent takes its name.
TEST(FileIntentDecision, ForcesTheCopysFilesBeforeTheDecision) {
  test::TScratchFolder scratch;
  const std::string folder = scratch.Path() + "/";
  WriteDisk(folder + "Copy.Tbl", "new tbl");
  test::TKillFileSystem disk;
  test::TEngineFileManager files(&disk);
  std::vector<std::string> changes;
  disk.SetOnChange(
      [&](const char* Kind, const std::string& Path) { changes.push_back(std::string(Kind) + " " + Path); });
  TCVLFileIntent intent(files, disk, UTF8ToUTF16(folder), u"T");
  intent.GetContent() = SwapOfT();
  intent.GetContent().Decision = TCVLIntentDecision::dUndo;
  intent.Write();
  changes.clear();
  intent.Decide(TCVLIntentDecision::dForward);
  const auto synced = std::find(changes.begin(), changes.end(), "sync " + folder + "Copy.Tbl");
  const auto renamed = std::find_if(changes.begin(), changes.end(), [&](const std::string& Change) {
    return Change.starts_with("rename " + folder + "T.CVLIntent.Tmp ->");
  });
  EXPECT_NE(synced, changes.end());
  EXPECT_LT(synced, renamed);
  EXPECT_NE(renamed, changes.end());
  // The copy's name is in the folder on disk before the decision too.
  const auto folderSynced = std::find(changes.begin(), changes.end(), "folder sync " + scratch.Path());
  EXPECT_LT(folderSynced, renamed);
  // The moves the statement made are durable before its intent goes.
  changes.clear();
  intent.Delete();
  const auto unlinked = std::find(changes.begin(), changes.end(), "unlink " + folder + "T.CVLIntent");
  ASSERT_NE(unlinked, changes.end());
  EXPECT_NE(std::find(changes.begin(), unlinked, "folder sync " + scratch.Path()), unlinked);
}

}  // namespace
}  // namespace cvl
