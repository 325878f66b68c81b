// Row values over a row buffer: text and byte lengths and padding, the
// truncation rule, CLOB contents, the layout of each type, null and BLOB
// loads, modified flags, computed columns, comparison and the stream form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalues.h"
#include "row_support.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::Bytes;
using test::ExpectEngineError;
using test::LayOut;
using test::MakeColumns;
using test::TBlobStore;
using test::TTestRowValues;

// Each case writes "before" into a column of length 10 and then the case's text. A text that is
// taken must read back cut or padded as expected; one that is refused must raise 1011 with the
// column's name and the text in the message, and leave the earlier value in place.
TEST(RowValues, TextAndBytesAreHeldToTheColumnLength) {
  struct TCase {
    const char* Name;
    int32_t CharacterSet;
    int32_t DataType;
    int32_t SubType;
    bool RaiseTruncation;
    std::u16string Assigned;
    std::u16string Expected;  // empty with Raises
    bool Raises;
  };
  // Blanks beyond the length may go without an error: 10 letters and 3 blanks are stored as the 10
  // letters even with truncation errors on. Any other unit beyond it is a loss, so the text that
  // ends in x is refused, its inner blanks not being trailing ones. A fixed column is cut silently
  // in both respects, as its 13 letters show.
  const TCase cases[] = {
      {"VarChar keeps 10 and cuts trailing blanks", 1, kTypeChar, kSubTypeNone, true, u"abcdefghij   ",
       u"abcdefghij", false},
      {"VarChar refuses 11", 1, kTypeChar, kSubTypeNone, true, u"abcdefghijk", u"", true},
      {"VarChar cuts 11 without truncation errors", 1, kTypeChar, kSubTypeNone, false, u"abcdefghijk",
       u"abcdefghij", false},
      {"VarChar ANSI refuses 11", 0, kTypeChar, kSubTypeNone, true, u"abcdefghijk", u"", true},
      {"VarChar ANSI keeps blanks cut", 0, kTypeChar, kSubTypeNone, true, u"abc       x", u"", true},
      {"VarChar short", 0, kTypeChar, kSubTypeNone, true, u"ab", u"ab", false},
      {"Char pads", 1, kTypeChar, kSubTypeFixed, true, u"ab", u"ab        ", false},
      {"Char cuts without error", 1, kTypeChar, kSubTypeFixed, true, u"abcdefghijklm", u"abcdefghij", false},
      {"Char ANSI pads", 0, kTypeChar, kSubTypeFixed, true, u"ab", u"ab        ", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto columns = MakeColumns(c.CharacterSet);
    columns->AddColumn(u"Text", c.DataType, c.SubType, 10);
    LayOut(*columns);
    TTestRowValues row(c.CharacterSet, *columns, false);
    row.SetRaiseTruncationErrors(c.RaiseTruncation);
    TCVLValue& value = *row.GetItem(0);
    value.SetAsString(u"before");
    // The whole row buffer is kept, not just the text, so that a refused write which touched the
    // has-value byte, the count or a single unit would show in the comparison.
    const std::vector<uint8_t> before = Bytes(row.Buffer);
    if (c.Raises) {
      ExpectEngineError([&] { value.SetAsString(c.Assigned); }, 1011,
                        u"An error occurred with the column Text (The value " + c.Assigned +
                            u" would result in truncation)");
      EXPECT_EQ(Bytes(row.Buffer), before);  // the column's bytes as they were
      EXPECT_EQ(value.GetAsString(), c.SubType == kSubTypeNone ? u"before" : u"before    ");
    } else {
      value.SetAsString(c.Assigned);
      EXPECT_EQ(value.GetAsString(), c.Expected);
      // The length follows the stored text: "ab" gives 2 in a variable column but 10 in a fixed
      // one, where the padding belongs to the value.
      EXPECT_EQ(value.GetLength(), static_cast<int32_t>(c.Expected.size()));
    }
  }
}

// The expected buffer is built by hand: a copy of the row as it stood after "wxyz", with the bytes
// that the new text should change written over it. Comparing whole buffers then checks both the
// new text and that everything around it stayed.
TEST(RowValues, UnicodeTextIsWrittenIntoItsSlotAlone) {
  // Unicode Char(4) or VarChar(4) between two integers: the exact slot bytes
  // after each write, and the neighbours' bytes untouched.
  struct TCase {
    const char* Name;
    int32_t SubType;
    bool RaiseTruncation;
    std::u16string Assigned;
    std::u16string Stored;  // the units after the count (VarChar) or all Length units (Char)
    bool Raises;
  };
  const std::u16string pair = u"\U0001F600";  // a surrogate pair: two units
  // Lengths count UTF-16 units, not characters. In a column of 4, "x" and a pair take 3 units and
  // get one blank, while "abc" and a pair take 5: a fixed column keeps the first half of the pair
  // as its fourth unit, and a variable one refuses the text.
  const TCase cases[] = {
      {"Char pads with blanks", kSubTypeFixed, true, u"ab", u"ab  ", false},
      {"Char empty is all blanks", kSubTypeFixed, true, u"", u"    ", false},
      {"Char at its length", kSubTypeFixed, true, u"abcd", u"abcd", false},
      {"Char cuts beyond its length", kSubTypeFixed, true, u"abcdef", u"abcd", false},
      {"Char keeps a pair", kSubTypeFixed, true, u"x" + pair, u"x" + pair + u" ", false},
      {"Char cuts by code units", kSubTypeFixed, true, u"abc" + pair, u"abc" + pair.substr(0, 1), false},
      {"VarChar short", kSubTypeNone, true, u"ab", u"ab", false},
      {"VarChar empty", kSubTypeNone, true, u"", u"", false},
      {"VarChar at its length", kSubTypeNone, true, u"abcd", u"abcd", false},
      {"VarChar cuts trailing blanks beyond", kSubTypeNone, true, u"abcd   ", u"abcd", false},
      {"VarChar keeps pairs", kSubTypeNone, true, pair + pair, pair + pair, false},
      {"VarChar refuses 5", kSubTypeNone, true, u"abcde", u"", true},
      {"VarChar refuses a pair beyond", kSubTypeNone, true, u"abc" + pair, u"", true},
      {"VarChar cuts 5 without truncation errors", kSubTypeNone, false, u"abcde", u"abcd", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto columns = MakeColumns(kCharacterSetUnicode);
    columns->AddColumn(u"Before", kTypeInteger);
    columns->AddColumn(u"Text", kTypeChar, c.SubType, 4);
    columns->AddColumn(u"After", kTypeInteger);
    LayOut(*columns);
    TTestRowValues row(kCharacterSetUnicode, *columns, false);
    row.SetRaiseTruncationErrors(c.RaiseTruncation);
    // An integer of -1 fills its four bytes with 0xFF, so a text write that ran over either edge
    // of its slot would leave a visible trace in a neighbour.
    row.GetItem(0)->SetAsInteger(-1);
    row.GetItem(2)->SetAsInteger(-1);
    TCVLValue& value = *row.GetItem(1);
    EXPECT_TRUE(value.GetNull());
    value.SetAsString(u"wxyz");
    const std::vector<uint8_t> before = Bytes(row.Buffer);
    // The row offset is that of the has-value byte, which comes before the column's data. The data
    // therefore start one byte further on, and a test for NULL looks at the offset itself.
    const int32_t at = columns->GetColumn(1)->GetRowOffset();
    const bool variable = c.SubType == kSubTypeNone;
    if (c.Raises) {
      ExpectEngineError([&] { value.SetAsString(c.Assigned); }, 1011,
                        u"An error occurred with the column Text (The value " + c.Assigned +
                            u" would result in truncation)");
      EXPECT_EQ(Bytes(row.Buffer), before);
      continue;
    }
    value.SetAsString(c.Assigned);
    // Starting from the old bytes matters for a variable column: after "wxyz", writing "ab"
    // changes the count and the first two units, while the units of y and z stay in the slot
    // behind the counted text. A fixed column has all four units rewritten.
    std::vector<uint8_t> expected = before;
    uint8_t* chars = expected.data() + at + 1;
    if (variable) {
      // A variable text has a two-byte count in front of its units, low byte first. "ab" is stored
      // as 02 00, 61 00, 62 00; the high byte is 0 because no text here is longer than 4 units.
      chars[0] = static_cast<uint8_t>(c.Stored.size());
      chars[1] = 0;
      chars += 2;
    }
    for (const char16_t unit : c.Stored) {
      *chars++ = static_cast<uint8_t>(unit & 0xFF);
      *chars++ = static_cast<uint8_t>(unit >> 8);
    }
    EXPECT_EQ(Bytes(row.Buffer), expected);
    EXPECT_EQ(value.GetAsString(), c.Stored);
    EXPECT_EQ(row.GetItem(0)->GetAsInteger(), -1);
    EXPECT_EQ(row.GetItem(2)->GetAsInteger(), -1);

    // NULL and back: the has-value byte alone changes; text makes it a value again.
    value.SetAsNull(true);
    EXPECT_TRUE(value.GetNull());
    EXPECT_EQ(row.Buffer.GetMemory()[at], 0);
    value.SetAsString(u"q");
    EXPECT_FALSE(value.GetNull());
    EXPECT_EQ(value.GetAsString(), variable ? u"q" : u"q   ");
  }
}

// Text assigned from another row's character column, directly and through
// a reference value, leaves the target's row bytes as SetAsString of the
// source's text does: padded or counted, cut, refused (1011) or NULL alike.
TEST(RowValues, TextAssignedFromAnotherRowIsStoredAsItsStringWouldBe) {
  // Wraps another value so that Assign meets a source which is not itself a row's column. It keeps
  // a reference rather than a copy, so the held value must outlive it, and it declares the
  // character type on its own account.
  class TReference : public TCVLReferenceValue {
   public:
    TReference(TCVLValue& Held) : TCVLReferenceValue(kCharacterSetUnicode), FHeld(Held) {
      SetDataType(kTypeChar);
    }
    TCVLValue* GetValue() const override { return &FHeld; }

   private:
    TCVLValue& FHeld;
  };
  const std::u16string pair = u"\U0001F600";
  // Chosen around the target length of 4: empty, short, exactly full, full through blanks of its
  // own, a text with a surrogate pair, one with letters beyond the length and one with just blanks
  // beyond it.
  const std::u16string texts[] = {u"", u"ab", u"abcd", u"ab  ", u"x" + pair, u"abcdef", u"abcd  "};
  // The loops cover 224 combinations: two source types, two source lengths, two target types,
  // truncation errors on and off, direct or through the reference, and seven texts. The trace
  // message names the combination that failed.
  for (const int32_t sourceType : {kSubTypeFixed, kSubTypeNone})
    for (const int32_t sourceLength : {4, 6})
      for (const int32_t targetType : {kSubTypeFixed, kSubTypeNone})
        for (const bool raise : {true, false})
          for (const bool throughReference : {false, true})
            for (const std::u16string& text : texts) {
              SCOPED_TRACE(testing::Message()
                           << sourceType << " " << sourceLength << " " << targetType << " " << raise << " "
                           << throughReference << " " << UTF16ToUTF8(text));
              auto sourceColumns = MakeColumns(kCharacterSetUnicode);
              sourceColumns->AddColumn(u"Text", kTypeChar, sourceType, sourceLength);
              LayOut(*sourceColumns);
              TTestRowValues source(kCharacterSetUnicode, *sourceColumns, false);
              // The source must take every text, cutting it where needed: "abcdef" in a source of
              // length 4 becomes "abcd". With errors left on, a variable source would raise here,
              // before the assignment under test is reached.
              source.SetRaiseTruncationErrors(false);
              source.GetItem(0)->SetAsString(text);
              auto targetColumns = MakeColumns(kCharacterSetUnicode);
              targetColumns->AddColumn(u"Before", kTypeInteger);
              targetColumns->AddColumn(u"Text", kTypeChar, targetType, 4);
              targetColumns->AddColumn(u"After", kTypeInteger);
              LayOut(*targetColumns);
              TTestRowValues assigned(kCharacterSetUnicode, *targetColumns, false);
              TTestRowValues expected(kCharacterSetUnicode, *targetColumns, false);
              // Both target rows get the same starting content and the same truncation rule, so
              // any difference between their buffers at the end comes from the two ways of
              // writing.
              for (TTestRowValues* row : {&assigned, &expected}) {
                row->SetRaiseTruncationErrors(raise);
                row->GetItem(0)->SetAsInteger(-1);
                row->GetItem(1)->SetAsString(u"wxyz");
                row->GetItem(2)->SetAsInteger(-1);
              }
              TReference reference(*source.GetItem(0));
              const TCVLValue& from =
                  throughReference ? static_cast<TCVLValue&>(reference) : *source.GetItem(0);
              // SetAsString on the second row decides what is expected of Assign. For example,
              // "abcdef" from a source of length 6 is refused by a variable target of 4 when
              // errors are on, and then Assign has to raise the same error with the same message.
              bool refused = false;
              try {
                expected.GetItem(1)->SetAsString(source.GetItem(0)->GetAsString());
              } catch (const ECVLException& error) {
                refused = error.GetErrorCode() == 1011;
              }
              if (refused) {
                ExpectEngineError([&] { assigned.GetItem(1)->Assign(from); }, 1011,
                                  u"An error occurred with the column Text (The value " +
                                      source.GetItem(0)->GetAsString() + u" would result in truncation)");
              } else {
                assigned.GetItem(1)->Assign(from);
                EXPECT_TRUE(assigned.GetRowValue(1).GetModified());
              }
              // Runs for refused texts as well: after a refusal the two rows must also agree byte
              // by byte, not just after a successful store.
              EXPECT_EQ(Bytes(assigned.Buffer), Bytes(expected.Buffer));
            }
  // A NULL source makes the target NULL.
  auto columns = MakeColumns(kCharacterSetUnicode);
  columns->AddColumn(u"Text", kTypeChar, kSubTypeNone, 4);
  LayOut(*columns);
  TTestRowValues source(kCharacterSetUnicode, *columns, false);
  TTestRowValues target(kCharacterSetUnicode, *columns, false);
  source.GetItem(0)->SetAsNull(true);
  target.GetItem(0)->SetAsString(u"ab");
  target.GetItem(0)->Assign(*source.GetItem(0));
  EXPECT_TRUE(target.GetItem(0)->GetNull());
}

// A value copied as its stored bytes from a column stored alike in another
// row (at another offset) leaves the row as Assign leaves it, marked
// modified; a column stored otherwise, a NULL, a large object or a value
// that is not a row's own is refused and nothing changes.
TEST(RowValues, AStoredCopyIsTheAssignOfAColumnStoredAlike) {
  // Describes one column layout and, in Set, a sample value for it. Set is reused for the source,
  // for the columns that differ in one respect and for the plain value, so a refusal cannot be put
  // down to different content.
  struct TKind {
    const char* Name;
    int32_t Type, SubType, Length, Scale;
    std::function<void(TCVLValue&)> Set;
  };
  const std::vector<TKind> kinds = {
      {"boolean", kTypeBoolean, 0, 0, 0, [](TCVLValue& V) { V.SetAsBoolean(true); }},
      {"smallint", kTypeSmallInt, 0, 0, 0, [](TCVLValue& V) { V.SetAsSmallInt(-2); }},
      {"integer", kTypeInteger, 0, 0, 0, [](TCVLValue& V) { V.SetAsInteger(-70000); }},
      {"bigint", kTypeBigInt, 0, 0, 0, [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 40); }},
      {"double", kTypeFloat, 0, 0, 0, [](TCVLValue& V) { V.SetAsDouble(-0.375); }},
      {"decimal", kTypeDecimal, 0, 0, 2, [](TCVLValue& V) { V.SetAsString(u"12.5"); }},
      {"varchar", kTypeChar, kSubTypeNone, 6, 0, [](TCVLValue& V) { V.SetAsString(u"ab\u00e9"); }},
      {"char", kTypeChar, kSubTypeFixed, 6, 0, [](TCVLValue& V) { V.SetAsString(u"xyz"); }},
      {"varbytes", kTypeBytes, kSubTypeNone, 5, 0,
       [](TCVLValue& V) {
         V.SetAsBytes(TCVLBytes{1, 0, 2});
       }},
  };
  // Builds the column list of one row. Shifted puts a BigInt of 9 bytes in front, which moves X
  // from offset 17 to 26 and from position 0 to 1, so a stored copy must use the offset of each
  // side rather than a common one.
  const auto row = [](const TKind& Kind, int32_t Length, int32_t Scale, bool Shifted) {
    auto columns = MakeColumns(kCharacterSetUnicode);
    if (Shifted) columns->AddColumn(u"Before", kTypeBigInt);
    columns->AddColumn(u"X", Kind.Type, Kind.SubType, Length, Scale);
    columns->AddColumn(u"After", kTypeInteger);
    LayOut(*columns);
    return columns;
  };
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    auto sourceColumns = row(kind, kind.Length, kind.Scale, false);
    TTestRowValues source(kCharacterSetUnicode, *sourceColumns, false);
    kind.Set(*source.GetItem(0));
    source.GetItem(1)->SetAsInteger(9);
    auto targetColumns = row(kind, kind.Length, kind.Scale, true);
    TTestRowValues copied(kCharacterSetUnicode, *targetColumns, false);
    TTestRowValues assigned(kCharacterSetUnicode, *targetColumns, false);
    for (TTestRowValues* target : {&copied, &assigned}) {
      target->GetItem(0)->SetAsLargeInt(-1);
      target->GetItem(2)->SetAsInteger(-1);
      // The writes above marked the columns. Clearing the flags here makes those checked below the
      // result of the copy alone.
      target->Reset();
    }
    // AssignStored belongs to the values of stored columns, hence the cast. It is unchecked, which
    // holds here because none of the columns is computed.
    auto& target = static_cast<TCVLStaticRowValue&>(*copied.GetItem(1));
    // Stops the test on a refusal, since comparing the buffers or going on to the refused sources
    // would then say nothing.
    ASSERT_TRUE(target.AssignStored(*source.GetItem(0)));
    assigned.GetItem(1)->Assign(*source.GetItem(0));
    EXPECT_EQ(Bytes(copied.Buffer), Bytes(assigned.Buffer));
    EXPECT_TRUE(copied.GetRowValue(1).GetModified());
    EXPECT_FALSE(copied.GetRowValue(2).GetModified());

    // Refused: nothing written, nothing marked.
    const std::vector<uint8_t> before = Bytes(copied.Buffer);
    // The successful copy left X marked. Without this reset the lambda below could not tell a mark
    // left by a refused copy from that earlier one.
    copied.Reset();
    const auto expectRefused = [&](const TCVLValue& From, const char* What) {
      EXPECT_FALSE(target.AssignStored(From)) << What;
      EXPECT_EQ(Bytes(copied.Buffer), before) << What;
      EXPECT_FALSE(copied.GetRowValue(1).GetModified()) << What;
    };
    // Kinds with a length are the texts and bytes; the others pass 0. One unit more in the source
    // makes its slot larger than the target's, so its stored bytes may not be taken over even
    // though the value itself would fit.
    if (kind.Length > 0) {
      auto otherColumns = row(kind, kind.Length + 1, kind.Scale, false);
      TTestRowValues other(kCharacterSetUnicode, *otherColumns, false);
      kind.Set(*other.GetItem(0));
      expectRefused(*other.GetItem(0), "another length");
    }
    // A decimal with a scale of 3 in place of 2 counts as stored otherwise, so its bytes are
    // refused although the value, 12.5, fits both scales.
    if (kind.Type == kTypeDecimal) {
      auto otherColumns = row(kind, kind.Length, kind.Scale + 1, false);
      TTestRowValues other(kCharacterSetUnicode, *otherColumns, false);
      kind.Set(*other.GetItem(0));
      expectRefused(*other.GetItem(0), "another scale");
    }
    {
      auto otherColumns = MakeColumns(kCharacterSetUnicode);
      // SmallInt serves as the other type for all kinds but SmallInt itself, which gets Integer,
      // so the two types differ in each case.
      otherColumns->AddColumn(u"X", kind.Type == kTypeSmallInt ? kTypeInteger : kTypeSmallInt);
      LayOut(*otherColumns);
      TTestRowValues other(kCharacterSetUnicode, *otherColumns, false);
      other.GetItem(0)->SetAsSmallInt(5);
      expectRefused(*other.GetItem(0), "another type");
    }
    // The same source column that was copied a moment ago is now set to NULL. Its layout still
    // matches, so the missing value is the one reason for the refusal.
    source.GetItem(0)->SetAsNull(true);
    expectRefused(*source.GetItem(0), "NULL");
    // This value agrees in type and content but stands on its own, without a row buffer from which
    // stored bytes could be taken.
    TCVLContainedValue plain(kCharacterSetUnicode);
    plain.SetDataType(kind.Type);
    kind.Set(plain);
    expectRefused(plain, "not a row's value");
  }
  // Text of another character set.
  auto ansiColumns = MakeColumns(kCharacterSetANSI);
  ansiColumns->AddColumn(u"X", kTypeChar, kSubTypeNone, 6);
  LayOut(*ansiColumns);
  TTestRowValues ansi(kCharacterSetANSI, *ansiColumns, false);
  ansi.GetItem(0)->SetAsString(u"ab");
  auto unicodeColumns = MakeColumns(kCharacterSetUnicode);
  unicodeColumns->AddColumn(u"X", kTypeChar, kSubTypeNone, 6);
  LayOut(*unicodeColumns);
  TTestRowValues unicode(kCharacterSetUnicode, *unicodeColumns, false);
  EXPECT_FALSE(static_cast<TCVLStaticRowValue&>(*unicode.GetItem(0)).AssignStored(*ansi.GetItem(0)));
  EXPECT_TRUE(unicode.GetItem(0)->GetNull());
}

