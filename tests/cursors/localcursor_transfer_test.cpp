// The local cursor's binary stream and its text import and export through a
// store: the stream's blocks byte by byte, loading by column name, the
// refusal of foreign and damaged streams without a row kept, and the text
// transfer's quoting, defaults, row limit, errors, byte-order mark and file
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"
#include "local/cvlstorestmts.h"
#include "local/local_support.h"
#include "local/store_support.h"
#include "storage/cvlcursorcols.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;

/// An administrator's session (ANSI or Unicode) of a local engine, its
/// database Sales, the store Files in a scratch folder, and cursors.
class LocalCursorTransfer : public ::testing::Test {
 protected:
  /// The session in CharacterSet; Sales holds People (id, name, born) and
  /// Reordered (born, extra, name, id).
  void Start(int32_t CharacterSet = 0) {
    // The character set goes into the engine's settings before Open and before any session or
    // table exists, so everything created below is made under it. The tests pass 0 for the ANSI
    // session and 1 for the Unicode one.
    Local.Engine.GetSettings().SetCharacterSet(CharacterSet);
    Local.Engine.Open();
    Session = std::make_unique<test::TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")), false);
    std::filesystem::create_directories(Local.Folder.Bytes("Sales"));
    std::filesystem::create_directories(Local.Folder.Bytes("Store"));
    TCVLStore* store = BeginCreateStore(*Session, u"Files");
    store->SetPath(UTF8ToUTF16(Local.Folder.Bytes("Store")));
    EndCreateStore(*Session, *store);
    // The raw pointer is kept for the whole test and is what the table and cursor helpers work
    // through. Start therefore has to run before CreateTable, Open or any use of Sales.
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    CreateTable(u"People", {{u"id", kTypeInteger}, {u"name", kTypeChar}, {u"born", kTypeDate}});
    // Shares the names id, name and born with People but puts them at other positions and adds
    // extra, so a load that matched columns by position instead of name would put values in the
    // wrong places.
    CreateTable(
        u"Reordered",
        {{u"born", kTypeDate}, {u"extra", kTypeInteger}, {u"name", kTypeChar}, {u"id", kTypeInteger}});
  }
  // Runs after the test body, whose local cursors are already destroyed by then, so the database
  // is closed with none of them left. Sales is still null if Start never got as far as opening it.
  void TearDown() override {
    if (Sales != nullptr) Sales->Close(true);
  }

