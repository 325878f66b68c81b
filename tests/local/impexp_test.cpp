// IMPORT TABLE and EXPORT TABLE of the local database manager, with a
// scripted factory whose text import and export write or read some bytes
// and then complete, stop or raise: what the store keeps of the file, the
// status texts, the checks before anything is read, file names that would
// leave the store, and the cursor and store given back on every path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "config/cvlstores.h"
#include "config/cvltables.h"
#include "foundation/cvlstream.h"
#include "fuzz/neutral_cursor.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "store_support.h"
#include "support/cvltest.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {
namespace {

using test::ReadDisk;
using test::WriteDisk;

// ---- The scripted cursor side ---------------------------------------------------------------------

enum class TEnd { eCompleted, eStopped, eRaises };

// What the text import or export does, and what it saw.
struct TScript {
  // With the defaults a transfer completes and writes nothing, so a test sets only what it needs.
  // Assigning a fresh TScript resets the orders and the counters together.
  TEnd End = TEnd::eCompleted;
  std::string Bytes;        // written by an export before it ends
  bool UseDefault = false;  // the factory's own ImportFrom and ExportTo
  // Handed out by GetTransferObject. When null, the tests expect the status texts to name the
  // table that was asked for.
  TCVLPrivilegedSchemaObject* Named = nullptr;

  // From here on the factory and the cursor fill the fields in and the tests read them.
  int32_t Transfers = 0;
  int32_t CursorsMade = 0;
  int32_t CursorsFreed = 0;
  bool CursorReadOnly = false;
  bool CursorIndexed = false;
  std::string Read;         // what an import found in the file
  std::u16string FileName;  // the name the transfer reports in its errors
  std::vector<std::u16string> Columns;
  TCVLTextTransferOptions Options;
};

// A cursor that only records its own life: the script counts it when it is made and when it is
// freed, and its destructor closes the table it was opened on.
class TScriptCursor : public storagecheck::TNeutralCursor {
 public:
  TScriptCursor(TScript& Script, TCVLVirtualTableManager& Table, const std::u16string& Name, bool ReadOnly)
      : TNeutralCursor(Name, kCharacterSetUnicode, ReadOnly, false), FScript(Script), FTable(Table) {
    ++FScript.CursorsMade;
  }
  // Closing the table here ties it to the cursor's life: a database manager that kept the cursor
  // would show both in the counters and in the table's lock state, which ExpectAllGivenBack
  // compares.
  ~TScriptCursor() override {
    ++FScript.CursorsFreed;
    FTable.Close(false, true, true);
  }
  // The scripted transfers work on the stream alone and leave the cursor untouched, so these
  // overrides can stay empty.
  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TCVLMemoryStream&, int32_t, int32_t&) override {}
  void Evaluate(TCVLExprToken*, TCVLRowValues&, TCVLValue&) override {}

 private:
  TScript& FScript;
  TCVLVirtualTableManager& FTable;
};