// A number of the column's own type stored in place leaves the row as the
// value assignment leaves it (bytes, the column's modified flags and the
// neighbours'), whether the column was NULL or held another number; a
// source of another type, a NULL, a type that is no number and the column
// itself are refused and nothing changes.
TEST(RowValues, ANumberAssignedInPlaceIsTheAssignmentOfItsOwnType) {
  // Carries two numbers of the same type: one to be assigned and a different one for the column to
  // hold before, so that a write which did nothing would be noticed.
  struct TKind {
    const char* Name;
    int32_t Type;
    std::function<void(TCVLValue&)> Set;    ///< the source's number
    std::function<void(TCVLValue&)> Other;  ///< the column's number before
  };
  const std::vector<TKind> kinds = {
      {"boolean", kTypeBoolean, [](TCVLValue& V) { V.SetAsBoolean(true); },
       [](TCVLValue& V) { V.SetAsBoolean(false); }},
      {"smallint", kTypeSmallInt, [](TCVLValue& V) { V.SetAsSmallInt(-2); },
       [](TCVLValue& V) { V.SetAsSmallInt(7); }},
      {"integer", kTypeInteger, [](TCVLValue& V) { V.SetAsInteger(-70000); },
       [](TCVLValue& V) { V.SetAsInteger(7); }},
      {"date", kTypeDate, [](TCVLValue& V) { V.SetAsDate(738000); },
       [](TCVLValue& V) { V.SetAsDate(700000); }},
      {"time", kTypeTime, [](TCVLValue& V) { V.SetAsTime(43200000); },
       [](TCVLValue& V) { V.SetAsTime(1000); }},
      {"bigint", kTypeBigInt, [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 40); },
       [](TCVLValue& V) { V.SetAsLargeInt(-1); }},
      {"timestamp", kTypeTimeStamp, [](TCVLValue& V) { V.SetAsTimeStamp(int64_t{63000000000000}); },
       [](TCVLValue& V) { V.SetAsTimeStamp(int64_t{62000000000000}); }},
      {"double", kTypeFloat, [](TCVLValue& V) { V.SetAsDouble(-0.375); },
       [](TCVLValue& V) { V.SetAsDouble(8); }},
  };
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    auto columns = MakeColumns(kCharacterSetUnicode);
    columns->AddColumn(u"Before", kTypeBigInt);
    columns->AddColumn(u"X", kind.Type);
    columns->AddColumn(u"After", kTypeInteger);
    LayOut(*columns);
    // The source is a value of its own, outside any row. AssignNumber, unlike AssignStored,
    // accepts that, since it needs a number of the column's type and not its stored bytes.
    TCVLContainedValue source(kCharacterSetUnicode);
    source.SetDataType(kind.Type);
    kind.Set(source);
    // Over NULL the write has to set the has-value byte as well as the number; over a number just
    // the latter changes. The modified flags may differ between the two, so each is compared with
    // an ordinary assignment from the same start.
    for (const bool wasNull : {true, false}) {
      SCOPED_TRACE(wasNull ? "over NULL" : "over a number");
      TTestRowValues stored(kCharacterSetUnicode, *columns, false);
      TTestRowValues assigned(kCharacterSetUnicode, *columns, false);
      for (TTestRowValues* row : {&stored, &assigned}) {
        row->GetItem(0)->SetAsLargeInt(-1);
        if (!wasNull) kind.Other(*row->GetItem(1));
        row->GetItem(2)->SetAsInteger(-1);
        row->Reset();
      }
      auto& target = static_cast<TCVLStaticRowValue&>(*stored.GetItem(1));
      ASSERT_TRUE(target.AssignNumber(source));
      // Naming the base class runs TCVLValue's own Assign even where a derived class has one of
      // its own. That keeps the reference result independent of the in-place store it is compared
      // with.
      assigned.GetItem(1)->TCVLValue::Assign(source);
      EXPECT_EQ(Bytes(stored.Buffer), Bytes(assigned.Buffer));
      // Both flags of all three columns are compared, so the store in place must neither leave out
      // a mark on X nor touch the columns before and after it.
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored.GetRowValue(i).GetModified(), assigned.GetRowValue(i).GetModified()) << i;
        EXPECT_EQ(stored.GetRowValue(i).GetLastModified(), assigned.GetRowValue(i).GetLastModified()) << i;
      }
      EXPECT_TRUE(stored.GetModified());
      // Cross-checks the two in-place operations: a column that has just stored a number must
      // report that it holds it.
      EXPECT_TRUE(target.HoldsDatumOf(source));
    }

    // Refused: nothing written, nothing marked.
    TTestRowValues row(kCharacterSetUnicode, *columns, false);
    // The column starts with a number, not NULL, so that a refused call which cleared or overwrote
    // it would change the bytes kept below.
    kind.Other(*row.GetItem(1));
    row.Reset();
    auto& target = static_cast<TCVLStaticRowValue&>(*row.GetItem(1));
    const std::vector<uint8_t> before = Bytes(row.Buffer);
    const auto expectRefused = [&](const TCVLValue& From, const char* What) {
      EXPECT_FALSE(target.AssignNumber(From)) << What;
      EXPECT_EQ(Bytes(row.Buffer), before) << What;
      EXPECT_FALSE(row.GetRowValue(1).GetModified()) << What;
    };
    TCVLContainedValue other(kCharacterSetUnicode);
    // The source holds a small 5 that would convert without loss, which shows that a differing
    // type is enough for a refusal whatever the value.
    other.SetDataType(kind.Type == kTypeSmallInt ? kTypeInteger : kTypeSmallInt);
    other.SetAsSmallInt(5);
    expectRefused(other, "another type");
    TCVLContainedValue null(kCharacterSetUnicode);
    null.SetDataType(kind.Type);
    null.SetAsNull(true);
    expectRefused(null, "NULL");
    // Source and target are the same object here, with equal type and a value present. The answer
    // must still be false, with the number and the flags left alone.
    expectRefused(target, "itself");
  }
  // Types that are no number: a decimal (rounded to its scale) and a text.
  auto columns = MakeColumns(kCharacterSetUnicode);
  columns->AddColumn(u"D", kTypeDecimal, 0, 10, 2);
  columns->AddColumn(u"T", kTypeChar, kSubTypeNone, 6);
  LayOut(*columns);
  TTestRowValues row(kCharacterSetUnicode, *columns, false);
  for (int32_t i = 0; i < 2; ++i) {
    // Type and scale are taken from the column, so the source matches it exactly. The refusal then
    // rests on the kind of type alone, and the column must still be NULL afterwards.
    TCVLContainedValue source(kCharacterSetUnicode);
    source.SetDataType(row.GetItem(i)->GetDataType());
    source.SetScale(row.GetItem(i)->GetScale());
    source.SetAsString(u"1.25");
    EXPECT_FALSE(static_cast<TCVLStaticRowValue&>(*row.GetItem(i)).AssignNumber(source)) << i;
    EXPECT_TRUE(row.GetItem(i)->GetNull()) << i;
  }
}

