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
  bool UseDefinedLength() const override { return true; }
};

template <typename T = TCVLContainedValue>
std::unique_ptr<T> Typed(int32_t characterSet, int32_t dataType, int32_t subType = 0, int32_t length = 0) {
  auto value = std::make_unique<T>(characterSet);
  value->SetDataType(dataType);
  value->SetSubType(subType);
  if (length != 0) value->SetLength(length);
  return value;
}

TEST(TCVLContainedValueTest, NewValueIsNullAndTypingSizesTheStream) {
  struct Case {
    int32_t characterSet, dataType, subType, length;
    int64_t size;
  };
  const Case cases[] = {
      {kUnicode, kTypeInteger, 0, 0, 4},
      {kUnicode, kTypeChar, 0, 40, 88},  // count, 80 bytes of text, and a second prefix
      {kANSI, kTypeChar, 0, 40, 48},
      {kANSI, kTypeChar, kSubTypeFixed, 10, 10},
      {kUnicode, kTypeChar, kSubTypeFixed, 10, 20},
      {kUnicode, kTypeChar, kSubTypeGUID, 0, 76},
      {kUnicode, kTypeBytes, 0, 5, 13},
      {kUnicode, kTypeBytes, kSubTypeFixed, 4, 4},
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
    EXPECT_EQ(value->GetBlob()->GetSize(), c.size) << c.dataType << "/" << c.subType << "/" << c.length;
    EXPECT_TRUE(value->GetNull());
  }
  auto integer = Typed(kUnicode, kTypeInteger);
  EXPECT_EQ(integer->GetAsInteger(), 0);
}

TEST(TCVLContainedValueTest, RawLayoutOfEachKind) {
  auto varChar = Typed(kUnicode, kTypeChar, 0, 10);
  varChar->SetAsString(u"ab");
  const std::vector<uint8_t> varCharBytes = StreamBytes(*varChar->GetBlob());
  EXPECT_EQ(varCharBytes.size(), 28u);
  EXPECT_EQ(std::vector<uint8_t>(varCharBytes.begin(), varCharBytes.begin() + 8),
            (std::vector<uint8_t>{2, 0, 0, 0, 'a', 0, 'b', 0}));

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
  EXPECT_GE(value->GetBlob()->GetSize(), 104);
}

TEST(TCVLContainedValueTest, DefinedLengthBoundsVariableText) {
  struct Case {
    int32_t characterSet;
    bool raise;
    std::u16string text;
    std::u16string stored;  // empty: refused
  };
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
  EXPECT_EQ(ErrorText([&] { value->SetAsAnsiString("ab\xE2\x82\xAC"); }),
            u"An error occurred with the value a (The value ab\u20ac would result in truncation)");
}

TEST(TCVLContainedValueTest, ZeroDefinedLengthBoundsNothing) {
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
    auto value = Typed<DefinedLengthValue>(c.characterSet, kTypeChar, kSubTypeFixed, 5);
    value->SetAsString(c.text);
    EXPECT_EQ(value->GetAsString(), c.stored);
    EXPECT_EQ(value->GetLength(), 5);
  }
}

TEST(TCVLContainedValueTest, DefinedLengthBoundsVariableBytes) {
  auto value = Typed<DefinedLengthValue>(kUnicode, kTypeBytes, 0, 2);
  value->SetAsBytes({9});
  EXPECT_EQ(ErrorText([&] {
              value->SetAsBytes({1, 2, 3});
            }),
            u"An error occurred with the value 09 (The value 010203 would result in truncation)");
  EXPECT_EQ(value->GetAsBytes(), TCVLBytes({9}));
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
  EXPECT_EQ(value->GetAsBytes(), TCVLBytes({0x61, 0, 0x62, 0}));
  value->SetAsBytes({0x63, 0, 0x64, 0});
  EXPECT_EQ(value->GetAsString(), u"cd");
  EXPECT_EQ(value->GetLength(), 2);

  // Without a defined length in force a character value takes any count of bytes.
  auto unbounded = Typed(kUnicode, kTypeChar, 0, 1);
  unbounded->SetAsBytes({0x61, 0, 0x62, 0, 0x63, 0});
  EXPECT_EQ(unbounded->GetAsString(), u"abc");

  auto parameter = Typed<DefinedLengthValue>(kUnicode, kTypeChar, 0, 1);
  EXPECT_EQ(ErrorText([&] {
              parameter->SetAsBytes({0x61, 0, 0x62, 0});
            }),
            u"An error occurred with the value  (The value 61006200 would result in truncation)");
}