// Stands in for the text transfer: it notes how the database manager calls it, moves raw bytes
// between the script and the stream, and lets Transfer choose the ending. With UseDefault set,
// both directions go to the base class instead.
class TScriptFactory : public test::TStatementOnlyFactory {
 public:
  explicit TScriptFactory(TScript& Script) : FScript(Script) {}
  std::unique_ptr<TCVLStatementManager> CreateStatementManager(TCVLLocalDatabaseManager&) override {
    return nullptr;
  }
  // The caller owns the returned cursor, so CursorsFreed tells whether the caller let go of it.
  // The flags are copied to the script because the cursor may be gone by the time a test looks.
  std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager&, TCVLVirtualTableManager& Table,
                                           const std::u16string& Name, bool ReadOnly, bool,
                                           bool Indexed) override {
    FScript.CursorReadOnly = ReadOnly;
    FScript.CursorIndexed = Indexed;
    return std::make_unique<TScriptCursor>(FScript, Table, Name, ReadOnly);
  }
  // Takes in the whole file before Transfer decides the ending, so even an import that stops or
  // raises shows what it was given.
  bool ImportFrom(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                  const std::u16string& FileName, const std::vector<std::u16string>& Columns,
                  const TCVLTextTransferOptions& Options) override {
    if (FScript.UseDefault)
      return TCVLLocalObjectFactory::ImportFrom(Database, Cursor, Stream, FileName, Columns, Options);
    FScript.FileName = FileName;
    // The buffer must have its full size before the read, since Read writes straight into the
    // string's storage.
    FScript.Read.resize(static_cast<size_t>(Stream.GetSize()));
    Stream.Read(FScript.Read.data(), static_cast<int32_t>(FScript.Read.size()));
    return Transfer(Columns, Options);
  }
  // Writes the bytes before Transfer decides the ending. A stopped or raising export has therefore
  // already left partial output, which the database manager must get rid of.
  bool ExportTo(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                const std::u16string& FileName, const std::vector<std::u16string>& Columns,
                const TCVLTextTransferOptions& Options) override {
    if (FScript.UseDefault)
      return TCVLLocalObjectFactory::ExportTo(Database, Cursor, Stream, FileName, Columns, Options);
    FScript.FileName = FileName;
    Stream.Write(FScript.Bytes.data(), static_cast<int32_t>(FScript.Bytes.size()));
    return Transfer(Columns, Options);
  }
  TCVLPrivilegedSchemaObject* GetTransferObject(TCVLCursor&) override { return FScript.Named; }

 private:
  // The common end of both directions: true for completed, false for stopped, an engine error for
  // raises. Count, columns and options are stored before the throw, so a raising transfer is
  // recorded too.
  bool Transfer(const std::vector<std::u16string>& Columns, const TCVLTextTransferOptions& Options) {
    ++FScript.Transfers;
    FScript.Columns = Columns;
    FScript.Options = Options;
    if (FScript.End == TEnd::eRaises) throw ECVLException(904, u"Error importing the file (scripted)");
    return FScript.End == TEnd::eCompleted;
  }
  TScript& FScript;
};

// The POSIX file system whose flush (sync) of a file whose path holds
// FailSyncOf fails.
class TSyncFaultFileSystem : public test::TFaultFileSystem {
 public:
  // Sync is given only a handle, so the path is remembered here. A negative handle is a failed
  // open and is not stored; a handle number used again takes the newer path.
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const int32_t handle = TFaultFileSystem::Open(path, readOnly, create);
    if (handle >= 0) FPaths[handle] = path;
    return handle;
  }
  // The match is by substring, so "Store/Out.txt" also catches the temporary "Store/Out.txt.Tmp"
  // that an export writes first. A handle without a recorded path has an empty one, matches
  // nothing and goes on to the base class.
  int32_t Sync(int32_t handle) override {
    if (!FailSyncOf.empty() && FPaths[handle].find(FailSyncOf) != std::string::npos) return -EIO;
    return TFaultFileSystem::Sync(handle);
  }
  // Empty turns the fault off; a test can set it between two calls.
  std::string FailSyncOf;

 private:
  std::map<int32_t, std::string> FPaths;
};

