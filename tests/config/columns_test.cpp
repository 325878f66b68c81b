/*
 * Checks a column's sizes, its place in the row, its validation, its SQL text, its stored records
 * and what altering it sets off. Tests of one column alone use FreeList, where character set and
 * version come from the list itself, and NewColumn, which types a column without adding it. Tests
 * that need a table, such as those for error messages, SQL or dependencies, put the column in a
 * table of the Sales catalog. Adding is the step that validates, so columns are set up first and
 * added afterwards. Record tests compare exact bytes or change single bytes by offset, so they
 * depend on the field order that OldRecord writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"

namespace cvl::test {
namespace {

using S = TCVLAlterState;

// A column list outside any catalog, of the character set and version.
std::unique_ptr<TCVLColumns> FreeList(TCVLConfigRoot& Config, int32_t CharacterSet, int64_t Version = 20500) {
  // With no catalog to ask, the list has to be given both values itself. They must be in place
  // before a column is sized, saved or loaded: the character set decides the bytes per character,
  // the version which fields a record has.
  auto columns = std::make_unique<TCVLColumns>(&Config, nullptr);
  columns->SetCatalogCharacterSet(CharacterSet);
  columns->SetCatalogVersion(Currency::FromRaw(Version));
  return columns;
}

// A column of the list, typed but not added (the list validates what it
// adds).
std::unique_ptr<TCVLColumn> NewColumn(TCVLColumns& Columns, const std::u16string& Name, int32_t DataType,
                                      int32_t SubType = 0, int32_t Length = 0) {
  // The caller owns the result until a list has taken it, and must release it after a successful
  // Add.
  std::unique_ptr<TCVLColumn> column(static_cast<TCVLColumn*>(Columns.GetNewObject()));
  column->SetName(Name);
  column->SetDataType(DataType);
  column->SetSubType(SubType);
  // The length is set last, once type and subtype are known. A GUID keeps the length of its type
  // although 0 is passed: 38 as characters, 16 as bytes.
  column->SetLength(Length);
  return column;
}

TEST(Columns, SizesFollowTheTypeAndTheCharacterSet) {
  TCatalogConfig config;
  struct TCase {
    const char* Name;
    int32_t CharacterSet, DataType, SubType, Length;
    int32_t WantLength, WantSize, WantRowsetSize;
  };
  // Unicode VARCHAR(10) takes 10 * 2 bytes and a 2-byte length prefix, 22 in all; CHAR(10) has no
  // prefix and takes 20. A rowset adds one byte to the size, giving 23 and 21. The large objects
  // are the exception: whatever their size, they take 9 bytes in a rowset.
  const TCase cases[] = {
      {"Unicode VARCHAR(10)", 1, kTypeChar, kSubTypeNone, 10, 10, 22, 23},
      {"Unicode CHAR(10)", 1, kTypeChar, kSubTypeFixed, 10, 10, 20, 21},
      {"ANSI VARCHAR(10)", 0, kTypeChar, kSubTypeNone, 10, 10, 12, 13},
      {"ANSI CHAR(10)", 0, kTypeChar, kSubTypeFixed, 10, 10, 10, 11},
      {"Unicode GUID", 1, kTypeChar, kSubTypeGUID, 0, 38, 76, 77},
      {"GUID bytes", 1, kTypeBytes, kSubTypeGUID, 0, 16, 16, 17},
      {"VARBYTE(10)", 1, kTypeBytes, kSubTypeNone, 10, 10, 12, 13},
      {"BYTE(10)", 1, kTypeBytes, kSubTypeFixed, 10, 10, 10, 11},
      {"BLOB", 1, kTypeBlob, kSubTypeNone, 100, 100, 100, 9},
      {"Unicode CLOB", 1, kTypeBlob, kSubTypeCLOB, 100, 100, 200, 9},
      {"Boolean", 1, kTypeBoolean, 0, 0, 0, 1, 2},
      {"Integer", 1, kTypeInteger, 0, 0, 0, 4, 5},
      {"Timestamp", 1, kTypeTimeStamp, 0, 0, 0, 8, 9},
      {"Decimal", 1, kTypeDecimal, 0, 0, 0, 8, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto columns = FreeList(config, c.CharacterSet);
    auto column = NewColumn(*columns, u"c", c.DataType, c.SubType, c.Length);
    EXPECT_EQ(column->GetLength(), c.WantLength);
    EXPECT_EQ(column->GetSize(), c.WantSize);
    EXPECT_EQ(column->GetRowsetSize(), c.WantRowsetSize);
    // An index adds one byte to the full size, for large objects as well, so a BLOB of 100 gives
    // 101 here against 9 in a rowset.
    EXPECT_EQ(column->GetIndexSize(), c.WantSize + 1);
  }

  // A fixed column made variable takes the length prefix; an out-of-range
  // scale keeps the old one; a collation only sticks to character data.
  auto columns = FreeList(config, 1);
  // Starts at 20 bytes as CHAR(10); the change of subtype alone has to bring it to 22, without the
  // length being set again.
  auto column = NewColumn(*columns, u"c", kTypeChar, kSubTypeFixed, 10);
  column->SetSubType(kSubTypeNone);
  EXPECT_EQ(column->GetSize(), 22);
  column->SetDataType(kTypeDecimal);
  column->SetScale(2);
  column->SetScale(5);
  EXPECT_EQ(column->GetScale(), 2);
  column->SetDataType(kTypeInteger);
  column->SetCollation(1 << kCaseInsensitiveFlag);
  EXPECT_EQ(column->GetCollation(), 0);
  column->SetDataType(kTypeChar);
  // Ignoring case is no separate state: it sets the case-insensitive bit of the collation, which
  // the Integer column above refused to take.
  column->SetIgnoreCase(true);
  EXPECT_TRUE(column->GetIgnoreCase());
  EXPECT_EQ(column->GetCollation(), 1 << kCaseInsensitiveFlag);
}

TEST(Columns, TheRowLaysOutStoredColumnsAfterTheHeader) {
  // Character set 1 makes Name two bytes a character, which the offsets below depend on.
  TCatalogConfig config(1);
  TCVLBaseTable& table = AddTable(config.Sales(), u"T", {});
  TCVLColumns& columns = table.GetColumns();
  columns.AddColumn(u"Name", kTypeChar, kSubTypeNone, 10);
  TCVLColumn& computed = columns.AddColumn(u"Twice", kTypeInteger);
  computed.SetComputed(true);
  computed.GetComputeExpr()->SetExpression(u"1 + 1");
  columns.AddColumn(u"Data", kTypeBlob).SetRequired(true);
  EXPECT_FALSE(columns.GetHasComputedColumns());  // nothing before the layout runs
  // Validate computes the offsets and fills the computed, BLOB and required lists. Until it has
  // run they do not reflect the columns, as the check above shows.
  columns.Validate();

  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < columns.GetCount(); ++i) offsets.push_back(columns.GetColumn(i)->GetRowOffset());
  // The row-identifier column stands at 17 and takes 5 bytes, so Name starts at 22. Name takes 23
  // (20 for characters, 2 for the prefix, 1 for the rowset), which leads to 45. Twice is computed
  // and takes no room, so Data starts at 45 too, and its 9 bytes end the row at 54.
  EXPECT_EQ(offsets, (std::vector<int32_t>{17, 22, 45, 45}));
  EXPECT_EQ(columns.GetRowsetRowSize(), 54);
  EXPECT_TRUE(columns.GetHasComputedColumns());
  EXPECT_EQ(columns.GetComputedColumns().GetColumn(0), &computed);
  EXPECT_EQ(columns.GetBlobColumns().GetCount(), 1);
  EXPECT_EQ(columns.GetRequiredColumns().GetColumn(0)->GetName(), u"Data");
  EXPECT_FALSE(columns.GetHasIdentityColumns());
}

TEST(Columns, ValidationNamesTheColumnAndItsTable) {
  TCatalogConfig config(1);
  TCVLBaseTable& table = AddTable(config.Sales(), u"T", {});
  struct TCase {
    const char* Name;
    std::function<void(TCVLColumn&)> Setup;
    std::u16string Detail;  // empty: valid
  };
  // Each case starts from a valid VARCHAR(10) and breaks one rule. Three are accepted: the largest
  // length of 1024, a BLOB of length 0, and a computed column that is also marked as defaulted.
  const TCase cases[] = {
      {"length below 1", [](TCVLColumn& C) { C.SetLength(0); }, u"The size is below the minimum of 1"},
      {"length above 1024", [](TCVLColumn& C) { C.SetLength(1025); },
       u"The size is above the maximum of 1024"},
      {"length 1024", [](TCVLColumn& C) { C.SetLength(1024); }, u""},
      {"byte length 0", [](TCVLColumn& C) { C.SetDataType(kTypeBytes), C.SetLength(0); },
       u"The size is below the minimum of 1"},
      {"no type", [](TCVLColumn& C) { C.SetDataType(0); }, u"The data type Unknown is invalid"},
      {"BLOB length not checked", [](TCVLColumn& C) { C.SetDataType(kTypeBlob), C.SetLength(0); }, u""},
      {"BigInt identity",
       [](TCVLColumn& C) {
         // Identity needs a type that allows it. BigInt is refused here, while the cases below use
         // Integer so that the type passes and the conflict with a default or a generated value is
         // what gets reported.
         C.SetDataType(kTypeBigInt);
         C.SetIdentity(true);
       },
       u"The data type BigInt is invalid for an identity column"},
      {"identity with default",
       [](TCVLColumn& C) {
         C.SetDataType(kTypeInteger);
         C.SetIdentity(true);
         C.SetDefaulted(true);
       },
       u"Default expressions cannot be specified for identity columns"},
      {"identity and generated",
       [](TCVLColumn& C) {
         C.SetDataType(kTypeInteger);
         C.SetIdentity(true);
         C.SetGenerated(true);
       },
       u"Identity columns cannot be also generated columns"},
      {"generated with default",
       [](TCVLColumn& C) {
         C.SetGenerated(true);
         C.SetDefaulted(true);
       },
       u"Default expressions cannot be specified for generated columns"},
      {"computed with default",
       [](TCVLColumn& C) {
         C.SetComputed(true);
         C.SetDefaulted(true);
       },
       u""},
      {"compression 10", [](TCVLColumn& C) { C.SetDataType(kTypeBlob), C.SetBlobCompression(10); },
       u"The compression 10 is invalid"},
      {"compression of a VARCHAR", [](TCVLColumn& C) { C.SetBlobCompression(1); },
       u"The compression 1 is invalid"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto column = NewColumn(table.GetColumns(), u"N", kTypeChar, kSubTypeNone, 10);
    c.Setup(*column);
    // Add runs the validation. A refused column stays with the unique_ptr, so it is freed at the
    // end of the pass.
    const ECVLException e = CatchCVL([&] { table.GetColumns().Add(column.get()); });
    if (c.Detail.empty()) {
      EXPECT_EQ(e.GetErrorCode(), 0) << U8(e.GetErrorMsg());
      // The list must let go of the column before the unique_ptr frees it, or it would keep a
      // dangling pointer. It also clears the name N for the next case.
      table.GetColumns().Remove(column.get());
      continue;
    }
    EXPECT_EQ(e.GetErrorCode(), 100);
    EXPECT_EQ(e.GetErrorMsg(),
              u"There is an error in the metadata for the column N in the table T (" + c.Detail + u")");
  }

  TCVLColumn& plain = table.GetColumns().AddColumn(u"Plain", kTypeInteger);
  // The setter itself raises the error, at once and with the same wording as validation, instead
  // of leaving it to a later Validate.
  EXPECT_EQ(MessageOf([&] { plain.SetAlterRestartIdentity(true); }),
            u"There is an error in the metadata for the column Plain in the table T (Only identity columns "
            u"can have "
            u"their sequence restarted)");
  // Column 0 is the row-identifier column that AddTable creates, a system object, so the check
  // refuses it with error 200.
  EXPECT_EQ(CatchCVL([&] { table.GetColumns().GetColumn(0)->CheckSystemObject(); }).GetErrorCode(), 200);
}

// A Unicode table T with a column made by Setup, named N.
struct TColumnSQL {
  // Config has to be declared before Table: members are initialised in order of declaration, and
  // Table's initialiser already uses Config.
  TCatalogConfig Config{1};
  TCVLBaseTable& Table = AddTable(Config.Sales(), u"T", {});
  TCVLColumn& Make(int32_t DataType, int32_t SubType, int32_t Length,
                   const std::function<void(TCVLColumn&)>& Setup) {
    auto column = NewColumn(Table.GetColumns(), u"N", DataType, SubType, Length);
    Setup(*column);
    // Setup runs before this line, so validation sees the finished column. If either throws, the
    // unique_ptr still owns the column and frees it.
    Table.GetColumns().Add(column.get());
    return *column.release();
  }
};

TEST(Columns, TheColumnDefinitionText) {
  struct TCase {
    int32_t DataType, SubType, Length;
    std::function<void(TCVLColumn&)> Setup;
    std::u16string SQL;
  };
  // The clauses come in a fixed order: type, collation, default or generation, NOT NULL with its
  // error, then description. Character types name their collation, "UNI" or "UNI_CI" when case is
  // ignored. The error clause belongs to NOT NULL, so the Integer column that has an error code
  // but is not required shows none.
  const TCase cases[] = {
      {kTypeChar, 0, 30,
       [](TCVLColumn& C) {
         C.SetRequired(true);
         C.SetErrorCode(10001);
         // The text must lose the trailing line break and blanks and have its quote doubled,
         // giving 'Name''s missing'.
         C.SetErrorMessage(u"Name's missing\r\n  ");
         C.SetDescription(u"The name");
       },
       u"\"N\" VARCHAR(30) COLLATE \"UNI\" NOT NULL ERROR CODE 10001 MESSAGE 'Name''s missing' DESCRIPTION "
       u"'The "
       u"name'"},
      {kTypeChar, kSubTypeFixed, 10, [](TCVLColumn& C) { C.SetIgnoreCase(true), C.SetRequired(true); },
       u"\"N\" CHAR(10) COLLATE \"UNI_CI\" NOT NULL"},
      {kTypeInteger, 0, 0, [](TCVLColumn& C) { C.SetErrorCode(10001); }, u"\"N\" INTEGER"},
      {kTypeInteger, 0, 0,
       [](TCVLColumn& C) {
         C.SetIdentity(true);
         // No increment is set, so the expected INCREMENT BY 1 is the column's own starting value.
         C.SetSeedValue(1);
       },
       u"\"N\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 1)"},
      {kTypeInteger, 0, 0,
       [](TCVLColumn& C) {
         C.SetIdentity(true);
         // Turns GENERATED ALWAYS into GENERATED BY DEFAULT; the column has to be an identity
         // column as well.
         C.SetDefaultIdentity(true);
         C.SetSeedValue(100);
         C.SetIncrementValue(10);
       },
       u"\"N\" INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 100, INCREMENT BY 10)"},
      {kTypeInteger, 0, 0,
       [](TCVLColumn& C) {
         C.SetComputed(true);
         // The trailing line break must not reach the SQL text.
         C.GetComputeExpr()->SetExpression(u"1 + 2\r\n");
       },
       u"\"N\" INTEGER COMPUTED ALWAYS AS 1 + 2"},
      {kTypeInteger, 0, 0,
       [](TCVLColumn& C) {
         C.SetGenerated(true);
         C.GetGenerateExpr()->SetExpression(u"3 * 4");
       },
       u"\"N\" INTEGER GENERATED ALWAYS AS 3 * 4"},
      {kTypeInteger, 0, 0,
       [](TCVLColumn& C) {
         C.SetDefaulted(true);
         C.GetDefaultExpr()->SetExpression(u"0");
         C.SetRequired(true);
       },
       u"\"N\" INTEGER DEFAULT 0 NOT NULL"},
      {kTypeBlob, 0, 0, [](TCVLColumn& C) { C.SetBlobCompression(5); }, u"\"N\" BLOB COMPRESSION 5"},
      {kTypeBlob, kSubTypeCLOB, 0, [](TCVLColumn&) {}, u"\"N\" CLOB COLLATE \"UNI\""},
      {kTypeDecimal, 0, 0, [](TCVLColumn& C) { C.SetScale(2); }, u"\"N\" DECIMAL(19,2)"},
      {kTypeChar, kSubTypeGUID, 0, [](TCVLColumn&) {}, u"\"N\" GUID COLLATE \"UNI\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.SQL));
    // Make names the column N in every case, so each case gets a database of its own.
    TColumnSQL db;
    TCVLColumn& column = db.Make(c.DataType, c.SubType, c.Length, c.Setup);
    EXPECT_EQ(column.GetCreateSQL(false, false, false), c.SQL);
    EXPECT_EQ(column.GetDropSQL(false, false), u"DROP COLUMN \"N\"");
  }
}

TEST(Columns, AlterTextRestatesTheNewDefinitionAndAlwaysItsDescription) {
  TColumnSQL db;
  TCVLColumn& old = db.Make(kTypeChar, 0, 30, [](TCVLColumn& C) { C.SetDescription(u"Old"); });
  TCVLColumn copy(&db.Config, &db.Config.Sales());
  copy.Assign(old, false);
  // The column called on is the old definition and the argument the new one. The text is kept in
  // the old column, and each call replaces what the last one left.
  old.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &copy, u';');
  EXPECT_EQ(old.GetAlterSQL(), u"");  // equal definitions

  struct TCase {
    std::function<void(TCVLColumn&)> Change;
    std::u16string SQL;
  };
  // One changed property is enough to have the whole definition written again. The description is
  // always part of it, even when it is empty: DESCRIPTION '' is what tells an emptied description
  // from an untouched one.
  const TCase cases[] = {
      {[](TCVLColumn& C) { C.SetLength(40); },
       u"ALTER COLUMN \"N\" AS VARCHAR(40) COLLATE \"UNI\" DESCRIPTION 'Old'"},
      {[](TCVLColumn& C) { C.SetDescription(u""); },
       u"ALTER COLUMN \"N\" AS VARCHAR(30) COLLATE \"UNI\" DESCRIPTION ''"},
      {[](TCVLColumn& C) { C.SetRequired(true), C.SetDescription(u"New"); },
       u"ALTER COLUMN \"N\" AS VARCHAR(30) COLLATE \"UNI\" NOT NULL DESCRIPTION 'New'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.SQL));
    TCVLColumn changed(&db.Config, &db.Config.Sales());
    // Each case starts again from old, whose definition the calls never change, so the changes do
    // not add up.
    changed.Assign(old, false);
    c.Change(changed);
    old.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
    EXPECT_EQ(old.GetAlterSQL(), c.SQL);
  }
  // Creating and dropping have no second definition to compare with: the text comes from the
  // column itself, and null is passed.
  old.BuildAlterSQL(TCVLConfigChangeKind::ckCreate, nullptr, u';');
  EXPECT_EQ(old.GetAlterSQL(), u"ADD COLUMN \"N\" VARCHAR(30) COLLATE \"UNI\" DESCRIPTION 'Old'");
  old.BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, u';');
  EXPECT_EQ(old.GetAlterSQL(), u"DROP COLUMN \"N\"");
}

TEST(Columns, TheFullAndReducedRecords) {
  TCatalogConfig config;
  auto columns = FreeList(config, 0);
  TCVLColumn& column = columns->AddColumn(u"ab", kTypeInteger);
  // Required is the only flag set. Its byte of 1 must appear in the full record and be absent from
  // the reduced one, where zeros follow the size.
  column.SetRequired(true);
  TCVLMemoryStream full(0);
  column.Save(full, false);
  // Integers are four bytes, little-endian, and a string is its length followed by its characters,
  // one byte each in character set 0. The identity group reads as two flags, a seed of 0 and an
  // increment of 1, which is there even though the column is no identity column.
  EXPECT_EQ(StreamBytes(full),
            (std::vector<uint8_t>{
                0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0,  // base record
                6, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0, 0, 4, 0, 0, 0,  // type, subtype, length, size
                0, 0, 0, 0, 0, 0, 0, 0, 1,                           // scale, collation, required
                0, 0, 0, 0, 0, 0, 0, 0,                              // error code and message
                0,                                                   // generated
                0, 0, 0, 0, 0, 0, 1, 0, 0,   0,                      // identity
                0, 0,                                                // computed, defaulted
                0, 0, 0, 0, 0, 0, 0, 0,                              // compression, origin
                0, 0}));                                             // origin flags
  TCVLMemoryStream reduced(0);
  // The reduced form starts at the name and leaves out the description, the collation, the error
  // fields and the default.
  column.Save(reduced, true);
  EXPECT_EQ(StreamBytes(reduced),
            (std::vector<uint8_t>{2, 0, 0, 0, 'a', 'b', 0,                             // name, Hidden
                                  6, 0, 0, 0, 0,   0,   0, 0, 0, 0, 0, 0, 4, 0, 0, 0,  //
                                  0, 0, 0, 0, 0,   0,   0, 0, 0, 0}));
}

TEST(Columns, ARecordRoundTripsWithItsExpressions) {
  TCatalogConfig config;
  auto columns = FreeList(config, 1);
  TCVLColumn& source = columns->AddColumn(u"c", kTypeChar, kSubTypeNone, 20);
  source.SetRequired(true);
  source.SetErrorCode(10002);
  source.SetErrorMessage(u"missing");
  source.SetIgnoreCase(true);
  source.SetDefaulted(true);
  source.GetDefaultExpr()->SetExpression(u"'x'");
  source.SetOrigin(u"db.s.t.c");
  source.SetOriginKey(true);
  TCVLColumn& computed = columns->AddColumn(u"d", kTypeInteger);
  computed.SetComputed(true);
  computed.GetComputeExpr()->SetExpression(u"1 + 1");

  // Between them the two columns cover a default and a computed expression, each saved and loaded
  // on its own.
  for (TCVLColumn* original : {&source, &computed}) {
    TCVLMemoryStream stream(1);
    original->Save(stream, false);
    auto target = FreeList(config, 1);
    // The target starts as a nameless Integer column, so each value that matches afterwards must
    // have come from the record.
    auto loaded = NewColumn(*target, u"", kTypeInteger);
    // Saving leaves the position at the end; without going back there would be nothing to load.
    stream.SetPosition32(0);
    loaded->Load(stream);
    // Reading to exactly the end shows that Load takes the same fields that Save writes, no fewer
    // and no more.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_TRUE(loaded->Compare(*original, true));
    EXPECT_EQ(loaded->GetOrigin(), original->GetOrigin());
    EXPECT_EQ(loaded->GetOriginKey(), original->GetOriginKey());
  }
}

// The record of an Integer column "c" as an older engine wrote it: the
// fields of the version only.
std::vector<uint8_t> OldRecord(bool WithErrorFields, bool WithGenerated, bool WithOriginFlags) {
  // Writes the fields in the order Load reads them. The groups a version may lack are the error
  // code and message, the generated flag and the two origin flags. The first fields take 4 + 5 + 4
  // + 2 = 15 bytes, so the type starts at offset 15, the length at 23 and the size at 27.
  auto stream = std::make_unique<TCVLMemoryStream>(0);
  stream->WriteInteger(7);
  stream->WriteString(u"c", 0, false, 0);
  stream->WriteString(u"", 0, false, 0);
  stream->WriteBoolean(false);
  stream->WriteBoolean(false);
  // Type, subtype, length, size, scale and collation; the size of 4 has to agree with the Integer
  // type, or Load refuses the record.
  for (int32_t value : {kTypeInteger, 0, 0, 4, 0, 0}) stream->WriteInteger(value);
  stream->WriteBoolean(true);  // required
  if (WithErrorFields) {
    stream->WriteInteger(10003);
    stream->WriteString(u"msg", 0, false, 0);
  }
  if (WithGenerated) stream->WriteBoolean(false);
  stream->WriteBoolean(true);  // identity
  stream->WriteBoolean(false);
  stream->WriteInteger(5);
  stream->WriteInteger(2);
  stream->WriteBoolean(false);  // computed
  stream->WriteBoolean(false);  // defaulted
  stream->WriteInteger(0);
  stream->WriteString(u"", 0, false, 0);
  if (WithOriginFlags) {
    stream->WriteBoolean(true);
    stream->WriteBoolean(true);
  }
  return StreamBytes(*stream);
}

TEST(Columns, OlderRecordsLackTheFieldsOfLaterVersions) {
  TCatalogConfig config;
  struct TCase {
    int64_t Version;
    bool ErrorFields, Generated, OriginFlags;
  };
  // The generated flag is there at 1.06 but not at 1.00, the origin flags at 2.03 but not at 1.06,
  // and the error fields at 2.04 but not at 2.03.
  const TCase cases[] = {{20300, false, true, true},
                         {10000, false, false, false},
                         {10600, false, true, false},
                         {20400, true, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    // The record does not say which version wrote it. Load learns that from the list, so the
    // version must be given before the column is made.
    auto columns = FreeList(config, 0, c.Version);
    auto column = NewColumn(*columns, u"", kTypeInteger);
    auto stream = StreamOf(OldRecord(c.ErrorFields, c.Generated, c.OriginFlags));
    column->Load(*stream);
    EXPECT_EQ(stream->GetPosition(), stream->GetSize());
    EXPECT_EQ(column->GetErrorCode(), c.ErrorFields ? 10003 : 0);
    EXPECT_EQ(column->GetErrorMessage(), c.ErrorFields ? u"msg" : u"");
    EXPECT_EQ(column->GetOriginKey(), c.OriginFlags);
    EXPECT_TRUE(column->GetIdentity());
    // The seed lies behind two of the optional groups. Had Load read a field too many or too few,
    // it would not find the 5 here.
    EXPECT_EQ(column->GetSeedValue(), 5);
  }
}

TEST(Columns, DamagedRecordsRaise100) {
  TCatalogConfig config;
  // Holds every optional field, in keeping with version 2.05, which FreeList gives when none is
  // passed.
  const std::vector<uint8_t> good = OldRecord(true, true, true);
  struct TCase {
    const char* Name;
    size_t Offset;  // of the byte changed, or the length kept when Cut
    uint8_t Value;
    bool Cut;
  };
  // The type fills bytes 15 to 18, so keeping 17 bytes cuts it in half. Byte 27 is the low byte of
  // the size, where 9 contradicts the 4 of an Integer, and byte 15 is the low byte of the type.
  const TCase cases[] = {
      {"cut in the type", 17, 0, true},
      {"cut at the end", good.size() - 1, 0, true},
      {"size beside the type's", 27, 9, false},
      {"unknown data type", 15, 99, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = good;
    if (c.Cut)
      bytes.resize(c.Offset);
    else
      bytes[c.Offset] = c.Value;
    auto columns = FreeList(config, 0);
    auto column = NewColumn(*columns, u"", kTypeInteger);
    EXPECT_EQ(CatchCVL([&] { column->Load(*StreamOf(bytes)); }).GetErrorCode(), 100);
  }
  // A VARCHAR beyond 1024 characters is no stored column.
  auto columns = FreeList(config, 0);
  // The length of 1024 is the largest allowed, so the column can be saved, and the change that
  // follows is what takes it over the limit.
  auto wide = NewColumn(*columns, u"w", kTypeChar, 0, 1024);
  TCVLMemoryStream stream(0);
  wide->Save(stream, false);
  std::vector<uint8_t> bytes = StreamBytes(stream);
  // The name is one character, as in OldRecord, so length and size are again at 23 and 27.
  // Little-endian 1024 is 00 04 00 00, so a new low byte is enough to make 1025. The size is
  // raised with it, so that the limit and not a mismatch is what fails.
  bytes[23] = 0x01;  // length 1024 -> 1025, size 1026 -> 1027 to match
  bytes[27] = 0x03;
  EXPECT_EQ(CatchCVL([&] { wide->Load(*StreamOf(bytes)); }).GetErrorCode(), 100);
}

TEST(Columns, TheReducedRecordChangesWithTypeLengthNameAndHiddenOnly) {
  TCatalogConfig config(1);
  struct TCase {
    const char* Name;
    std::function<void(TCVLColumn&)> Change;
    bool Changes;
  };
  // Identity, computed and compression count too. Collation, required, default, error message and
  // description do not, so changing one of those leaves the checksum as it was.
  const TCase cases[] = {
      {"collation", [](TCVLColumn& C) { C.SetIgnoreCase(true); }, false},
      {"required", [](TCVLColumn& C) { C.SetRequired(true); }, false},
      {"default", [](TCVLColumn& C) { C.SetDefaulted(true), C.GetDefaultExpr()->SetExpression(u"'a'"); },
       false},
      {"error message", [](TCVLColumn& C) { C.SetErrorMessage(u"m"); }, false},
      {"description", [](TCVLColumn& C) { C.SetDescription(u"d"); }, false},
      {"data type", [](TCVLColumn& C) { C.SetDataType(kTypeBlob); }, true},
      {"subtype", [](TCVLColumn& C) { C.SetSubType(kSubTypeFixed); }, true},
      {"length", [](TCVLColumn& C) { C.SetLength(11); }, true},
      {"identity", [](TCVLColumn& C) { C.SetIdentity(true); }, true},
      {"computed", [](TCVLColumn& C) { C.SetComputed(true); }, true},
      {"compression", [](TCVLColumn& C) { C.SetBlobCompression(1); }, true},
      {"name", [](TCVLColumn& C) { C.SetName(u"other"); }, true},
      {"hidden", [](TCVLColumn& C) { C.SetHidden(true); }, true},
  };
  int32_t n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs an unchanged column c, so it gets a new table: T1, T2 and so on.
    TCVLBaseTable& table = AddTable(config.Sales(), u"T" + IntToString(++n), {});
    TCVLColumn& column = table.GetColumns().AddColumn(u"c", kTypeChar, 0, 10);
    const uint32_t before = column.GetCRC32();
    c.Change(column);
    EXPECT_EQ(column.GetCRC32() != before, c.Changes);
    // Remove only takes the table out of the list and does not free it; the delete has to follow,
    // in that order.
    config.Sales().GetDefaultSchema().GetTables().Remove(&table);
    delete &table;
  }
}

TEST(Columns, TheAlterStateSaysWhatToRedo) {
  TColumnSQL db;
  TCVLColumn& old = db.Make(kTypeChar, 0, 10, [](TCVLColumn&) {});
  old.SetOldPosition(3);
  struct TCase {
    const char* Name;
    std::function<void(TCVLColumn&)> Change;
    TCVLAlterStates Added;
    int32_t OldPosition;
  };
  // What a change to the stored row calls for: a new length, or a column turned into a computed
  // one.
  const TCVLAlterStates rows{S::asRebuild, S::asRebuildRows};
  const TCase cases[] = {
      {"nothing", [](TCVLColumn&) {}, {}, 3},
      {"length", [](TCVLColumn& C) { C.SetLength(20); }, rows, 3},
      {"computed", [](TCVLColumn& C) { C.SetComputed(true); }, rows, 3},
      {"required",
       [](TCVLColumn& C) { C.SetRequired(true); },
       {S::asConstraintsAltered, S::asCheckConstraintAltered},
       3},
      {"collation", [](TCVLColumn& C) { C.SetIgnoreCase(true); }, {}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLColumn changed(&db.Config, &db.Config.Sales());
    changed.Assign(old, false);
    // Sets the position explicitly, so that the 3 expected below does not depend on what Assign
    // copies.
    changed.SetOldPosition(old.GetOldPosition());
    c.Change(changed);
    // The whole mask is compared, so a state too many fails as well. The two column states are
    // reported even when nothing differs. The call may also reset the old position, so the
    // position is read after it.
    EXPECT_EQ(changed.GetAlterState(old).Mask(),
              (TCVLAlterStates{S::asColumnsAltered, S::asColumnAltered} + c.Added).Mask());
    EXPECT_EQ(changed.GetOldPosition(), c.OldPosition);
  }

  // A changed generated expression is recomputed: no old position.
  TCVLColumn& generated = db.Make(kTypeInteger, 0, 0, [](TCVLColumn& C) {
    // The table already has a column N from the start of the test; Setup runs before the column is
    // added, so the new name is in place in time.
    C.SetName(u"G");
    C.SetGenerated(true);
    C.GetGenerateExpr()->SetExpression(u"1");
  });
  TCVLColumn regenerated(&db.Config, &db.Config.Sales());
  regenerated.Assign(generated, false);
  regenerated.GetGenerateExpr()->SetExpression(u"2");
  EXPECT_TRUE(regenerated.GetAlterState(generated).Contains(S::asRebuildRows));
  EXPECT_EQ(regenerated.GetOldPosition(), -1);
}

TEST(Columns, AnIndexOnAnAlteredColumnIsRebuiltWithTheNewCollation) {
  TColumnSQL db;
  TCVLColumn& name = db.Make(kTypeChar, 0, 10, [](TCVLColumn&) {});
  // The index is given its column before it joins the table, and the list takes ownership only
  // when Add returns.
  std::unique_ptr<TCVLIndex> index = db.Table.GetIndexes().NewIndex(u"ByN", kIndexTypeOrdinary);
  index->GetColumns().AddIndexColumn(&name);
  db.Table.GetIndexes().Add(index.get());
  TCVLIndex& byName = *index.release();

  // The new definition stands in the table (as ALTER TABLE's copy does).
  TCVLColumn old(&db.Config, &db.Config.Sales());
  // The copy keeps the old definition. The change is then made on the column in the table, because
  // that is the one the index refers to.
  old.Assign(name, false);
  name.SetIgnoreCase(true);
  // The call does more than report: it also marks the index as altered and gives its column the
  // new collation, so the checks on byName must come after it. Without an index the same change of
  // collation adds no state, as the test before this one shows.
  const TCVLAlterStates states = name.GetAlterState(old);
  EXPECT_TRUE(states.Contains(S::asIndexesAltered));
  EXPECT_TRUE(states.Contains(S::asRebuildIndexes));
  EXPECT_TRUE(byName.GetAltered());
  EXPECT_EQ(byName.GetColumns().GetIndexColumn(0)->GetCollation(), name.GetCollation());
}

TEST(Columns, ExpressionsRecordWhatTheyReadAndFollowARename) {
  TCatalogConfig config;
  TCVLBaseTable& orders = AddTable(config.Sales(), u"Orders", {u"Qty", u"Price"});
  TCVLColumns& columns = orders.GetColumns();
  TCVLColumn& total = columns.AddColumn(u"Total", kTypeInteger);
  total.SetComputed(true);
  total.GetComputeExpr()->SetExpression(u"Qty * Price + Qty");
  // Only compiling fills the references, in both directions: Total lists what it reads, and Qty
  // lists Total as a reader.
  columns.Compile();
  // Qty occurs twice in the expression but is recorded once, so two columns remain, in order of
  // first use.
  ASSERT_EQ(total.GetReferencedColumns()->GetCount(), 2);
  EXPECT_EQ(total.GetReferencedColumns()->GetColumn(0)->GetName(), u"Qty");
  TCVLColumn& qty = *columns.FindColumn(u"Qty");
  ASSERT_TRUE(qty.GetHasReferencingColumns());
  EXPECT_EQ(qty.GetReferencingColumns().GetColumn(0), &total);

  config.Sales().SetModified(false);
  // Takes the new name and rewrites the expressions that read this column, at both places where
  // Qty occurs. It finds them through the references made by Compile. The rewritten text is part
  // of the catalog, which is therefore marked as modified.
  qty.AlterDependencies(u"Quantity");
  EXPECT_EQ(total.GetComputeExpr()->GetExpression(), u"Quantity * Price + Quantity");
  EXPECT_TRUE(config.Sales().GetModified());

  // Undoes both directions, so Qty no longer points to a reader that has dropped its own
  // references.
  total.Decompile();
  EXPECT_EQ(total.GetReferencedColumns()->GetCount(), 0);
  EXPECT_FALSE(qty.GetHasReferencingColumns());
}

}  // namespace
}  // namespace cvl::test
