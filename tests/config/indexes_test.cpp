/*
 * Checks the indexes of a table: the key and page sizes they need, the columns and settings they
 * refuse, the SQL texts that create, alter and drop them, their stored records, and which index
 * serves a comparison. Most tests build a TIndexDb, whose configuration supplies word generators
 * and a text filter, then make columns, build an index on them and hand it to the table. The order
 * matters, because an index column points to a table column that has to exist first. The last test
 * compares the column layouts of the information tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprtoken.h"

namespace cvl::test {
namespace {

using S = TCVLAlterState;
// A collation value with nothing but the case-insensitive flag set. Compared with the plain
// collation 0, it shows whether a rule looks at that flag.
constexpr int32_t kCI = 1 << kCaseInsensitiveFlag;

// A word generator of the configuration.
class TGenerator : public TCVLConfigObject {
 public:
  TGenerator(TCVLConfigRoot* Root, const std::u16string& Name, int32_t ID) : TCVLConfigObject(Root) {
    SetName(Name);
    SetID(ID);
  }
  std::u16string GetTypeName() const override { return u"word generator"; }
};

// Word generators (the default one built in, "Dashes" splitting at "-")
// and a text filter of type "upper".
class TServices : public TCVLTextIndexServices {
 public:
  // The IDs 50 and 51 let a test tell a lookup by ID from a lookup by name. Only Default is marked
  // as a system object.
  explicit TServices(TCVLConfigRoot* Root) : Default(Root, u"Default", 50), Dashes(Root, u"Dashes", 51) {
    Default.SetSystemObject(true);
  }
  TCVLConfigObject* FindWordGenerator(const std::u16string& Name) override {
    for (TGenerator* g : {&Default, &Dashes})
      if (SameString(g->GetName(), Name)) return g;
    // Null is the answer for an unknown name; the lookup by ID below does the same.
    return nullptr;
  }
  TCVLConfigObject* FindWordGeneratorByID(int32_t ID) override {
    for (TGenerator* g : {&Default, &Dashes})
      if (g->GetID() == ID) return g;
    return nullptr;
  }
  TCVLConfigObject* GetDefaultWordGenerator() override { return &Default; }
  void GetNextTextIndexWord(TCVLConfigObject& /*Generator*/, const std::u16string& Value,
                            int32_t /*Collation*/, bool /*SearchWords*/, std::u16string& Word,
                            int32_t& Position) override {
    // An empty Word tells the caller that no words are left, so it is cleared before the end of
    // the text is tested.
    Word.clear();
    // Position counts from 1, while the string is indexed from 0.
    const size_t start = static_cast<size_t>(Position - 1);
    if (start >= Value.size()) return;
    size_t end = Value.find(u'-', start);
    if (end == std::u16string::npos) end = Value.size();
    Word = Value.substr(start, end - start);
    // Adding 2 steps over the dash and returns to counting from 1. For "ab-cdefgh" the first call
    // finds the dash at 2 and sets Position to 4; the second starts at 3, takes "cdefgh" up to 9
    // and sets 11; the third starts at 10, past the end, and returns no word.
    Position = static_cast<int32_t>(end) + 2;
  }
  bool FilterText(const std::u16string& FilterType, const std::u16string& Text, int32_t /*Collation*/,
                  std::u16string& FilteredText) override {
    // An unknown filter type leaves FilteredText untouched and reports false, which leaves it to
    // the index to decide what the filtered text is.
    if (FilterType != u"upper") return false;
    FilteredText = UpperStringOrdinal(Text);
    return true;
  }
  TGenerator Default;
  TGenerator Dashes;
};

class TIndexConfig : public TCatalogConfig {
 public:
  // The services get a pointer to this object while it is still being constructed. The base class
  // is complete by then, because bases are initialized before members.
  explicit TIndexConfig(int32_t CharacterSet) : TCatalogConfig(CharacterSet), Services(this) {}
  TCVLTextIndexServices* GetTextIndexServices() override { return &Services; }
  TServices Services;
};

// A table T of a catalog of the character set, with the columns given.
struct TIndexDb {
  explicit TIndexDb(int32_t CharacterSet = 1) : Config(CharacterSet) {}
  TIndexConfig Config;
  // Config has to stay declared before Table: members are initialized in the order of declaration,
  // and this initializer already uses the Sales catalog of Config.
  TCVLBaseTable& Table = AddTable(Config.Sales(), u"T", {});