// The engine error's code that Action raised; -1 for another error, 0 for none.
template <typename F>
int32_t Raised(F&& Action) {
  // Handlers are tried in order, so the engine's error comes first to have its code returned
  // instead of the general -1.
  try {
    Action();
  } catch (const ECVLException& E) {
    return E.GetErrorCode();
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

// ---- The fixture ---------------------------------------------------------------------------------

class LocalImportExport : public ::testing::Test {
 protected:
  // Files keeps a plain pointer to the file system so that tests can switch the fault on, while
  // Local receives the ownership. Files must be declared before Local, because members are
  // initialized in declaration order and Local's initializer reads it.
  LocalImportExport() : Files(new TSyncFaultFileSystem()), Local(std::unique_ptr<TCVLFileSystem>(Files)) {}

  // Builds a logged-in administrator session with one store, "Files", and one open database,
  // "Sales", holding the tables Orders and Ledger. Both live in real folders below the engine's
  // test folder.
  void SetUp() override {
    Local.Engine.Open();
    Session = std::make_unique<test::TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(UTF16ToUTF8(Text)); });
    // The factory keeps a reference to the fixture's Script, so a test can change the script after
    // this point and the next transfer follows it.
    Session->SetLocalObjectFactory(std::make_shared<TScriptFactory>(Script));
    TCVLStore* store = BeginCreateStore(*Session, u"Files");
    store->SetPath(UTF8ToUTF16(Disk("Store")));
    EndCreateStore(*Session, *store);
    Store = store;
    Definition = &test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Disk("Sales")));
    Database().Open(TCVLLockType::ltShared);
    test::AddTestTable(Database(), *Session, u"Orders");
    test::AddTestTable(Database(), *Session, u"Ledger");
    // The store definition only names its path; the folder is made here so that WriteDisk and the
    // exports have a place for their files.
    std::filesystem::create_directories(Disk("Store"));
    // Cleared last, so each test sees only the messages of its own calls and can compare the whole
    // list.
    Status.clear();
  }
  // Runs before the fixture's members are destroyed, so the database closes while its session and
  // engine still exist.
  void TearDown() override { Database().Close(true); }

  TCVLLocalDatabaseManager& Database() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  // The result of the lookup is dereferenced at once, so Name must be a table that SetUp added.
  TCVLBaseTable& Table(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(
        Database().GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  }
  std::string Disk(const std::string& Name) const { return Local.Folder.Bytes(Name); }
  std::string StoreFile(const std::string& Name) const { return Disk("Store/" + Name); }

  // Recognizable settings for the transfer. The export test compares them one by one with what the
  // factory received, so a setting lost on the way shows up.
  static TCVLTextTransferOptions Options() {
    TCVLTextTransferOptions options;
    options.Format = 1;
    options.Encoding = -1;  // passed through as given
    options.DelimiterChar = u';';
    options.QuoteChar = u'\'';
    options.DateFormatStr = u"yyyy-mm-dd";
    options.TrueStr = u"Yes";
    options.Headers = true;
    options.MaxRows = 10;
    return options;
  }
  void Export(const std::u16string& File, const std::u16string& Table = u"Orders") {
    Database().ExportTable(u"", Table, File, u"Files", {u"Amount"}, Options());
  }
  void Import(const std::u16string& File, const std::u16string& Table = u"Orders") {
    Database().ImportTable(u"", Table, File, u"Files", {u"Amount"}, Options());
  }

  // Every path gives the cursor, the table, the file and the store back.
  void ExpectAllGivenBack() {
    // Compares the two counters instead of expecting a fixed number, so it holds after several
    // transfers as well as after a refusal that made no cursor (0 and 0).
    EXPECT_EQ(Script.CursorsFreed, Script.CursorsMade);
    int32_t handle = 0;
    TCVLHandleObject* cursor = nullptr;
    EXPECT_FALSE(Database().GetCursors().NextObject(handle, cursor)) << "no cursor left registered";
    // The cast is to a reference, so a store manager of another type throws here instead of giving
    // a null pointer.
    auto& manager = dynamic_cast<TCVLLocalStoreManager&>(Session->GetStoreManager(*Store));
    EXPECT_FALSE(manager.GetOpened());
    EXPECT_EQ(manager.GetFileStream(), nullptr);
    EXPECT_TRUE(Store->GetLockState().Empty());
    for (const char16_t* name : {u"Orders", u"Ledger"})
      EXPECT_TRUE(Table(name).GetLockState().Empty()) << "the cursor's table was given back";
  }

  // Declared before Session and thus destroyed after it: the factory held by the session, and its
  // cursors, refer to this object.
  TScript Script;
  // Not owned; the engine side holds the file system through the unique_ptr given to Local.
  TSyncFaultFileSystem* Files;
  // Declared before Session, which is built on its engine, so that the session is destroyed first.
  test::TLocalEngine Local;
  std::unique_ptr<test::TStoreSession> Session;
  TCVLStore* Store = nullptr;
  TCVLDatabaseContainer* Definition = nullptr;
  std::vector<std::string> Status;
};