  // Builds a table in a fixed order: system columns first, then the given ones, then IDs, then the
  // derived column information, and only then EndCreateTable. Character columns get length 40,
  // which holds the 30-character names used below; other types get 0.
  void CreateTable(const std::u16string& Name,
                   const std::vector<std::pair<std::u16string, int32_t>>& Columns) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    table->CreateSystemColumns();
    for (const auto& [column, type] : Columns)
      table->GetColumns().AddColumn(column, type, 0, type == kTypeChar ? 40 : 0);
    // Numbers the system columns too, so IDs run from 1 without gaps over the whole list and the
    // first column given by the caller does not get ID 1.
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Sales->EndCreateTable(*table);
  }

  // The caller owns the cursor, while the table manager comes from Sales. Each call makes a new
  // cursor on the same stored table, so rows put in through one cursor are seen by one opened
  // later.
  std::unique_ptr<TCVLLocalCursor> Open(const std::u16string& Table = u"People") {
    TCVLVirtualTableManager& manager = Sales->OpenTableManager(u"", Table, false);
    return std::make_unique<TCVLLocalCursor>(manager, Table, false, false);
  }

  // Sets id and name by looking the columns up by name, so system columns and differing column
  // orders do not matter. The born column is never set, which is why rows inserted here show "-"
  // for it. A failed ASSERT_TRUE ends only this helper, not the calling test.
  static void Insert(TCVLLocalCursor& Cursor, int32_t Id, const std::u16string& Name) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.InitializeRow(*row);
    TCVLColumns& columns = Cursor.GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      if (columns.GetColumn(i)->GetName() == u"id") row->GetValues().GetItem(i)->SetAsInteger(Id);
      if (columns.GetColumn(i)->GetName() == u"name") row->GetValues().GetItem(i)->SetAsString(Name);
    }
    row->GetValues().SetModified(true);
    ASSERT_TRUE(Cursor.Insert(*row));
  }

  /// Every row as "id|name|born" (NULL as "-"), in physical order.
  static std::vector<std::string> Rows(TCVLLocalCursor& Cursor) {
    // One row object is reused for the whole scan. The lambda holds it by reference, so each call
    // to text reads whatever GetCurrentRow loaded last.
    std::vector<std::string> rows;
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    TCVLColumns& columns = Cursor.GetColumns();
    const auto text = [&](const std::u16string& Name) -> std::string {
      for (int32_t i = 0; i < columns.GetCount(); ++i) {
        if (columns.GetColumn(i)->GetName() != Name) continue;
        TCVLValue& value = *row->GetValues().GetItem(i);
        // NULL becomes "-" while an empty string stays empty, so the two can be told apart in the
        // expected lists: "3||-" is an empty name and a NULL date.
        return value.GetNull() ? "-" : UTF16ToUTF8(value.GetAsString());
      }
      // A missing column gives "?" and not "-", so a wrong column name cannot pass for a NULL.
      return "?";
    };
    for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
      Cursor.GetCurrentRow(*row, false);
      if (row->GetNumber() == 0) break;
      rows.push_back(text(u"id") + "|" + text(u"name") + "|" + text(u"born"));
    }
    return rows;
  }

  // Returns a copy of the stream's bytes, since the memory belongs to the local stream. With
  // WriteSize the blocks are preceded by a 4-byte total that does not count itself.
  static std::string Saved(TCVLLocalCursor& Cursor, bool WriteSize) {
    TCVLMemoryStream stream(0);
    Cursor.SaveToStream(stream, WriteSize);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                       static_cast<size_t>(stream.GetSize()));
  }
  // Loads from the start of Bytes. BytesToLoad 0 means everything from the current position to the
  // end; another value is the exact count to read. Bytes must start at the signature block,
  // without the total size that Saved can put in front.
  static void Load(TCVLLocalCursor& Cursor, const std::string& Bytes, int32_t BytesToLoad = 0) {
    TCVLMemoryStream stream(0);
    if (!Bytes.empty()) stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    // Writing left the position at the end, where a load would find nothing to read.
    stream.SetPosition(0);
    Cursor.LoadFromStream(stream, BytesToLoad);
  }

  std::string StoreFile(const std::string& Name) const { return Local.Folder.Bytes("Store/" + Name); }
  void WriteStoreFile(const std::string& Name, const std::string& Bytes) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before an import opens it. Binary mode keeps CR LF and lone LF exactly as given.
    std::ofstream(StoreFile(Name), std::ios::binary) << Bytes;
  }
  std::string ReadStoreFile(const std::string& Name) const {
    std::ifstream in(StoreFile(Name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
  }

  // Declared before Session, so it is destroyed after it: the session refers to this engine and
  // must go first.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TStoreSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
};

// Copies through memcpy because block offsets need not be aligned for an int32_t. The caller makes
// sure that four bytes remain at Offset.
int32_t IntAt(const std::string& Bytes, size_t Offset) {
  int32_t value = 0;
  std::memcpy(&value, Bytes.data() + Offset, 4);
  return value;
}

// The inverse of IntAt, used both to build expected streams and to overwrite length fields in
// place.
std::string Int(int32_t Value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &Value, 4);
  return bytes;
}

// ---- The binary stream ---------------------------------------------------------------------