// A Unicode text's units stored in place leave the row as SetNull(False)
// and SetString leave it (bytes, the column's modified flags and the
// neighbours'), over NULL or another text, in a variable and a fixed
// (padded) column, the empty text and one that fills the column; a text
// longer than the column (cut or refused by the assignment), an 8-bit
// column and a column of another type are refused and nothing changes.
TEST(RowValues, UnicodeUnitsAssignedInPlaceAreTheTextAssignment) {
  struct TCase {
    const char* Name;
    int32_t SubType;
    const char16_t* Text;
  };
  // All texts go into a column of 6 units. "ab" leaves four blanks to be written in the fixed
  // column, "abcdef" fills the slot to its last unit, and the empty text must give a value that is
  // present but has no units, not NULL.
  const TCase cases[] = {{"variable", kSubTypeNone, u"ab\u00e9"},
                         {"variable, empty", kSubTypeNone, u""},
                         {"variable, full", kSubTypeNone, u"abcdef"},
                         {"fixed, padded", kSubTypeFixed, u"ab"},
                         {"fixed, full", kSubTypeFixed, u"abcdef"}};
  for (const TCase& c : cases) {
    auto columns = MakeColumns(kCharacterSetUnicode);
    columns->AddColumn(u"Before", kTypeSmallInt);
    columns->AddColumn(u"X", kTypeChar, c.SubType, 6);
    columns->AddColumn(u"After", kTypeInteger);
    LayOut(*columns);
    const std::u16string text = c.Text;
    for (const bool wasNull : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (wasNull ? ", over NULL" : ", over a text"));
      TTestRowValues stored(kCharacterSetUnicode, *columns, false);
      TTestRowValues assigned(kCharacterSetUnicode, *columns, false);
      for (TTestRowValues* row : {&stored, &assigned}) {
        row->GetItem(0)->SetAsSmallInt(-1);
        // The old text is longer than some of the new ones, so units of it can remain behind the
        // new count. Since whole buffers are compared, both ways of writing must treat those
        // remains alike.
        if (!wasNull) row->GetItem(1)->SetAsString(u"zzzzz");
        row->GetItem(2)->SetAsInteger(-1);
        row->Reset();
      }
      auto& target = static_cast<TCVLStaticRowValue&>(*stored.GetItem(1));
      ASSERT_TRUE(target.AssignUnicodeUnits(text.data(), static_cast<int32_t>(text.size())));
      // Spells out the assignment that the in-place store replaces. Over NULL it takes two steps,
      // each of which marks the value; over a text the first is skipped. The flags compared below
      // depend on that difference.
      if (assigned.GetItem(1)->GetNull()) assigned.GetItem(1)->SetNull(false);
      assigned.GetItem(1)->SetString(text);
      EXPECT_EQ(Bytes(stored.Buffer), Bytes(assigned.Buffer));
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored.GetRowValue(i).GetModified(), assigned.GetRowValue(i).GetModified()) << i;
        EXPECT_EQ(stored.GetRowValue(i).GetLastModified(), assigned.GetRowValue(i).GetLastModified()) << i;
      }
      EXPECT_TRUE(stored.GetModified());
    }
  }
  // Refused: nothing written, nothing marked.
  auto columns = MakeColumns(kCharacterSetUnicode);
  columns->AddColumn(u"X", kTypeChar, kSubTypeNone, 6);
  columns->AddColumn(u"N", kTypeInteger);
  LayOut(*columns);
  TTestRowValues row(kCharacterSetUnicode, *columns, false);
  row.GetItem(0)->SetAsString(u"ab");
  row.Reset();
  const std::vector<uint8_t> before = Bytes(row.Buffer);
  const std::u16string longer = u"abcdefg";
  // Seven units for a column of 6. The in-place store does not cut or raise but returns false and
  // leaves the decision to the ordinary assignment.
  EXPECT_FALSE(static_cast<TCVLStaticRowValue&>(*row.GetItem(0)).AssignUnicodeUnits(longer.data(), 7));
  // Two units would fit a text column, so here the refusal comes from the Integer type and not
  // from the length. The 8-bit column below gets the same two units for the same reason.
  EXPECT_FALSE(static_cast<TCVLStaticRowValue&>(*row.GetItem(1)).AssignUnicodeUnits(longer.data(), 2));
  EXPECT_EQ(Bytes(row.Buffer), before);
  EXPECT_FALSE(row.GetRowValue(0).GetModified());
  EXPECT_FALSE(row.GetRowValue(1).GetModified());
  auto ansiColumns = MakeColumns(kCharacterSetANSI);
  ansiColumns->AddColumn(u"X", kTypeChar, kSubTypeNone, 6);
  LayOut(*ansiColumns);
  TTestRowValues ansi(kCharacterSetANSI, *ansiColumns, false);
  EXPECT_FALSE(static_cast<TCVLStaticRowValue&>(*ansi.GetItem(0)).AssignUnicodeUnits(longer.data(), 2));
  EXPECT_TRUE(ansi.GetItem(0)->GetNull());
}