// ---- Export ------------------------------------------------------------------------------------------

TEST_F(LocalImportExport, ACompletedExportKeepsWhatWasWrittenThroughAReadOnlyIndexedCursor) {
  // The scripted bytes go to the stream as they are, so the file must equal them exactly, line
  // ends included.
  Script.Bytes = "Amount\r\n10\r\n20\r\n";
  Export(u"Orders.xml");
  EXPECT_EQ(ReadDisk(StoreFile("Orders.xml")), Script.Bytes);
  EXPECT_TRUE(Script.CursorReadOnly);
  EXPECT_TRUE(Script.CursorIndexed) << "rows go out in primary-key order";
  EXPECT_EQ(Script.FileName, u"Orders.xml");
  EXPECT_EQ(Script.Columns, std::vector<std::u16string>{u"Amount"});
  const TCVLTextTransferOptions sent = Options();
  EXPECT_EQ(Script.Options.Format, sent.Format);
  EXPECT_EQ(Script.Options.Encoding, -1);
  EXPECT_EQ(Script.Options.DelimiterChar, sent.DelimiterChar);
  EXPECT_EQ(Script.Options.QuoteChar, sent.QuoteChar);
  EXPECT_EQ(Script.Options.DateFormatStr, sent.DateFormatStr);
  EXPECT_EQ(Script.Options.TrueStr, sent.TrueStr);
  EXPECT_TRUE(Script.Options.Headers);
  EXPECT_EQ(Script.Options.MaxRows, 10);
  EXPECT_EQ(Status, (std::vector<std::string>{"Exporting the table Orders...",
                                              "The table Orders was exported successfully"}));
  ExpectAllGivenBack();
}

TEST_F(LocalImportExport, AnExportThatDoesNotCompleteLeavesNoFile) {
  // Error 0: none raised; 600: the file error naming the file and the
  // system's reason. Every case that found the table reports its start and
  // that it did not complete.
  const struct {
    const char* Name;
    TEnd End;
    bool FailFlush;  // the end of the write fails after everything was written
    const char16_t* Table;
    int32_t Error;
  } cases[] = {
      {"stopped", TEnd::eStopped, false, u"Orders", 0},
      {"raises", TEnd::eRaises, false, u"Orders", 904},
      {"flush fails", TEnd::eCompleted, true, u"Orders", 600},
      {"no such table", TEnd::eCompleted, false, u"Missing", 401},
  };
  const std::vector<std::string> reported = {"Exporting the table Orders...",
                                             "The export of the table Orders did not complete"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Also sets the counters back to zero, so each case is judged alone.
    Script = TScript{};
    Script.End = c.End;
    Script.Bytes = "partly written";
    // The transfer itself completes in this case; only the later sync fails, which must still
    // count as an export that did not complete.
    Files->FailSyncOf = c.FailFlush ? "Store/Out.txt" : "";
    Status.clear();
    EXPECT_EQ(Raised([&] { Export(u"Out.txt", c.Table); }), c.Error);
    EXPECT_FALSE(std::filesystem::exists(StoreFile("Out.txt")));
    // The missing table is found out before the start is reported, so error 401 goes with an empty
    // status list; the other three cases share the same two messages.
    EXPECT_EQ(Status, c.Error == 401 ? std::vector<std::string>{} : reported);
    ExpectAllGivenBack();
  }
}