  TCVLColumn& Column(const std::u16string& Name, int32_t DataType, int32_t SubType = 0, int32_t Length = 0) {
    return Table.GetColumns().AddColumn(Name, DataType, SubType, Length);
  }
  // A new index on the columns, not yet added.
  std::unique_ptr<TCVLIndex> Index(const std::u16string& Name, int32_t Type, std::vector<TCVLColumn*> Columns,
                                   std::vector<bool> Descending = {}) {
    std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(Name, Type);
    // Descending may be shorter than Columns. The bounds test comes first, so columns without an
    // entry are ascending and the vector is not read past its end.
    for (size_t i = 0; i < Columns.size(); ++i)
      index->GetColumns().AddIndexColumn(Columns[i], i < Descending.size() && Descending[i]);
    return index;
  }
  TCVLIndex& Add(std::unique_ptr<TCVLIndex> Index) {
    // Add gets the raw pointer while the unique_ptr still owns the index. If Add refuses and
    // throws, the index is freed here; release runs only once the table has taken it.
    Table.GetIndexes().Add(Index.get());
    return *Index.release();
  }
};

// The expected keys follow a pattern. An Integer takes 4 + 1 bytes, and characters take their
// length times the bytes per character plus 3: VARCHAR(40) gives 2 * 40 + 3 = 83 in Unicode and 40
// + 3 = 43 in ANSI. The page must hold 4 * (key + 10) + 11 bytes, rounded up to a multiple of 8,
// so a key of 83 needs 383 and gets 384.
TEST(Indexes, KeySizeAndRequiredPageSize) {
  struct TCase {
    const char* Name;
    int32_t CharacterSet, IndexType, DataType, Length;
    int32_t Key, Required;
  };
  // The key of a text index depends on the indexed word length, 30 by default, and not on the
  // column. Both Unicode columns, of 40 and of 1000 characters, therefore give 2 * 30 + 3 = 63.
  const TCase cases[] = {
      {"Integer", 1, kIndexTypeOrdinary, kTypeInteger, 0, 5, 72},
      {"Unicode VARCHAR(40)", 1, kIndexTypeOrdinary, kTypeChar, 40, 83, 384},
      {"ANSI VARCHAR(40)", 0, kIndexTypeOrdinary, kTypeChar, 40, 43, 224},
      {"Unicode VARCHAR(1000)", 1, kIndexTypeOrdinary, kTypeChar, 1000, 2003, 8064},
      {"Unicode text index", 1, kIndexTypeText, kTypeChar, 40, 63, 304},
      {"Unicode text index on a longer column", 1, kIndexTypeText, kTypeChar, 1000, 63, 304},
      {"ANSI text index", 0, kIndexTypeText, kTypeBlob, 0, 33, 184},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexDb db(c.CharacterSet);
    // A text index refuses a plain BLOB, so the BLOB case has to be created as a CLOB.
    const int32_t subType = c.DataType == kTypeBlob ? kSubTypeCLOB : 0;
    TCVLColumn& column = db.Column(u"C", c.DataType, subType, c.Length);
    TCVLIndex& index = db.Add(db.Index(u"I", c.IndexType, {&column}));
    EXPECT_EQ(index.GetColumns().GetKeySize(), c.Key);
    EXPECT_EQ(index.GetColumns().GetRequiredPageSize(), c.Required);
  }
  TIndexDb db;
  TCVLIndex& two = db.Add(db.Index(u"I", 0, {&db.Column(u"A", kTypeInteger), &db.Column(u"B", kTypeBigInt)}));
  EXPECT_EQ(two.GetColumns().GetKeySize(), 14);  // 5 + 9
  // A key size set by hand replaces the computed 14, and the page size then follows from the new
  // value.
  two.GetColumns().SetKeySize(20);
  EXPECT_EQ(two.GetColumns().GetRequiredPageSize(), 136);  // 4 * 30 + 11 = 131, rounded up
}