// Whether a column holds what a value holds, told from its bytes: NULL
// against NULL, each number kind equal and not, a double to the bit, a
// Unicode text unit by unit with a fixed column's padding, and text of the
// 8-bit set (not told).
TEST(RowValues, AColumnTellsWhetherItHoldsAValuesDatum) {
  // One column and one value of the same type, with the answer expected from HoldsDatumOf. A
  // missing function means that the side in question is NULL.
  struct TCase {
    const char* Name;
    int32_t CharacterSet, Type, SubType, Length;
    std::function<void(TCVLValue&)> Column;  ///< null: left NULL
    std::function<void(TCVLValue&)> Value;   ///< null: NULL
    bool Holds;
    int32_t ValueLength = 0;  ///< a fixed value's length
  };
  // These build the setters for the table. The number or pointer is captured by value, so the
  // setters stay valid after the helper returns; the texts are literals, which live as long as the
  // program.
  const auto integer = [](int32_t N) { return [N](TCVLValue& V) { V.SetAsInteger(N); }; };
  const auto real = [](double D) { return [D](TCVLValue& V) { V.SetAsDouble(D); }; };
  const auto text = [](const char16_t* T) { return [T](TCVLValue& V) { V.SetAsString(T); }; };
  // Two cases would pass as equal in a looser comparison. The bigints 2^40 and 2^41 have the same
  // low 32 bits, all zero, so the upper half must be looked at. The doubles 0.0 and -0.0 are equal
  // as numbers but differ in the sign bit, and the column compares bits.
  const std::vector<TCase> cases = {
      {"NULL and NULL", 1, kTypeInteger, 0, 0, nullptr, nullptr, true},
      {"NULL and a number", 1, kTypeInteger, 0, 0, nullptr, integer(0), false},
      {"a number and NULL", 1, kTypeInteger, 0, 0, integer(0), nullptr, false},
      {"equal integers", 1, kTypeInteger, 0, 0, integer(-7), integer(-7), true},
      {"unequal integers", 1, kTypeInteger, 0, 0, integer(-7), integer(7), false},
      {"equal Booleans", 1, kTypeBoolean, 0, 0, [](TCVLValue& V) { V.SetAsBoolean(true); },
       [](TCVLValue& V) { V.SetAsBoolean(true); }, true},
      {"unequal Booleans", 1, kTypeBoolean, 0, 0, [](TCVLValue& V) { V.SetAsBoolean(true); },
       [](TCVLValue& V) { V.SetAsBoolean(false); }, false},
      {"unequal smallints", 1, kTypeSmallInt, 0, 0, [](TCVLValue& V) { V.SetAsSmallInt(3); },
       [](TCVLValue& V) { V.SetAsSmallInt(-3); }, false},
      {"equal bigints", 1, kTypeBigInt, 0, 0, [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 40); },
       [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 40); }, true},
      {"bigints unequal above 32 bits", 1, kTypeBigInt, 0, 0,
       [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 40); },
       [](TCVLValue& V) { V.SetAsLargeInt(int64_t{1} << 41); }, false},
      {"equal doubles", 1, kTypeFloat, 0, 0, real(2.5), real(2.5), true},
      {"zero and minus zero", 1, kTypeFloat, 0, 0, real(0.0), real(-0.0), false},
      {"equal texts", 1, kTypeChar, kSubTypeNone, 8, text(u"ab\u00e9"), text(u"ab\u00e9"), true},
      {"empty texts", 1, kTypeChar, kSubTypeNone, 8, text(u""), text(u""), true},
      {"a longer text", 1, kTypeChar, kSubTypeNone, 8, text(u"ab"), text(u"abc"), false},
      {"one unit differs", 1, kTypeChar, kSubTypeNone, 8, text(u"abd"), text(u"abc"), false},
      {"a fixed column's padding", 1, kTypeChar, kSubTypeFixed, 4, text(u"ab"), text(u"ab"), false, 2},
      {"a fixed column's full text", 1, kTypeChar, kSubTypeFixed, 4, text(u"ab"), text(u"ab"), true, 4},
      {"8-bit text", 0, kTypeChar, kSubTypeNone, 8, text(u"ab"), text(u"ab"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto columns = MakeColumns(c.CharacterSet);
    columns->AddColumn(u"Before", kTypeSmallInt);
    columns->AddColumn(u"X", c.Type, c.SubType, c.Length);
    LayOut(*columns);
    TTestRowValues row(c.CharacterSet, *columns, false);
    if (c.Column) c.Column(*row.GetItem(1));
    TCVLContainedValue value(c.CharacterSet);
    value.SetDataType(c.Type);
    value.SetSubType(c.SubType);
    // Matters for the fixed type: the column of 4 holds "ab" and two blanks. A value of length 2
    // has no padding and does not match, while one of length 4 is padded alike and does.
    if (c.ValueLength > 0) value.SetLength(c.ValueLength);
    if (c.Value)
      c.Value(value);
    else
      value.SetAsNull(true);
    // False does not prove that the two differ: the 8-bit case has equal text on both sides and
    // still gives false. A true answer is the one that can be relied on.
    EXPECT_EQ(static_cast<TCVLStaticRowValue&>(*row.GetItem(1)).HoldsDatumOf(value), c.Holds);
  }
}

