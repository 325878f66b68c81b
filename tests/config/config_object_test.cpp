// The configuration object: record bytes, checked loading, the identifier
// peek, CRC, names, modified routing, identifiers, the version check and
// the error texts.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config_support.h"

namespace cvl::test {
namespace {

/// An object of the fake root, hung below a list so that it may mark the
/// root modified.
struct ObjectFixture : ::testing::Test {
  // Root is declared first because List and Object are constructed with its address; members are
  // destroyed in reverse order, so it also outlives both.
  TFakeRoot Root;
  TTestList List{&Root};
  TTestObject Object{&Root};

  // A change to an object without a parent does not reach the root, so the tests that check
  // Root.Modified depend on this link.
  void SetUp() override { Object.SetParent(&List); }
};

// ---- Record bytes -------------------------------------------------------------------

struct RecordCase {
  const char* Label;
  int32_t CharacterSet;
  // Passed as the second argument of Save: true selects the shorter form that the CRC covers.
  bool CRCOnly;
  bool Hidden;
  bool ReadOnly;
  std::vector<uint8_t> Bytes;
};

TEST_F(ObjectFixture, RecordFormsByCharacterSet) {
  // The full form is a four-byte identifier, a name count and the name, a description count and
  // the description, then two flag bytes. For identifier 7 and name "ab" in ANSI that is 4 + 4 + 2
  // + 4 + 2 = 16 bytes. The CRC form keeps only the name count, the name and the hidden flag, here
  // 4 + 2 + 1 = 7 bytes. Integers are little-endian. In Unicode each character takes two bytes,
  // but the count stays 2 because it counts characters.
  const RecordCase cases[] = {
      {"ANSI full", 0, false, false, false, {7, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62, 0, 0, 0, 0, 0, 0}},
      {"ANSI CRC form", 0, true, false, false, {2, 0, 0, 0, 0x61, 0x62, 0}},
      {"ANSI full, hidden and read-only",
       0,
       false,
       true,
       true,
       {7, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62, 0, 0, 0, 0, 1, 1}},
      {"ANSI CRC form, hidden and read-only", 0, true, true, true, {2, 0, 0, 0, 0x61, 0x62, 1}},
      {"Unicode full", 1, false, false, false, {7, 0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0, 0, 0, 0, 0}},
      {"Unicode CRC form", 1, true, false, false, {2, 0, 0, 0, 0x61, 0, 0x62, 0, 0}},
  };
  // One object serves all cases, so each pass sets every property that varies and nothing carries
  // over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Object.SetID(7);
    Object.SetName(u"ab");
    Object.SetHidden(c.Hidden);
    Object.SetReadOnly(c.ReadOnly);
    // The character set of the stream decides the character width here; the object and its root
    // stay the same for both sets.
    TCVLMemoryStream stream(c.CharacterSet);
    Object.Save(stream, c.CRCOnly);
    EXPECT_EQ(StreamBytes(stream), c.Bytes);
  }
}

TEST_F(ObjectFixture, ListsWriteNoNameInTheirBaseRecord) {
  // A list requires no name, so the object record of a list is its flags.
  TTestList list(&Root);
  // Were the name written, a count of 7 and seven letters would appear; the six zero bytes
  // expected below leave room for neither.
  list.SetName(u"ignored");
  TCVLMemoryStream stream(0);
  // The qualified call bypasses virtual dispatch, so only the base class part of the record is
  // written, whatever a list adds to it.
  list.TCVLConfigObject::Save(stream, false);
  EXPECT_EQ(StreamBytes(stream), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
}

TEST_F(ObjectFixture, LoadReadsTheFullRecordBack) {
  // Both character widths must round-trip. The negative identifier checks that the sign survives,
  // and the name holds letters outside ASCII, so plain seven-bit handling would not pass.
  for (int32_t characterSet : {0, 1}) {
    SCOPED_TRACE(characterSet);
    TTestObject source(&Root);
    source.SetID(-5);
    source.SetName(u"Größe");
    source.SetDescription(u"a description");
    source.SetReadOnly(true);
    TCVLMemoryStream stream(characterSet);
    source.Save(stream, false);
    // Saving leaves the position behind the last byte written; without the rewind Load would find
    // nothing to read.
    stream.SetPosition(0);
    TTestObject target(&Root);
    target.Load(stream);
    EXPECT_EQ(target.GetID(), -5);
    EXPECT_EQ(target.GetName(), u"Größe");
    // Load fills the internal name from the stored name; the source never had one set.
    EXPECT_EQ(target.GetInternalName(), u"Größe");
    EXPECT_EQ(target.GetDescription(), u"a description");
    EXPECT_FALSE(target.GetHidden());
    EXPECT_TRUE(target.GetReadOnly());
    EXPECT_TRUE(target.GetLoaded());
    // Nothing left over shows that Load consumes exactly what Save wrote, which matters when
    // records follow one another in a stream.
    EXPECT_EQ(stream.GetAvailable(), 0);
  }
}

TEST_F(ObjectFixture, DamagedRecordsRaiseError100) {
  const std::vector<uint8_t> full = {7, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62, 0, 0, 0, 0, 0, 0};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // Every proper prefix, from 0 to 15 bytes, must fail, since no field of the record is optional.
  // The loop stops short of the full 16 bytes because that record is valid.
  for (size_t n = 0; n < full.size(); ++n)
    cases.emplace_back("cut after " + std::to_string(n),
                       std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
  // Four 0xFF bytes read as a signed 32-bit count give -1.
  cases.emplace_back("name count negative", std::vector<uint8_t>{7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  // The count bytes give 2147483647, the largest signed 32-bit value, while only seven bytes
  // follow.
  cases.emplace_back("name count beyond the stream",
                     std::vector<uint8_t>{7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x61, 0, 0, 0, 0, 0, 0});
  // The three bytes after the count satisfy it, so the description itself fits. It swallows the
  // final zero, however, and nothing is left for the flag bytes.
  cases.emplace_back("description count one too many",
                     std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x61, 0x62, 0});
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    auto stream = StreamOf(bytes);
    TTestObject target(&Root);
    const ECVLException e = CatchCVL([&] { target.Load(*stream); });
    EXPECT_EQ(e.GetErrorCode(), 100);
    // Only the reason in parentheses is compared; the rest of the message is left open.
    EXPECT_NE(e.GetErrorMsg().find(u"(The stored record is truncated or inconsistent)"),
              std::u16string::npos);
    // A failed load must not leave the object marked as loaded.
    EXPECT_FALSE(target.GetLoaded());
  }
}

TEST_F(ObjectFixture, UnicodeCountsTwoBytesACharacter) {
  // Three characters need six bytes; five remain.
  auto stream = StreamOf({1, 0, 0, 0, 3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63}, 1);
  // Comparing the count 3 with the 5 remaining bytes directly would let it pass, so the count has
  // to be scaled by the character width first.
  EXPECT_EQ(CatchCVL([&] { Object.Load(*stream); }).GetErrorCode(), 100);
}

TEST_F(ObjectFixture, PeekIDKeepsThePosition) {
  // The identifier occupies offsets 1 to 4. The 0xAA and 0xBB around it would change the result if
  // the peek started at the wrong place or read too far.
  auto stream = StreamOf({0xAA, 9, 0, 0, 0, 0xBB});
  stream->SetPosition(1);
  EXPECT_EQ(Object.PeekID(*stream), 9);
  EXPECT_EQ(stream->GetPosition(), 1);
  // Fewer than four bytes left: error 100, and the position still kept.
  stream->SetPosition(3);
  EXPECT_EQ(CatchCVL([&] { Object.PeekID(*stream); }).GetErrorCode(), 100);
  EXPECT_EQ(stream->GetPosition(), 3);
}

// ---- CRC ----------------------------------------------------------------------------------

TEST_F(ObjectFixture, CRCCoversTheDefiningContentOnly) {
  Object.SetID(7);
  Object.SetName(u"ab");
  // The engine CRC-32 (register not inverted) of 02 00 00 00 61 62 00.
  EXPECT_EQ(Object.GetCRC32(), 0xEBD2999Au);
  const uint32_t before = Object.GetCRC32();
  // Description, identifier and read-only flag are absent from the CRC form of the record, so
  // changing them must leave the value alone. The hidden flag is part of it and must change the
  // value.
  Object.SetDescription(u"changed");
  Object.SetID(8);
  Object.SetReadOnly(true);
  EXPECT_EQ(Object.GetCRC32(), before);
  Object.SetHidden(true);
  EXPECT_NE(Object.GetCRC32(), before);
  // GetCRC32 takes no stream, so the character set comes from the root. The same name therefore
  // gives a different CRC under a Unicode root.
  TFakeRoot unicode(1);
  TTestObject wide(&unicode);
  wide.SetName(u"ab");
  EXPECT_EQ(wide.GetCRC32(), 0xD8018264u);  // 02 00 00 00 61 00 62 00 00
}

// ---- Names and the modified flag ----------------------------------------------------------

TEST_F(ObjectFixture, NamesAreRightTrimmedAndAnUnchangedNameLeavesModifiedAlone) {
  Object.SetName(u"Alpha   ");
  EXPECT_EQ(Object.GetName(), u"Alpha");
  EXPECT_TRUE(Root.Modified);
  // The flag is cleared so that the next check sees only the effect of setting the same name
  // again.
  Root.Modified = false;
  Object.SetName(u"Alpha");
  EXPECT_FALSE(Root.Modified);
  Object.SetName(u"ALPHA");  // another case is another text
  EXPECT_EQ(Object.GetName(), u"ALPHA");
  EXPECT_TRUE(Root.Modified);
  // A shorter name after a longer one, blanks inside and a name of blanks.
  for (const auto& [given, kept] :
       {std::pair<std::u16string, std::u16string>{u"A much longer name", u"A much longer name"},
        {u"B c  ", u"B c"},
        {u"   ", u""},
        {u"D", u"D"}}) {
    Object.SetName(given);
    EXPECT_EQ(Object.GetName(), kept);
  }
}

TEST(ConfigObjectModified, OnlyStoredObjectsWithAParentMarkTheRoot) {
  struct Case {
    const char* Label;
    bool HasParent;
    bool System;
    bool Temporary;
    bool TemporaryForSession;
    bool Marks;
  };
  const Case cases[] = {
      {"stored member", true, false, false, false, true},
      {"system object", true, true, false, false, false},
      {"temporary", true, false, true, false, false},
      {"temporary for the session", true, false, false, true, false},
      {"without parent", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TFakeRoot root;
    TTestList parent(&root);
    TTestObject object(&root);
    if (c.HasParent) object.SetParent(&parent);
    // These flags must be in place before the name, description and identifier are set. On a
    // stored object those setters would mark the root at once, and a flag set later would not take
    // the mark back.
    object.SetSystemObject(c.System);
    object.SetTemporary(c.Temporary);
    object.SetTemporaryForSession(c.TemporaryForSession);
    object.SetName(u"n");
    object.SetDescription(u"d");
    object.SetID(3);
    EXPECT_EQ(root.Modified, c.Marks);
    EXPECT_EQ(object.GetModified(), c.Marks);
  }
  // An object may exist without any root. Setters must then work without one, and the queries fall
  // back to fixed answers: not modified, character set -1 and a zero version.
  TTestObject rootless(nullptr);
  rootless.SetName(u"n");
  EXPECT_FALSE(rootless.GetModified());
  EXPECT_EQ(rootless.GetConfigCharacterSet(), -1);
  EXPECT_EQ(rootless.GetConfigVersion(), Currency());
}

TEST_F(ObjectFixture, IdentifierRules) {
  const std::u16string forty(40, u'a');
  struct Case {
    const char* Label;
    std::u16string Name;
    bool Temporary;
    bool Valid;
  };
  // Forty characters is the longest name a stored object may have. Being temporary lifts the
  // length limit but not the rule on which characters are allowed, so "a*b" is still refused.
  const Case cases[] = {
      {"40 characters", forty, false, true},
      {"41 characters", forty + u"a", false, false},
      {"41 characters, temporary", forty + u"a", true, true},
      {"not an identifier", u"1abc", false, false},
      {"not an identifier, temporary", u"a*b", true, false},
      {"empty, name required", u"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Object.SetTemporary(c.Temporary);
    Object.SetName(c.Name);
    const ECVLException e = CatchCVL([&] { Object.Validate(); });
    // CatchCVL yields error code 0 when nothing was thrown, which is how the valid cases are
    // recognised.
    EXPECT_EQ(e.GetErrorCode(), c.Valid ? 0 : 406);
    if (!c.Valid) {
      // No parent clause is expected although Object has a parent: the clause names the parent of
      // the list, and List has none here.
      EXPECT_EQ(e.GetErrorMsg(), u"Invalid object identifier '" + c.Name + u"'");
    }
  }
  // A list requires no name: an empty one passes.
  TTestList list(&Root);
  EXPECT_NO_THROW(list.Validate());
}

// ---- Parent names and error texts -----------------------------------------------------------

TEST(ConfigObjectErrors, TextsWithAndWithoutTheParentClause) {
  TFakeRoot root;
  TNamedParent table(&root, u"Orders");
  TTestList columns(&root);
  // The chain is table, then list, then column. Error texts skip the list and name the table, so
  // both links are needed for "in the table Orders" to appear.
  columns.SetParent(&table);
  TTestObject column(&root);
  column.SetName(u"Total");
  column.SetParent(&columns);
  TTestObject loose(&root);
  loose.SetName(u"Free");

  // A member of a list names the list's parent.
  EXPECT_EQ(column.GetParentName(), u"Orders");
  EXPECT_EQ(column.GetParentTypeName(), u"table");
  EXPECT_EQ(columns.GetParentName(), u"Orders");

  struct Case {
    const char* Label;
    std::function<void()> Raise;
    int32_t Code;
    std::u16string Text;
  };
  // Each object named in a text gets its own parent clause, decided separately. The four 201 cases
  // cover every combination of an object and a dependent with and without a parent.
  const Case cases[] = {
      {"100 with parent", [&] { column.ValidateError(u"bad", 3, 4); }, 100,
       u"There is an error in the metadata for the object Total in the table Orders (bad)"},
      {"100 without parent", [&] { loose.ValidateError(u"bad", 0, 0); }, 100,
       u"There is an error in the metadata for the object Free (bad)"},
      {"200 with parent", [&] { column.SystemObjectError(); }, 200,
       u"This operation cannot be performed on the system object Total in the table Orders or any privileges "
       u"granted to it"},
      {"200 without parent", [&] { loose.SystemObjectError(); }, 200,
       u"This operation cannot be performed on the system object Free or any privileges granted to it"},
      {"201 both parents", [&] { column.DependencyError(column, u"dropped"); }, 201,
       u"The object Total in the table Orders cannot be dropped because it is still referenced by the object "
       u"Total in the table Orders"},
      {"201 dependent's parent only", [&] { loose.DependencyError(column, u"dropped"); }, 201,
       u"The object Free cannot be dropped because it is still referenced by the object Total in the table "
       u"Orders"},
      {"201 own parent only", [&] { column.DependencyError(loose, u"altered"); }, 201,
       u"The object Total in the table Orders cannot be altered because it is still referenced by the object "
       u"Free"},
      {"201 no parents", [&] { loose.DependencyError(loose, u"dropped"); }, 201,
       u"The object Free cannot be dropped because it is still referenced by the object Free"},
      {"406 with parent", [&] { column.InvalidNameError(u"9x"); }, 406,
       u"Invalid object identifier '9x' in the table Orders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const ECVLException e = CatchCVL(c.Raise);
    EXPECT_EQ(e.GetErrorCode(), c.Code);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
  }
  // The second argument of ValidateError is the line, and it travels with the exception rather
  // than in the text.
  EXPECT_EQ(CatchCVL([&] { column.ValidateError(u"bad", 3, 4); }).GetErrorLine(), 3);
  column.SetSystemObject(true);
  EXPECT_EQ(CatchCVL([&] { column.CheckSystemObject(); }).GetErrorCode(), 200);
}

TEST_F(ObjectFixture, VersionsAbove205AreRefused) {
  Object.SetName(u"ab");
  // The limit is inclusive: raw 20500 is accepted and 20501, one unit higher, is refused.
  EXPECT_NO_THROW(Object.CheckEngineVersion(Currency::FromRaw(20500)));
  const ECVLException e = CatchCVL([&] { Object.CheckEngineVersion(Currency::FromRaw(20501)); });
  EXPECT_EQ(e.GetErrorCode(), 100);
  EXPECT_EQ(
      e.GetErrorMsg(),
      u"There is an error in the metadata for the object ab (The object has been updated by a newer version "
      u"of the engine)");
  EXPECT_EQ(e.GetErrorLine(), 0);
  EXPECT_EQ(e.GetErrorColumn(), 0);
}

// ---- Identifiers, copying and comparing -------------------------------------------------------

/// Records what ResetDependencies saw.
class TResetProbe : public TTestObject {
 public:
  using TTestObject::TTestObject;
  // Recording both values shows the order inside ResetID: this is called with the new identifier
  // while the object still carries the old one.
  void ResetDependencies(int32_t NewID) override {
    SeenID = GetID();
    SeenNewID = NewID;
  }
  int32_t SeenID = 0;
  int32_t SeenNewID = 0;
};

TEST_F(ObjectFixture, ResetIDTakesTheRootsNextIdentifierAndWraps) {
  TResetProbe probe(&Root);
  probe.SetID(12);
  // This is the largest 32-bit signed value, so the next identifier cannot be found by adding one.
  // It restarts at 1, not at 0 or a negative number.
  Root.LastID = 2147483647;
  probe.ResetID();
  EXPECT_EQ(probe.GetID(), 1);
  EXPECT_EQ(probe.SeenID, 12);  // dependents still see the old identifier
  EXPECT_EQ(probe.SeenNewID, 1);
  TTestObject rootless(nullptr);
  // With no root there is no source of identifiers, so the object keeps 0.
  rootless.AssignID();
  EXPECT_EQ(rootless.GetID(), 0);
}

TEST_F(ObjectFixture, AssignCompareAndSame) {
  TTestObject source(&Root);
  source.SetID(4);
  source.SetName(u"Src");
  source.SetDescription(u"text");
  source.SetHidden(true);
  source.SetSystemObject(true);
  source.SetInternalName(u"internal");
  source.SetPosition(6);
  Root.Modified = false;
  Object.Assign(source, false);
  EXPECT_EQ(Object.GetID(), 4);
  EXPECT_EQ(Object.GetName(), u"Src");
  EXPECT_EQ(Object.GetPosition(), 6);
  EXPECT_TRUE(Object.GetHidden());
  // The system flag and the internal name stay behind when an object is assigned; both were set on
  // the source to prove it.
  EXPECT_FALSE(Object.GetSystemObject());
  EXPECT_EQ(Object.GetInternalName(), u"");
  EXPECT_TRUE(Root.Modified);

  // Names compare without regard to case, so "SRC" still matches "Src". The second argument of
  // Compare decides whether the identifiers must match too.
  Object.SetName(u"SRC");
  EXPECT_TRUE(Object.Compare(source, true));
  Object.SetID(5);
  EXPECT_FALSE(Object.Compare(source, true));
  EXPECT_TRUE(Object.Compare(source, false));
  Object.SetDescription(u"Text");  // descriptions compare exactly
  EXPECT_FALSE(Object.Compare(source, false));
  // Same is looser than Compare: identifier and description differ by now, yet the matching class
  // and name are enough.
  EXPECT_TRUE(Object.Same(source));
  TNamedParent other(&Root, u"Src");
  EXPECT_FALSE(other.Same(source));  // another class
}

TEST(ConfigObjectText, TrimCatalogExpression) {
  // In the third case the blanks at the end go first, leaving "a", a blank and one CR LF. That
  // pair is then removed, and the blank before it stays because blanks are not trimmed a second
  // time.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a  ", u"a"},   {u"a\r\n\r\n", u"a"}, {u"a \r\n  ", u"a "},  // blanks first, then line ends
      {u"a\n", u"a\n"},                                              // only whole CR LF pairs
      {u"", u""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(TCVLConfigObject::TrimCatalogExpression(input), expected);
}

// ---- Dependencies -------------------------------------------------------------------------------

/// An object referenced by the objects in Referencing, gathered the way
/// descendants do it (in any order, repeats allowed).
class TReferenced : public TTestObject {
 public:
  using TTestObject::TTestObject;
  void SetDependencies() override {
    ++Builds;
    for (TCVLConfigObject* object : Referencing) GetDependencies().Add(object);
  }
  // These are plain pointers that the object does not own; the objects behind them must outlive
  // its use of the list.
  std::vector<TCVLConfigObject*> Referencing;
  // Counts how often the list was gathered, which lets a test tell a cached answer from a rebuilt
  // one.
  int32_t Builds = 0;
};

TEST(ConfigObjectDependencies, TheLowestDependentIsReportedAndTheListIsBuiltOnce) {
  TFakeRoot root;
  TReferenced table(&root);
  table.SetName(u"Items");
  TTestObject view1(&root);
  view1.SetID(9);
  view1.SetName(u"Late");
  TTestObject view2(&root);
  view2.SetID(3);
  view2.SetName(u"Early");
  // The higher identifier comes first and is repeated, so neither order nor uniqueness can come
  // from the input.
  table.Referencing = {&view1, &view2, &view1};

  // Nothing has gathered the dependents yet, so the check has to build the list itself. View2,
  // with identifier 3, sorts ahead of view1 with 9 and is the one reported.
  const ECVLException e = CatchCVL([&] { table.CheckDependencies(u"dropped"); });
  EXPECT_EQ(e.GetErrorCode(), 201);
  EXPECT_EQ(e.GetErrorMsg(),
            u"The object Items cannot be dropped because it is still referenced by the object Early");
  EXPECT_EQ(table.GetDependencies().GetCount(), 2);  // sorted, repeats removed
  EXPECT_EQ(table.GetDependencies().GetConfigObject(1), &view1);
  EXPECT_TRUE(table.DependencyExists(&view2, false));
  // With the second argument true the dependency order counts as well: a dependent with order 1 is
  // no longer found for this table.
  view2.SetDependencyOrder(1);
  EXPECT_FALSE(table.DependencyExists(&view2, true));
  EXPECT_EQ(table.Builds, 1);

  // Resetting empties the list and also clears the mark that it was built, so the next update
  // gathers it again and Builds reaches 2.
  table.ResetReferences();
  EXPECT_FALSE(table.GetHasDependencies());
  EXPECT_FALSE(table.GetDependenciesSet());
  table.UpdateDependencies();
  EXPECT_EQ(table.Builds, 2);

  TReferenced unused(&root);
  EXPECT_NO_THROW(unused.CheckDependencies(u"dropped"));
}

TEST(ConfigObjectDependencies, MutualDependencies) {
  TFakeRoot root;
  TReferenced a(&root);
  a.SetID(1);
  TReferenced b(&root);
  b.SetID(2);
  // Here b refers to a, but nothing refers to b, so the relation runs one way only.
  a.Referencing = {&b};
  EXPECT_FALSE(a.GetHasMutualDependencies());
  b.Referencing = {&a};
  // A list once built is kept, so b must drop its own before the changed Referencing is read. The
  // list of a still holds b, which closes the circle.
  b.ResetReferences();
  EXPECT_TRUE(a.GetHasMutualDependencies());
}

}  // namespace
}  // namespace cvl::test