TEST_F(LocalCursorTransfer, AnEmptyTableWritesSignatureColumnsAndOneEmptyBlock) {
  Start();
  std::unique_ptr<TCVLLocalCursor> people = Open();
  const std::string bytes = Saved(*people, true);

  TCVLMemoryStream digest(0);
  Session->GetSettings().GetSignatureDigest().Save(digest);
  const std::string signature(reinterpret_cast<const char*>(digest.GetMemory()), 16);
  // The explicit length 8 is needed: without it the string would end at the first zero byte. Read
  // as little-endian, the first two bytes are 0x5A3C, which is 23100.
  const std::string version("\x3C\x5A\0\0\0\0\0\0", 8);  // 23100: version 2.31 as Currency
  // The column block holds a count and then each name behind its length. Only the three user
  // columns appear, not the system columns. Its size is 4 + (4 + 2) + (4 + 4) + (4 + 4) = 26
  // bytes.
  const std::string columns = Int(3) + Int(2) + "id" + Int(4) + "name" + Int(4) + "born";
  // Every block is a 4-byte length followed by that many bytes. Here that gives 4 + 24 for the
  // signature, 4 + 26 for the columns and 4 for the empty row block, 62 in all, so the sized form
  // starts with 62 and is 66 bytes long.
  const std::string blocks =
      Int(24) + signature + version + Int(static_cast<int32_t>(columns.size())) + columns + Int(0);
  EXPECT_EQ(bytes, Int(static_cast<int32_t>(blocks.size())) + blocks);
  EXPECT_EQ(IntAt(bytes, 0), static_cast<int32_t>(bytes.size()) - 4);
  EXPECT_EQ(Saved(*people, false), blocks);
}

TEST_F(LocalCursorTransfer, AStreamLoadsIntoColumnsOfAnotherOrderByName) {
  Start();
  std::unique_ptr<TCVLLocalCursor> people = Open();
  Insert(*people, 1, u"Ann");
  Insert(*people, 2, u"Bob");
  const std::string bytes = Saved(*people, true);

  std::unique_ptr<TCVLLocalCursor> reordered = Open(u"Reordered");
  // Dropping the first 4 bytes removes the total size, and the count passed is the same number
  // that those bytes held.
  Load(*reordered, bytes.substr(4), static_cast<int32_t>(bytes.size() - 4));
  EXPECT_EQ(Rows(*reordered), (std::vector<std::string>{"1|Ann|-", "2|Bob|-"}));

  // From the current position up to the end, the size included.
  TCVLMemoryStream stream(0);
  stream.WriteInteger(77);
  people->SaveToStream(stream, true);
  // Position 8 skips the 4 bytes of the 77 and the 4 bytes of the total size, so loading starts at
  // the signature block.
  stream.SetPosition(8);
  people->LoadFromStream(stream, 0);
  // Loading appends and does not replace. The repeated ids are accepted because People has no key
  // on id.
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"1|Ann|-", "2|Bob|-", "1|Ann|-", "2|Bob|-"}));
}

TEST_F(LocalCursorTransfer, RowsSpanSeveralBlocksAndEveryBlockHoldsWholeRows) {
  Start();
  std::unique_ptr<TCVLLocalCursor> people = Open();
  const std::u16string name(30, u'n');
  for (int32_t i = 0; i < 3000; ++i) Insert(*people, i, name);
  const std::string bytes = Saved(*people, false);
  // Signature, columns, then at least two row blocks.
  size_t offset = 0;
  int32_t blocks = 0;
  while (offset < bytes.size()) {
    const int32_t length = IntAt(bytes, offset);
    // Also keeps the loop finite: a length of -4 would leave offset where it is.
    ASSERT_GE(length, 0);
    if (blocks >= 2) {
      // One row takes 41 bytes: id is a flag byte and 4 bytes, name is a flag byte, a 4-byte count
      // and 30 characters, and the NULL born is its flag byte alone. A row split across blocks
      // would leave a remainder.
      EXPECT_EQ(length % (5 + 5 + 30 + 1), 0) << "block " << blocks;
    }
    offset += 4 + static_cast<size_t>(length);
    ++blocks;
  }
  EXPECT_EQ(offset, bytes.size());
  EXPECT_GE(blocks, 4);

  std::unique_ptr<TCVLLocalCursor> copy = Open(u"Reordered");
  Load(*copy, bytes);
  EXPECT_EQ(copy->GetRowCount(), 3000);
}