TEST(TCVLContainedValueTest, LargeObjectsAreReplacedWhole) {
  for (const int32_t characterSet : {kANSI, kUnicode}) {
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
    EXPECT_EQ(clob->GetLength(), characterSet == kANSI ? 3 : 2);  // bytes of UTF-8 on ANSI
  }

  auto blob = Typed(kUnicode, kTypeBlob);
  blob->SetAsBytes({1, 2, 3, 4});
  blob->SetAsBytes({5});
  EXPECT_EQ(blob->GetAsBytes(), TCVLBytes({5}));

  TCVLMemoryStream source(kUnicode);
  const uint8_t content[] = {7, 8, 9};
  source.Write(content, 3);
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
  clob->GetBlob()->SetPosition(4);
  EXPECT_EQ(clob->GetAsString(), u"abcd");
  EXPECT_EQ(clob->GetBlob()->GetPosition(), 4);
}

TEST(TCVLContainedValueTest, ShorterLengthKeepsStoredText) {
  auto value = Typed(kUnicode, kTypeChar, 0, 40);
  const std::u16string thirty(30, u'k');
  value->SetAsString(thirty);
  value->SetLength(5);
  EXPECT_EQ(value->GetAsString(), thirty);
  EXPECT_EQ(value->GetLength(), 30);
}

TEST(TCVLContainedValueTest, RetypingSizesTheStreamForTheNewType) {
  for (const std::u16string& content : {std::u16string(), std::u16string(u"ab")}) {
    auto value = Typed(kUnicode, kTypeChar, 0, 40);
    value->SetAsString(content);
    value->SetDataType(kTypeInteger);
    EXPECT_EQ(value->GetSize(), 4);
    EXPECT_EQ(value->GetLength(), 0);
    EXPECT_EQ(value->GetDefinedLength(), 0);
  }
}

TEST(TCVLContainedValueTest, RawAccessNeverReachesPastTheStream) {
  auto value = Typed(kUnicode, kTypeChar, 0, 10);
  value->SetAsString(u"abcdef");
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
  EXPECT_EQ(integer->GetRawBytes(count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(TCVLContainedValueTest, MemorySizeCountsTheStreamCapacity) {
  auto value = Typed(kUnicode, kTypeInteger);
  EXPECT_EQ(value->GetMemorySize(),
            static_cast<int32_t>(sizeof(TCVLContainedValue)) + value->GetBlob()->GetCapacity());
  EXPECT_EQ(value->GetBlob()->GetCapacity(), 8);
}

/// A reference to a value held elsewhere.
class ReferenceTo : public TCVLReferenceValue {
 public:
  ReferenceTo(int32_t characterSet, TCVLValue* target) : TCVLReferenceValue(characterSet), FTarget(target) {}
  TCVLValue* GetValue() const override { return FTarget; }

 private:
  TCVLValue* FTarget;
};

TEST(TCVLReferenceValueTest, RawOperationsReachTheTarget) {
  auto column = Typed(kUnicode, kTypeChar, 0, 10);
  ReferenceTo reference(kUnicode, column.get());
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
  stream.SetPosition(0);
  column->SetAsString(u"");
  reference.Load(stream);
  EXPECT_EQ(column->GetAsString(), u"xyz");
}

TEST(TCVLReferenceValueTest, ConversionsRunUnderTheReferencesOwnDescriptor) {
  auto variable = Typed(kUnicode, kTypeDecimal);
  ReferenceTo reference(kUnicode, variable.get());
  reference.SetDataType(kTypeDecimal);
  reference.SetScale(1);
  reference.SetAsString(u"2.25");
  EXPECT_EQ(variable->GetAsCurrency().Raw(), 23000);  // rounded to the reference's scale
}

TEST(TCVLReferenceValueTest, MissingTargetIsAnErrorNotACrash) {
  ReferenceTo reference(kUnicode, nullptr);
  reference.SetDataType(kTypeInteger);
  EXPECT_EQ(ErrorText([&] { reference.GetNull(); }),
            u"An error occurred with the value  (A conversion error occurred with the value)");
}

}  // namespace
}  // namespace cvl