// The export is written under a temporary name and takes the file's name
// whole: one that does not complete leaves the former file as it was.
TEST_F(LocalImportExport, AnExportReplacesAFormerFileOnlyWhenItCompletes) {
  WriteDisk(StoreFile("Out.txt"), "former");
  Script.End = TEnd::eRaises;
  Script.Bytes = "partly written";
  EXPECT_EQ(Raised([&] { Export(u"Out.txt"); }), 904);
  EXPECT_EQ(ReadDisk(StoreFile("Out.txt")), "former");
  // The temporary file must go as well: a leftover would lie in the store beside the former file.
  EXPECT_FALSE(std::filesystem::exists(StoreFile("Out.txt.Tmp")));
  // Back to an ending that completes, with the former file still in place, so this second export
  // shows the replacement.
  Script = TScript{};
  Script.Bytes = "Amount\r\n10\r\n";
  Export(u"Out.txt");
  EXPECT_EQ(ReadDisk(StoreFile("Out.txt")), Script.Bytes);
  EXPECT_FALSE(std::filesystem::exists(StoreFile("Out.txt.Tmp")));
  ExpectAllGivenBack();
}

// ---- Import ------------------------------------------------------------------------------------------

TEST_F(LocalImportExport, AnImportReadsTheFileThroughAWritablePlainCursorAndOnlyClosesIt) {
  const struct {
    const char* Name;
    TEnd End;
    int32_t Error;
    const char* Last;  // the status after the start
  } cases[] = {
      {"completed", TEnd::eCompleted, 0, "The table Orders was imported successfully"},
      {"stopped", TEnd::eStopped, 0, "The import of the table Orders did not complete"},
      {"raises", TEnd::eRaises, 904, "The import of the table Orders did not complete"},
  };
  // Written once for all three cases: each later case also depends on the earlier one having left
  // the file unchanged.
  WriteDisk(StoreFile("In.txt"), "Amount\r\n5\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Script = TScript{};
    Script.End = c.End;
    Status.clear();
    EXPECT_EQ(Raised([&] { Import(u"In.txt"); }), c.Error);
    EXPECT_EQ(Script.Read, "Amount\r\n5\r\n");
    EXPECT_EQ(Script.FileName, u"In.txt");
    EXPECT_FALSE(Script.CursorReadOnly);
    EXPECT_FALSE(Script.CursorIndexed);
    EXPECT_EQ(Status, (std::vector<std::string>{"Importing the table Orders...", c.Last}));
    EXPECT_EQ(ReadDisk(StoreFile("In.txt")), "Amount\r\n5\r\n") << "the file is kept";
    ExpectAllGivenBack();
  }
}

TEST_F(LocalImportExport, AnImportIntoAReadOnlyTableIsRefusedBeforeAnythingIsRead) {
  WriteDisk(StoreFile("In.txt"), "1\r\n");
  Table(u"Orders").SetReadOnly(true);
  // CatchCVL hands back the error itself, so the message can be checked as well as the code.
  const ECVLException error = test::CatchCVL([&] { Import(u"In.txt"); });
  EXPECT_EQ(error.GetErrorCode(), 403);
  EXPECT_NE(error.GetMessage().find(u"IMPORT TABLE Orders"), std::u16string::npos)
      << UTF16ToUTF8(error.GetMessage());
  EXPECT_EQ(Script.Transfers, 0);
  EXPECT_TRUE(Status.empty()) << "refused before the start is reported";
  EXPECT_TRUE(std::filesystem::exists(StoreFile("In.txt")));
  ExpectAllGivenBack();
}

TEST_F(LocalImportExport, OnlyTheSystemUserImportsIntoASystemTable) {
  WriteDisk(StoreFile("In.txt"), "1\r\n");
  // A system table's read-only flag does not refuse it: the system check does.
  Table(u"Orders").SetSystemObject(true);
  Table(u"Orders").SetReadOnly(true);
  // Code 200, not the 403 of a read-only table, shows which of the two checks refused the import.
  EXPECT_EQ(test::CatchCVL([&] { Import(u"In.txt"); }).GetErrorCode(), 200);
  EXPECT_EQ(Script.Transfers, 0);
  ExpectAllGivenBack();

  TCVLUser* system = Session->GetConfig()->GetSystemUser();
  Table(u"Orders").GrantAllPrivileges(system, system);
  Database().PushSystemUser();
  // The table is still marked read-only here, yet the import goes through for the system user.
  Import(u"In.txt");
  Export(u"Out.txt");  // an export makes no system-object check
  Database().PopUser();
  // One import and one export; the refused attempt above added nothing.
  EXPECT_EQ(Script.Transfers, 2);
  ExpectAllGivenBack();
}