// A foreign signature and every damage of the stream raise 1003 with the
// reason, and no row is kept, also when rows of an earlier block were
// already inserted.
TEST_F(LocalCursorTransfer, ForeignAndDamagedStreamsRaise1003AndKeepNoRow) {
  Start();
  std::unique_ptr<TCVLLocalCursor> people = Open();
  Insert(*people, 1, u"Ann");
  const std::string good = Saved(*people, false);
  // The signature block is its 4-byte length and 24 bytes, so the column block's length field sits
  // at 28. With 26 bytes of columns, the first row block's length field is then at 28 + 4 + 26 =
  // 58.
  const size_t columnsAt = 4 + 24;
  const size_t rowsAt = columnsAt + 4 + static_cast<size_t>(IntAt(good, columnsAt));

  const std::u16string name(30, u'n');
  // Added after good was saved, so good keeps its single row while the next save needs more than
  // one row block.
  for (int32_t i = 0; i < 3000; ++i) Insert(*people, i, name);
  std::string twoBlocks = Saved(*people, false);
  // The last row's name count in the second row block made huge.
  const size_t secondRows = rowsAt + 4 + static_cast<size_t>(IntAt(twoBlocks, rowsAt));
  // Blocks hold whole rows, so the last row of the second row block starts 41 bytes before that
  // block's end. Its name count lies 6 bytes further on, behind the 5 bytes of id and the name's
  // flag byte.
  const size_t lastRow =
      secondRows + 4 + static_cast<size_t>(IntAt(twoBlocks, secondRows)) - (5 + 5 + 30 + 1);
  std::string damagedLate = twoBlocks;
  damagedLate.replace(lastRow + 6, 4, Int(0x7FFFFFF0));

  std::string foreign = good;
  // The second byte of the signature, behind the 4-byte block length. An exclusive or with a
  // nonzero value is certain to change it.
  foreign[5] = static_cast<char>(foreign[5] ^ 0x55);
  std::string noColumns = good;
  noColumns.replace(columnsAt + 4, 4, Int(0));
  std::string tooManyColumns = good;
  tooManyColumns.replace(columnsAt + 4, 4, Int(1000000));
  std::string longBlock = good;
  longBlock.replace(rowsAt, 4, Int(1 << 30));
  std::string negativeBlock = good;
  negativeBlock.replace(rowsAt, 4, Int(-5));
  std::string nameTooLong = good;
  // Offset 8 in the column block passes its length and the column count and reaches the length of
  // the first name, which has only 18 bytes left behind it in the 26-byte block.
  nameTooLong.replace(columnsAt + 8, 4, Int(4000));

  const struct {
    const char* Name;
    std::string Bytes;
    const char16_t* Reason;
  } cases[] = {
      {"foreign signature", foreign, u"The stream signature is invalid"},
      {"no columns", noColumns, u"The stream column count is invalid"},
      {"more columns than the block holds", tooManyColumns, u"The stream data is truncated or invalid"},
      {"block longer than the stream", longBlock, u"The stream data is truncated or invalid"},
      {"negative block length", negativeBlock, u"The stream data is truncated or invalid"},
      {"name longer than its block", nameTooLong, u"The stream data is truncated or invalid"},
      {"cut inside the last row", good.substr(0, good.size() - 2),
       u"The stream data is truncated or invalid"},
      {"cut inside the signature", good.substr(0, 10), u"The stream data is truncated or invalid"},
      {"value beyond its block in a later block", damagedLate, u"The stream data is truncated or invalid"},
      {"empty", std::string(), u"The stream data is truncated or invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases load into the same stored table, so the count of 0 at the end of each case also
    // relies on the earlier ones having left nothing behind.
    std::unique_ptr<TCVLLocalCursor> target = Open(u"Reordered");
    const ECVLException e = CatchCVL([&] { Load(*target, c.Bytes); });
    EXPECT_EQ(e.GetErrorCode(), 1003);
    EXPECT_EQ(e.GetErrorMsg(), std::u16string(u"An error occurred in the cursor stream (") + c.Reason + u")");
    EXPECT_EQ(target->GetRowCount(), 0);
  }
  // More bytes to load than the source holds.
  std::unique_ptr<TCVLLocalCursor> target = Open(u"Reordered");
  // The bytes themselves are valid here; only the requested count, one more than the source holds,
  // makes the load fail.
  EXPECT_EQ(CatchCVL([&] { Load(*target, good, static_cast<int32_t>(good.size()) + 1); }).GetErrorCode(),
            1003);
}

// ---- Text import and export through a store ----------------------------------------------------

TCVLTextTransferOptions Delimited() {
  TCVLTextTransferOptions options;
  options.DateFormatStr = u"yyyy-mm-dd";
  return options;
}

TEST_F(LocalCursorTransfer, ImportUnquotesDoubledQuotesAndTellsEmptyFromQuotedEmpty) {
  Start();
  // The file's lines are 1,"x,""y""",2024-01-15 then 2,, then 3,"" with the last field missing.
  // Quotes protect the comma and a doubled quote stands for one. An unquoted empty field and a
  // missing one both become NULL, while "" becomes an empty string. The last line ends in LF
  // alone.
  WriteStoreFile("in.txt", "1,\"x,\"\"y\"\"\",2024-01-15\r\n2,,\r\n3,\"\"\n");
  std::unique_ptr<TCVLLocalCursor> people = Open();
  people->Import(u"in.txt", u"Files", {u"id", u"name", u"born"}, Delimited());
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"1|x,\"y\"|2024-01-15", "2|-|-", "3||-"}));
}

