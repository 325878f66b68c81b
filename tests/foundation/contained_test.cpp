/*
 * Checks values that hold their own content and values that pass each operation on to another one.
 * A helper gives a value its type, then the tests write text, bytes or numbers, read them back,
 * and look at the stored bytes through GetBlob. Small content lives inside the value object; it
 * moves to a stream when it outgrows the object or when GetBlob is called, and it stays there from
 * then on. Two small subclasses supply what the base classes leave open: one puts the defined
 * length in force as a limit, the other names a reference's target.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::ErrorText;
using test::StreamBytes;
constexpr int32_t kANSI = kCharacterSetANSI;
constexpr int32_t kUnicode = kCharacterSetUnicode;

/// A contained value that respects its defined length, as parameters do.
class DefinedLengthValue : public TCVLContainedValue {
 public:
  explicit DefinedLengthValue(int32_t characterSet) : TCVLContainedValue(characterSet, true) {}
  // With this on, GetDefinedLength reports the length instead of 0, and variable text beyond it is
  // refused or cut. Without it a length is accepted but limits nothing.
  bool UseDefinedLength() const override { return true; }
};

template <typename T = TCVLContainedValue>
std::unique_ptr<T> Typed(int32_t characterSet, int32_t dataType, int32_t subType = 0, int32_t length = 0) {
  // T has to be constructible from a character set alone. Type, subtype and length are set in that
  // order, and a length of 0 is not passed on at all.
  auto value = std::make_unique<T>(characterSet);
  value->SetDataType(dataType);
  value->SetSubType(subType);
  if (length != 0) value->SetLength(length);
  return value;
}

// Typing stores nothing for a length: a character, byte or large-object
// value holds only what is written to it; a fixed-size type holds its bytes.
TEST(TCVLContainedValueTest, NewValueIsNullAndTypingStoresOnlyFixedSizes) {
  struct Case {
    int32_t characterSet, dataType, subType, length;
    int64_t size;
  };
  const Case cases[] = {
      {kUnicode, kTypeInteger, 0, 0, 4},
      {kUnicode, kTypeChar, 0, 40, 0},
      {kANSI, kTypeChar, 0, 40, 0},
      {kANSI, kTypeChar, kSubTypeFixed, 10, 0},
      {kUnicode, kTypeChar, kSubTypeFixed, 10, 0},
      {kUnicode, kTypeChar, kSubTypeGUID, 0, 0},
      {kUnicode, kTypeChar, 0, 1000000000, 0},
      {kUnicode, kTypeBytes, 0, 5, 0},
      {kUnicode, kTypeBytes, kSubTypeFixed, 4, 0},
      {kUnicode, kTypeBoolean, 0, 0, 1},
      {kUnicode, kTypeSmallInt, 0, 0, 2},
      {kUnicode, kTypeBigInt, 0, 0, 8},
      {kUnicode, kTypeDecimal, 0, 0, 8},
      {kUnicode, kTypeDayTimeInterval, 248, 0, 8},
      {kUnicode, kTypeBlob, kSubTypeCLOB, 0, 0},
  };
  for (const Case& c : cases) {
    auto value = std::make_unique<TCVLContainedValue>(c.characterSet);
    EXPECT_TRUE(value->GetNull());
    EXPECT_EQ(value->GetDataType(), 0);
    value->SetDataType(c.dataType);
    value->SetSubType(c.subType);
    if (c.length != 0) value->SetLength(c.length);
    EXPECT_EQ(value->GetSize(), c.size) << c.dataType << "/" << c.subType << "/" << c.length;
    // Even the types of 8 bytes fit inside the object, so typing adds no memory to it.
    EXPECT_EQ(value->GetMemorySize(), static_cast<int32_t>(sizeof(TCVLContainedValue)));
    EXPECT_TRUE(value->GetNull());
  }
  auto integer = Typed(kUnicode, kTypeInteger);
  // A null integer reads as 0 and does not throw.
  EXPECT_EQ(integer->GetAsInteger(), 0);

  // The content grows with what is written, and a fixed value's with its padding.
  auto huge = Typed(kUnicode, kTypeChar, 0, 1000000000);
  huge->SetAsString(u"ab");
  // A count of 4 bytes and two UTF-16 units of 2 bytes each.
  EXPECT_EQ(huge->GetSize(), 8);
  auto fixed = Typed(kUnicode, kTypeChar, kSubTypeFixed, 10);
  fixed->SetAsString(u"ab");
  // Ten units of 2 bytes: a fixed-length value stores no count, because padding fills it to its
  // length.
  EXPECT_EQ(fixed->GetSize(), 20);
  EXPECT_EQ(fixed->GetAsString(), u"ab        ");
}

// Variable text starts with a 4-byte little-endian count of its units. Fixed-length text and bytes
// are stored without a count, padded with blanks or zeros, and a large object is its content
// alone, so its length follows from the stream's size.
TEST(TCVLContainedValueTest, RawLayoutOfEachKind) {
  auto varChar = Typed(kUnicode, kTypeChar, 0, 10);
  varChar->SetAsString(u"ab");
  EXPECT_EQ(StreamBytes(*varChar->GetBlob()), (std::vector<uint8_t>{2, 0, 0, 0, 'a', 0, 'b', 0}));

  auto ansiChar = Typed(kANSI, kTypeChar, kSubTypeFixed, 4);
  ansiChar->SetAsString(u"ab");
  EXPECT_EQ(StreamBytes(*ansiChar->GetBlob()), (std::vector<uint8_t>{'a', 'b', ' ', ' '}));

  auto fixedBytes = Typed(kUnicode, kTypeBytes, kSubTypeFixed, 4);
  fixedBytes->SetAsBytes({1, 2});
  EXPECT_EQ(StreamBytes(*fixedBytes->GetBlob()), (std::vector<uint8_t>{1, 2, 0, 0}));

  auto clob = Typed(kUnicode, kTypeBlob, kSubTypeCLOB);
  clob->SetAsString(u"xyz");
  EXPECT_EQ(StreamBytes(*clob->GetBlob()), (std::vector<uint8_t>{'x', 0, 'y', 0, 'z', 0}));
  EXPECT_EQ(clob->GetLength(), 3);

  auto decimal = Typed(kUnicode, kTypeDecimal);
  decimal->SetScale(2);
  // Currency counts ten-thousandths, so 15,000 is 1.5. It is stored as that 64-bit number, 0x3A98
  // with the low byte first, and the scale of 2 does not change the stored form.
  decimal->SetAsCurrency(Currency::FromRaw(15000));
  EXPECT_EQ(StreamBytes(*decimal->GetBlob()), (std::vector<uint8_t>{0x98, 0x3A, 0, 0, 0, 0, 0, 0}));
}

TEST(TCVLContainedValueTest, VariableTextWithoutDefinedLengthTakesAnyLength) {
  auto value = Typed(kUnicode, kTypeChar, 0, 40);
  const std::u16string fifty(50, u'q');
  value->SetAsString(fifty);
  EXPECT_EQ(value->GetAsString(), fifty);
  EXPECT_EQ(value->GetLength(), 50);
  EXPECT_EQ(value->GetDefinedLength(), 0);
  // 4 bytes of count and 50 units of 2 bytes make 104.
  EXPECT_GE(value->GetBlob()->GetSize(), 104);
}

TEST(TCVLContainedValueTest, DefinedLengthBoundsVariableText) {
  struct Case {
    int32_t characterSet;
    bool raise;
    std::u16string text;
    std::u16string stored;  // empty: refused
  };
  // Blanks beyond the limit are dropped silently: seven units of "abc    " become five. Any other
  // character there is refused, or cut when errors are off. On ANSI "ab" and two accented letters
  // take 2 + 2 + 2 = 6 bytes; cutting at 5 would split the last letter, so 4 bytes stay.
  const Case cases[] = {
      {kUnicode, true, u"abc   x", u""},
      {kUnicode, true, u"abc    ", u"abc  "},
      {kUnicode, false, u"abcdefgh", u"abcde"},
      {kUnicode, true, u"abcde", u"abcde"},
      {kANSI, true, u"abc   x", u""},
      {kANSI, true, u"abc    ", u"abc  "},
      {kANSI, false, u"abcdefgh", u"abcde"},
      // An ANSI value's length is a byte budget, cut only between UTF-8 sequences.
      {kANSI, true, u"ab\u00e9\u00e9", u""},
      {kANSI, false, u"ab\u00e9\u00e9", u"ab\u00e9"},
      {kANSI, false, u"abcd\u20ac", u"abcd"},
      {kANSI, true, u"a\u00e9\u00e9", u"a\u00e9\u00e9"},
  };
  for (const Case& c : cases) {
    auto value = Typed<DefinedLengthValue>(c.characterSet, kTypeChar, 0, 5);
    value->SetRaiseTruncationErrors(c.raise);
    EXPECT_EQ(value->GetDefinedLength(), 5);
    // Gives the value a content that the error message has to quote and that a refused write must
    // leave in place.
    value->SetAsString(u"old");
    if (c.stored.empty()) {
      EXPECT_EQ(
          ErrorText([&] { value->SetAsString(c.text); }),
          u"An error occurred with the value old (The value " + c.text + u" would result in truncation)");
      EXPECT_EQ(value->GetAsString(), u"old");
    } else {
      value->SetAsString(c.text);
      EXPECT_EQ(value->GetAsString(), c.stored) << static_cast<int>(c.characterSet);
    }
  }
}

TEST(TCVLContainedValueTest, TruncationOfEightBitInputOnAnAnsiValue) {
  auto value = Typed<DefinedLengthValue>(kANSI, kTypeChar, 0, 3);
  value->SetRaiseTruncationErrors(false);
  value->SetAsAnsiString("a\xE2\x82\xAC");  // 4 bytes: the euro sign does not fit
  EXPECT_EQ(value->GetAsAnsiString(), "a");
  value->SetRaiseTruncationErrors(true);
  // The message shows the refused bytes decoded from UTF-8, three of them as one euro sign, and
  // quotes the "a" left by the earlier cut as the current value.
  EXPECT_EQ(ErrorText([&] { value->SetAsAnsiString("ab\xE2\x82\xAC"); }),
            u"An error occurred with the value a (The value ab\u20ac would result in truncation)");
}

TEST(TCVLContainedValueTest, ZeroDefinedLengthBoundsNothing) {
  // The helper does not set a length of 0, and a limit of 0 counts as no limit, not as room for
  // nothing.
  auto value = Typed<DefinedLengthValue>(kUnicode, kTypeChar);
  value->SetAsString(u"any length at all");
  EXPECT_EQ(value->GetAsString(), u"any length at all");
}

TEST(TCVLContainedValueTest, FixedTextIsCutOrPaddedNeverRefused) {
  struct Case {
    int32_t characterSet;
    std::u16string text, stored;
  };
  const Case cases[] = {
      {kUnicode, u"abcdefg", u"abcde"}, {kUnicode, u"ab", u"ab   "},      {kANSI, u"abcdefg", u"abcde"},
      {kANSI, u"ab", u"ab   "},         {kANSI, u"abcd\u00e9", u"abcd "},  // the two-byte character does not
                                                                           // fit in the fifth byte
  };
  for (const Case& c : cases) {
    // Errors stay at their default, under which variable text of this length is refused, so it is
    // the fixed subtype that makes the value cut. For "abcd" and an accented letter the 6 bytes
    // exceed 5; the letter goes, and a blank fills the fifth byte.
    auto value = Typed<DefinedLengthValue>(c.characterSet, kTypeChar, kSubTypeFixed, 5);
    value->SetAsString(c.text);
    EXPECT_EQ(value->GetAsString(), c.stored);
    EXPECT_EQ(value->GetLength(), 5);
  }
}

TEST(TCVLContainedValueTest, DefinedLengthBoundsVariableBytes) {
  auto value = Typed<DefinedLengthValue>(kUnicode, kTypeBytes, 0, 2);
  value->SetAsBytes({9});
  // Errors are on by default. The message writes bytes as hexadecimal digits, two for each byte.
  EXPECT_EQ(ErrorText([&] {
              value->SetAsBytes({1, 2, 3});
            }),
            u"An error occurred with the value 09 (The value 010203 would result in truncation)");
  EXPECT_EQ(value->GetAsBytes(), TCVLBytes({9}));
  // With errors off, variable bytes are stored whole, here 3 in spite of the limit of 2, whereas
  // variable text is cut. Fixed-length bytes are cut to their length.
  value->SetRaiseTruncationErrors(false);
  value->SetAsBytes({1, 2, 3});
  EXPECT_EQ(value->GetAsBytes(), TCVLBytes({1, 2, 3}));

  auto fixed = Typed<DefinedLengthValue>(kUnicode, kTypeBytes, kSubTypeFixed, 2);
  fixed->SetAsBytes({1, 2, 3});
  EXPECT_EQ(fixed->GetAsBytes(), TCVLBytes({1, 2}));
}

TEST(TCVLContainedValueTest, CharacterValuesAsBytes) {
  auto value = Typed(kUnicode, kTypeChar, 0, 10);
  value->SetAsString(u"ab");
  // The bytes are the UTF-16 units with the low byte first; the count that precedes them in
  // storage is not included. Writing works the same way, and 4 bytes give a length of 2.
  EXPECT_EQ(value->GetAsBytes(), TCVLBytes({0x61, 0, 0x62, 0}));
  value->SetAsBytes({0x63, 0, 0x64, 0});
  EXPECT_EQ(value->GetAsString(), u"cd");
  EXPECT_EQ(value->GetLength(), 2);

  // Without a defined length in force a character value takes any count of bytes.
  auto unbounded = Typed(kUnicode, kTypeChar, 0, 1);
  unbounded->SetAsBytes({0x61, 0, 0x62, 0, 0x63, 0});
  EXPECT_EQ(unbounded->GetAsString(), u"abc");

  // The value is still empty, which is why the message has two blanks in a row before its
  // parenthesis.
  auto parameter = Typed<DefinedLengthValue>(kUnicode, kTypeChar, 0, 1);
  EXPECT_EQ(ErrorText([&] {
              parameter->SetAsBytes({0x61, 0, 0x62, 0});
            }),
            u"An error occurred with the value  (The value 61006200 would result in truncation)");
}

TEST(TCVLContainedValueTest, LargeObjectsAreReplacedWhole) {
  for (const int32_t characterSet : {kANSI, kUnicode}) {
    // "x" and "y" are each written over the longer "abc", so a write that left the old tail in the
    // stream would show up in the text read back.
    auto clob = Typed(characterSet, kTypeBlob, kSubTypeCLOB);
    clob->SetAsString(u"abc");
    clob->SetAsString(u"x");
    EXPECT_EQ(clob->GetAsString(), u"x");
    clob->SetAsString(u"abc");
    clob->SetAsAnsiString("y");
    EXPECT_EQ(clob->GetAsString(), u"y");
    clob->SetAsString(u"abc");
    clob->SetAsUnicodeString(u"z\u00e9");
    EXPECT_EQ(clob->GetAsString(), u"z\u00e9");
    // "z" takes one byte and the accented letter two in UTF-8, against two UTF-16 units.
    EXPECT_EQ(clob->GetLength(), characterSet == kANSI ? 3 : 2);  // bytes of UTF-8 on ANSI
  }

  auto blob = Typed(kUnicode, kTypeBlob);
  blob->SetAsBytes({1, 2, 3, 4});
  blob->SetAsBytes({5});
  EXPECT_EQ(blob->GetAsBytes(), TCVLBytes({5}));

  TCVLMemoryStream source(kUnicode);
  const uint8_t content[] = {7, 8, 9};
  source.Write(content, 3);
  // With a count above 0 the copy begins at the source's position, 1 of 3, and ends where the
  // source does. A count of 0 disregards the position, and a null source empties the value.
  source.SetPosition(1);
  blob->SetBlob(&source, 5);  // the source holds only 2 more bytes
  EXPECT_EQ(blob->GetAsBytes(), TCVLBytes({8, 9}));
  blob->SetBlob(&source, 0);  // the whole source from its start
  EXPECT_EQ(blob->GetAsBytes(), TCVLBytes({7, 8, 9}));
  blob->SetBlob(nullptr, 0);
  EXPECT_EQ(blob->GetLength(), 0);
}

TEST(TCVLContainedValueTest, LargeObjectReadsKeepTheStreamPosition) {
  auto clob = Typed(kUnicode, kTypeBlob, kSubTypeCLOB);
  clob->SetAsString(u"abcd");
  // Byte 4 lies after the second character. The text must still be read from its start, and the
  // position put back for whoever is reading through the stream.
  clob->GetBlob()->SetPosition(4);
  EXPECT_EQ(clob->GetAsString(), u"abcd");
  EXPECT_EQ(clob->GetBlob()->GetPosition(), 4);
}

TEST(TCVLContainedValueTest, ShorterLengthKeepsStoredText) {
  auto value = Typed(kUnicode, kTypeChar, 0, 40);
  const std::u16string thirty(30, u'k');
  value->SetAsString(thirty);
  // No limit is in force for this value, so the shorter length neither cuts the 30 stored
  // characters nor changes the length reported.
  value->SetLength(5);
  EXPECT_EQ(value->GetAsString(), thirty);
  EXPECT_EQ(value->GetLength(), 30);
}

TEST(TCVLContainedValueTest, RetypingSizesTheStreamForTheNewType) {
  for (const std::u16string& content : {std::u16string(), std::u16string(u"ab")}) {
    auto value = Typed(kUnicode, kTypeChar, 0, 40);
    value->SetAsString(content);
    // The old text must not survive in any form: with "ab" the content took 8 bytes, and an
    // integer has 4 whatever was there before. Both lengths return to 0, as an integer has none.
    value->SetDataType(kTypeInteger);
    EXPECT_EQ(value->GetSize(), 4);
    EXPECT_EQ(value->GetLength(), 0);
    EXPECT_EQ(value->GetDefinedLength(), 0);
  }
}

TEST(TCVLContainedValueTest, RawAccessNeverReachesPastTheStream) {
  auto value = Typed(kUnicode, kTypeChar, 0, 10);
  value->SetAsString(u"abcdef");
  // 8 bytes leave room for the 4-byte count and (8 - 4) / 2 = 2 units, so the lower of the stored
  // count and the available space has to win.
  value->SetSize(8);  // the count still claims 6 characters
  int32_t count = -1;
  EXPECT_NE(value->GetRawUnicodeString(count), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(value->GetAsString(), u"ab");
  EXPECT_EQ(value->GetLength(), 2);

  auto ansi = Typed(kANSI, kTypeChar, 0, 10);
  ansi->SetAsString(u"abc");
  ansi->GetRawUnicodeString(count);
  EXPECT_EQ(count, 1);  // whole code units in 3 stored bytes
  EXPECT_NE(ansi->GetRawAnsiString(count), nullptr);
  EXPECT_EQ(count, 3);

  auto integer = Typed(kUnicode, kTypeInteger);
  // An integer has no run of bytes to hand out, and the null pointer comes with a count of 0.
  EXPECT_EQ(integer->GetRawBytes(count), nullptr);
  EXPECT_EQ(count, 0);
}

// A value without a stream is its object alone; one with a stream adds the
// stream and its capacity.
TEST(TCVLContainedValueTest, MemorySizeCountsTheStreamAndItsCapacity) {
  auto value = Typed(kUnicode, kTypeInteger);
  value->SetAsInteger(5);
  EXPECT_EQ(value->GetMemorySize(), static_cast<int32_t>(sizeof(TCVLContainedValue)));
  // Asking for the stream is what moves the integer out of the object, so the size before and
  // after differ although the value does not.
  const TCVLMemoryStream* stream = value->GetBlob();
  // The stream reserves more than the 4 bytes in use, and the memory size counts what is reserved.
  EXPECT_EQ(stream->GetCapacity(), 8);
  EXPECT_EQ(value->GetMemorySize(),
            static_cast<int32_t>(sizeof(TCVLContainedValue) + sizeof(TCVLMemoryStream)) + 8);
}

// The content stays in the value while it fits; a larger one moves to the
// value's stream, which then keeps every later content, large or small.
TEST(TCVLContainedValueTest, ContentMovesToTheStreamOnlyWhenItOutgrowsTheValue) {
  constexpr int32_t kInline = TCVLContainedValue::kInlineCapacity;
  // Tells where the content is by size, because a call to GetBlob would itself move the content to
  // a stream.
  const auto inValue = [](const TCVLContainedValue& value) {
    return value.GetMemorySize() == static_cast<int32_t>(sizeof(TCVLContainedValue));
  };
  struct Case {
    const char* what;
    int32_t characterSet, dataType, subType, length;
    std::u16string text;
    bool fits;
  };
  // What remains of the inline space after the 4-byte count, divided by 2 bytes for each unit; one
  // unit more must go to the stream.
  const std::u16string longest((kInline - 4) / 2, u'u');
  const std::u16string longestAnsi(kInline - 4, u'a');
  // Fixed-length text has no count and may use the whole space, and its padding counts: "x" goes
  // to the stream once its length passes kInline / 2 units. A GUID has 38 characters, 76 bytes in
  // Unicode, so that case depends on the capacity. A CLOB uses the stream even for one character.
  const Case cases[] = {
      {"Unicode VarChar that fits", kUnicode, kTypeChar, 0, 100, longest, true},
      {"Unicode VarChar one longer", kUnicode, kTypeChar, 0, 100, longest + u"u", false},
      {"ANSI VarChar that fits", kANSI, kTypeChar, 0, 100, longestAnsi, true},
      {"ANSI VarChar one longer", kANSI, kTypeChar, 0, 100, longestAnsi + u"a", false},
      {"Unicode Char that fits", kUnicode, kTypeChar, kSubTypeFixed, kInline / 2, u"x", true},
      {"Unicode Char one longer", kUnicode, kTypeChar, kSubTypeFixed, kInline / 2 + 1, u"x", false},
      {"Unicode GUID", kUnicode, kTypeChar, kSubTypeGUID, 0, u"{01234567-89AB-CDEF-0123-456789ABCDEF}",
       76 <= kInline},
      {"ANSI GUID", kANSI, kTypeChar, kSubTypeGUID, 0, u"{01234567-89AB-CDEF-0123-456789ABCDEF}", true},
      {"CLOB", kUnicode, kTypeBlob, kSubTypeCLOB, 0, u"x", false},
  };
  for (const Case& c : cases) {
    auto value = Typed(c.characterSet, c.dataType, c.subType, c.length);
    value->SetAsString(c.text);
    EXPECT_EQ(inValue(*value), c.fits) << c.what;
    std::u16string expected = c.text;
    if (c.subType == kSubTypeFixed) expected.resize(static_cast<size_t>(c.length), u' ');
    EXPECT_EQ(value->GetAsString(), expected) << c.what;
  }

  auto text = Typed(kUnicode, kTypeChar, 0, 500);
  // This needs 4 + 300 * 2 = 604 bytes. Neither the short text nor the new type that follow bring
  // the content back into the object, and the address of the stream must stay the same.
  text->SetAsString(std::u16string(300, u'k'));
  const TCVLMemoryStream* stream = text->GetBlob();
  text->SetAsString(u"ab");
  EXPECT_EQ(text->GetAsString(), u"ab");
  EXPECT_FALSE(inValue(*text));
  text->SetDataType(kTypeInteger);
  text->SetAsInteger(12);
  EXPECT_EQ(text->GetBlob(), stream);
  // Exactly 4 bytes: the stream shrinks with its content and keeps nothing of the text.
  EXPECT_EQ(StreamBytes(*stream), (std::vector<uint8_t>{12, 0, 0, 0}));

  // GetBlob hands out the content of a small value, and writes go on there.
  auto small = Typed(kUnicode, kTypeBytes, 0, 10);
  small->SetAsBytes({1, 2});
  EXPECT_TRUE(inValue(*small));
  // The caller may keep this pointer, so later writes have to go to the same stream even when
  // their content would fit in the object again.
  TCVLMemoryStream* handedOut = small->GetBlob();
  EXPECT_EQ(StreamBytes(*handedOut), (std::vector<uint8_t>{2, 0, 0, 0, 1, 2}));
  EXPECT_EQ(handedOut->GetPosition(), 0);
  small->SetAsBytes({3});
  EXPECT_EQ(small->GetBlob(), handedOut);
  EXPECT_EQ(small->GetAsBytes(), TCVLBytes({3}));
}

/// A reference to a value held elsewhere.
class ReferenceTo : public TCVLReferenceValue {
 public:
  // The target is not owned and must outlive the reference; it may be null, which stands for a
  // missing target.
  ReferenceTo(int32_t characterSet, TCVLValue* target) : TCVLReferenceValue(characterSet), FTarget(target) {}
  TCVLValue* GetValue() const override { return FTarget; }

 private:
  TCVLValue* FTarget;
};

TEST(TCVLReferenceValueTest, RawOperationsReachTheTarget) {
  auto column = Typed(kUnicode, kTypeChar, 0, 10);
  ReferenceTo reference(kUnicode, column.get());
  // The reference has a type of its own, set apart from the column's, but no content: null state,
  // length and text come from the column, so a write on either side is seen on the other.
  reference.SetDataType(kTypeChar);
  EXPECT_TRUE(reference.GetNull());
  reference.SetAsString(u"abc");
  EXPECT_FALSE(column->GetNull());
  EXPECT_EQ(column->GetAsString(), u"abc");
  EXPECT_EQ(reference.GetLength(), 3);
  column->SetAsString(u"xyz");
  EXPECT_EQ(reference.GetAsString(), u"xyz");
  EXPECT_EQ(reference.Compare(*column, 0, false, 0), 0);

  TCVLMemoryStream stream(kUnicode);
  reference.Save(stream);
  // Load reads from the current position, which saving has moved, so the stream is rewound first.
  stream.SetPosition(0);
  // Empties the column, so that the text found afterwards can only have come from the stream.
  column->SetAsString(u"");
  reference.Load(stream);
  EXPECT_EQ(column->GetAsString(), u"xyz");
}

TEST(TCVLReferenceValueTest, ConversionsRunUnderTheReferencesOwnDescriptor) {
  auto variable = Typed(kUnicode, kTypeDecimal);
  ReferenceTo reference(kUnicode, variable.get());
  reference.SetDataType(kTypeDecimal);
  reference.SetScale(1);
  // At the reference's scale of 1, 2.25 becomes 2.3, which is 23,000 ten-thousandths; the tie goes
  // up, as rounding to even would give 2.2. The variable was given no scale, so its own settings
  // play no part.
  reference.SetAsString(u"2.25");
  EXPECT_EQ(variable->GetAsCurrency().Raw(), 23000);  // rounded to the reference's scale
}

TEST(TCVLReferenceValueTest, MissingTargetIsAnErrorNotACrash) {
  ReferenceTo reference(kUnicode, nullptr);
  reference.SetDataType(kTypeInteger);
  // Even asking for null needs the target, so a missing one is reported as a conversion error
  // before anything is read through the pointer.
  EXPECT_EQ(ErrorText([&] { reference.GetNull(); }),
            u"An error occurred with the value  (A conversion error occurred with the value)");
}

}  // namespace
}  // namespace cvl