// Fixed bytes are filled up with zeros, so AB CD in a column of 4 reads back as AB CD 00 00.
// Variable bytes keep their own count and, like text, are either refused or cut beyond the length,
// depending on the truncation setting.
TEST(RowValues, BytesZeroPadAndVarBytesAreBounded) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"Fixed", kTypeBytes, kSubTypeFixed, 4);
  columns->AddColumn(u"Var", kTypeBytes, kSubTypeNone, 3);
  LayOut(*columns);
  TTestRowValues row(1, *columns, false);
  row.GetItem(0)->SetAsBytes({0xAB, 0xCD});
  EXPECT_EQ(row.GetItem(0)->GetAsBytes(), (TCVLBytes{0xAB, 0xCD, 0, 0}));
  row.GetItem(1)->SetAsBytes({1, 2, 3});
  EXPECT_EQ(row.GetItem(1)->GetAsBytes(), (TCVLBytes{1, 2, 3}));
  // The message shows the refused bytes in hexadecimal, two digits each: 1, 2, 3, 4 appears as
  // 01020304.
  ExpectEngineError(
      [&] {
        row.GetItem(1)->SetAsBytes({1, 2, 3, 4});
      },
      1011, u"An error occurred with the column Var (The value 01020304 would result in truncation)");
  row.SetRaiseTruncationErrors(false);
  row.GetItem(1)->SetAsBytes({9, 8, 7, 6});
  EXPECT_EQ(row.GetItem(1)->GetAsBytes(), (TCVLBytes{9, 8, 7}));
}

// Fixes the binary form of a row: 17 bytes in front of the first column, then the columns in order
// without gaps, each a has-value byte followed by its data. A change to any size, order or
// encoding here would make rows already stored unreadable.
TEST(RowValues, EachTypeSitsAtItsOffsetInItsEncoding) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"B", kTypeBoolean);
  columns->AddColumn(u"S", kTypeSmallInt);
  columns->AddColumn(u"I", kTypeInteger);
  columns->AddColumn(u"L", kTypeBigInt);
  columns->AddColumn(u"F", kTypeFloat);
  // A decimal is kept as a 64-bit integer of ten-thousandths whatever its scale: with a scale of
  // 2, 12.5 is still stored as 125000, which is 01 E8 48 in hexadecimal and lies in the row low
  // byte first.
  columns->AddColumn(u"D", kTypeDecimal, 0, 0, 2);
  columns->AddColumn(u"V", kTypeChar, kSubTypeNone, 3);
  columns->AddColumn(u"N", kTypeInteger);
  LayOut(*columns);
  TTestRowValues row(1, *columns, false);
  row.GetItem(0)->SetAsBoolean(true);
  row.GetItem(1)->SetAsSmallInt(-2);
  row.GetItem(2)->SetAsInteger(0x01020304);
  row.GetItem(3)->SetAsLargeInt(-1);
  row.GetItem(4)->SetAsDouble(1.0);
  row.GetItem(5)->SetAsString(u"12.5");
  row.GetItem(6)->SetAsString(u"ab");
  // Multi-byte numbers have their low byte first: -2 becomes FE FF and 01020304 becomes 04 03 02
  // 01. The variable text takes its full 9 bytes (has-value byte, count, three units) although
  // just two units are in use.
  const std::vector<uint8_t> expected = {
      1, 1,                                               // B at 17
      1, 0xFE, 0xFF,                                      // S
      1, 4,    3,    2,    1,                             // I
      1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // L
      1, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F,  // F: 1.0
      1, 0x48, 0xE8, 1,    0,    0,    0,    0,    0,     // D: 125000
      1, 2,    0,    'a',  0,    'b',  0,    0,    0,     // V: count 2, room for 3
      0, 0,    0,    0,    0,                             // N: null
  };
  // The columns take 2, 3, 5, 9, 9, 9, 9 and 5 bytes, 51 in all, so the row has 68. The check
  // stops the test on another size, before the bytes from 17 on are compared.
  ASSERT_EQ(row.Buffer.GetSize(), 17 + static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::vector<uint8_t>(row.Buffer.GetMemory() + 17, row.Buffer.GetMemory() + row.Buffer.GetSize()),
            expected);
  EXPECT_EQ(row.GetItem(5)->GetAsString(), u"12.5");
  EXPECT_TRUE(row.GetItem(7)->GetNull());
  // Null writes only the has-value byte.
  row.GetItem(2)->SetNull(true);
  EXPECT_EQ(row.Buffer.GetMemory()[columns->GetColumn(2)->GetRowOffset()], 0);
  EXPECT_EQ(row.Buffer.GetMemory()[columns->GetColumn(2)->GetRowOffset() + 1], 4);
}

