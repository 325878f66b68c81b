/*
 * Checks how parameter values and lists of them are looked up by name, report errors and travel
 * through memory streams. The tests share two paths: parameters built with AddParam are saved and
 * loaded back, and byte vectors built by hand are loaded to see what is accepted or refused.
 * Saving leaves the position at the end, so a stream that was just written has to be set back to
 * position 0 before a load. Error texts are compared in full through ErrorOf, so a change of
 * wording in the library shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "support/cvltest.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::SetStreamBytes;
using test::StreamBytes;
constexpr int32_t kUnicode = kCharacterSetUnicode;
constexpr int32_t kANSI = kCharacterSetANSI;

// Appends one parameter and returns the pointer that the list also holds, so a test can go on
// setting it up; the tests do not delete it. A length of 0 means that SetLength is not called at
// all, which leaves the parameter without a defined length of its own.
TCVLParamValue* AddParam(TCVLParamValues& list, const std::u16string& name, int32_t paramType,
                         int32_t dataType, int32_t length = 0) {
  TCVLParamValue* param = list.CreateNew();
  param->SetName(name);
  param->SetParamType(paramType);
  param->SetDataType(dataType);
  if (length != 0) param->SetLength(length);
  return param;
}

/// The message of the ECVLException that Action raises, with its code.
template <typename Action>
std::u16string ErrorOf(Action action, int32_t expectedCode) {
  // A wrong code is recorded without stopping, and the message is still returned, so the caller's
  // comparison of the text runs too. An exception of a type not derived from ECVLException leaves
  // this helper and fails the test in the framework.
  try {
    action();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), expectedCode) << test::U8(e.GetErrorMsg());
    return e.GetErrorMsg();
  }
  // Reached only when the action raised nothing. The failure is not fatal, so an empty text goes
  // back and the caller's comparison with the expected message fails as well.
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST(TCVLParamValuesTest, FindByNameIgnoresCaseAndTrailingBlanksAndTakesTheFirst) {
  TCVLParamValues list(kUnicode);
  TCVLParamValue* amount = AddParam(list, u"Amount", kParamTypeInput, kTypeInteger);
  TCVLParamValue* qty = AddParam(list, u"Qty", kParamTypeInput, kTypeInteger);
  // Differs from Qty only in case and parameter type. The lookup of qty below must return the
  // entry added earlier, so names need not be unique and the order of adding decides.
  AddParam(list, u"QTY", kParamTypeOutput, kTypeInteger);
  EXPECT_EQ(list.FindByName(u"amount"), amount);
  EXPECT_EQ(list.FindByName(u"Amount  "), amount);
  EXPECT_EQ(list.FindByName(u"qty"), qty);

  // Written out instead of using ErrorOf because both texts of the exception are checked:
  // GetErrorMsg gives the bare message, GetMessage the same message behind a prefix with the error
  // number.
  try {
    list.FindByName(u"Amt");
    ADD_FAILURE() << "Amt found";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 401);
    EXPECT_EQ(e.GetErrorMsg(), u"The parameter Amt does not exist");
    EXPECT_EQ(e.GetMessage(), u"Corvalith Error #401 The parameter Amt does not exist");
  }
  // A list without entries raises the same error as a name that is not found; the lookup does not
  // return a null pointer.
  TCVLParamValues empty(kUnicode);
  EXPECT_EQ(ErrorOf([&] { empty.FindByName(u"x"); }, 401), u"The parameter x does not exist");
}

// Errors found while setting a value keep their own text in parentheses, behind the name of the
// parameter. The limits are crossed on purpose: four characters into a length of 3, and 40000
// where a signed 16-bit integer ends at 32767.
TEST(TCVLParamValueTest, ReportsNameTheParameter) {
  TCVLParamValues list(kUnicode);
  TCVLParamValue* p1 = AddParam(list, u"P1", kParamTypeInput, kTypeChar, 3);
  EXPECT_EQ(ErrorOf([&] { p1->SetAsString(u"abcd"); }, 1011),
            u"An error occurred with the parameter P1 (The value abcd would result in truncation)");
  TCVLParamValue* qty = AddParam(list, u"Qty", kParamTypeInput, kTypeSmallInt);
  EXPECT_EQ(
      ErrorOf([&] { qty->SetAsInteger(40000); }, 1011),
      u"An error occurred with the parameter Qty (The value 40000 is out of the range of permissible values "
      u"for the SmallInt type)");
  TCVLParamValue* when = AddParam(list, u"When", kParamTypeInput, kTypeDate);
  EXPECT_EQ(
      ErrorOf([&] { when->SetAsString(u"no date"); }, 1011),
      u"An error occurred with the parameter When (A conversion error occurred with the value no date)");
  // The unquoted forms.
  EXPECT_EQ(ErrorOf([&] { p1->TruncationError(u"ignored", false); }, 1011),
            u"An error occurred with the parameter P1 (The value would result in truncation)");
  EXPECT_EQ(ErrorOf([&] { p1->ConversionError(u"ignored", false); }, 1011),
            u"An error occurred with the parameter P1 (A conversion error occurred with the value)");
}

TEST(TCVLParamValuesTest, CreateNewAndRemoveAll) {
  TCVLParamValues list(kUnicode);
  TCVLParamValue* param = list.CreateNew();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0), param);
  EXPECT_TRUE(param->GetNull());
  EXPECT_EQ(param->GetDataType(), 0);
  EXPECT_EQ(param->GetParamType(), kParamTypeUnknown);
  EXPECT_TRUE(param->UseDefinedLength());
  list.CreateNew();

  // A list that refers to parameters of another list and does not own them. Its capacity and count
  // are set first, then Assign fills the two slots with the same pointers that the source holds.
  TCVLReferencedParamValues refs(kUnicode);
  EXPECT_FALSE(refs.GetOwnsValues());
  refs.SetCapacity(2);
  refs.SetCount(2);
  refs.Assign(list);
  // On a referencing list RemoveAll changes neither the count nor the entries, in contrast to the
  // owning list at the end of this test.
  refs.RemoveAll();
  ASSERT_EQ(refs.GetCount(), 2);
  EXPECT_EQ(refs.GetItem(0), list.GetItem(0));
  // New parameters have an empty name, so both entries match an empty search name and the first
  // one is returned.
  EXPECT_EQ(refs.FindByName(u""), param);
  EXPECT_THROW(refs.CreateNew(), EGeneralException);

  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  // Slot 0 can still be read although the count is 0, and it must have been set to null so that no
  // stale pointer stays behind in the array.
  EXPECT_EQ(list.GetItems()[0], nullptr);
}

TEST(TCVLParamValuesTest, OnlyOutputParametersTravelWithSaveOutputParams) {
  TCVLParamValues list(kUnicode);
  AddParam(list, u"In", kParamTypeInput, kTypeInteger)->SetAsInteger(3);
  AddParam(list, u"Out", kParamTypeOutput, kTypeInteger)->SetAsInteger(7);
  TCVLMemoryStream stream(kUnicode);
  list.SaveOutputParams(stream);
  // One flag byte, 0x00 for a value that is not null, then the 7 as four bytes with the lowest
  // first. Neither the input parameter nor a name, type or count of entries is in the stream.
  EXPECT_EQ(StreamBytes(stream), (std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00}));

  // Every kind of output travels, by position, into a list of the same shape.
  TCVLParamValues sender(kUnicode);
  AddParam(sender, u"A", kParamTypeInput, kTypeInteger)->SetAsInteger(1);
  AddParam(sender, u"B", kParamTypeOutput, kTypeChar, 10)->SetAsString(u"out");
  AddParam(sender, u"C", kParamTypeInOut, kTypeInteger);  // null
  AddParam(sender, u"D", kParamTypeUnknown, kTypeInteger)->SetAsInteger(4);
  AddParam(sender, u"Result", kParamTypeResult, kTypeBigInt)->SetAsLargeInt(-2);
  // The receiver starts with values that differ from the sender's. A and D must keep 10 and 40
  // because input and unknown parameters are not in the stream, while the 30 in C must give way to
  // the null that was sent.
  TCVLParamValues receiver(kUnicode);
  AddParam(receiver, u"A", kParamTypeInput, kTypeInteger)->SetAsInteger(10);
  AddParam(receiver, u"B", kParamTypeOutput, kTypeChar, 10);
  AddParam(receiver, u"C", kParamTypeInOut, kTypeInteger)->SetAsInteger(30);
  AddParam(receiver, u"D", kParamTypeUnknown, kTypeInteger)->SetAsInteger(40);
  AddParam(receiver, u"Result", kParamTypeResult, kTypeBigInt);
  // Drops the five bytes of the first part; otherwise the receiver would read them ahead of the
  // new values.
  stream.Truncate();
  sender.SaveOutputParams(stream);
  stream.SetPosition(0);
  receiver.LoadOutputParams(stream);
  EXPECT_EQ(stream.GetAvailable(), 0);
  EXPECT_EQ(receiver.FindByName(u"A")->GetAsInteger(), 10);
  EXPECT_EQ(receiver.FindByName(u"B")->GetAsString(), u"out");
  EXPECT_TRUE(receiver.FindByName(u"C")->GetNull());
  EXPECT_EQ(receiver.FindByName(u"D")->GetAsInteger(), 40);
  EXPECT_EQ(receiver.FindByName(u"Result")->GetAsLargeInt(), -2);

  // A stream that ends before the last output value is refused.
  stream.SetPosition(0);
  // Result takes nine bytes, a flag and an eight-byte integer. Cutting exactly those leaves B and
  // C complete, so the error has to name Result.
  stream.SetSize(stream.GetSize() - 9);
  EXPECT_EQ(ErrorOf([&] { receiver.LoadOutputParams(stream); }, 1011),
            u"The saved parameter is truncated or invalid (the value of Result is missing)");
}

// Pins the byte layout: parameter type, character count of the name, the name, data type, four
// more descriptor integers (the 16 zero bytes), then the flag and the value. Integers take four
// bytes, lowest first. The count is 1 in both character sets, but the X takes two bytes in a
// Unicode stream and one in an ANSI stream, giving 35 and 34 bytes in all.
TEST(TCVLParamValueTest, SavedFormWithTypeInformation) {
  struct Case {
    int32_t characterSet;
    std::vector<uint8_t> name;
  };
  for (const Case& c :
       {Case{kUnicode, {0x01, 0x00, 0x00, 0x00, 0x58, 0x00}}, Case{kANSI, {0x01, 0x00, 0x00, 0x00, 0x58}}}) {
    TCVLParamValues list(c.characterSet);
    AddParam(list, u"X", kParamTypeInput, kTypeInteger)->SetAsInteger(5);
    TCVLMemoryStream stream(c.characterSet);
    list.GetItem(0)->Save(stream);
    std::vector<uint8_t> expected{0x01, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), c.name.begin(), c.name.end());
    for (uint8_t b : {0x06, 0x00, 0x00, 0x00}) expected.push_back(b);
    expected.insert(expected.end(), 16, 0x00);
    for (uint8_t b : {0x00, 0x05, 0x00, 0x00, 0x00}) expected.push_back(b);
    EXPECT_EQ(StreamBytes(stream), expected) << c.characterSet;

    TCVLParamValue fresh(c.characterSet);
    stream.SetPosition(0);
    fresh.Load(stream);
    EXPECT_EQ(fresh.GetName(), u"X");
    EXPECT_EQ(fresh.GetParamType(), kParamTypeInput);
    EXPECT_EQ(fresh.GetDataType(), kTypeInteger);
    EXPECT_EQ(fresh.GetAsInteger(), 5);
    EXPECT_EQ(stream.GetAvailable(), 0);
  }
}

// Gives each parameter a different part of the descriptor to carry: collation, fixed subtype,
// scale and an interval subtype made of two combined flags. Gap never receives a value, so a null
// has to survive along with its type.
TEST(TCVLParamValuesTest, ListSaveAndLoadCarryTypeInformation) {
  TCVLParamValues list(kUnicode);
  TCVLParamValue* name = AddParam(list, u"Name", kParamTypeInput, kTypeChar, 5);
  name->SetCollation(1 << 20);
  name->SetAsString(u"abc");
  TCVLParamValue* code = AddParam(list, u"Code", kParamTypeInOut, kTypeChar);
  code->SetSubType(kSubTypeFixed);
  code->SetLength(4);
  code->SetAsString(u"ab");
  TCVLParamValue* price = AddParam(list, u"Price", kParamTypeOutput, kTypeDecimal);
  price->SetScale(2);
  price->SetAsString(u"12.5");
  AddParam(list, u"Gap", kParamTypeResult, kTypeDayTimeInterval)->SetSubType(kIntervalDay | kIntervalHour);
  TCVLMemoryStream stream(kUnicode);
  list.Save(stream);

  TCVLParamValues loaded(kUnicode);
  // Must be gone after the load: the list then counts the four saved parameters, not five, so
  // loading replaces the entries instead of adding to them.
  AddParam(loaded, u"Old", kParamTypeInput, kTypeBigInt);
  stream.SetPosition(0);
  loaded.Load(stream);
  ASSERT_EQ(loaded.GetCount(), 4);
  EXPECT_EQ(stream.GetAvailable(), 0);
  struct Expect {
    std::u16string name;
    int32_t paramType, dataType, subType, length, scale, collation;
  };
  const std::vector<Expect> expected{
      {u"Name", kParamTypeInput, kTypeChar, 0, 5, 0, 1 << 20},
      {u"Code", kParamTypeInOut, kTypeChar, kSubTypeFixed, 4, 0, 0},
      {u"Price", kParamTypeOutput, kTypeDecimal, 0, 0, 2, 0},
      {u"Gap", kParamTypeResult, kTypeDayTimeInterval, kIntervalDay | kIntervalHour, 0, 0, 0},
  };
  for (int32_t i = 0; i < 4; ++i) {
    // GetItem returns a more general type, so the cast is needed to reach the parameter's own
    // getters. The fatal check below it keeps a failed cast from being dereferenced.
    const auto* p = dynamic_cast<const TCVLParamValue*>(loaded.GetItem(i));
    const Expect& e = expected[static_cast<size_t>(i)];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetName(), e.name);
    EXPECT_EQ(p->GetParamType(), e.paramType) << test::U8(e.name);
    EXPECT_EQ(p->GetDataType(), e.dataType) << test::U8(e.name);
    EXPECT_EQ(p->GetSubType(), e.subType) << test::U8(e.name);
    EXPECT_EQ(p->GetDefinedLength(), e.length) << test::U8(e.name);
    EXPECT_EQ(p->GetScale(), e.scale) << test::U8(e.name);
    EXPECT_EQ(p->GetCollation(), e.collation) << test::U8(e.name);
  }
  EXPECT_EQ(loaded.FindByName(u"Name")->GetAsString(), u"abc");
  // The fixed length of 4 pads the two characters with two blanks, and the padding is part of the
  // value that comes back.
  EXPECT_EQ(loaded.FindByName(u"Code")->GetAsString(), u"ab  ");
  // The raw currency value counts ten-thousandths: 12.5 times 10000 is 125000.
  EXPECT_EQ(loaded.FindByName(u"Price")->GetAsCurrency().Raw(), 125000);
  EXPECT_TRUE(loaded.FindByName(u"Gap")->GetNull());
  // The loaded parameter keeps respecting its defined length.
  EXPECT_THROW(loaded.FindByName(u"Name")->SetAsString(u"abcdef"), ECVLException);
}

TEST(TCVLParamValueTest, BadSavedParametersAreRefusedBeforeAnythingChanges) {
  // Unicode stream: type 1, a name of NameCount characters of which «X» is
  // written when NameCount is not 0, then the descriptor and a null value.
  auto saved = [](int32_t nameCount, int32_t dataType, int32_t subType, int32_t length) {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](int32_t v) {
      // The cast to unsigned comes before the shift, so a negative number such as -1 is written as
      // four bytes of 0xFF.
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    };
    put(1);
    put(nameCount);
    if (nameCount != 0) {
      bytes.push_back(0x58);
      bytes.push_back(0x00);
    }
    for (int32_t v : {dataType, subType, length, 0, 0}) put(v);
    bytes.push_back(0x01);
    return bytes;
  };
  // Shortens a saved form. A size above the current one would append zero bytes instead, so the
  // sizes used must stay below 31.
  auto cut = [](std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // One damaged stream with the part of the message expected in parentheses; the name only labels
  // a failure.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string reason;
  };
  // The cuts fall inside the layout: 20 bytes end halfway through the descriptor, which starts at
  // byte 10 and takes 20, and 30 bytes lack only the null flag. A length of 0x40000000 characters
  // at two bytes each makes 2147483648 bytes, one more than a signed 32-bit integer holds.
  const std::vector<Case> cases{
      {"empty", {}, u"the parameter type is missing"},
      {"no name", {0x01, 0x00, 0x00, 0x00, 0x01}, u"the name is missing"},
      {"negative name count", saved(-1, kTypeInteger, 0, 0), u"a name of -1 characters with 23 bytes left"},
      {"name beyond the stream", saved(1000, kTypeInteger, 0, 0),
       u"a name of 1000 characters with 23 bytes left"},
      {"descriptor cut", cut(saved(1, kTypeInteger, 0, 0), 20), u"the descriptor of X is missing"},
      {"unknown data type", saved(1, 99, 0, 0), u"X has data type 99 with subtype 0"},
      {"negative data type", saved(1, -1, 0, 0), u"X has data type -1 with subtype 0"},
      {"character subtype", saved(1, kTypeChar, 99, 10), u"X has data type 1 with subtype 99"},
      {"interval subtype", saved(1, kTypeDayTimeInterval, 100, 0), u"X has data type 14 with subtype 100"},
      {"integer subtype", saved(1, kTypeInteger, 130, 0), u"X has data type 6 with subtype 130"},
      {"negative length", saved(1, kTypeChar, 0, -5), u"X has length -5"},
      {"length beyond 32 bits", saved(1, kTypeChar, 0, 0x40000000), u"X has length 1073741824"},
      {"value missing", cut(saved(1, kTypeInteger, 0, 0), 30), u"the value of X is missing"},
  };
  for (const Case& c : cases) {
    TCVLParamValue param(kUnicode);
    param.SetName(u"Before");
    param.SetDataType(kTypeSmallInt);
    TCVLMemoryStream stream(kUnicode);
    SetStreamBytes(stream, c.bytes);
    EXPECT_EQ(ErrorOf([&] { param.Load(stream); }, 1011),
              u"The saved parameter is truncated or invalid (" + c.reason + u")")
        << c.name;
    // The case with the missing value has a valid name and descriptor and fails only at the value,
    // so it is not held to keeping the earlier name and type.
    if (c.reason != u"the value of X is missing") {
      EXPECT_EQ(param.GetName(), u"Before") << c.name;
      EXPECT_EQ(param.GetDataType(), kTypeSmallInt) << c.name;
    }
  }

  // Descriptors at the edges are accepted: a GUID, an interval of subtype 0
  // (not yet given), a CLOB without a name.
  for (const std::vector<uint8_t>& bytes :
       {saved(1, kTypeChar, kSubTypeGUID, 38), saved(1, kTypeYearMonthInterval, 0, 0),
        saved(0, kTypeBlob, 150, 0)}) {
    TCVLParamValue param(kUnicode);
    TCVLMemoryStream stream(kUnicode);
    SetStreamBytes(stream, bytes);
    EXPECT_NO_THROW(param.Load(stream));
    EXPECT_TRUE(param.GetNull());
    EXPECT_EQ(stream.GetAvailable(), 0);
  }
}

/// A parameter saved with its type information in a Unicode stream: type 1,
/// the name «X», the descriptor, then Value (the value's saved form).
std::vector<uint8_t> SavedX(int32_t dataType, int32_t subType, int32_t length, std::vector<uint8_t> value) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](int32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  };
  put(1);
  put(1);
  bytes.push_back(0x58);
  bytes.push_back(0x00);
  for (int32_t v : {dataType, subType, length, 0, 0}) put(v);
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

// The saved form of a null is the flag alone; no count or data follows it.
const std::vector<uint8_t> kNull{0x01};
// Flag, a count of 2 characters, then two bytes for each character: nine bytes, eight of them
// after the flag.
const std::vector<uint8_t> kTextAB{0x00, 0x02, 0x00, 0x00, 0x00, 'a', 0x00, 'b', 0x00};

// A few bytes declaring a huge length load without anything stored for it:
// the content holds what the value holds.
TEST(TCVLParamValueTest, SavedLengthsStoreNothingInAdvance) {
  // Size is what GetSize must report after the load. For ab it is 8, a four-byte count plus two
  // characters of two bytes, however large the declared length is.
  struct Case {
    const char* name;
    int32_t dataType, subType, length;
    std::vector<uint8_t> value;
    std::u16string text;
    int32_t size;
  };
  const Case cases[] = {
      {"null VarChar of 1,073,741,000", kTypeChar, 0, 1073741000, kNull, u"", 0},
      {"VarChar of 1,073,741,000 holding ab", kTypeChar, 0, 1073741000, kTextAB, u"ab", 8},
      {"null Char of 1,073,741,823", kTypeChar, kSubTypeFixed, 1073741823, kNull, u"", 0},
      {"null VarByte of 2,147,483,643", kTypeBytes, 0, 2147483643, kNull, u"", 0},
      {"null BLOB of 2,147,483,647", kTypeBlob, 0, 2147483647, kNull, u"", 0},
  };
  for (const Case& c : cases) {
    TCVLParamValue param(kUnicode);
    TCVLMemoryStream stream(kUnicode);
    SetStreamBytes(stream, SavedX(c.dataType, c.subType, c.length, c.value));
    param.Load(stream);
    EXPECT_EQ(stream.GetAvailable(), 0) << c.name;
    EXPECT_EQ(param.GetDefinedLength(), c.length) << c.name;
    EXPECT_EQ(param.GetSize(), c.size) << c.name;
    // The bound is far below what the declared lengths would need: 1,073,741,000 characters would
    // take over 2 billion bytes.
    EXPECT_LE(param.GetMemorySize(), 256) << c.name;
    if (c.dataType == kTypeChar) {
      EXPECT_EQ(param.GetAsString(), c.text) << c.name;
    }
  }

  // Three null VarChar(300,000,000) parameters in a list.
  std::vector<uint8_t> list{0x03, 0x00, 0x00, 0x00};
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> one = SavedX(kTypeChar, 0, 300000000, kNull);
    list.insert(list.end(), one.begin(), one.end());
  }
  TCVLParamValues params(kUnicode);
  TCVLMemoryStream stream(kUnicode);
  SetStreamBytes(stream, list);
  params.Load(stream);
  ASSERT_EQ(params.GetCount(), 3);
  int64_t memory = 0;
  for (int32_t i = 0; i < 3; ++i) memory += params.GetItem(i)->GetMemorySize();
  EXPECT_LE(memory, 3 * 256);

  // A parameter that held a value takes a null of a huge fixed length
  // without clearing (padding) anything for it.
  TCVLParamValue reused(kUnicode);
  reused.SetDataType(kTypeChar);
  reused.SetLength(10);
  reused.SetAsString(u"held");
  SetStreamBytes(stream, SavedX(kTypeChar, kSubTypeFixed, 1000000000, kNull));
  reused.Load(stream);
  EXPECT_TRUE(reused.GetNull());
  EXPECT_EQ(reused.GetSize(), 0);
}

// The largest length of a type is the one whose bytes (with the count of a
// variable-length value) fit 32 bits; one more is refused before anything
// changes.
TEST(TCVLParamValueTest, LengthsBeyondTheTypesMaximumAreRefused) {
  struct Case {
    int32_t characterSet, dataType, subType, largest;
  };
  // Worked through for the first row: 1073741821 characters take 2147483642 bytes, and the
  // four-byte count makes 2147483646. One more character gives 2147483648, past the signed 32-bit
  // limit of 2147483647. Fixed-length values have no count, so their limit is higher.
  const Case cases[] = {
      {kUnicode, kTypeChar, 0, 1073741821},
      {kUnicode, kTypeChar, kSubTypeFixed, 1073741823},
      {kANSI, kTypeChar, 0, 2147483643},
      {kANSI, kTypeChar, kSubTypeFixed, 2147483647},
      {kUnicode, kTypeBytes, 0, 2147483643},
      {kUnicode, kTypeBytes, kSubTypeFixed, 2147483647},
      {kUnicode, kTypeBlob, kSubTypeCLOB, 1073741823},
  };
  for (const Case& c : cases) {
    // The stream is Unicode in each case, while the parameter's character set varies. The larger
    // limits of the ANSI rows therefore come from the parameter, not from the stream.
    TCVLMemoryStream stream(kUnicode);
    TCVLParamValue largest(c.characterSet);
    SetStreamBytes(stream, SavedX(c.dataType, c.subType, c.largest, kNull));
    EXPECT_NO_THROW(largest.Load(stream)) << c.dataType << "/" << c.subType;
    EXPECT_EQ(largest.GetSize(), 0);
    // This length is the largest 32-bit integer itself; adding 1 for the second half of the loop
    // would overflow.
    if (c.largest == 2147483647) continue;
    TCVLParamValue beyond(c.characterSet);
    beyond.SetName(u"Before");
    SetStreamBytes(stream, SavedX(c.dataType, c.subType, c.largest + 1, kNull));
    EXPECT_EQ(
        ErrorOf([&] { beyond.Load(stream); }, 1011),
        u"The saved parameter is truncated or invalid (X has length " + IntToString(c.largest + 1) + u")");
    EXPECT_EQ(beyond.GetName(), u"Before");
  }
}

// A non-null fixed-length value is saved padded to its whole length, so a
// stream holding less cannot be its saved form; the padding it would cost
// is refused, not allocated.
TEST(TCVLParamValueTest, FixedLengthValuesMustBeInTheStream) {
  TCVLMemoryStream stream(kUnicode);
  TCVLParamValue param(kUnicode);
  param.SetName(u"Before");
  SetStreamBytes(stream, SavedX(kTypeChar, kSubTypeFixed, 1000000000, kTextAB));
  EXPECT_EQ(ErrorOf([&] { param.Load(stream); }, 1011),
            u"The saved parameter is truncated or invalid (X has a fixed length of 1000000000 with 8 bytes "
            u"left)");
  EXPECT_EQ(param.GetName(), u"Before");
  EXPECT_EQ(param.GetSize(), 0);

  // Six bytes are left for a length of 5, yet the load is refused: four of them are the count, so
  // only two bytes of the value are there.
  SetStreamBytes(stream, SavedX(kTypeBytes, kSubTypeFixed, 5, {0x00, 0x02, 0x00, 0x00, 0x00, 1, 2}));
  EXPECT_EQ(ErrorOf([&] { param.Load(stream); }, 1011),
            u"The saved parameter is truncated or invalid (X has a fixed length of 5 with 6 bytes left)");

  // What a fixed-length parameter saves loads back, on either stream.
  for (const int32_t valueSet : {kUnicode, kANSI}) {
    for (const int32_t streamSet : {kUnicode, kANSI}) {
      TCVLParamValue fixed(valueSet);
      fixed.SetName(u"F");
      fixed.SetDataType(kTypeChar);
      fixed.SetSubType(kSubTypeFixed);
      fixed.SetLength(7);
      fixed.SetAsString(u"\u20ac\u20ac");  // 6 bytes of UTF-8 on an ANSI value
      TCVLMemoryStream saved(streamSet);
      fixed.Save(saved);
      saved.SetPosition(0);
      TCVLParamValue loaded(valueSet);
      loaded.Load(saved);
      EXPECT_EQ(loaded.GetAsString(), fixed.GetAsString()) << valueSet << " on " << streamSet;
      // Output values travel without type information and are checked the same way.
      saved.Truncate();
      fixed.Save(saved, false);
      saved.SetPosition(0);
      // Without type information the stream holds only the value, so this relies on the type and
      // length that the first load gave to the same parameter.
      loaded.Load(saved, false);
      EXPECT_EQ(loaded.GetAsString(), fixed.GetAsString()) << valueSet << " on " << streamSet;
    }
  }
  TCVLParamValue output(kUnicode);
  output.SetName(u"Out");
  output.SetDataType(kTypeChar);
  output.SetSubType(kSubTypeFixed);
  output.SetLength(3);
  // The stream carries neither name nor descriptor, so the parameter's own length of 3 and its own
  // name are used. Three characters need six bytes besides the four-byte count, and only eight
  // bytes follow the flag.
  SetStreamBytes(stream, kTextAB);
  EXPECT_EQ(ErrorOf([&] { output.Load(stream, false); }, 1011),
            u"The saved parameter is truncated or invalid (Out has a fixed length of 3 with 8 bytes left)");
}

}  // namespace
}  // namespace cvl