TEST_F(LocalImportExport, TheStatusNamesTheObjectTheCursorReachesItsTableThrough) {
  WriteDisk(StoreFile("In.txt"), "1\r\n");
  // The import still asks for Orders, but the factory names Ledger as the object reached, and the
  // messages must follow the factory.
  Script.Named = &Table(u"Ledger");
  Import(u"In.txt");
  EXPECT_EQ(Status.front(), "Importing the table Ledger...");
  // Orders stays an ordinary table, so the refusal can only come from Ledger's mark.
  Table(u"Ledger").SetSystemObject(true);
  EXPECT_EQ(test::CatchCVL([&] { Import(u"In.txt"); }).GetErrorCode(), 200)
      << "the named object is the one checked";
  ExpectAllGivenBack();
}

// ---- Files, transactions, the factory ------------------------------------------------------------------

TEST_F(LocalImportExport, FileNamesThatLeaveTheStoreAreRefusedBeforeAnyFileOpens) {
  // The target exists, so a refused import cannot be explained by a missing file.
  WriteDisk(Disk("Outside.txt"), "outside");
  // A step to the parent, an absolute path, a subfolder, the parent alone and an empty name.
  const std::vector<std::u16string> names = {u"../Outside.txt", UTF8ToUTF16(Disk("Outside.txt")),
                                             u"Sub/In.txt", u"..", u""};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(UTF16ToUTF8(name));
    // Any error will do for these names; the exact code is checked below for one of them.
    EXPECT_NE(Raised([&] { Export(name); }), 0);
    EXPECT_NE(Raised([&] { Import(name); }), 0);
    // The name is refused before the factory is asked for a cursor, so the count stays zero
    // through the whole loop.
    EXPECT_EQ(Script.CursorsMade, 0);
    ExpectAllGivenBack();
  }
  EXPECT_EQ(ReadDisk(Disk("Outside.txt")), "outside");
  // This file does not exist beforehand, so its absence afterwards shows that nothing was created
  // outside the store.
  EXPECT_EQ(test::CatchCVL([&] { Export(u"../Escape.txt"); }).GetErrorCode(), 409);
  EXPECT_FALSE(std::filesystem::exists(Disk("Escape.txt")));
  EXPECT_TRUE(Status.empty());
}

TEST_F(LocalImportExport, ImportAndExportRunInsideATransaction) {
  Database().StartTransaction({}, 0);
  Script.Bytes = "1\r\n";
  Export(u"Out.txt");
  // Reads the file exported a moment ago, so an export's file is in place before the transaction
  // ends.
  Import(u"Out.txt");
  EXPECT_EQ(Script.Transfers, 2);
  EXPECT_TRUE(Database().GetInTransaction());
  // The transaction is ended before the table locks are checked.
  Database().Rollback();
  ExpectAllGivenBack();
}

TEST_F(LocalImportExport, AFactoryWithoutTextTransferRefusesWithTheMissingFactorysError) {
  WriteDisk(StoreFile("In.txt"), "1\r\n");
  // Sends both directions to the base class, whose refusal comes after the cursor was made; the
  // cleanup below must therefore hold for this path too.
  Script.UseDefault = true;
  const ECVLException exported = test::CatchCVL([&] { Export(u"Out.txt"); });
  EXPECT_EQ(exported.GetErrorCode(), 402);
  EXPECT_NE(exported.GetMessage().find(u"The database Sales cannot be opened by this session"),
            std::u16string::npos);
  // An export refused by the factory leaves no file, just like one that raises midway.
  EXPECT_FALSE(std::filesystem::exists(StoreFile("Out.txt")));
  EXPECT_EQ(test::CatchCVL([&] { Import(u"In.txt"); }).GetErrorCode(), 402);
  ExpectAllGivenBack();
}

}  // namespace
}  // namespace cvl