// A CLOB has two measures: GetLength counts characters, while GetSize and GetBlobSize count bytes.
// In Unicode "xyz" is 3 long and 6 bytes in size. The shorter second text also shows that the
// sizes shrink with the content, from 12 to 6.
TEST(RowValues, ClobContentLengthAndStoredSize) {
  TBlobStore blobs;
  auto columns = MakeColumns(1);
  columns->AddColumn(u"C", kTypeBlob, kSubTypeCLOB);
  LayOut(*columns);
  TTestRowValues row(1, *columns, false, &blobs);
  auto& value = row.GetRowValue(0);
  value.SetAsString(u"abcdef");
  EXPECT_EQ(value.GetBlobSize(), 12);
  value.SetAsString(u"xyz");  // 6 bytes in Unicode
  EXPECT_EQ(value.GetLength(), 3);
  EXPECT_EQ(value.GetAsString(), u"xyz");
  EXPECT_EQ(value.GetBlobSize(), 6);
  EXPECT_EQ(value.GetSize(), 6);
  EXPECT_EQ(blobs.Reads, 0);  // a new value has no chain
}

TEST(RowValues, BlobsLoadOnFirstUseAndOnlyUnmodifiedOnesAreDropped) {
  TBlobStore blobs;
  blobs.Chains[5] = {1, 2, 3};
  auto columns = MakeColumns(1);
  columns->AddColumn(u"B", kTypeBlob);
  LayOut(*columns);
  TTestRowValues row(1, *columns, false, &blobs);
  auto& value = row.GetRowValue(0);
  // Sets up by hand what a stored row would hold for a BLOB: a present value, the number of its
  // block and its size. The content itself is not given, so it has to come from the store.
  value.SetNull(false);
  value.SetBlobBlockNumber(5);
  value.SetBlobSize(3);
  // Setting the reference marked the value as changed. Reset makes it an unmodified one again, the
  // state in which its content may be loaded from the store and dropped later.
  row.Reset();
  EXPECT_FALSE(value.GetNull());  // no load for the null test
  EXPECT_EQ(blobs.Reads, 0);
  EXPECT_EQ(value.GetAsBytes(), (TCVLBytes{1, 2, 3}));
  // The second read is answered from the content loaded by the first, so the count of reads stays
  // at 1.
  EXPECT_EQ(value.GetAsBytes(), (TCVLBytes{1, 2, 3}));
  EXPECT_EQ(blobs.Reads, 1);
  row.Reset();  // unmodified, column ID above 0: dropped
  value.GetAsBytes();
  EXPECT_EQ(blobs.Reads, 2);
  // Changing the column's ID to 0 changes what Reset does: the loaded content stays, and the next
  // read goes without the store, leaving the count at 2.
  columns->GetColumn(0)->SetID(0);
  row.Reset();  // ID 0: kept
  value.GetAsBytes();
  EXPECT_EQ(blobs.Reads, 2);

  // A modified content is saved with the row's version and reloads equal.
  columns->GetColumn(0)->SetID(1);
  value.SetAsBytes({7, 7});
  // The version passed here reaches WriteBlobStream, where the test store records it.
  row.SaveBlobStreams(42);
  EXPECT_EQ(blobs.Versions, std::vector<int32_t>{42});
  // The value already had block 5, so the store overwrites that chain instead of taking a new
  // number. The size of 2 is the stored size that the write reported back through its reference
  // parameter.
  EXPECT_EQ(value.GetBlobBlockNumber(), 5);
  EXPECT_EQ(value.GetBlobSize(), 2);
  EXPECT_EQ(blobs.Chains[5], (TCVLBytes{7, 7}));
}

TEST(RowValues, ModifiedFlagsSpreadToTheRowAndComputedColumns) {
  auto columns = MakeColumns(1);
  TCVLColumn& source = columns->AddColumn(u"A", kTypeInteger);
  columns->AddColumn(u"Other", kTypeInteger);
  TCVLColumn& computed = columns->AddColumn(u"Twice", kTypeInteger);
  computed.SetComputed(true);
  LayOut(*columns);
  // Normally part of the catalog's work, done by hand here: the list names the columns that read
  // A. A change to A is passed along it, which is how Twice learns that its cached result is out
  // of date.
  source.GetReferencingColumns().Add(&computed);
  TTestRowValues row(1, *columns, true);
  // The row was created with computed values, so position 2 holds a TCVLComputedRowValue. Were it
  // another kind, the cast to a reference would throw and fail the test.
  auto& twice = dynamic_cast<TCVLComputedRowValue&>(row.GetRowValue(2));

  row.GetItem(0)->SetAsInteger(21);
  EXPECT_TRUE(row.GetModified());
  EXPECT_TRUE(twice.GetModified());
  EXPECT_EQ(twice.GetAsInteger(), 42);
  // The repeated read is deliberate: Evaluations must still be 1 after it, so the second 42 came
  // from the cached result.
  EXPECT_EQ(twice.GetAsInteger(), 42);
  EXPECT_EQ(row.Evaluations, 1);  // cached
  twice.SetAsInteger(5);          // no assignment outside a load
  EXPECT_EQ(twice.GetAsInteger(), 42);
  row.GetItem(0)->SetAsInteger(50);  // the source changed: evaluated again
  EXPECT_EQ(twice.GetAsInteger(), 100);
  EXPECT_EQ(row.Evaluations, 2);

  row.Reset();
  EXPECT_FALSE(row.GetModified());
  EXPECT_FALSE(row.GetRowValue(0).GetModified());
  row.GetRowValue(1).SetModified(true);
  row.Reset();
  // Sets the flag of the row without that of any value. Clearing one value's flag afterwards must
  // not clear the row's, because the row cannot tell from one value whether something else has
  // changed.
  row.MarkModified();
  row.GetRowValue(1).SetModified(false);  // leaves the row's flag alone
  EXPECT_TRUE(row.GetModified());
  EXPECT_TRUE(row.GetRowValue(1).GetLastModified() == false);
}

TEST(RowValues, ModifiedSpreadsAlongChainsAndStopsAtCycles) {
  // A is read by the computed B and the generated G; B by the computed C and,
  // closing a cycle, by A; Other is read by nothing.
  auto columns = MakeColumns(1);
  TCVLColumn& a = columns->AddColumn(u"A", kTypeInteger);
  TCVLColumn& b = columns->AddColumn(u"B", kTypeInteger);
  TCVLColumn& c = columns->AddColumn(u"C", kTypeInteger);
  TCVLColumn& g = columns->AddColumn(u"G", kTypeInteger);
  columns->AddColumn(u"Other", kTypeInteger);
  b.SetComputed(true);
  c.SetComputed(true);
  g.SetGenerated(true);
  LayOut(*columns);
  a.GetReferencingColumns().Add(&b);
  a.GetReferencingColumns().Add(&g);
  b.GetReferencingColumns().Add(&c);
  // Closes the circle A to B to A. A spread that simply followed the lists would go round it
  // without end, so each value may be passed just once per spread.
  b.GetReferencingColumns().Add(&a);
  TTestRowValues row(1, *columns, true);
  // Collects the flags in column order, A, B, C, G, Other, so that the reach of a whole spread can
  // be compared at once.
  const auto modified = [&] {
    std::vector<bool> flags;
    for (int32_t i = 0; i < row.GetCount(); ++i) flags.push_back(row.GetRowValue(i).GetModified());
    return flags;
  };

  row.GetItem(0)->SetAsInteger(1);
  EXPECT_EQ(modified(), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_TRUE(row.GetModified());

  row.Reset();
  row.GetRowValue(1).SetModified(true);  // from the middle: on to C and round to A, then G
  EXPECT_EQ(modified(), (std::vector<bool>{true, true, true, true, false}));

  row.Reset();
  row.GetItem(4)->SetAsInteger(2);  // read by nothing: itself and the row only
  EXPECT_EQ(modified(), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_TRUE(row.GetModified());

  // Each value can be marked again once a spread is over.
  row.Reset();
  row.GetItem(0)->SetAsInteger(3);
  // C alone loses its flag while A, B and G keep theirs. Writing A again has to mark C through B,
  // so a spread may not stop at B merely because an earlier one has already marked it; what ends a
  // cycle must be forgotten when the spread is over.
  row.GetRowValue(2).SetModified(false);
  row.GetItem(0)->SetAsInteger(4);
  EXPECT_EQ(modified(), (std::vector<bool>{true, true, true, true, false}));
}

TEST(RowValues, AssignTakesARowsBytesAndOtherListsValueByValue) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"I", kTypeInteger);
  columns->AddColumn(u"T", kTypeChar, kSubTypeFixed, 3);
  columns->AddColumn(u"N", kTypeInteger);
  LayOut(*columns);
  TTestRowValues source(1, *columns, false);
  source.GetItem(0)->SetAsInteger(7);
  source.GetItem(1)->SetAsString(u"ab");

  // Row to row: the bytes as they stand, nothing marked.
  TTestRowValues copy(1, *columns, false);
  // The source has a NULL in this column. The 5 shows that copying a row replaces such a column
  // too, has-value byte included, and does not skip it.
  copy.GetItem(2)->SetAsInteger(5);
  copy.Assign(source);
  EXPECT_EQ(Bytes(copy.Buffer), Bytes(source.Buffer));
  EXPECT_TRUE(copy.GetItem(2)->GetNull());
  EXPECT_FALSE(copy.GetModified());
  EXPECT_FALSE(copy.GetRowValue(0).GetModified());

  // Any other list: value by value, converted, nulls included, each marked.
  TCVLValues plain(1);
  // The types differ from the row's on purpose: text goes into an Integer column and an integer
  // into a Char(3). The assignment must convert, so "12" arrives as 12 and 3 as "3" with two
  // blanks. The third value is left unset and arrives as NULL.
  for (const int32_t type : {kTypeChar, kTypeInteger, kTypeInteger}) {
    auto value = std::make_unique<TCVLContainedValue>(1);
    value->SetDataType(type);
    // Release gives up the unique pointer's ownership as the list takes over the value; keeping
    // both would free it twice.
    plain.Add(value.release());
  }
  plain.GetItem(0)->SetAsString(u"12");
  plain.GetItem(1)->SetAsInteger(3);
  copy.GetItem(2)->SetAsInteger(9);
  // Clears the mark left by the 9, so the flags tested below can come from nothing but the
  // assignment.
  copy.Reset();
  copy.Assign(plain);
  EXPECT_EQ(copy.GetItem(0)->GetAsInteger(), 12);
  EXPECT_EQ(copy.GetItem(1)->GetAsString(), u"3  ");
  EXPECT_TRUE(copy.GetItem(2)->GetNull());
  EXPECT_TRUE(copy.GetModified());
  EXPECT_TRUE(copy.GetRowValue(0).GetModified());
}

