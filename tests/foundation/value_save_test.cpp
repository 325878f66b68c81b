/*
 * Saves typed values, loads them back and compares both the bytes and the result. Three forms are
 * covered: the stream form, which starts with a null flag byte; the flat buffer form, which has a
 * second layout chosen by a flag; and the BCD record used for decimals. Most tests are tables
 * whose rows give a value's descriptor, a function that fills it and the exact bytes expected. The
 * bytes are then loaded into a second value of the same descriptor, which must compare equal. The
 * remaining tests feed in short, overlong or malformed input and check what is kept, what is
 * refused and how far reading went.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlbcd.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::ErrorText;
using test::SetStreamBytes;
using test::StreamBytes;
constexpr int32_t kANSI = kCharacterSetANSI;
constexpr int32_t kUnicode = kCharacterSetUnicode;

using Bytes = std::vector<uint8_t>;

// The value comes back null, since nothing here clears the null flag. Tests that need a datum must
// write one or call SetAsNull(false) first.
std::unique_ptr<TCVLContainedValue> Make(int32_t dataType, int32_t subType = 0,
                                         int32_t characterSet = kUnicode, int32_t length = 0,
                                         int32_t scale = 0) {
  auto value = std::make_unique<TCVLContainedValue>(characterSet);
  value->SetDataType(dataType);
  value->SetSubType(subType);
  // A length of 0 means none was given, so SetLength is not called and the value keeps the length
  // it was built with.
  if (length != 0) value->SetLength(length);
  value->SetScale(scale);
  return value;
}

// A value of a type holding the given saved datum, set through the raw
// writers so that no conversion takes part.
struct Sample {
  // Printed in failure messages; it plays no part in building the value.
  const char* what;
  // Same order as the parameters of Make, to which Build and the round trips pass them one by one.
  int32_t dataType, subType, characterSet, length, scale;
  std::function<void(TCVLValue&)> fill;  // none: the value stays null
};

// The presence of fill decides the null flag: without one the value stays null, with one the flag
// is cleared before the raw writer runs. A fill that does nothing therefore gives a non-null value
// with no datum written, as the type 0 row does.
std::unique_ptr<TCVLContainedValue> Build(const Sample& s) {
  auto value = Make(s.dataType, s.subType, s.characterSet, s.length, s.scale);
  if (s.fill) {
    value->SetAsNull(false);
    s.fill(*value);
  }
  return value;
}

// ---- Saved form ---------------------------------------------------------------------

TEST(TCVLValueSaveTest, SavedBytesOfEachTypeOnBothStreamsAndBack) {
  // The inner lambda captures the text by value because it is stored in the table and runs long
  // after the temporary string passed in here has gone.
  const auto text = [](const std::u16string& t) { return [t](TCVLValue& v) { v.SetString(t); }; };
  struct Case {
    Sample sample;
    // Character set of the stream, which may differ from that of the value; character text is
    // converted to it on saving.
    int32_t streamSet;
    Bytes saved;
  };
  // The first byte is the null flag: 1 ends the datum, 0 is followed by the content in
  // little-endian order. Date 739000 is 0x0B46B8, so it saves as B8 46 0B 00. Variable content has
  // a 32-bit count in front. For character types it counts units of the stream's set: U+00E9 has
  // count 1 on a Unicode stream, and count 2 on an ANSI one, where it becomes C3 A9. For large
  // objects it counts bytes, so the Unicode CLOB "ab" has count 4.
  const Case cases[] = {
      {{"null", kTypeInteger, 0, kUnicode, 0, 0, nullptr}, kUnicode, {1}},
      {{"Integer 5", kTypeInteger, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetInteger(5); }},
       kANSI,
       {0, 5, 0, 0, 0}},
      {{"BigInt -1", kTypeBigInt, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetLargeInt(-1); }},
       kUnicode,
       {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{"Decimal 1.5", kTypeDecimal, 0, kUnicode, 0, 4,
        [](TCVLValue& v) { v.SetCurrency(Currency::FromRaw(15000)); }},
       kUnicode,
       {0, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
      {{"VarChar ab", kTypeChar, 0, kUnicode, 10, 0, text(u"ab")}, kUnicode, {0, 2, 0, 0, 0, 'a', 0, 'b', 0}},
      {{"VarChar ab", kTypeChar, 0, kUnicode, 10, 0, text(u"ab")}, kANSI, {0, 2, 0, 0, 0, 'a', 'b'}},
      {{"ANSI VarChar", kTypeChar, 0, kANSI, 10, 0, text(u"\u00e9")}, kUnicode, {0, 1, 0, 0, 0, 0xE9, 0}},
      {{"ANSI VarChar", kTypeChar, 0, kANSI, 10, 0, text(u"\u00e9")}, kANSI, {0, 2, 0, 0, 0, 0xC3, 0xA9}},
      {{"Char(3)", kTypeChar, kSubTypeFixed, kUnicode, 3, 0, text(u"a")},
       kUnicode,
       {0, 3, 0, 0, 0, 'a', 0, ' ', 0, ' ', 0}},
      {{"VarByte", kTypeBytes, 0, kUnicode, 5, 0,
        [](TCVLValue& v) {
          v.SetBytes({1, 2, 3});
        }},
       kANSI,
       {0, 3, 0, 0, 0, 1, 2, 3}},
      {{"Boolean", kTypeBoolean, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetBoolean(true); }},
       kUnicode,
       {0, 1}},
      {{"SmallInt", kTypeSmallInt, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetSmallInt(-2); }},
       kUnicode,
       {0, 0xFE, 0xFF}},
      {{"Date", kTypeDate, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetInteger(739000); }},
       kUnicode,
       {0, 0xB8, 0x46, 0x0B, 0}},
      {{"Time", kTypeTime, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetInteger(1000); }},
       kUnicode,
       {0, 0xE8, 3, 0, 0}},
      {{"Timestamp", kTypeTimeStamp, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetLargeInt(0x0102030405); }},
       kUnicode,
       {0, 5, 4, 3, 2, 1, 0, 0, 0}},
      {{"Float 1.0", kTypeFloat, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetDouble(1.0); }},
       kUnicode,
       {0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {{"month interval", kTypeYearMonthInterval, 2, kUnicode, 0, 0, [](TCVLValue& v) { v.SetInteger(14); }},
       kUnicode,
       {0, 14, 0, 0, 0}},
      {{"second interval", kTypeDayTimeInterval, 16, kUnicode, 0, 0,
        [](TCVLValue& v) { v.SetLargeInt(1000); }},
       kUnicode,
       {0, 0xE8, 3, 0, 0, 0, 0, 0, 0}},
      // A large object's content goes as it is, whatever the stream's set.
      {{"CLOB", kTypeBlob, kSubTypeCLOB, kUnicode, 0, 0, text(u"ab")},
       kANSI,
       {0, 4, 0, 0, 0, 'a', 0, 'b', 0}},
      {{"ANSI CLOB", kTypeBlob, kSubTypeCLOB, kANSI, 0, 0, text(u"ab")}, kUnicode, {0, 2, 0, 0, 0, 'a', 'b'}},
      {{"BLOB", kTypeBlob, 0, kUnicode, 0, 0,
        [](TCVLValue& v) {
          v.SetBytes({9, 8});
        }},
       kUnicode,
       {0, 2, 0, 0, 0, 9, 8}},
      {{"empty BLOB", kTypeBlob, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetBytes({}); }},
       kUnicode,
       {0, 0, 0, 0, 0}},
      {{"type 0", 0, 0, kUnicode, 0, 0, [](TCVLValue&) {}}, kUnicode, {0}},
  };
  for (const Case& c : cases) {
    auto value = Build(c.sample);
    TCVLMemoryStream stream(c.streamSet);
    value->Save(stream);
    EXPECT_EQ(StreamBytes(stream), c.saved) << c.sample.what << " on set " << c.streamSet;

    // Written right after the datum, so a Load that reads one byte too many moves the position
    // past the expected size.
    const uint8_t marker = 0x5A;  // must stay unread
    stream.WriteByte(marker);
    stream.SetPosition(0);
    auto loaded =
        Make(c.sample.dataType, c.sample.subType, c.sample.characterSet, c.sample.length, c.sample.scale);
    // Starting non-null makes the null row meaningful: Load itself has to set the flag from the
    // saved byte 1.
    loaded->SetAsNull(false);
    loaded->Load(stream);
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(c.saved.size())) << c.sample.what;
    EXPECT_EQ(loaded->GetNull(), value->GetNull()) << c.sample.what;
    EXPECT_EQ(loaded->Compare(*value, 0, false, 0), 0) << c.sample.what;
    // Type 0 saves as the flag byte alone, so that row is left out of the comparison by content.
    if (c.sample.dataType != 0) {
      EXPECT_EQ(loaded->GetAsBytes(), value->GetAsBytes()) << c.sample.what;
    }
  }
}

// The saved decimal is a raw 64-bit number with four implied places and carries no scale of its
// own, so the loading value applies its own scale.
TEST(TCVLValueSaveTest, LoadingRoundsDecimalsToTheValuesScale) {
  auto saved = Make(kTypeDecimal, 0, kUnicode, 0, 4);
  saved->SetAsCurrency(Currency::FromRaw(123450));  // 12.345
  TCVLMemoryStream stream(kUnicode);
  saved->Save(stream);
  // Saving leaves the position behind the datum; without the rewind Load would start at the end.
  stream.SetPosition(0);
  auto loaded = Make(kTypeDecimal, 0, kUnicode, 0, 2);
  loaded->Load(stream);
  // 12.345 lies halfway between 12.34 and 12.35 and goes away from zero, giving raw 123500.
  EXPECT_EQ(loaded->GetAsCurrency().Raw(), 123500);
}

TEST(TCVLValueSaveTest, LoadingANullClearsTheValue) {
  auto value = Make(kTypeChar, 0, kUnicode, 10);
  value->SetAsString(u"kept?");
  TCVLMemoryStream stream(kUnicode);
  // The whole saved form of a null is this one flag byte, with no count or content after it.
  SetStreamBytes(stream, {1});
  value->Load(stream);
  EXPECT_TRUE(value->GetNull());
  EXPECT_EQ(value->GetAsString(), u"");
}

// Counts in a stream are believed only as far as the stream holds bytes.
TEST(TCVLValueSaveTest, CountsBeyondTheStreamAreCut) {
  struct Case {
    const char* what;
    int32_t dataType;
    // The raw stream: flag byte, then the 32-bit count, which may be wrong or incomplete, then the
    // bytes really present.
    Bytes stream;
    Bytes content;
    // Where reading must stop. It shows whether bytes were consumed that did not belong to the
    // datum.
    int64_t position;
  };
  // The count is cut to what follows it. In the first row 0x7FFFFFFF is claimed but two bytes
  // remain, so the position ends at 1 + 4 + 2 = 7. A negative count acts as zero and leaves the
  // 'a' unread at position 5. When fewer than four count bytes exist none of them is consumed, so
  // the position stays at 1. The text row claims 10 characters but holds four bytes, which make
  // two UTF-16 units.
  const Case cases[] = {
      {"BLOB count beyond the end", kTypeBlob, {0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, {'a', 'b'}, 7},
      {"BLOB negative count", kTypeBlob, {0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, {}, 5},
      {"BLOB without a count", kTypeBlob, {0, 1}, {}, 1},
      {"bytes count beyond the end", kTypeBytes, {0, 0x00, 0x00, 0x00, 0x40, 7}, {7}, 6},
      {"text count beyond the end", kTypeChar, {0, 10, 0, 0, 0, 'a', 0, 'b', 0}, {'a', 0, 'b', 0}, 9},
  };
  for (const Case& c : cases) {
    auto value = Make(c.dataType);
    value->SetAsNull(false);
    // Old content that must be replaced; if Load kept it, rows with an empty result would show 1,
    // 2, 3.
    value->SetAsBytes({1, 2, 3});
    TCVLMemoryStream stream(kUnicode);
    SetStreamBytes(stream, c.stream);
    value->Load(stream);
    // The flag byte is 0 in all rows, so the value is non-null even when the cut leaves it empty.
    EXPECT_FALSE(value->GetNull()) << c.what;
    EXPECT_EQ(value->GetAsBytes(), c.content) << c.what;
    EXPECT_EQ(stream.GetPosition(), c.position) << c.what;
  }
}

// ---- Flat buffers -------------------------------------------------------------------

TEST(TCVLValueSaveRawTest, BytesOfEachLayout) {
  const auto text = [](const std::u16string& t) { return [t](TCVLValue& v) { v.SetString(t); }; };
  struct Case {
    Sample sample;
    // Selects the layout. With true a Boolean takes two bytes instead of one, a Timestamp becomes
    // a double instead of a 64-bit integer, and a Decimal becomes an 18-byte BCD record instead of
    // the raw 64-bit number.
    bool framework;
    Bytes raw;
  };
  // Text ends with a zero unit, one byte wide for ANSI and two for Unicode. VarByte has a 16-bit
  // count in front, while Byte(4) has none and is filled up with zeros. In the BCD record the
  // first byte is the precision, 32, and the second the scale, with 0x80 added for a negative
  // number, so -0.50 has 0x82. The 32 digits follow two to a byte, right-aligned, so 12.50 ends in
  // 0x12, 0x50. Raw 125000 is 0x1E848, saved as 48 E8 01.
  const Case cases[] = {
      {{"Boolean", kTypeBoolean, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetBoolean(true); }},
       true,
       {0xFF, 0xFF}},
      {{"Boolean", kTypeBoolean, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetBoolean(true); }}, false, {1}},
      {{"Boolean False", kTypeBoolean, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetBoolean(false); }},
       true,
       {0, 0}},
      {{"ANSI Char(5)", kTypeChar, kSubTypeFixed, kANSI, 5, 0, text(u"ab")},
       false,
       {'a', 'b', ' ', ' ', ' ', 0}},
      {{"Unicode VarChar", kTypeChar, 0, kUnicode, 5, 0, text(u"ab")}, true, {'a', 0, 'b', 0, 0, 0}},
      {{"ANSI VarChar", kTypeChar, 0, kANSI, 5, 0, text(u"\u00e9")}, false, {0xC3, 0xA9, 0}},
      {{"VarByte", kTypeBytes, 0, kUnicode, 5, 0,
        [](TCVLValue& v) {
          v.SetBytes({1, 2});
        }},
       false,
       {2, 0, 1, 2}},
      {{"empty VarByte", kTypeBytes, 0, kUnicode, 5, 0, [](TCVLValue& v) { v.SetBytes({}); }}, false, {}},
      {{"Byte(4)", kTypeBytes, kSubTypeFixed, kUnicode, 4, 0,
        [](TCVLValue& v) {
          v.SetBytes({1, 2});
        }},
       true,
       {1, 2, 0, 0}},
      {{"SmallInt", kTypeSmallInt, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetSmallInt(-2); }},
       true,
       {0xFE, 0xFF}},
      {{"Date", kTypeDate, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetInteger(3); }}, true, {3, 0, 0, 0}},
      {{"day-time interval", kTypeDayTimeInterval, 8, kUnicode, 0, 0,
        [](TCVLValue& v) { v.SetLargeInt(-1); }},
       true,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{"Timestamp", kTypeTimeStamp, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetLargeInt(1000); }},
       false,
       {0xE8, 3, 0, 0, 0, 0, 0, 0}},
      {{"Timestamp", kTypeTimeStamp, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetLargeInt(1000); }},
       true,
       {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40}},  // 1000.0
      {{"Float", kTypeFloat, 0, kUnicode, 0, 0, [](TCVLValue& v) { v.SetDouble(1.0); }},
       true,
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {{"Decimal", kTypeDecimal, 0, kUnicode, 0, 2,
        [](TCVLValue& v) { v.SetCurrency(Currency::FromRaw(125000)); }},
       false,
       {0x48, 0xE8, 0x01, 0, 0, 0, 0, 0}},
      {{"Decimal", kTypeDecimal, 0, kUnicode, 0, 2,
        [](TCVLValue& v) { v.SetCurrency(Currency::FromRaw(125000)); }},
       true,
       {32, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x50}},  // 12.50
      {{"negative Decimal", kTypeDecimal, 0, kUnicode, 0, 2,
        [](TCVLValue& v) { v.SetCurrency(Currency::FromRaw(-5000)); }},
       true,
       {32, 0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50}},  // -0.50
      {{"CLOB", kTypeBlob, kSubTypeCLOB, kUnicode, 0, 0, text(u"abc")}, false, {}},
  };
  for (const Case& c : cases) {
    auto value = Build(c.sample);
    // The 0xCC filling marks untouched bytes. At 64 bytes the buffer is longer than the largest
    // datum here, 18 bytes, so the byte after the datum can be checked in all rows.
    Bytes buffer(64, 0xCC);
    EXPECT_TRUE(value->SaveRaw(buffer.data(), static_cast<int32_t>(buffer.size()), c.framework))
        << c.sample.what;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.raw.size())), c.raw)
        << c.sample.what << (c.framework ? " (framework)" : "");
    // For rows with no expected bytes this looks at the very first byte, so it also proves that an
    // empty VarByte or a CLOB writes nothing although SaveRaw returns true.
    EXPECT_EQ(buffer[c.raw.size()], 0xCC) << c.sample.what << ": written beyond its datum";

    // A large object puts no content into a flat buffer, so there is nothing to load back and
    // compare.
    if (c.sample.dataType == kTypeBlob) continue;
    auto loaded =
        Make(c.sample.dataType, c.sample.subType, c.sample.characterSet, c.sample.length, c.sample.scale);
    // The exact datum size is passed, not the buffer's. For the empty VarByte that is 0 with a
    // valid pointer, which must load as an empty value and not as null.
    loaded->LoadRaw(buffer.data(), static_cast<int32_t>(c.raw.size()), c.framework);
    EXPECT_FALSE(loaded->GetNull());
    EXPECT_EQ(loaded->Compare(*value, 0, false, 0), 0) << c.sample.what;
  }
}

TEST(TCVLValueSaveRawTest, NullOrNoBufferWritesNothing) {
  auto value = Make(kTypeInteger);
  Bytes buffer(8, 0xCC);
  EXPECT_FALSE(value->SaveRaw(buffer.data(), 8, false));
  EXPECT_EQ(buffer, Bytes(8, 0xCC));
  // Makes the value non-null, so that the next refusal can come from the missing buffer alone.
  value->SetAsInteger(1);
  EXPECT_FALSE(value->SaveRaw(nullptr, 8, false));
}

TEST(TCVLValueSaveRawTest, ADatumTooLargeForTheBufferIsRefused) {
  auto text = Make(kTypeChar, 0, kUnicode, 10);
  text->SetAsString(u"abc");
  Bytes buffer(16, 0xCC);
  // "abc" needs three UTF-16 units and a terminator, 8 bytes in all: 7 is refused and 8 accepted.
  EXPECT_EQ(ErrorText([&] { text->SaveRaw(buffer.data(), 7, false); }),
            u"An error occurred with the value abc (The value abc would result in truncation)");
  // The size is checked before anything is written, so a refusal leaves no partial text behind.
  EXPECT_EQ(buffer, Bytes(16, 0xCC));
  EXPECT_TRUE(text->SaveRaw(buffer.data(), 8, false));

  auto integer = Make(kTypeInteger);
  integer->SetAsInteger(7);
  EXPECT_EQ(ErrorText([&] { integer->SaveRaw(buffer.data(), 3, false); }),
            u"An error occurred with the value 7 (The value 7 would result in truncation)");
  auto decimal = Make(kTypeDecimal);
  decimal->SetAsInteger(7);
  // One byte short of the 18-byte BCD record; in the other layout a buffer of this size would hold
  // the 8-byte number.
  EXPECT_EQ(ErrorText([&] { decimal->SaveRaw(buffer.data(), 17, true); }),
            u"An error occurred with the value 7 (The value 7 would result in truncation)");
}

TEST(TCVLValueSaveRawTest, LoadingTakesNoMoreThanTheBufferHolds) {
  auto ansi = Make(kTypeChar, 0, kANSI, 10);
  // The terminator comes first, so the text is empty and the 'x' after it is not part of it.
  const uint8_t empty[] = {0, 'x'};
  ansi->LoadRaw(empty, 2, false);
  EXPECT_FALSE(ansi->GetNull());
  EXPECT_EQ(ansi->GetAsString(), u"");
  const uint8_t unterminated[] = {'a', 'b', 'c', 'd'};
  // With no terminator in range the size ends the text: the 'd' lies in the array but outside the
  // three bytes given.
  ansi->LoadRaw(unterminated, 3, false);
  EXPECT_EQ(ansi->GetAsString(), u"abc");

  auto unicode = Make(kTypeChar, 0, kUnicode, 10);
  const uint8_t oddSize[] = {'a', 0, 'b', 0};
  // Three bytes hold one whole UTF-16 unit and half of the next; the half is dropped.
  unicode->LoadRaw(oddSize, 3, false);
  EXPECT_EQ(unicode->GetAsString(), u"a");

  auto varByte = Make(kTypeBytes, 0, kUnicode, 10);
  // As VarByte this reads as count 5 and then data. Given 4 bytes, two remain after the count and
  // are taken; given 1 byte, the count itself is incomplete and the value becomes empty.
  const uint8_t counted[] = {5, 0, 1, 2, 3, 4, 5};
  varByte->LoadRaw(counted, 4, false);
  EXPECT_EQ(varByte->GetAsBytes(), TCVLBytes({1, 2}));
  varByte->LoadRaw(counted, 1, false);
  EXPECT_EQ(varByte->GetAsBytes(), TCVLBytes());

  auto fixed = Make(kTypeBytes, kSubTypeFixed, kUnicode, 4);
  // A fixed byte value has no count, so the same leading 5, 0 are data here and zeros fill the
  // other two places.
  fixed->LoadRaw(counted, 2, false);
  EXPECT_EQ(fixed->GetAsBytes(), TCVLBytes({5, 0, 0, 0}));

  auto integer = Make(kTypeInteger);
  integer->SetAsInteger(9);
  // A number is never pieced together from too few bytes: three for a 32-bit Integer are refused
  // and the 9 stays.
  EXPECT_EQ(ErrorText([&] { integer->LoadRaw(counted, 3, false); }),
            u"An error occurred with the value  (A conversion error occurred with the value )");
  EXPECT_EQ(integer->GetAsInteger(), 9);
}

TEST(TCVLValueSaveRawTest, LoadingNullAndFrameworkForms) {
  auto value = Make(kTypeBoolean);
  value->SetAsBoolean(true);
  // A null pointer means a null value, unlike a valid pointer with size 0.
  value->LoadRaw(nullptr, 0, false);
  EXPECT_TRUE(value->GetNull());
  // The low byte is zero and the high byte is not, so the value is True only if both bytes are
  // examined.
  const uint8_t two[] = {0, 1};
  value->LoadRaw(two, 2, true);
  EXPECT_TRUE(value->GetAsBoolean());

  auto timestamp = Make(kTypeTimeStamp);
  uint8_t raw[8];
  // The fraction is cut toward zero on both sides; rounding down would turn -1500.9 into -1501.
  for (const auto& [number, stored] :
       {std::pair{1500.9, int64_t{1500}}, std::pair{-1500.9, int64_t{-1500}}}) {
    StoreLE(raw, number);
    timestamp->LoadRaw(raw, 8, true);
    EXPECT_EQ(timestamp->GetAsTimeStamp(), stored);
  }
  // Neither number has a 64-bit integer form, and converting such a double in C++ is undefined, so
  // both must be refused before the conversion.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    StoreLE(raw, bad);
    EXPECT_EQ(ErrorText([&] { timestamp->LoadRaw(raw, 8, true); }),
              u"An error occurred with the value  (A conversion error occurred with the value )");
  }

  auto blob = Make(kTypeBlob);
  blob->SetAsBytes({4});
  // Nulled first, so that the check below sees LoadRaw itself clear the flag.
  blob->SetAsNull(true);
  blob->LoadRaw(raw, 8, false);
  EXPECT_FALSE(blob->GetNull());
}

TEST(TCVLValueSaveRawTest, DecimalRecordsRoundToTheValuesScaleOrAreRefused) {
  TCVLBcd bcd;
  bcd.Precision = 6;
  bcd.SignScale = 5;  // 1.23456
  const uint8_t digits[] = {1, 2, 3, 4, 5, 6};
  // Digit 0 is the leading one, so the digits 123456 with five places read as 1.23456.
  for (int32_t i = 0; i < 6; ++i) bcd.SetDigit(i, digits[i]);
  uint8_t raw[kBcdRecordSize];
  StoreBcd(bcd, raw);
  auto decimal = Make(kTypeDecimal, 0, kUnicode, 0, 2);
  decimal->LoadRaw(raw, kBcdRecordSize, true);
  EXPECT_EQ(decimal->GetAsCurrency().Raw(), 12300);

  // Byte 2 is the first digit byte, after precision and sign with scale; its high nibble becomes
  // 10. The refusal must leave the 1.23 loaded before.
  raw[2] = 0xA0;  // a digit nibble above 9
  EXPECT_EQ(ErrorText([&] { decimal->LoadRaw(raw, kBcdRecordSize, true); }),
            u"An error occurred with the value  (A conversion error occurred with the value )");
  EXPECT_EQ(decimal->GetAsCurrency().Raw(), 12300);
}

TEST(TCVLBcdTest, CurrencyConversions) {
  struct Case {
    int64_t raw;
    // Total digits and decimal places of the record to be made.
    int32_t precision, scale;
    bool converts;
    int64_t back;  // the record read back as Currency
  };
  const int64_t minRaw = std::numeric_limits<int64_t>::min();
  const int64_t maxRaw = std::numeric_limits<int64_t>::max();
  // The largest raw number has 19 digits, so precision 19 holds it and 18 does not. The smallest
  // has no positive 64-bit counterpart, so it shows that its sign is split off without overflow.
  // Raw 12350 is 1.235 and becomes 1.24 at two places. Raw -4 is -0.0004 and becomes 0 at no
  // places.
  const Case cases[] = {
      {minRaw, 32, 4, true, minRaw}, {maxRaw, 32, 4, true, maxRaw},
      {maxRaw, 19, 4, true, maxRaw}, {maxRaw, 18, 4, false, 0},  // 19 digits do not fit in 18
      {12345, 32, 2, true, 12300},                               // 1.2345 to 1.23
      {12350, 32, 2, true, 12400},                               // half away from zero
      {-12350, 32, 2, true, -12400}, {-4, 32, 0, true, 0},       // rounds to zero: no negative zero
      {5, 32, 5, false, 0},                                      // scale beyond Currency's places
  };
  for (const Case& c : cases) {
    TCVLBcd bcd;
    EXPECT_EQ(CurrencyToBcd(Currency::FromRaw(c.raw), c.precision, c.scale, bcd), c.converts) << c.raw;
    if (!c.converts) continue;
    // A negative amount that rounds away must not leave the sign bit on a zero.
    if (c.back == 0) {
      EXPECT_EQ(bcd.SignScale & TCVLBcd::kNegative, 0);
    }
    Currency back;
    ASSERT_TRUE(BcdToCurrency(bcd, back));
    EXPECT_EQ(back.Raw(), c.back) << c.raw;
  }

  TCVLBcd huge;
  huge.Precision = 20;
  // Twenty nines are too large for 64 bits even before the four implied places are added. The 77
  // must survive the failed conversion.
  for (int32_t i = 0; i < 20; ++i) huge.SetDigit(i, 9);
  Currency unchanged = Currency::FromRaw(77);
  EXPECT_FALSE(BcdToCurrency(huge, unchanged));
  EXPECT_EQ(unchanged.Raw(), 77);
  TCVLBcd badScale;
  badScale.Precision = 2;
  // Three decimal places with just two digits is an inconsistent record and is refused.
  badScale.SignScale = 3;
  EXPECT_FALSE(BcdToCurrency(badScale, unchanged));
}

}  // namespace
}  // namespace cvl
