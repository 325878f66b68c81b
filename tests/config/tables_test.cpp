/*
 * Checks the tables of a catalog, from their settings through the SQL text to the saved record.
 * Each test builds a TTableDb, a catalog with the table T, or a TKeyDb, which adds Orders with a
 * foreign key to T; it then changes a table or a detached copy and reads back values, text, states
 * or errors. Column position 0 is the system column __RowID, so declared columns start at 1. New
 * parts are held by a unique_ptr, added to their list and released once the add has succeeded.
 * Older records are written field by field after the catalog's version is set, because that
 * version decides the layout Load expects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlconstraints.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlstream.h"

namespace cvl::test {
namespace {

using enum TCVLAlterState;

// A catalog (ANSI or Unicode) with the table T ("ID", "Name") in its Default
// schema.
struct TTableDb {
  // The character set also decides the size defaults: 1 gives an index page of 8192, 0 gives 4096.
  explicit TTableDb(int32_t CharacterSet = 1) : Config(CharacterSet) {}
  // Members are initialised in the order they are declared, and each one here is made from the one
  // before: Catalog from Config, Table from Catalog. Moving a line would use a reference that is
  // not yet bound.
  TCatalogConfig Config;
  TCVLCatalog& Catalog = Config.Sales();
  TCVLBaseTable& Table = AddTable(Catalog, u"T", {u"ID", u"Name"});

  // A detached copy of T to alter, as ALTER TABLE works.
  std::unique_ptr<TCVLBaseTable> Copy() {
    auto copy = std::make_unique<TCVLBaseTable>(Catalog.GetConfig(), nullptr, &Catalog);
    // Passing true copies the references as well, so an untouched copy counts as equal to T and
    // yields an empty alter text.
    copy->Assign(Table, true);
    return copy;
  }
  // Static, so that it works on a detached copy as well as on T. Position counts from __RowID at
  // 0: for T, 1 is "ID" and 2 is "Name".
  static TCVLIndex& AddIndex(TCVLBaseTable& Table, const std::u16string& Name, int32_t Position) {
    std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(Name, kIndexTypeOrdinary);
    index->GetColumns().AddIndexColumn(Table.GetColumns().GetColumn(Position));
    Table.GetIndexes().Add(index.get());
    // The pointer is released after Add has returned; if Add throws, the unique_ptr still frees
    // the index.
    return *index.release();
  }
};

// Gives the text of the error raised by validation, or an empty string when the table is accepted.
std::u16string ValidationMessage(TCVLBaseTable& Table) {
  return MessageOf([&] { Table.Validate(); });
}

// Covers the defaults for both character sets first, then what the setters store for values that
// are not allowed as given.
TEST(Tables, DefaultsFollowTheCharacterSetAndSettersRoundOrRaiseSizes) {
  struct TDefaults {
    int32_t CharacterSet, PageSize, BlockSize;
  };
  for (const TDefaults& d : {TDefaults{1, 8192, 1024}, TDefaults{0, 4096, 512}}) {
    SCOPED_TRACE(d.CharacterSet);
    TTableDb db(d.CharacterSet);
    TCVLBaseTable& t = db.Table;
    EXPECT_EQ(t.GetIndexPageSize(), d.PageSize);
    EXPECT_EQ(t.GetBlobBlockSize(), d.BlockSize);
    EXPECT_EQ(t.GetPublishBlockSize(), d.BlockSize);
    EXPECT_EQ(t.GetMaxRowBufferSize(), 32768);
    EXPECT_EQ(t.GetMaxIndexBufferSize(), 65536);
    EXPECT_EQ(t.GetMaxBlobBufferSize(), 32768);
    EXPECT_EQ(t.GetMaxPublishBufferSize(), 32768);
    EXPECT_EQ(t.GetUserVersion(), Currency::FromInt(1));
    // 17-byte header, two Integer columns and "__RowID" with presence bytes.
    EXPECT_EQ(t.GetRowsetRowSize(), 32);
  }
  TTableDb db;
  TCVLBaseTable& t = db.Table;
  struct TCase {
    void (TCVLBaseTable::*Set)(int32_t);
    int32_t (TCVLBaseTable::*Get)() const noexcept;
    // Value is what the setter receives, Stored what the getter must return afterwards.
    int32_t Value, Stored;
  };
  // Page, block and row sizes go up to the next multiple of 8: 4100 becomes 4104 and 129 becomes
  // 136, while 2048 stays. Rounding 2147483647 up would overflow, so the largest multiple that
  // fits, 2147483640, is stored. Buffer sizes that are too small are raised to a floor, 8192 for
  // the index buffer and 4096 for the others.
  const TCase cases[] = {
      {&TCVLBaseTable::SetIndexPageSize, &TCVLBaseTable::GetIndexPageSize, 4100, 4104},
      {&TCVLBaseTable::SetBlobBlockSize, &TCVLBaseTable::GetBlobBlockSize, 129, 136},
      {&TCVLBaseTable::SetPublishBlockSize, &TCVLBaseTable::GetPublishBlockSize, 2048, 2048},
      {&TCVLBaseTable::SetRowsetRowSize, &TCVLBaseTable::GetRowsetRowSize, 33, 40},
      {&TCVLBaseTable::SetIndexPageSize, &TCVLBaseTable::GetIndexPageSize, 2147483647, 2147483640},
      {&TCVLBaseTable::SetMaxIndexBufferSize, &TCVLBaseTable::GetMaxIndexBufferSize, 1000, 8192},
      {&TCVLBaseTable::SetMaxRowBufferSize, &TCVLBaseTable::GetMaxRowBufferSize, 100, 4096},
      {&TCVLBaseTable::SetMaxBlobBufferSize, &TCVLBaseTable::GetMaxBlobBufferSize, 4095, 4096},
      {&TCVLBaseTable::SetMaxPublishBufferSize, &TCVLBaseTable::GetMaxPublishBufferSize, 5000, 5000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    // Building the table or the previous row may have left the flag set, so it is cleared to make
    // the setter under test the sole cause.
    db.Catalog.SetModified(false);
    (t.*c.Set)(c.Value);
    EXPECT_EQ((t.*c.Get)(), c.Stored);
    EXPECT_TRUE(db.Catalog.GetModified());
    db.Catalog.SetModified(false);
    (t.*c.Set)(c.Stored);  // the same value again is no change
    EXPECT_FALSE(db.Catalog.GetModified());
  }
}

// Unlike the buffer sizes, page and block sizes that are too small are stored as given and refused
// later by Validate, so setting one raises nothing by itself.
TEST(Tables, ValidationRefusesSizesBelowTheMinimumAndAnInvalidCompression) {
  struct TCase {
    void (TCVLBaseTable::*Set)(int32_t);
    int32_t Value;
    const char16_t* Message;
  };
  // The sizes are multiples of 8, so rounding leaves them alone and the minimum is what refuses
  // them. Compression must lie in 0 to 9; the rows take the first value outside at each end.
  const TCase cases[] = {
      {&TCVLBaseTable::SetIndexPageSize, 1000, u"The index page size is below the minimum of 2048"},
      {&TCVLBaseTable::SetBlobBlockSize, 64, u"The BLOB block size is below the minimum of 128"},
      {&TCVLBaseTable::SetPublishBlockSize, 120,
       u"The published updates log block size is below the minimum of 128"},
      {&TCVLBaseTable::SetPublishCompression, 10, u"The compression 10 is invalid"},
      {&TCVLBaseTable::SetPublishCompression, -1, u"The compression -1 is invalid"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Message));
    TTableDb db;
    (db.Table.*c.Set)(c.Value);
    // The message is searched for, not compared whole, so the error may wrap further text around
    // it.
    const ECVLException error = CatchCVL([&] { db.Table.Validate(); });
    EXPECT_EQ(error.GetErrorCode(), 100);
    EXPECT_NE(error.GetErrorMsg().find(c.Message), std::u16string::npos) << U8(error.GetErrorMsg());
  }
  TTableDb db;
  // The upper bound itself is valid.
  db.Table.SetPublishCompression(9);
  EXPECT_EQ(ValidationMessage(db.Table), u"");
}

// A table without a primary key gets a hidden one over __RowID. It consists of a constraint and an
// index of the same name, which have to appear and disappear together except while altering.
TEST(Tables, TheSystemKeyIsAHiddenConstraintWithItsIndexAndMakesWayForADeclaredKey) {
  TTableDb db;
  TCVLBaseTable& t = db.Table;
  t.CheckForPrimaryKeyConstraint();
  ASSERT_EQ(t.GetConstraints().GetCount(), 1);
  TCVLConstraint* key = t.GetConstraints().GetConstraint(0);
  EXPECT_EQ(key->GetName(), kSystemPrimaryKeyName);
  EXPECT_TRUE(key->GetHidden());
  EXPECT_EQ(key->GetConstraintType(), kConstraintTypePrimaryKey);
  TCVLIndex* index = key->GetEnforcingIndex();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetName(), kSystemPrimaryKeyName);
  EXPECT_TRUE(index->GetHidden());
  EXPECT_EQ(index->GetIndexType(), kIndexTypePrimaryKey);
  // The index points back to its constraint by identifier, while the constraint reaches the index
  // through GetEnforcingIndex.
  EXPECT_EQ(index->GetOwnerConstraintID(), key->GetID());
  // Column 0 is __RowID, so the system key does not depend on any declared column.
  EXPECT_EQ(index->GetColumns().GetIndexColumn(0)->GetSourceColumnID(), t.GetColumns().GetColumn(0)->GetID());
  t.CheckForPrimaryKeyConstraint();  // a primary key exists: nothing more
  EXPECT_EQ(t.GetConstraints().GetCount(), 1);

  // With false the enforcing index goes too, and the result tells whether there was a system
  // constraint to remove; the second call finds none and returns false.
  EXPECT_TRUE(t.RemoveSystemConstraint(false));
  EXPECT_EQ(t.GetConstraints().GetCount(), 0);
  EXPECT_EQ(t.GetIndexes().GetCount(), 0);
  EXPECT_FALSE(t.RemoveSystemConstraint(false));
  t.CreateSystemConstraint(true);  // altering: the index stays as it is
  EXPECT_EQ(t.GetConstraints().GetCount(), 1);
  EXPECT_EQ(t.GetIndexes().GetCount(), 0);
}

// The expected text is put together from the columns' own text, so this test pins the layout
// around the columns: the order of the clauses, the line breaks and what is left out.
TEST(Tables, CreateTextLeavesOutTheSystemObjectsAndFollowsTheLineOrder) {
  TTableDb db;
  TCVLBaseTable& t = db.Table;
  t.CheckForPrimaryKeyConstraint();
  // Starts at position 1, because __RowID at position 0 must not appear in the text.
  const std::u16string columns = t.GetColumns().GetColumn(1)->GetCreateSQL(true, false, false) + u",\r\n" +
                                 t.GetColumns().GetColumn(2)->GetCreateSQL(true, false, false);
  // These are the defaults for character set 1. The second half of the test changes none of them
  // and uses the same string again.
  const std::u16string sizes =
      u"\r\nINDEX PAGE SIZE 8192\r\nBLOB BLOCK SIZE 1024\r\nPUBLISH BLOCK SIZE 1024\r\nPUBLISH COMPRESSION 0"
      u"\r\nMAX ROW BUFFER SIZE 32768\r\nMAX INDEX BUFFER SIZE 65536\r\nMAX BLOB BUFFER SIZE 32768"
      u"\r\nMAX PUBLISH BUFFER SIZE 32768";
  EXPECT_EQ(t.GetCreateSQL(true, false, false), u"CREATE TABLE \"T\"\r\n(\r\n" + columns +
                                                    u"\r\n)\r\nVERSION 1.00\r\nREADWRITE\r\nUNENCRYPTED" +
                                                    sizes);

  // Trailing blanks are dropped and the quote is doubled, which gives 'It''s mine'.
  t.SetDescription(u"It's mine  ");
  t.SetAttributes(u"a=1");
  t.SetReadOnly(true);
  t.SetEncrypted(true);
  // Raw currency values carry four decimals: 25000 is 2.5, written as 2.50.
  t.SetUserVersion(Currency::FromRaw(25000));
  const std::u16string text = t.GetCreateSQL(true, false, false);
  EXPECT_EQ(text, u"CREATE TABLE \"T\"\r\n(\r\n" + columns +
                      u"\r\n)\r\nDESCRIPTION 'It''s mine'\r\nVERSION 2.50\r\nREADONLY\r\nENCRYPTED" + sizes +
                      u"\r\nATTRIBUTES 'a=1'");
  EXPECT_EQ(text.find(u"__RowID"), std::u16string::npos);
  EXPECT_EQ(text.find(u"__PrimaryKey"), std::u16string::npos);
  EXPECT_EQ(t.GetDropSQL(true, false), u"DROP TABLE \"T\"");
}

// The altered copy is compared with the current table. Changes to columns and settings become
// clauses of ALTER TABLE, while a new index needs a separate statement between them.
TEST(Tables, AlterTextJoinsColumnClausesAndGivesIndexesTheirOwnStatement) {
  TTableDb db;
  db.Table.CheckForPrimaryKeyConstraint();
  // The text is built on the current table, with the wanted table as target, and is kept in the
  // current table. Each build replaces the text of the one before, so db.Table can serve all the
  // cases.
  const auto alter = [&](TCVLBaseTable& NewTable) {
    db.Table.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &NewTable, u';');
    return db.Table.GetAlterSQL();
  };
  // No difference gives an empty text, not an ALTER TABLE without clauses. The hidden key and its
  // index are present on both sides and must not show up either.
  std::unique_ptr<TCVLBaseTable> same = db.Copy();
  EXPECT_EQ(alter(*same), u"");

  std::unique_ptr<TCVLBaseTable> described = db.Copy();
  described->SetDescription(u"New");
  EXPECT_EQ(alter(*described), u"ALTER TABLE \"T\"\r\nDESCRIPTION 'New';");

  std::unique_ptr<TCVLBaseTable> wider = db.Copy();
  // Two new columns share one statement, separated by a comma, and the terminator comes once at
  // the end.
  TCVLColumn& a = wider->GetColumns().AddColumn(u"A", kTypeInteger);
  TCVLColumn& b = wider->GetColumns().AddColumn(u"B", kTypeInteger);
  EXPECT_EQ(alter(*wider), u"ALTER TABLE \"T\"\r\nADD COLUMN " + a.GetCreateSQL(true, false, false) +
                               u",\r\nADD COLUMN " + b.GetCreateSQL(true, false, false) + u";");

  std::unique_ptr<TCVLBaseTable> indexed = db.Copy();
  TCVLColumn& c = indexed->GetColumns().AddColumn(u"C", kTypeInteger);
  // The new index splits the change into three statements: the column is added first, then the
  // index is created, then a second ALTER TABLE sets the buffer size.
  TCVLIndex& index = TTableDb::AddIndex(*indexed, u"ByName", 2);
  indexed->SetMaxRowBufferSize(8192);
  EXPECT_EQ(alter(*indexed), u"ALTER TABLE \"T\"\r\nADD COLUMN " + c.GetCreateSQL(true, false, false) +
                                 u";\r\n\r\n" + index.GetCreateSQL(true, false, false) +
                                 u";\r\n\r\nALTER TABLE \"T\"\r\nMAX ROW BUFFER SIZE 8192;");

  // A drop has nothing to compare with, so the target may be null. The resulting text has no
  // terminator.
  db.Table.BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, u';');
  EXPECT_EQ(db.Table.GetAlterSQL(), u"DROP TABLE \"T\"");
}

// The checksum tells whether two tables have the same structure. Settings that leave it alone can
// differ between equal tables; those that change it are listed as true below.
TEST(Tables, TheChecksumIsTheEngineCRCOfTheReducedFormAndCoversOnlyTheStructure) {
  TTableDb db;
  TCVLBaseTable& t = db.Table;
  t.CheckForPrimaryKeyConstraint();
  TCVLMemoryStream reduced(db.Catalog.GetCharacterSet());
  // Passing true saves the reduced form, and the checksum is a CRC over just those bytes. Adding a
  // field to the reduced form therefore changes the checksum of existing tables.
  t.Save(reduced, true);
  EXPECT_EQ(t.CalculateCheckSum(), UpdateCRC32(kCRC32Start, reduced.GetMemory(), reduced.GetSize()));
  // The stored checksum does not follow later changes by itself; SetCheckSum has to be called to
  // take over the calculated value.
  t.SetCheckSum();
  EXPECT_EQ(t.GetCheckSum(), t.CalculateCheckSum());

  using TChange = void (*)(TTableDb&);
  struct TCase {
    const char* Name;
    TChange Change;
    // True when the change must give a different checksum.
    bool Changes;
  };
  const TCase cases[] = {
      {"description", [](TTableDb& Db) { Db.Table.SetDescription(u"x"); }, false},
      {"read-only", [](TTableDb& Db) { Db.Table.SetReadOnly(true); }, false},
      {"attributes", [](TTableDb& Db) { Db.Table.SetAttributes(u"x"); }, false},
      {"buffer sizes",
       [](TTableDb& Db) {
         Db.Table.SetMaxRowBufferSize(8192);
         Db.Table.SetMaxIndexBufferSize(16384);
         Db.Table.SetMaxBlobBufferSize(8192);
         Db.Table.SetMaxPublishBufferSize(8192);
       },
       false},
      {"lock slot", [](TTableDb& Db) { Db.Table.SetLockSlot(99); }, false},
      {"trigger",
       [](TTableDb& Db) {
         // GetNewObject returns the general object type, so a cast is needed before the trigger's
         // own setters can be used.
         std::unique_ptr<TCVLTrigger> trigger(
             static_cast<TCVLTrigger*>(Db.Table.GetTriggers().GetNewObject()));
         trigger->SetName(u"Tr");
         trigger->SetActionTime(kTriggerBefore);
         trigger->SetActionType(kTriggerInsert);
         trigger->GetDefinition().SetExpression(u"TRIGGER \"Tr\"\r\nBEGIN\r\nEND");
         Db.Table.GetTriggers().Add(trigger.get());
         trigger.release();
       },
       false},
      {"constraint",
       [](TTableDb& Db) {
         // A constraint added straight to the list does not count, while an index does, as the
         // index row further down shows.
         std::unique_ptr<TCVLConstraint> unique =
             Db.Table.GetConstraints().NewConstraint(u"U", kConstraintTypeUnique);
         unique->GetConstraintColumns()->AddConstraintColumn(Db.Table.GetColumns().GetColumn(1));
         Db.Table.GetConstraints().Add(unique.get());
         unique.release();
       },
       false},
      {"name", [](TTableDb& Db) { Db.Table.SetName(u"T2"); }, true},
      {"user version", [](TTableDb& Db) { Db.Table.SetUserVersion(Currency::FromInt(2)); }, true},
      {"column", [](TTableDb& Db) { Db.Table.GetColumns().AddColumn(u"X", kTypeInteger); }, true},
      {"index", [](TTableDb& Db) { TTableDb::AddIndex(Db.Table, u"ByID", 1); }, true},
      {"encryption", [](TTableDb& Db) { Db.Table.SetEncrypted(true); }, true},
      {"page size", [](TTableDb& Db) { Db.Table.SetIndexPageSize(16384); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableDb changed;
    changed.Table.CheckForPrimaryKeyConstraint();
    // Taken after the system key has been added, because the table it is compared with has that
    // key too and its index is part of the structure.
    const uint32_t before = changed.Table.CalculateCheckSum();
    EXPECT_EQ(before, t.GetCheckSum());  // the identifiers count for nothing either
    c.Change(changed);
    EXPECT_EQ(changed.Table.CalculateCheckSum() != before, c.Changes);
  }
}

// GetAlterState is asked of the altered table with the old one as argument, and reports which
// stored parts have to be rebuilt.
TEST(Tables, AlterStateAsksForARebuildOfWhatTheSettingsChange) {
  TTableDb db;
  struct TCase {
    const char* Name;
    void (*Change)(TCVLBaseTable&);
    // Compared as a whole set, so a rebuild that is not needed fails the test just like a missing
    // one.
    TCVLAlterStates Expected;
  };
  // Encryption affects all the stored data, so asRebuildAll replaces the narrower states even
  // though page and block size change as well. Alone, the page size asks for the indexes, the BLOB
  // block size for the rows and the compression for the updates. Buffer sizes ask for nothing.
  const TCase cases[] = {
      {"nothing", [](TCVLBaseTable&) {}, {}},
      {"encryption and page size",
       [](TCVLBaseTable& T) {
         T.SetEncrypted(true);
         T.SetIndexPageSize(16384);
         T.SetBlobBlockSize(2048);
       },
       {asRebuild, asRebuildAll}},
      {"page size",
       [](TCVLBaseTable& T) { T.SetIndexPageSize(16384); },
       {asRebuild, asRebuildIndexes, asRebuildAllIndexes}},
      {"BLOB block size", [](TCVLBaseTable& T) { T.SetBlobBlockSize(2048); }, {asRebuild, asRebuildRows}},
      {"compression", [](TCVLBaseTable& T) { T.SetPublishCompression(5); }, {asRebuild, asRebuildUpdates}},
      {"buffers", [](TCVLBaseTable& T) { T.SetMaxRowBufferSize(8192); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCVLBaseTable> altered = db.Copy();
    c.Change(*altered);
    EXPECT_EQ(altered->GetAlterState(db.Table), c.Expected);
  }
}

// A table record loaded into a new table of the catalog.
std::unique_ptr<TCVLBaseTable> LoadTable(TCVLCatalog& Catalog, TCVLMemoryStream& Stream) {
  auto table = std::make_unique<TCVLBaseTable>(Catalog.GetConfig(), nullptr, &Catalog);
  // Writing leaves the position at the end of the record, so it is set back before reading.
  Stream.SetPosition(0);
  // Load may throw on a damaged record; the unique_ptr then frees the half-filled table.
  table->Load(Stream);
  return table;
}

// The settings are given values other than their defaults, so a field that Save or Load leaves out
// shows up as a difference.
TEST(Tables, SaveThenLoadKeepsEverySavedField) {
  TTableDb db;
  TCVLBaseTable& t = db.Table;
  t.CheckForPrimaryKeyConstraint();
  TTableDb::AddIndex(t, u"ByName", 2);
  t.SetDescription(u"Desc");
  t.SetAttributes(u"attr");
  // 1.2345 uses all four decimals, so a version cut to two would be noticed.
  t.SetUserVersion(Currency::FromRaw(12345));
  t.SetEncrypted(true);
  t.SetIndexPageSize(16384);
  t.SetBlobBlockSize(2048);
  t.SetPublishBlockSize(4096);
  t.SetMaxRowBufferSize(8192);
  t.SetMaxIndexBufferSize(16384);
  t.SetMaxBlobBufferSize(12288);
  t.SetMaxPublishBufferSize(20480);
  t.SetPublishCompression(7);
  t.SetPublishType(2);
  // Publishing also fills in the time and the identifier that are compared below; the test sets
  // neither of them itself.
  t.SetPublished(true);
  // Comes after the other changes, because encryption, page size and user version are part of the
  // checksum.
  t.SetCheckSum();
  TCVLMemoryStream stream(db.Catalog.GetCharacterSet());
  t.Save(stream, false);
  std::unique_ptr<TCVLBaseTable> loaded = LoadTable(db.Catalog, stream);
  // The loader has to stop exactly where the record ends.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_TRUE(loaded->Compare(t, true));
  EXPECT_EQ(loaded->GetName(), u"T");
  EXPECT_EQ(loaded->GetAttributes(), u"attr");
  EXPECT_EQ(loaded->GetUserVersion(), Currency::FromRaw(12345));
  EXPECT_EQ(loaded->GetLockSlot(), t.GetLockSlot());
  EXPECT_EQ(loaded->GetCheckSum(), t.GetCheckSum());
  EXPECT_EQ(loaded->GetMaxPublishBufferSize(), 20480);
  EXPECT_EQ(loaded->GetPublishCompression(), 7);
  EXPECT_EQ(loaded->GetPublishType(), 2);
  EXPECT_TRUE(loaded->GetIsPublished());
  EXPECT_EQ(loaded->GetPublishedOn(), t.GetPublishedOn());
  EXPECT_EQ(loaded->GetPublishID(), t.GetPublishID());
  EXPECT_EQ(loaded->GetPublishID().size(), 38u);
  EXPECT_EQ(loaded->GetConstraints().GetCount(), 1);
  // Two indexes: the one of the system key and ByName.
  EXPECT_EQ(loaded->GetIndexes().GetCount(), 2);

  // Every shorter record is damaged (error 100), never read past its end.
  for (int64_t size = 0; size < stream.GetSize(); size += 7) {
    TCVLMemoryStream cut(db.Catalog.GetCharacterSet());
    // Steps of 7 bytes make the cut fall at changing points inside the 4-byte and 8-byte fields,
    // not just between them. The loop stops before the full size, which would load without an
    // error.
    cut.Write(stream.GetMemory(), static_cast<int32_t>(size));
    const ECVLException error = CatchCVL([&] { LoadTable(db.Catalog, cut); });
    EXPECT_EQ(error.GetErrorCode(), 100) << size;
  }
}

// The record is written by hand in the order Load reads it, so the lines below serve as the
// description of this layout; changing their order breaks the test.
TEST(Tables, A203RecordHasTheUserVersionAfterTheChecksumAndNoPublishType) {
  TTableDb db(0);
  // Raw 20300 is version 2.03. It must be set before loading, because the record itself carries no
  // version and Load goes by the catalog's.
  db.Catalog.SetVersion(Currency::FromRaw(20300));
  TCVLMemoryStream stream(0);
  stream.WriteInteger(77);  // identifier
  // With character set 0 a string takes a 4-byte length and one byte per character, so "Old" takes
  // 7 bytes. The offset worked out further down depends on this.
  stream.WriteString(u"Old", 0, false, 0);
  stream.WriteString(u"", 0, false, 0);  // description
  stream.WriteBoolean(false);            // hidden
  stream.WriteBoolean(false);            // read-only
  stream.WriteString(u"System", 0, false, 0);
  stream.WriteInteger(0);  // privileges
  stream.WriteInteger(0);  // columns
  stream.WriteInteger(0);  // indexes
  stream.WriteInteger(0);  // triggers
  stream.WriteInteger(5);  // lock slot
  stream.WriteLongWord(0xDEADBEEF);
  stream.WriteCurrency(Currency::FromRaw(30000));  // user version
  stream.WriteBoolean(true);                       // encrypted
  // The last number is the publish block size, checked below as 2048.
  for (const int32_t size : {24, 8192, 1024, 2048}) stream.WriteInteger(size);
  stream.WriteInteger(0);  // constraints
  // The last two are the publish buffer size (4096) and the publish compression (3).
  for (const int32_t size : {8192, 16384, 8192, 4096, 3}) stream.WriteInteger(size);
  stream.WriteBoolean(true);
  stream.WriteLargeInt(123456789);
  stream.WriteString(u"{ID}", 0, false, 0);
  std::unique_ptr<TCVLBaseTable> t = LoadTable(db.Catalog, stream);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(t->GetID(), 77);
  EXPECT_EQ(t->GetLockSlot(), 5);
  EXPECT_EQ(t->GetCheckSum(), 0xDEADBEEFu);
  EXPECT_EQ(t->GetUserVersion(), Currency::FromInt(3));
  EXPECT_TRUE(t->GetEncrypted());
  EXPECT_EQ(t->GetPublishBlockSize(), 2048);
  EXPECT_EQ(t->GetMaxPublishBufferSize(), 4096);
  EXPECT_EQ(t->GetPublishCompression(), 3);
  EXPECT_EQ(t->GetPublishedOn(), 123456789);
  EXPECT_EQ(t->GetPublishID(), u"{ID}");
  // The record holds no publish type, so the loaded table has 0.
  EXPECT_EQ(t->GetPublishType(), 0);

  // A lock slot beyond the lock file is a damaged record.
  stream.SetPosition(0);
  TCVLMemoryStream bad(0);
  bad.Write(stream.GetMemory(), static_cast<int32_t>(stream.GetSize()));
  // Adds up the fields before the slot: identifier 4, name 7, empty description 4, two booleans,
  // owner "System" 4 + 6, privileges 4, and 12 for the column, index and trigger counts, 43 bytes
  // in all. A change to the fields written above must be repeated here.
  const int64_t slotOffset = 4 + 7 + 4 + 1 + 1 + 10 + 4 + 12;
  bad.SetPosition(slotOffset);
  // The slot is the one field that differs from the record that has just loaded, so the error must
  // come from it.
  bad.WriteInteger(4097);
  EXPECT_EQ(CatchCVL([&] { LoadTable(db.Catalog, bad); }).GetErrorCode(), 100);
}

// One loop writes the record of each version, leaving out or moving the parts that version lacks,
// and checks that the missing parts keep the defaults of character set 0.
TEST(Tables, OlderRecordsReadTheirFieldsWhereTheirVersionPutsThem) {
  // Which parts each version's record holds; a part not read keeps its
  // default. Before 1.03 the triggers follow the constraints.
  const struct {
    // Raw currency with four decimals: 10200 is 1.02 and 20000 is 2.00.
    int64_t Version;
    bool BuffersRead;
    bool PublishingRead;
  } cases[] = {{10200, false, false}, {10400, false, false}, {10500, true, false}, {20000, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TTableDb db(0);
    db.Catalog.SetVersion(Currency::FromRaw(c.Version));
    // Version 1.02 is the one case here that has its trigger count after the constraints.
    const bool triggersInPlace = c.Version >= 10300;
    TCVLMemoryStream stream(0);
    stream.WriteInteger(77);
    stream.WriteString(u"Old", 0, false, 0);
    stream.WriteString(u"", 0, false, 0);
    stream.WriteBoolean(false);
    stream.WriteBoolean(false);
    // The owner is stored by name in the 2.00 record and by identifier in the earlier ones. Among
    // the versions listed this change coincides with the publishing fields, so one flag serves for
    // both.
    if (c.PublishingRead)
      stream.WriteString(u"System", 0, false, 0);
    else
      stream.WriteInteger(1);                     // the owner by identifier
    stream.WriteInteger(0);                       // privileges
    stream.WriteInteger(0);                       // columns
    stream.WriteInteger(0);                       // indexes
    if (triggersInPlace) stream.WriteInteger(0);  // triggers
    stream.WriteInteger(5);                       // lock slot
    stream.WriteLongWord(0xDEADBEEF);
    stream.WriteCurrency(Currency::FromInt(3));  // user version
    stream.WriteBoolean(true);
    for (const int32_t size : {24, 8192, 1024}) stream.WriteInteger(size);
    if (c.PublishingRead) stream.WriteInteger(2048);
    stream.WriteInteger(0);                        // constraints
    // The trigger count is written once per record, either here or before the lock slot. Read from
    // the wrong place, it would shift the fields that follow.
    if (!triggersInPlace) stream.WriteInteger(0);  // triggers
    if (c.BuffersRead)
      for (const int32_t size : {8200, 16400, 8208}) stream.WriteInteger(size);
    if (c.PublishingRead) {
      for (const int32_t value : {4104, 3}) stream.WriteInteger(value);
      stream.WriteBoolean(true);
      stream.WriteLargeInt(123456789);
      stream.WriteString(u"{ID}", 0, false, 0);
    }
    std::unique_ptr<TCVLBaseTable> t = LoadTable(db.Catalog, stream);
    // A loader that expects too few fields for a version would leave bytes behind and fail here.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(t->GetLockSlot(), 5);
    EXPECT_EQ(t->GetCheckSum(), 0xDEADBEEFu);
    EXPECT_EQ(t->GetUserVersion(), Currency::FromInt(3));
    EXPECT_EQ(t->GetBlobBlockSize(), 1024);
    // The three written sizes differ from each other and from the defaults, so a swapped or
    // skipped field cannot pass unnoticed.
    EXPECT_EQ(t->GetMaxRowBufferSize(), c.BuffersRead ? 8200 : 32768);
    EXPECT_EQ(t->GetMaxIndexBufferSize(), c.BuffersRead ? 16400 : 65536);
    EXPECT_EQ(t->GetMaxBlobBufferSize(), c.BuffersRead ? 8208 : 32768);
    EXPECT_EQ(t->GetPublishBlockSize(), c.PublishingRead ? 2048 : 512);
    EXPECT_EQ(t->GetMaxPublishBufferSize(), c.PublishingRead ? 4104 : 32768);
    EXPECT_EQ(t->GetIsPublished(), c.PublishingRead);
  }
}

// Customers with the key "PK" on ID, Orders with a foreign key to it.
struct TKeyDb : TTableDb {
  // The base TTableDb is complete by now, so Catalog and Table can be used. "No" is at position 1,
  // "CustID" at 2.
  TCVLBaseTable& Orders = AddTable(Catalog, u"Orders", {u"No", u"CustID"});
  // The key must exist before the constructor's body runs, because the foreign key is tied to it
  // there.
  TCVLConstraint& Key = AddKey(Table, u"PK", kConstraintTypePrimaryKey, 1);

  TKeyDb() {
    Table.SetLockSlot(50);  // after Orders
    std::unique_ptr<TCVLConstraint> fk =
        Orders.GetConstraints().NewConstraint(u"FK", kConstraintTypeForeignKey);
    fk->GetConstraintColumns()->AddConstraintColumn(Orders.GetColumns().GetColumn(2));
    fk->SetTargetTable(&Table);
    fk->GetTargetTableColumns()->AddConstraintColumn(Table.GetColumns().GetColumn(1));
    fk->SetTargetTableConstraint(&Key);
    // The link is recorded on both sides: the foreign key knows its candidate key, and the key
    // knows Orders and the constraint that refers to it.
    Key.AddSourceConstraint(&Orders, fk.get());
    Orders.GetConstraints().Add(fk.get());
    fk.release();
  }
  // Static, so that a key can be added to either table; Position is the column's place in the
  // list, with __RowID at 0.
  static TCVLConstraint& AddKey(TCVLBaseTable& Table, const std::u16string& Name, int32_t Type,
                                int32_t Position) {
    std::unique_ptr<TCVLConstraint> key = Table.GetConstraints().NewConstraint(Name, Type);
    key->GetConstraintColumns()->AddConstraintColumn(Table.GetColumns().GetColumn(Position));
    Table.GetConstraints().Add(key.get());
    return *key.release();
  }
};

// Covers the links in both directions, the dependency of one table on the other, and the search
// for the key that a foreign key refers to.
TEST(Tables, ForeignKeysLinkTablesInLockSlotOrderAndFindTheirCandidateKey) {
  TKeyDb db;
  ASSERT_LT(db.Orders.GetLockSlot(), db.Table.GetLockSlot());
  // Collects the tables linked by a foreign key in either direction: T finds Orders, which refers
  // to it, and Orders finds T, to which it refers.
  db.Table.SetupConstraintTables();
  EXPECT_TRUE(db.Table.GetIsTargetOfForeignKey());
  ASSERT_EQ(db.Table.GetConstraintTables().GetCount(), 1);
  EXPECT_EQ(db.Table.GetConstraintTables().GetTable(0), &db.Orders);
  db.Orders.SetupConstraintTables();
  EXPECT_FALSE(db.Orders.GetIsTargetOfForeignKey());
  EXPECT_EQ(db.Orders.GetConstraintTables().GetTable(0), &db.Table);

  // Dependency runs one way, from the table with the foreign key to the table it names.
  EXPECT_TRUE(db.Orders.DependsUponTable(&db.Table));
  EXPECT_FALSE(db.Table.DependsUponTable(&db.Orders));

  TCVLConstraint* fk = db.Orders.GetConstraints().GetConstraint(0);
  EXPECT_EQ(db.Table.GetConstraintForColumns(*fk->GetTargetTableColumns()), &db.Key);
  TCVLTargetTableColumns other(db.Catalog.GetConfig(), &db.Catalog);
  other.SetParent(fk);
  // "Name" has no key, so the search has to fail with an error that names the table and the
  // column; it does not return null.
  other.AddConstraintColumn(db.Table.GetColumns().GetColumn(2));
  const ECVLException error = CatchCVL([&] { db.Table.GetConstraintForColumns(other); });
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(
      error.GetErrorMsg().find(u"No candidate keys exist in the T table for the foreign key columns [Name]"),
      std::u16string::npos)
      << U8(error.GetErrorMsg());
}

TEST(Tables, ACircleOfForeignKeysEndsTheDependencyWalk) {
  TKeyDb db;
  // Orders needs a key of its own before T can refer back to it and close the circle.
  TCVLConstraint& ordersKey = TKeyDb::AddKey(db.Orders, u"PK_O", kConstraintTypePrimaryKey, 1);
  std::unique_ptr<TCVLConstraint> back =
      db.Table.GetConstraints().NewConstraint(u"Back", kConstraintTypeForeignKey);
  back->GetConstraintColumns()->AddConstraintColumn(db.Table.GetColumns().GetColumn(2));
  back->SetTargetTable(&db.Orders);
  back->GetTargetTableColumns()->AddConstraintColumn(db.Orders.GetColumns().GetColumn(1));
  back->SetTargetTableConstraint(&ordersKey);
  db.Table.GetConstraints().Add(back.get());
  back.release();
  // A table from another catalog lies outside the circle. The walk goes from T to Orders and back
  // to T, and must then end with false; following the references without regard to tables already
  // visited would not end.
  TTableDb third;
  EXPECT_FALSE(db.Table.DependsUponTable(&third.Table));
  EXPECT_TRUE(db.Table.DependsUponTable(&db.Orders));
}

// First the foreign key blocks its target table and the key is listed for its column, then changed
// identifiers are passed on to the parts that store them.
TEST(Tables, ForeignKeysAndKeysAreDependenciesOfTheTablesAndColumnsTheyName) {
  TKeyDb db;
  TCVLConstraint* fk = db.Orders.GetConstraints().GetConstraint(0);
  const ECVLException error = CatchCVL([&] { db.Table.CheckDependencies(u"dropped"); });
  EXPECT_EQ(error.GetErrorCode(), 201);
  // The failed check leaves the list of dependencies filled, so the object standing in the way can
  // be looked up afterwards.
  ASSERT_TRUE(db.Table.GetHasDependencies());
  EXPECT_EQ(db.Table.GetDependencies().GetObject(0), fk);
  TCVLColumn* id = db.Table.GetColumns().GetColumn(1);
  id->UpdateDependencies();
  ASSERT_TRUE(id->GetHasDependencies());
  EXPECT_EQ(id->GetDependencies().GetObject(0), &db.Key);

  // A new identifier reaches the parts that store the old one.
  db.Orders.ResetDependenciesToObject(db.Table, 999);
  EXPECT_EQ(fk->GetTargetTableID(), 999);
  // The column's identifier is stored in two places, the key of T and the target columns of the
  // foreign key in Orders, so both tables have to be told.
  db.Table.ResetDependenciesToObject(*id, 1000);
  db.Orders.ResetDependenciesToObject(*id, 1000);
  EXPECT_EQ(db.Key.GetConstraintColumns()->GetConstraintColumn(0)->GetColumnID(), 1000);
  EXPECT_EQ(fk->GetTargetTableColumns()->GetConstraintColumn(0)->GetColumnID(), 1000);
  // The foreign key's own column has a different identifier and must stay as it is: just the
  // matching identifiers are replaced.
  EXPECT_EQ(fk->GetConstraintColumns()->GetConstraintColumn(0)->GetColumnID(),
            db.Orders.GetColumns().GetColumn(2)->GetID());
}

TEST(Tables, OnlyAMaintenanceCopyMayLinkATemporaryTableToAnOrdinaryOne) {
  for (const bool maintenance : {false, true}) {
    SCOPED_TRACE(maintenance);
    TKeyDb db;
    // Declared before the foreign key, so the key, which may point at this table, is destroyed
    // first.
    TCVLBaseTable copy(db.Catalog.GetConfig(), nullptr, &db.Catalog);
    copy.SetTemporaryForSession(true);
    copy.SetMaintenance(maintenance);
    std::unique_ptr<TCVLConstraint> fk =
        db.Orders.GetConstraints().NewConstraint(u"F2", kConstraintTypeForeignKey);
    // The rule is enforced when the target is set, before the constraint is added to any list. An
    // error code of 0 means that nothing was thrown.
    const ECVLException error = CatchCVL([&] { fk->SetTargetTable(&copy); });
    EXPECT_EQ(error.GetErrorCode(), maintenance ? 0 : 100);
  }
}

TEST(Tables, TemporaryTablesShareTheSchemasNameSpaceButNeverMarkTheCatalog) {
  TTableDb db;
  TCVLTemporaryTables& temporaries = db.Catalog.GetDefaultSchema().GetTemporaryTables();
  std::unique_ptr<TCVLConfigObject> clash(temporaries.GetNewObject());
  // Differs from the ordinary table T in letter case only, which still counts as the same name.
  clash->SetName(u"t");
  EXPECT_EQ(CatchCVL([&] { temporaries.Add(clash.get()); }).GetErrorCode(), 400);

  std::unique_ptr<TCVLConfigObject> own(temporaries.GetNewObject());
  own->SetName(u"Scratch");
  // Cleared after the refused add, so the flag shows only what the successful add and the setter
  // do.
  db.Catalog.SetModified(false);
  temporaries.Add(own.get());
  auto* scratch = static_cast<TCVLBaseTable*>(own.release());
  // On an ordinary table this setter marks the catalog as modified; on a temporary one it must
  // not.
  scratch->SetIndexPageSize(16384);
  EXPECT_FALSE(db.Catalog.GetModified());
  EXPECT_EQ(scratch->GetTypeName(), u"temporary table");
  // A maintenance copy is reported as an ordinary table, so messages about it do not call it
  // temporary.
  scratch->SetMaintenance(true);
  EXPECT_EQ(scratch->GetTypeName(), u"table");
}

// Tables and views share the names of a schema without regard to letter case, so each list has to
// look into the other before a rename.
TEST(Tables, TablesAndViewsAreNotRenamedToEachOthersNames) {
  TTableDb db;
  TCVLView& view = AddView(db.Catalog, u"V", u"SELECT * FROM T");
  TCVLSchema& schema = db.Catalog.GetDefaultSchema();
  struct TCase {
    const char* Name;
    // A std::function and not a function pointer, because the lambdas capture the schema, the
    // table and the view.
    std::function<void()> Rename;
    int32_t Error;
  };
  // The last row matters because a rename that changes only the letter case meets the object
  // itself, which must not count as a clash.
  const TCase cases[] = {
      {"a table to a view's name", [&] { schema.GetTables().CheckRename(db.Table, u"v"); }, 400},
      {"a view to a table's name", [&] { schema.GetViews().CheckRename(view, u"t"); }, 400},
      {"a table to a free name", [&] { schema.GetTables().CheckRename(db.Table, u"W"); }, 0},
      {"a view to its own name", [&] { schema.GetViews().CheckRename(view, u"v"); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CatchCVL(c.Rename).GetErrorCode(), c.Error);
  }
}

TEST(Tables, InformationTablesGetTheirColumnsIndexesAndSmallBuffers) {
  struct TCase {
    void (*Build)(TCVLBaseTable&);
    // The column count, names and types are checked against this structure, so new columns need no
    // change here; a new index has to be added to Indexes.
    const TCVLInformationTableStructure& Structure;
    std::vector<std::u16string> Indexes;
  };
  const TCase cases[] = {
      {&TCVLBaseTables::BuildTableStructure, TCVLBaseTables::GetTableStructure(), {u"Name"}},
      {&TCVLTemporaryTables::BuildTableStructure, TCVLTemporaryTables::GetTableStructure(), {u"Name"}},
      {&TCVLTablePrivileges::BuildTableStructure,
       TCVLTablePrivileges::GetTableStructure(),
       {u"Name", u"GrantedTo"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(std::u16string(c.Structure.TableName)));
    TTableDb db(0);
    TCVLBaseTable& t = db.Table;
    // Build adds its columns to those already there, so "ID" and "Name" have to go first. The
    // system column is created again before the key, which is built on column 0.
    t.GetColumns().Clear();
    t.CreateSystemColumns();
    t.CheckForPrimaryKeyConstraint();
    c.Build(t);
    // Validate at the end of the loop accepts 64 for this table with character set 0, whereas the
    // table with character set 1 in the validation test was refused the same size.
    EXPECT_EQ(t.GetBlobBlockSize(), 64);
    EXPECT_EQ(t.GetMaxRowBufferSize(), 4096);
    EXPECT_EQ(t.GetMaxIndexBufferSize(), 8192);
    EXPECT_EQ(t.GetMaxBlobBufferSize(), 4096);
    // One more than the structure lists, for __RowID. The check must stop the test when it fails,
    // because the loop below reads columns by position.
    ASSERT_EQ(t.GetColumns().GetCount(), static_cast<int32_t>(c.Structure.Columns.size()) + 1);
    EXPECT_EQ(t.GetColumns().GetColumn(0)->GetName(), kRowIDColumnName);
    for (size_t i = 0; i < c.Structure.Columns.size(); ++i) {
      const TCVLColumn* column = t.GetColumns().GetColumn(static_cast<int32_t>(i) + 1);
      EXPECT_EQ(column->GetName(), c.Structure.Columns[i].Name);
      EXPECT_EQ(column->GetDataType(), c.Structure.Columns[i].DataType);
      EXPECT_EQ(column->GetIgnoreCase(), c.Structure.Columns[i].IgnoreCase);
    }
    std::vector<std::u16string> indexes;
    // Index 0 belongs to the system key, which was added before Build ran, so the information
    // table's own indexes start at 1.
    for (int32_t i = 1; i < t.GetIndexes().GetCount(); ++i) {
      EXPECT_EQ(t.GetIndexes().GetIndex(i)->GetIndexType(), kIndexTypeOrdinary);
      indexes.push_back(t.GetIndexes().GetIndex(i)->GetName());
    }
    EXPECT_EQ(indexes, c.Indexes);
    EXPECT_EQ(ValidationMessage(t), u"");
  }
  // The table names can be asked for without a configuration or catalog behind the lists.
  TCVLBaseTables tables(nullptr, nullptr);
  TCVLTablePrivileges privileges(nullptr);
  EXPECT_EQ(tables.GetTableName(), u"Tables");
  EXPECT_EQ(privileges.GetTableName(), u"TablePrivileges");
}

}  // namespace
}  // namespace cvl::test