// A write to a NULL value works in two steps, clearing the null and then storing the datum, and
// each step marks the value. The two flags make the steps visible: the first mark sets Modified,
// and the second sets LastModified too.
TEST(RowValues, AWriteMarksTheValueAsANullFlagAndAStoreDo) {
  // From a null, unmodified value: a write leaves it non-null and marked by
  // both steps (the last flag too), and so a generated column that reads
  // it; a refused one raises after the first step, leaving the value
  // non-null with its old datum and both marked once.
  struct TCase {
    const char* Name;
    int32_t CharacterSet;
    int32_t DataType;
    std::function<void(TCVLValue&)> Write;
    std::u16string Expected;
    bool Raises;
  };
  // The column length of 3 matters to the texts: "abc" fits and "abcde" is refused. The number
  // 2^40 does not fit 32 bits and is refused as well. After a refusal the value reads as 0 or as
  // the empty text, the datum a new row holds, and no longer as NULL.
  const TCase cases[] = {
      {"Integer", 1, kTypeInteger, [](TCVLValue& v) { v.SetAsInteger(-7); }, u"-7", false},
      {"Integer from a SmallInt", 1, kTypeInteger, [](TCVLValue& v) { v.SetAsSmallInt(8); }, u"8", false},
      {"Integer out of range", 1, kTypeInteger, [](TCVLValue& v) { v.SetAsLargeInt(int64_t{1} << 40); }, u"0",
       true},
      {"Float", 1, kTypeFloat, [](TCVLValue& v) { v.SetAsDouble(2.5); }, u"2.5", false},
      {"Float from text", 1, kTypeFloat, [](TCVLValue& v) { v.SetAsString(u"1.5"); }, u"1.5", false},
      {"VarChar", 1, kTypeChar, [](TCVLValue& v) { v.SetAsString(u"abc"); }, u"abc", false},
      {"VarChar too long", 1, kTypeChar, [](TCVLValue& v) { v.SetAsString(u"abcde"); }, u"", true},
      {"ANSI VarChar", 0, kTypeChar, [](TCVLValue& v) { v.SetAsString(u"abc"); }, u"abc", false},
      {"ANSI VarChar too long", 0, kTypeChar, [](TCVLValue& v) { v.SetAsString(u"abcde"); }, u"", true},
  };
  for (const TCase& c : cases) {
    for (const bool read : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (read ? " read by G" : ""));
      auto columns = MakeColumns(c.CharacterSet);
      TCVLColumn& written = columns->AddColumn(u"V", c.DataType, kSubTypeNone, 3);
      TCVLColumn& reader = columns->AddColumn(u"G", kTypeInteger);
      reader.SetGenerated(true);
      LayOut(*columns);
      // Without this link G must stay unmarked, with it G has to follow V; the runs with and
      // without it are told apart by the last part of the trace.
      if (read) written.GetReferencingColumns().Add(&reader);
      TTestRowValues row(c.CharacterSet, *columns, false);
      TCVLRowValue& value = row.GetRowValue(0);
      if (c.Raises) {
        EXPECT_THROW(c.Write(value), ECVLException);
      } else {
        c.Write(value);
      }
      EXPECT_FALSE(value.GetNull());
      EXPECT_EQ(value.GetAsString(), c.Expected);
      EXPECT_TRUE(value.GetModified());
      // A refusal comes between the two steps, so the value has been marked once and its
      // LastModified is still false. G, where it reads V, shows the same pattern two checks
      // further on.
      EXPECT_EQ(value.GetLastModified(), !c.Raises);
      EXPECT_EQ(row.GetRowValue(1).GetModified(), read);
      EXPECT_EQ(row.GetRowValue(1).GetLastModified(), read && !c.Raises);
      EXPECT_TRUE(row.GetModified());
    }
  }
}

TEST(RowValues, IntegerAssignmentsCarryTheNullFlagBothWays) {
  // Between a row's Integer and a plain one, each way, a null and a number
  // over a target that holds the other.
  struct TCase {
    bool IntoRow;
    bool SourceNull;
  };
  const TCase cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.IntoRow) + std::to_string(c.SourceNull));
    auto columns = MakeColumns(1);
    columns->AddColumn(u"I", kTypeInteger);
    columns->AddColumn(u"Next", kTypeInteger);
    LayOut(*columns);
    TTestRowValues row(1, *columns, false);
    row.GetItem(1)->SetAsInteger(11);
    TCVLContainedValue plain(1);
    plain.SetDataType(kTypeInteger);
    // The two references swap roles with the direction, so one body serves both ways: from the
    // plain value into the row, or from the row into the plain value.
    TCVLValue& source = c.IntoRow ? static_cast<TCVLValue&>(plain) : *row.GetItem(0);
    TCVLValue& target = c.IntoRow ? *row.GetItem(0) : static_cast<TCVLValue&>(plain);
    // The target begins in the opposite state: it holds 5 when a NULL is coming and is NULL when
    // 42 is. An assignment that carried over just the number or just the null flag would be found
    // out.
    if (c.SourceNull) {
      source.SetAsNull(true);
      target.SetAsInteger(5);
    } else {
      source.SetAsInteger(42);
      target.SetAsNull(true);
    }
    row.Reset();
    target.Assign(source);
    EXPECT_EQ(target.GetNull(), c.SourceNull);
    // Read without a conversion, the number behind a NULL must be 0: the old 5 may not show
    // through once NULL has been assigned.
    EXPECT_EQ(target.GetInteger(), c.SourceNull ? 0 : 42);
    // The row's column is marked when it is the target. When it is the source, reading from it
    // must leave its flag clear.
    EXPECT_EQ(row.GetRowValue(0).GetModified(), c.IntoRow);
    EXPECT_EQ(row.GetItem(1)->GetAsInteger(), 11);
  }
}

TEST(RowValues, ComputedColumnsTakeNoBytesAndStaticOnesOverThemAreNull) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"A", kTypeInteger);
  columns->AddColumn(u"Twice", kTypeInteger).SetComputed(true);
  columns->AddColumn(u"B", kTypeInteger);
  LayOut(*columns);
  // A and B take 5 bytes each, a has-value byte and a four-byte number; Twice adds nothing. With
  // the 17 bytes in front the row has 27.
  EXPECT_EQ(columns->GetRowsetRowSize(), 17 + 5 + 5);
  // The computed column gets an ordinary value without a place in the buffer. It must read as NULL
  // and let a write go nowhere, since any bytes written for it would land in those of a
  // neighbouring column.
  TTestRowValues row(1, *columns, false);  // no computed values asked for
  row.GetItem(2)->SetAsInteger(7);
  EXPECT_TRUE(row.GetItem(1)->GetNull());
  row.GetItem(1)->SetAsInteger(99);  // nowhere to go
  EXPECT_EQ(row.GetItem(2)->GetAsInteger(), 7);
}