TEST_F(LocalCursorTransfer, MaxRowsLimitsTheImport) {
  Start();
  std::string text;
  for (int32_t i = 1; i <= 25; ++i) text += std::to_string(i) + ",n\r\n";
  WriteStoreFile("many.txt", text);
  std::unique_ptr<TCVLLocalCursor> people = Open();
  TCVLTextTransferOptions options = Delimited();
  options.MaxRows = 10;
  people->Import(u"many.txt", u"Files", {u"id", u"name"}, options);
  EXPECT_EQ(people->GetRowCount(), 10);
}

// The bad line's row is not kept (rows of batches written before it may be).
TEST_F(LocalCursorTransfer, ABadDateRaises904WithLineAndColumn) {
  Start();
  // The reported column is a character position counted from 1, not a field number: in
  // 2,b,2024-13-45 the date is the third field but starts at character 5.
  WriteStoreFile("dates.txt", "1,a,2024-01-15\r\n2,b,2024-13-45\r\n");
  std::unique_ptr<TCVLLocalCursor> people = Open();
  const ECVLException e = CatchCVL([&] {
    people->Import(u"dates.txt", u"Files", {u"id", u"name", u"born"}, Delimited());
  });
  EXPECT_EQ(e.GetErrorCode(), 904);
  EXPECT_EQ(e.GetErrorMsg(),
            u"Error importing the file dates.txt into the table People at line 2 and column 5 "
            u"(Improperly-formatted date value)");
  const std::vector<std::string> rows = Rows(*people);
  EXPECT_TRUE(rows.empty() || rows == std::vector<std::string>{"1|a|2024-01-15"}) << rows.size();
}

TEST_F(LocalCursorTransfer, AUnicodeExportWritesTheMarkAndCrLfAndImportsBackDetected) {
  Start(1);
  std::unique_ptr<TCVLLocalCursor> people = Open();
  Insert(*people, 1, u"Zo\u00EB");
  Insert(*people, 2, u"\u4E2D");
  TCVLTextTransferOptions options = Delimited();
  options.Encoding = -1;
  people->Export(u"out.txt", u"Files", {u"id", u"name"}, options);
  const std::u16string expected = u"1,\"Zo\u00EB\"\r\n2,\"\u4E2D\"\r\n";
  // Sized before encoding, at two bytes for each UTF-16 unit, because EncodeUTF16LE writes
  // straight into the buffer. The zero bytes of the ASCII characters survive since the comparison
  // works on whole std::string values.
  std::string utf16(expected.size() * 2, '\0');
  EncodeUTF16LE(reinterpret_cast<uint8_t*>(utf16.data()), expected);
  EXPECT_EQ(ReadStoreFile("out.txt"), "\xFF\xFE" + utf16);

  std::unique_ptr<TCVLLocalCursor> copy = Open(u"Reordered");
  copy->Import(u"out.txt", u"Files", {u"id", u"name"}, options);
  // Rows gives UTF-8, so the two names are compared as the bytes C3 AB and E4 B8 AD. The column
  // born was not in the list and stays NULL.
  EXPECT_EQ(Rows(*copy), (std::vector<std::string>{"1|Zo\xC3\xAB|-", "2|\xE4\xB8\xAD|-"}));
}