// A Unicode column of 1024 characters has a key of 2 * 1024 + 3 = 2051 bytes, which needs 4 * 2061
// + 11 = 8255, rounded up to 8256. That is just above the 8192 bytes a Unicode table starts with.
TEST(Indexes, AKeyTooLargeForThePageSizeIsRefused) {
  TIndexDb db;
  TCVLColumn& wide = db.Column(u"W", kTypeChar, 0, 1024);
  EXPECT_EQ(db.Table.GetIndexPageSize(), 8192);
  std::unique_ptr<TCVLIndex> index = db.Index(u"I", kIndexTypeOrdinary, {&wide});
  EXPECT_EQ(
      MessageOf([&] { db.Table.GetIndexes().Add(index.get()); }),
      u"There is an error in the metadata for the index I in the table T (The index page size is below the "
      u"required of 8256)");
  // The refused index still belongs to its unique_ptr, so the same object can be added again once
  // the pages are large enough.
  db.Table.SetIndexPageSize(16384);
  EXPECT_NO_THROW(db.Add(std::move(index)));
}

// These rules apply as soon as a column is added to the index, before the index reaches the table.
// That is why the messages name the index column and the index but not the table.
TEST(Indexes, ColumnsEachKindOfIndexRefuses) {
  struct TCase {
    const char* Name;
    int32_t IndexType, DataType, SubType, Length;
    std::u16string Detail;  // empty: accepted
  };
  const std::u16string blob = u"BLOB columns cannot be included in a non-text index";
  const std::u16string noText =
      u"Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index";
  const TCase cases[] = {
      {"BLOB in an index", kIndexTypeOrdinary, kTypeBlob, 0, 0, blob},
      {"CLOB in an index", kIndexTypeOrdinary, kTypeBlob, kSubTypeCLOB, 0, blob},
      {"BLOB in a unique index", kIndexTypeUnique, kTypeBlob, 0, 0, blob},
      {"Integer in a text index", kIndexTypeText, kTypeInteger, 0, 0, noText},
      {"BLOB in a text index", kIndexTypeText, kTypeBlob, 0, 0, noText},
      {"CLOB in a text index", kIndexTypeText, kTypeBlob, kSubTypeCLOB, 0, u""},
      {"VARCHAR in a text index", kIndexTypeText, kTypeChar, 0, 20, u""},
      {"Integer in an index", kIndexTypeOrdinary, kTypeInteger, 0, 0, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexDb db;
    TCVLColumn& column = db.Column(u"C", c.DataType, c.SubType, c.Length);
    // NewIndex is called directly, without the Index helper, because that helper would add the
    // column outside MessageOf and the refusal would end the test.
    std::unique_ptr<TCVLIndex> index = db.Table.GetIndexes().NewIndex(u"I", c.IndexType);
    const std::u16string message = MessageOf([&] { index->GetColumns().AddIndexColumn(&column); });
    if (c.Detail.empty())
      EXPECT_EQ(message, u"");
    else
      EXPECT_EQ(message, u"There is an error in the metadata for the index column C in the index I (" +
                             c.Detail + u")");
  }
}

TEST(Indexes, TextIndexRules) {
  TIndexDb db;
  // The word length is not limited by the column: 1024 is accepted below although Body holds only
  // 200 characters.
  TCVLColumn& body = db.Column(u"Body", kTypeChar, 0, 200);
  TCVLColumn& number = db.Column(u"Number", kTypeInteger);
  TCVLColumn& kind = db.Column(u"Kind", kTypeChar, 0, 10);
  // Long words need a larger page than the default (the page size is
  // checked first).
  db.Table.SetIndexPageSize(16384);
  struct TCase {
    const char* Name;
    std::function<void(TCVLIndex&)> Setup;
    std::u16string Detail;
  };
  const TCase cases[] = {
      {"word length 0", [](TCVLIndex& I) { I.SetTextWordLength(0); },
       u"The word size is below the minimum of 1"},
      {"word length 1025", [](TCVLIndex& I) { I.SetTextWordLength(1025); },
       u"The word size is above the maximum of 1024"},
      {"Integer filter type", [&](TCVLIndex& I) { I.SetTextFilterTypeColumn(&number); },
       u"The text filter type column must be a CHAR column"},
      {"character filter type", [&](TCVLIndex& I) { I.SetTextFilterTypeColumn(&kind); }, u""},
      {"word length 1024", [](TCVLIndex& I) { I.SetTextWordLength(1024); }, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a new index that is never added to the table, so the settings of one
    // case cannot reach the next.
    std::unique_ptr<TCVLIndex> index = db.Index(u"Words", kIndexTypeText, {&body});
    c.Setup(*index);
    // The setters accept the bad values; it is Validate that refuses them. Code that changes an
    // index has to run it, directly or by a call that does, to learn of the error.
    const std::u16string message = MessageOf([&] { index->Validate(); });
    EXPECT_EQ(message, c.Detail.empty()
                           ? u""
                           : u"There is an error in the metadata for the index Words in the table T (" +
                                 c.Detail + u")");
  }
  // Without a word generator the default one is taken; words compare
  // ignoring case whatever the column's collation.
  TCVLIndex& words = db.Add(db.Index(u"Words", kIndexTypeText, {&body}));
  EXPECT_EQ(words.GetWordGeneratorName(), u"Default");
  // The flag goes to the index column only; the table column keeps collation 0. Code that compares
  // the two has to expect the difference.
  EXPECT_EQ(body.GetCollation(), 0);
  EXPECT_EQ(words.GetColumns().GetIndexColumn(0)->GetCollation(), kCI);
  EXPECT_FALSE(words.GetUniqueKeys());
}

// An index of the unique type does not report unique keys; here only the one behind the primary
// key does. Do not read GetUniqueKeys as a test of the index type.
TEST(Indexes, OnlyThePrimaryKeyHasUniqueKeys) {
  TIndexDb db;
  TCVLColumn& a = db.Column(u"A", kTypeInteger);
  // This call makes the system primary key and its index, which takes position 0. The index added
  // below therefore gets position 1.
  db.Table.CheckForPrimaryKeyConstraint();
  EXPECT_TRUE(db.Table.GetIndexes().GetIndex(0)->GetUniqueKeys());  // the system primary key
  std::unique_ptr<TCVLIndex> unique = db.Index(u"U", kIndexTypeUnique, {&a});
  // An owner constraint ID other than 0 ties the index to a constraint. From then on the index
  // gives no CREATE text of its own, and CheckSystemObject raises error 200.
  unique->SetOwnerConstraintID(99);
  TCVLIndex& added = db.Add(std::move(unique));
  EXPECT_FALSE(added.GetUniqueKeys());
  EXPECT_EQ(added.GetCreateSQL(false, false, false), u"");  // made by its constraint
  EXPECT_EQ(CatchCVL([&] { added.CheckSystemObject(); }).GetErrorCode(), 200);
  EXPECT_EQ(db.Table.GetIndexes().GetIndexNumberForType(kIndexTypeUnique), 1);
  // A type without an index gives -1, not 0, as 0 is the position of the first index.
  EXPECT_EQ(db.Table.GetIndexes().GetIndexNumberForType(kIndexTypeText), -1);
}

TEST(Indexes, CreateAlterAndDropTexts) {
  TIndexDb db;
  TCVLColumn& name = db.Column(u"Name", kTypeChar, 0, 40);
  TCVLColumn& number = db.Column(u"Number", kTypeInteger);
  TCVLColumn& kind = db.Column(u"Kind", kTypeChar, 0, 10);
  std::unique_ptr<TCVLIndex> byName =
      db.Index(u"ByName", kIndexTypeOrdinary, {&name, &number}, {false, true});
  byName->GetColumns().GetIndexColumn(1)->SetCollation(kCI);  // ignored: no characters
  byName->SetDescription(u"Names 'first'");
  TCVLIndex& ordinary = db.Add(std::move(byName));
  // COLLATE is written for the character column only, and each quote inside the description is
  // doubled, so 'first' becomes ''first''.
  EXPECT_EQ(ordinary.GetCreateSQL(false, false, false),
            u"CREATE INDEX \"ByName\" ON \"T\" (\"Name\" COLLATE \"UNI\", \"Number\" DESC)\r\n"
            u"DESCRIPTION 'Names ''first'''");
  EXPECT_EQ(ordinary.GetDropSQL(false, false), u"DROP INDEX \"ByName\" FROM \"T\"");

  std::unique_ptr<TCVLIndex> words = db.Index(u"Words", kIndexTypeText, {&name});
  words->SetTextFilterTypeColumn(&kind);
  TCVLIndex& text = db.Add(std::move(words));
  // The text spells out values nobody set here: the word length of 30, the default word generator
  // and the case-insensitive collation UNI_CI, although the column itself has UNI.
  EXPECT_EQ(
      text.GetCreateSQL(false, false, false),
      u"CREATE TEXT INDEX \"Words\" ON \"T\" (\"Name\" COLLATE \"UNI_CI\")\r\nINDEXED WORD LENGTH 30\r\n"
      u"FILTER TYPE COLUMN \"Kind\"\r\nWORD GENERATOR \"Default\"");
  EXPECT_EQ(text.GetDropSQL(false, false), u"DROP INDEX \"Words\" FROM \"T\"");

  TCVLIndex changed(&db.Config, &db.Config.Sales());
  changed.SetParent(&db.Table.GetIndexes());  // stands in the table as the new definition would
  // An exact copy has to produce no ALTER text, which shows that the text comes from differences
  // and not from the mere request to alter.
  changed.Assign(text, false);
  text.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
  EXPECT_EQ(text.GetAlterSQL(), u"");
  changed.SetTextWordLength(20);
  // Taking the filter type column away must be stated in the ALTER text. It appears as an empty
  // quoted name, since leaving the clause out would not tell a removal from no change.
  changed.SetTextFilterTypeColumn(nullptr);
  changed.SetWordGenerator(&db.Config.Services.Dashes);
  text.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
  EXPECT_EQ(text.GetAlterSQL(),
            u"ALTER TEXT INDEX \"Words\" ON \"T\" (\"Name\" COLLATE \"UNI_CI\")\r\n"
            u"INDEXED WORD LENGTH 20\r\nFILTER TYPE COLUMN \"\"\r\nWORD GENERATOR \"Dashes\"");
  // The parent link is undone before the local object goes out of scope, as the list never took it
  // in.
  changed.SetParent(nullptr);
}

// A column reference to Name with Collation; in a row value when Row.
TCVLTokenTreePtr Reference(const std::u16string& Name, int32_t Collation) {
  TCVLTokenTreePtr token(new TCVLExprToken());
  token->SetTokenType(ttCOLUMNREF);
  token->SetName(Name);
  // The collation matters to the index search: a character column serves only a reference with its
  // own collation.
  token->SetCollation(Collation);
  return token;
}

TCVLTokenTreePtr RowValue(std::vector<std::u16string> Names) {
  TCVLTokenTreePtr row(new TCVLExprToken());
  row->SetTokenType(ttROWVALUE);
  // The row takes over each reference, so release is needed to keep the unique_ptr from freeing it
  // as well. The order of Names becomes the order in which index columns must match.
  for (const std::u16string& name : Names) row->AddArgument(Reference(name, 0).release());
  return row;
}

// An index can serve when its leading columns are those compared, in the same order. Among such
// indexes the smallest key wins, and on a tie the one with the lowest position.
TEST(Indexes, TheSmallestFittingKeyServesAComparison) {
  TIndexDb db;
  TCVLColumn& a = db.Column(u"A", kTypeInteger);
  TCVLColumn& b = db.Column(u"B", kTypeInteger);
  TCVLColumn& c = db.Column(u"C", kTypeInteger);
  TCVLColumn& name = db.Column(u"Name", kTypeChar, 0, 20);
  // The positions expected below are the order of these calls, so a new index belongs at the end.
  // With 5 bytes for each Integer, "Mixed" and "ABC" have keys of 15 bytes, "AB" has 10, and
  // "BFirst" and "BAgain" have 5 each.
  db.Add(db.Index(u"Mixed", 0, {&a, &b, &c}, {false, true, false}));  // 0
  db.Add(db.Index(u"AB", 0, {&a, &b}));                               // 1
  db.Add(db.Index(u"ABC", 0, {&a, &b, &c}));                          // 2
  db.Add(db.Index(u"BFirst", 0, {&b}));                               // 3
  db.Add(db.Index(u"BAgain", 0, {&b}));                               // 4
  db.Add(db.Index(u"NameText", kIndexTypeText, {&name}));             // 5
  db.Add(db.Index(u"ByName", 0, {&name}));                            // 6
  const TCVLIndexes& indexes = db.Table.GetIndexes();
  EXPECT_EQ(indexes.GetIndexNumberForToken(*RowValue({u"A", u"B"})), 1);  // "Mixed" mixes directions
  EXPECT_EQ(indexes.GetIndexNumberForToken(*RowValue({u"A", u"B", u"C"})), 2);
  // There is no index that begins with B followed by A, and the columns of a row value are not
  // reordered to find one.
  EXPECT_EQ(indexes.GetIndexNumberForToken(*RowValue({u"B", u"A"})), -1);
  EXPECT_EQ(indexes.GetIndexNumberForToken(*Reference(u"A", 0)), 1);  // smaller key than "Mixed"
  EXPECT_EQ(indexes.GetIndexNumberForToken(*Reference(u"b", 0)), 3);  // tie: the earlier
  // Position 5 also covers Name but is a text index, which an ordinary comparison passes over.
  EXPECT_EQ(indexes.GetIndexNumberForToken(*Reference(u"Name", 0)), 6);
  EXPECT_EQ(indexes.GetIndexNumberForToken(*Reference(u"Name", kCI)), -1);  // another collation
  EXPECT_EQ(indexes.GetIndexNumberForToken(*Reference(u"A", kCI)), 1);      // numbers have none

  EXPECT_EQ(indexes.GetTextIndexNumberForToken(*Reference(u"Name", 0)), 5);  // the flag text adds
  EXPECT_EQ(indexes.GetTextIndexNumberForToken(*Reference(u"Name", kCI)), 5);
  // The search for a text index considers nothing else, so the ordinary indexes on A do not count.
  EXPECT_EQ(indexes.GetTextIndexNumberForToken(*Reference(u"A", 0)), -1);
}

TEST(Indexes, TheRecordsOfAnIndex) {
  TCatalogConfig config;
  TCVLColumns columns(&config, nullptr);
  TCVLIndexes indexes(&config, nullptr);
  // The lists have no catalog here, so the version that decides the layout of the record has to be
  // set on the list itself.
  indexes.SetCatalogVersion(Currency::FromRaw(20500));
  TCVLColumn& column = columns.AddColumn(u"c", kTypeInteger);
  column.SetID(5);
  std::unique_ptr<TCVLIndex> index = indexes.NewIndex(u"i", kIndexTypeOrdinary);
  index->SetID(9);
  TCVLIndexColumn& indexColumn = index->GetColumns().AddIndexColumn(&column, true);
  indexColumn.SetID(10);
  // The stream is opened with character set 0, so a name takes one byte per character. Numbers
  // take four bytes with the lowest first: the ID 9 is stored as 9, 0, 0, 0.
  TCVLMemoryStream full(0);
  index->Save(full, false);
  EXPECT_EQ(StreamBytes(full), (std::vector<uint8_t>{9,  0, 0, 0, 1, 0, 0, 0, 'i', 0, 0, 0, 0, 0, 0,  // base
                                                     0,  0, 0, 0,                                     // type
                                                     1,  0, 0, 0,                         // one column
                                                     10, 0, 0, 0, 0, 0,                   // its base
                                                     5,  0, 0, 0, 0, 0, 0, 0, 1,   1}));  // column
  TCVLMemoryStream reduced(0);
  // The reduced record leaves out the IDs 9, 10 and 5 and names the column "c" instead. Equal
  // definitions thus give equal bytes even when their IDs differ.
  index->Save(reduced, true);
  EXPECT_EQ(StreamBytes(reduced),
            (std::vector<uint8_t>{1, 0, 0, 0, 'i', 0, 0, 0, 0, 0,  // name, Hidden, type
                                  1, 0, 0, 0, 0,                   // one column, Hidden
                                  1, 0, 0, 0, 'c', 0, 0, 0, 0}));  // its name, collation
  // Two indexes that differ only in direction have the same reduced record, so a comparison by
  // that record alone would miss the change.
  indexColumn.SetDescending(false);
  TCVLMemoryStream undescending(0);
  index->Save(undescending, true);
  EXPECT_EQ(StreamBytes(undescending), StreamBytes(reduced));  // the direction is not part of it
}

TEST(Indexes, TextIndexesKeepTheirWordGeneratorByNameFrom203) {
  // The raw values stand for versions 2.02 and 2.03, on either side of the change of layout.
  for (int64_t version : {20200, 20300}) {
    SCOPED_TRACE(version);
    TIndexDb db;
    // The version is set before saving because Save and Load both follow it; changing it between
    // them would make the reader expect another layout.
    db.Config.Sales().SetVersion(Currency::FromRaw(version));
    TCVLColumn& body = db.Column(u"Body", kTypeBlob, kSubTypeCLOB);
    std::unique_ptr<TCVLIndex> index = db.Index(u"Words", kIndexTypeText, {&body});
    index->SetWordGenerator(&db.Config.Services.Dashes);
    index->SetTextWordLength(12);
    TCVLIndex& text = db.Add(std::move(index));
    TCVLMemoryStream stream(1);
    text.Save(stream, false);
    // Saving leaves the stream at its end, so it is rewound before Load can read the record.
    stream.SetPosition32(0);
    TCVLIndex loaded(&db.Config, &db.Config.Sales());
    loaded.SetParent(&db.Table.GetIndexes());
    loaded.Load(stream);
    // Load has to use up exactly the bytes Save wrote. A field handled by only one of them would
    // shift everything stored after the index.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(loaded.GetWordGeneratorName(), version >= 20300 ? u"Dashes" : u"");
    EXPECT_EQ(loaded.GetWordGeneratorID(), version >= 20300 ? 0 : 51);
    // Either form leads to the same object: the record of 2.02 holds the ID 51, that of 2.03 the
    // name, and the services resolve both.
    EXPECT_EQ(loaded.GetWordGenerator(), &db.Config.Services.Dashes);
    EXPECT_EQ(loaded.GetColumns().GetKeySize(), 27);  // 2 × 12 + 3
    loaded.SetParent(nullptr);
  }
}

TEST(Indexes, WordsOfATextAndItsFilter) {
  TIndexDb db;
  TCVLColumn& body = db.Column(u"Body", kTypeChar, 0, 200);
  std::unique_ptr<TCVLIndex> index = db.Index(u"Words", kIndexTypeText, {&body});
  index->SetTextWordLength(4);
  TCVLIndex& text = db.Add(std::move(index));
  // The engine's splitter: short words pass over, the rest are cut.
  EXPECT_EQ(text.BuildWordList(u"The quick brownish ox quick", false)->ConvertToString(u","),
            u"The,brow,quic");
  // With the flag for search words set, the trailing asterisk is not part of the word in the list.
  EXPECT_EQ(text.BuildWordList(u"brow*", true)->ConvertToString(u","), u"brow");
  // An external generator gives the words.
  text.SetWordGenerator(&db.Config.Services.Dashes);
  // The two-letter "ab" stays, as passing over short words belongs to the engine's own splitter.
  // Cutting applies to words of an external generator too, so "cdefgh" becomes "cdef".
  EXPECT_EQ(text.BuildWordList(u"ab-cdefgh", false)->ConvertToString(u","), u"ab,cdef");
  std::u16string filtered;
  text.FilterText(u"upper", u"abc", filtered);
  EXPECT_EQ(filtered, u"ABC");
  // The variable still holds "ABC" from the call before, so this shows that an unknown filter type
  // copies the input instead of leaving the output alone.
  text.FilterText(u"none", u"abc", filtered);
  EXPECT_EQ(filtered, u"abc");
}

TEST(Indexes, AlterStatesAndDependencies) {
  TIndexDb db;
  TCVLColumn& a = db.Column(u"A", kTypeInteger);
  TCVLColumn& b = db.Column(u"B", kTypeInteger);
  TCVLIndex& old = db.Add(db.Index(u"I", 0, {&a}));
  struct TCase {
    const char* Name;
    std::function<void(TCVLIndex&)> Change;
    bool Rebuild;
  };
  const TCase cases[] = {
      {"description", [](TCVLIndex& I) { I.SetDescription(u"d"); }, false},
      {"another column", [&](TCVLIndex& I) { I.GetColumns().GetIndexColumn(0)->SetSourceColumn(&b); }, true},
      {"direction", [](TCVLIndex& I) { I.GetColumns().GetIndexColumn(0)->SetDescending(true); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLIndex changed(&db.Config, &db.Config.Sales());
    // Each case starts again from a full copy of the old index, so exactly one thing differs when
    // the states are taken.
    changed.Assign(old, false);
    c.Change(changed);
    TCVLAlterStates want{S::asIndexAltered};
    if (c.Rebuild) want.Include(S::asRebuildIndex);
    // The whole masks are compared, so a state too many fails as well. A needless rebuild for a
    // new description would be caught here.
    EXPECT_EQ(changed.GetAlterState(old).Mask(), want.Mask());
    EXPECT_TRUE(changed.GetAltered());
  }
  // The index holds its column: the column cannot be dropped.
  EXPECT_EQ(
      MessageOf([&] { a.CheckDependencies(u"dropped"); }),
      u"The column A in the table T cannot be dropped because it is still referenced by the index I in the "
      u"table T");
  // B was a source column only for a copy that no longer exists, so nothing holds it.
  EXPECT_EQ(MessageOf([&] { b.CheckDependencies(u"dropped"); }), u"");
}

}  // namespace
}  // namespace cvl::test

namespace cvl::test {
namespace {

// Gives the names in the order of the structure, so the comparisons below also fix the position of
// each column.
std::vector<std::u16string> ColumnNames(const TCVLInformationTableStructure& Structure) {
  std::vector<std::u16string> names;
  for (const TCVLInformationColumn& column : Structure.Columns) names.emplace_back(column.Name);
  return names;
}

TEST(ColumnsAndIndexes, InformationTables) {
  TCatalogConfig config;
  TCVLColumns columns(&config, nullptr);
  EXPECT_EQ(columns.GetTableName(), u"TableColumns");
  const TCVLInformationTableStructure& tableColumns = TCVLColumns::GetTableStructure();
  EXPECT_EQ(ColumnNames(tableColumns),
            (std::vector<std::u16string>{u"TableName",  u"Name",          u"Description",
                                         u"Type",       u"Collation",     u"Length",
                                         u"Precision",  u"Scale",         u"BlobCompression",
                                         u"Nullable",   u"ErrorCode",     u"ErrorMessage",
                                         u"Generated",  u"GeneratedWhen", u"GenerateExpr",
                                         u"Identity",   u"IdentitySeed",  u"IdentityIncrement",
                                         u"Computed",   u"ComputeExpr",   u"DefaultExpr",
                                         u"OrdinalPos", u"CreateSQL",     u"DropSQL"}));
  // Columns is indexed from 0: 2 is Description, 3 is Type, 13 is GeneratedWhen and 22 is
  // CreateSQL. Inserting a column shifts these positions.
  EXPECT_EQ(tableColumns.Columns[3].Length, 30);
  EXPECT_TRUE(tableColumns.Columns[3].IgnoreCase);
  EXPECT_EQ(tableColumns.Columns[2].SubType, kSubTypeCLOB);
  EXPECT_FALSE(tableColumns.Columns[2].IgnoreCase);
  EXPECT_TRUE(tableColumns.Columns[22].IgnoreCase);
  EXPECT_EQ(tableColumns.Columns[13].Length, 15);
  // Counted from 1, unlike the subscripts above, 1 and 2 stand for TableName and Name.
  EXPECT_EQ(tableColumns.IndexedColumns, (std::vector<int32_t>{1, 2}));

  const TCVLInformationTableStructure& indexes = TCVLIndexes::GetTableStructure();
  EXPECT_EQ(indexes.TableName, u"Indexes");
  EXPECT_EQ(ColumnNames(indexes),
            (std::vector<std::u16string>{u"TableName", u"Name", u"Description", u"Type", u"OwnerConstraint",
                                         u"IndexedWordLength", u"FilterTypeColumn", u"WordGenerator",
                                         u"CreateSQL", u"DropSQL"}));
  EXPECT_EQ(indexes.Columns[3].Length, 15);
  // Counted the same way, 4 is Type, so this table is indexed by type as well.
  EXPECT_EQ(indexes.IndexedColumns, (std::vector<int32_t>{1, 2, 4}));

  const TCVLInformationTableStructure& indexColumns = TCVLIndexColumns::GetTableStructure();
  EXPECT_EQ(indexColumns.TableName, u"IndexColumns");
  EXPECT_EQ(ColumnNames(indexColumns),
            (std::vector<std::u16string>{u"TableName", u"IndexName", u"ColumnName", u"Descending",
                                         u"Collation", u"OrdinalPos"}));
  EXPECT_EQ(indexColumns.Columns[3].DataType, kTypeBoolean);
  EXPECT_EQ(indexColumns.IndexedColumns, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cvl::test