TEST(RowValues, SaveAndLoadWithModifiedFlags) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"A", kTypeInteger);
  columns->AddColumn(u"G", kTypeInteger).SetGenerated(true);
  columns->AddColumn(u"T", kTypeChar, kSubTypeNone, 4);
  LayOut(*columns);
  TTestRowValues source(1, *columns, false);
  source.GetItem(0)->SetAsInteger(3);
  // Marks the generated column on the sending side, so that its flag is set in the stream and the
  // receiving row has something to disregard.
  source.GetRowValue(1).SetModified(true);
  source.GetItem(2)->SetAsString(u"hey");
  TCVLMemoryStream stream(1);
  source.Save(stream, true);
  // The 17 bytes in front of the columns are left out and one flag byte per column is added: a row
  // of 38 bytes (17, 5, 5 and 11) gives a stream of 21 + 3 = 24.
  EXPECT_EQ(stream.GetSize(), columns->GetRowsetRowSize() - 17 + 3);

  TTestRowValues target(1, *columns, false);
  // Saving leaves the position behind the last byte. Load reads from the current position, so the
  // stream has to be rewound first.
  stream.SetPosition(0);
  target.Load(stream, true);
  EXPECT_EQ(Bytes(target.Buffer), Bytes(source.Buffer));
  EXPECT_TRUE(target.GetRowValue(0).GetModified());
  EXPECT_FALSE(target.GetRowValue(1).GetModified());  // generated: read and dropped
  EXPECT_TRUE(target.GetRowValue(2).GetModified());
  EXPECT_EQ(target.GetItem(2)->GetAsString(), u"hey");
  EXPECT_EQ(target.Compare(source, 0, false), 0);
}

TEST(RowValues, HostileRowStreamsRaise) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"T", kTypeChar, kSubTypeNone, 4);
  LayOut(*columns);
  TTestRowValues good(1, *columns, false);
  good.GetItem(0)->SetAsString(u"ok");
  TCVLMemoryStream saved(1);
  good.Save(saved, true);
  // A sound stream of 12 bytes, from which the broken ones are made: 11 for the column (has-value
  // byte, two-byte count, four units) and 1 for its modified flag.
  const std::vector<uint8_t> bytes = Bytes(saved);

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Flags;
    bool Filled;  // the fault lies in the bytes themselves: they were taken
  };
  std::vector<uint8_t> longCount = bytes;
  // The stream has no row header, so byte 0 is the has-value byte and byte 1 the low byte of the
  // count.
  longCount[1] = 0xFF;  // the VarChar count: 255 characters in a column of 4
  // The first three streams are too short: no bytes at all, 3 of the 11 column bytes, and a full
  // column without its flag byte though flags are asked for. The last has the right size, so its
  // fault shows up when the count is looked at, after the bytes have gone into the row.
  const TCase cases[] = {
      {"empty", {}, false, false},
      {"cut in the row", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), false, false},
      {"flags missing", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), true, false},
      {"count beyond the column", longCount, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestRowValues row(1, *columns, false);
    TCVLMemoryStream stream(1);
    if (!c.Bytes.empty()) stream.Write(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    stream.SetPosition(0);
    // A load that does not raise is reported as a failure by hand, because the error code has to
    // be read from the caught exception.
    try {
      row.Load(stream, c.Flags);
      ADD_FAILURE() << "loaded";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011);
    }
    if (c.Filled) {
      // A read stays inside the column: it raises too.
      EXPECT_THROW(row.GetItem(0)->GetAsString(), ECVLException);
    } else {
      EXPECT_TRUE(row.GetItem(0)->GetNull());  // nothing taken
    }
  }
}

TEST(RowValues, CompareSkipsHiddenColumnsAndTakesAPartialLengthLast) {
  auto columns = MakeColumns(1);
  columns->AddColumn(u"H", kTypeInteger).SetHidden(true);
  columns->AddColumn(u"T", kTypeChar, kSubTypeNone, 10);
  LayOut(*columns);
  TTestRowValues mine(1, *columns, false), theirs(1, *columns, false);
  mine.GetItem(0)->SetAsInteger(1);
  theirs.GetItem(0)->SetAsInteger(2);  // hidden: not compared
  mine.GetItem(1)->SetAsString(u"abcdef");
  theirs.GetItem(1)->SetAsString(u"abcxyz");
  // With a partial length of 3 just "abc" is compared on both sides, so the rows are equal; a
  // length of 0 compares the texts in full and finds that "def" and "xyz" differ. H holds 1 and 2,
  // and would make the rows unequal if it took part.
  EXPECT_EQ(mine.Compare(theirs, 3, false), 0);
  EXPECT_NE(mine.Compare(theirs, 0, false), 0);
  theirs.GetItem(1)->SetAsString(u"ABCDEF");
  // The false passed last asks for a comparison that heeds case, so "abcdef" and "ABCDEF" are not
  // equal.
  EXPECT_NE(mine.Compare(theirs, 0, false), 0);
}

// A cursor row takes each row of a walk by Assign (Reset, then the bytes):
// whatever was read of the last row (a text's or BLOB's loaded content, a
// computed result) or changed in it gives way to the new row's, and a row
// of which nothing was read or changed takes the new bytes alike.
TEST(RowValues, AssigningTheNextRowShowsItWhateverWasReadOfTheLast) {
  TBlobStore blobs;
  blobs.Chains[5] = {1, 2};
  blobs.Chains[6] = {3};
  auto columns = MakeColumns(1);
  TCVLColumn& number = columns->AddColumn(u"N", kTypeInteger);
  columns->AddColumn(u"T", kTypeChar, kSubTypeNone, 10);
  columns->AddColumn(u"B", kTypeBlob);
  TCVLColumn& twice = columns->AddColumn(u"Twice", kTypeInteger);
  twice.SetComputed(true);
  LayOut(*columns);
  number.GetReferencingColumns().Add(&twice);
  // Builds one row of the walk. The BLOB gets its reference, a block number and a size, but no
  // content, so a cursor that takes over the row's bytes must load the content itself.
  auto row = [&](int32_t N, const std::u16string& T, int32_t Block) {
    auto values = std::make_unique<TTestRowValues>(1, *columns, false, &blobs);
    values->GetItem(0)->SetAsInteger(N);
    values->GetItem(1)->SetAsString(T);
    values->GetRowValue(2).SetNull(false);
    values->GetRowValue(2).SetBlobBlockNumber(Block);
    values->GetRowValue(2).SetBlobSize(static_cast<int32_t>(blobs.Chains[Block].size()));
    return values;
  };
  const auto first = row(1, u"one", 5), second = row(2, u"two", 6);
  // Selects what happens to the first row before the second arrives: nothing for -1, a change to N
  // for 0, and for 1 to 3 a read of the text, the BLOB or the computed column.
  for (const int32_t read : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(read);
    // Computed values only where they are read: a row with any takes the
    // long way through Reset.
    TTestRowValues cursor(1, *columns, read == 3, &blobs);
    cursor.Assign(*first);
    if (read == 0) cursor.GetItem(0)->SetAsInteger(7);
    if (read == 1) {
      EXPECT_EQ(cursor.GetItem(1)->GetAsString(), u"one");
    } else if (read == 2) {
      EXPECT_EQ(cursor.GetItem(2)->GetAsBytes(), (TCVLBytes{1, 2}));
    } else if (read == 3) {
      EXPECT_EQ(cursor.GetItem(3)->GetAsInteger(), 2);
    }
    // The step under test. The cursor may by now hold a text, a loaded BLOB or a result taken from
    // the first row, and none of it belongs to the bytes that arrive here.
    cursor.Assign(*second);
    EXPECT_FALSE(cursor.GetModified());
    EXPECT_FALSE(cursor.GetRowValue(0).GetModified());
    EXPECT_EQ(cursor.GetItem(0)->GetAsInteger(), 2);
    EXPECT_EQ(cursor.GetItem(1)->GetAsString(), u"two");
    // Block 6 holds the single byte 3. Where the first row's BLOB was read, the content of block 5
    // was already loaded and must have been dropped for this to come out right.
    EXPECT_EQ(cursor.GetItem(2)->GetAsBytes(), (TCVLBytes{3}));
    if (read == 3) {
      // Twice the new row's 2. Had the result cached for the first row been kept, 2 would be read
      // here in place of 4.
      EXPECT_EQ(cursor.GetItem(3)->GetAsInteger(), 4);
    }
  }
}

}  // namespace
}  // namespace cvl