// IMPORT TABLE and EXPORT TABLE reach the cursor's transfer through the
// cursors' object factory.
TEST_F(LocalCursorTransfer, TableStatementsImportAndExportThroughTheCursor) {
  Start();
  Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  WriteStoreFile("in.txt", "id,name\r\n1,\"Ann\"\r\n2,Bob\r\n");
  TCVLTextTransferOptions options = Delimited();
  // On import the first line is taken as names and adds no row; on export the same option writes
  // the column names as a quoted first line.
  options.Headers = true;
  Sales->ImportTable(u"", u"People", u"in.txt", u"Files", {}, options);
  std::unique_ptr<TCVLLocalCursor> people = Open();
  EXPECT_EQ(Rows(*people), (std::vector<std::string>{"1|Ann|-", "2|Bob|-"}));
  people.reset();
  Sales->ExportTable(u"", u"People", u"out.txt", u"Files", {u"id", u"name"}, options);
  // Character values are quoted on export whether or not they were quoted in the imported file, as
  // Bob shows; integers are written bare.
  EXPECT_EQ(ReadStoreFile("out.txt"), "\"id\",\"name\"\r\n1,\"Ann\"\r\n2,\"Bob\"\r\n");
}

// A file name is one name inside the store: nothing is read or written
// outside its folder.
TEST_F(LocalCursorTransfer, FileNamesOutsideTheStoreAreRefused) {
  Start();
  std::unique_ptr<TCVLLocalCursor> people = Open();
  Insert(*people, 1, u"Ann");
  const std::string outside = Local.Folder.Bytes("outside.txt");
  // Covers a step to the parent folder, a subfolder, an absolute path, the parent folder itself
  // and an empty name. The first and third both point at the file checked for below, since Store
  // lies directly in the scratch folder.
  const std::vector<std::u16string> names = {u"../outside.txt", u"sub/outside.txt", UTF8ToUTF16(outside),
                                             u"..", u""};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(UTF16ToUTF8(name));
    EXPECT_NE(CatchCVL([&] { people->Export(name, u"Files", {}, Delimited()); }).GetErrorCode(), 0);
    EXPECT_NE(CatchCVL([&] { people->Import(name, u"Files", {}, Delimited()); }).GetErrorCode(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(people->GetRowCount(), 1);
}

// ---- Cached updates ------------------------------------------------------------------------------

// A cursor without a key of its own beyond the row ID cannot be cached.
TEST_F(LocalCursorTransfer, CachingACursorWithoutAPrimaryKeyBeyondTheRowIDRaises1307) {
  Start();
  // Keyed: a primary key on the row ID alone; Real: on id.
  for (const std::u16string name : {u"Keyed", u"Real"}) {
    TCVLBaseTable* table = Sales->BeginCreateTable(name);
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"id", kTypeInteger);
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(name + u"_PK", kIndexTypePrimaryKey);
    TCVLColumns& columns = table->GetColumns();
    // Column 0 is the row ID, one of the system columns created first. Only Real gets its key on
    // the user's own id column.
    index->GetColumns().AddIndexColumn(name == u"Real" ? columns.FindColumn(u"id") : columns.GetColumn(0),
                                       false);
    // release hands the index over to the table's index list, so the unique_ptr must not be used
    // after this.
    table->GetIndexes().Add(index.release());
    Sales->EndCreateTable(*table);
  }
  Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  std::unique_ptr<TCVLLocalCursor> real = Open(u"Real");
  EXPECT_NE(real->StartCachedUpdates(), nullptr);
  // People has no primary key at all and Keyed has one on the row ID only; both are refused with
  // the same error, which differs just in the cursor's name.
  for (const std::u16string name : {u"People", u"Keyed"}) {
    SCOPED_TRACE(UTF16ToUTF8(name));
    std::unique_ptr<TCVLLocalCursor> cursor = Open(name);
    const ECVLException e = CatchCVL([&] { cursor->StartCachedUpdates(); });
    EXPECT_EQ(e.GetErrorCode(), 1307);
    EXPECT_EQ(e.GetErrorMsg(),
              u"Error caching updates for the cursor " + name +
                  u" (Cursor does not have access to a primary key for the underlying table, "
                  u"view, or query)");
  }
}

}  // namespace
}  // namespace cvl
