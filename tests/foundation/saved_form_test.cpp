// The saved forms of values, parameters and value lists, byte for byte, for
// contents of every size: short ones, ones around a few dozen bytes and long
// ones, reached directly and after the value held other contents. What a
// value keeps in memory may change; these bytes may not.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::StreamBytes;
using Bytes = std::vector<uint8_t>;
// These name the character set of a value or of a stream. The two may differ, and for ordinary
// text the stream's set decides the saved form: counted bytes on ANSI, counted UTF-16 units on
// Unicode.
constexpr int32_t kANSI = kCharacterSetANSI;
constexpr int32_t kUnicode = kCharacterSetUnicode;

/// Expected bytes, written out piece by piece.
class Expect {
 public:
  Expect& Byte(uint8_t b) {
    FBytes.push_back(b);
    return *this;
  }
  Expect& I32(int32_t v) {
    // The lowest byte goes first, whatever the byte order of the machine. The cast to unsigned
    // keeps the shift of a negative number well defined: -5 becomes FB FF FF FF.
    for (int k = 0; k < 4; ++k) FBytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Expect& Units(const std::u16string& text) {
    // Each unit is written low byte first, so U+00E9 becomes E9 00. No count and no terminator are
    // added; the caller writes the count.
    for (char16_t c : text) {
      FBytes.push_back(static_cast<uint8_t>(c & 0xFF));
      FBytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
  Expect& Raw(const Bytes& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Expect& Text8(const std::string& text) { return Raw(Bytes(text.begin(), text.end())); }
  /// A non-null flag, then a count of the units and the UTF-16 units.
  Expect& CountedUnits(const std::u16string& text) {
    // The count is in UTF-16 units, not characters, so a character outside the basic plane counts
    // as two.
    return Byte(0).I32(static_cast<int32_t>(text.size())).Units(text);
  }
  /// A non-null flag, then a count of the bytes and the bytes.
  Expect& CountedBytes(const Bytes& bytes) {
    return Byte(0).I32(static_cast<int32_t>(bytes.size())).Raw(bytes);
  }
  // Returns a copy, so the bytes outlive the temporary object on which a chain of calls was made.
  Bytes Get() const { return FBytes; }

 private:
  Bytes FBytes;
};

/// A text of Count ASCII letters.
std::u16string Letters(size_t Count) {
  std::u16string text;
  // The alphabet repeats after 26 letters, so cut, shifted or repeated text shows up in the
  // comparison, which a run of one letter would hide.
  for (size_t i = 0; i < Count; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  return text;
}

// Must produce the same letters as Letters, one byte each: the cases build a value with one
// function and expect the bytes of the other.
std::string Letters8(size_t Count) {
  std::string text;
  for (size_t i = 0; i < Count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

Bytes Counting(size_t Count) {
  Bytes bytes;
  // Gives 1, 8, 15 and so on, cut to eight bits. Index 73 gives 512, which is stored as 0, so
  // longer contents hold a zero byte and would show a save that stops there.
  for (size_t i = 0; i < Count; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
  return bytes;
}

std::unique_ptr<TCVLContainedValue> Make(int32_t characterSet, int32_t dataType, int32_t subType = 0,
                                         int32_t length = 0) {
  auto value = std::make_unique<TCVLContainedValue>(characterSet);
  value->SetDataType(dataType);
  value->SetSubType(subType);
  // A length of 0 means that none is set, as for BLOBs and numbers. The value gets no contents
  // here and is still null when returned; the row test uses that.
  if (length != 0) value->SetLength(length);
  return value;
}

Bytes SavedOn(const TCVLValue& value, int32_t streamSet) {
  // The character set given here belongs to the stream alone; the value keeps its own. That lets
  // one value be checked on both kinds of stream.
  TCVLMemoryStream stream(streamSet);
  value.Save(stream);
  return StreamBytes(stream);
}

TEST(SavedFormTest, ValuesOfEveryContentSize) {
  // Six UTF-16 units, as the last character takes two, but ten bytes in UTF-8: 2 + 1 + 2 + 1 + 4.
  // The two cases that use this text expect those counts.
  const std::u16string accents = u"\u00e9t\u00e9 \U0001F600";
  struct Case {
    std::string what;
    // Runs only in the loop at the end of the test. Builders made inside a loop must therefore
    // capture its variables by copy, since those are gone by then; accents and guid live as long
    // as the test and may be captured by reference.
    std::function<std::unique_ptr<TCVLContainedValue>()> build;
    int32_t streamSet;
    Bytes saved;
  };
  std::vector<Case> cases;
  // Size 0 matters as well: an empty text is saved as flag 0 and count 0, which differs from null,
  // where the flag is 1 and nothing follows.
  for (size_t n : {0, 1, 15, 30, 33, 34, 35, 36, 38, 39, 40, 100, 1000}) {
    const std::u16string text = Letters(n);
    cases.push_back({"Unicode VarChar of " + std::to_string(n),
                     [text] {
                       auto v = Make(kUnicode, kTypeChar, 0, 2000);
                       v->SetAsString(text);
                       return v;
                     },
                     kUnicode, Expect().CountedUnits(text).Get()});
    // On an ANSI stream the same Unicode value is written as single bytes, and the count is of
    // bytes. With ASCII letters the number is the same, only the units shrink.
    cases.push_back({"Unicode VarChar of " + std::to_string(n) + " on ANSI",
                     [text] {
                       auto v = Make(kUnicode, kTypeChar, 0, 2000);
                       v->SetAsString(text);
                       return v;
                     },
                     kANSI, Expect().Byte(0).I32(static_cast<int32_t>(n)).Text8(Letters8(n)).Get()});
  }
  // These sizes are in bytes and lie near twice the unit counts above, so both loops cover
  // contents of about the same storage: 34 units take 68 bytes.
  for (size_t n : {0, 60, 67, 68, 69, 72, 76, 80, 200}) {
    const std::string text = Letters8(n);
    cases.push_back({"ANSI VarChar of " + std::to_string(n),
                     [text] {
                       auto v = Make(kANSI, kTypeChar, 0, 300);
                       v->SetAsAnsiString(text);
                       return v;
                     },
                     kANSI, Expect().Byte(0).I32(static_cast<int32_t>(n)).Text8(text).Get()});
    cases.push_back({"ANSI VarChar of " + std::to_string(n) + " on Unicode",
                     [text] {
                       auto v = Make(kANSI, kTypeChar, 0, 300);
                       v->SetAsAnsiString(text);
                       return v;
                     },
                     kUnicode, Expect().CountedUnits(Letters(n)).Get()});
  }
  cases.push_back({"Unicode text outside ASCII",
                   [&] {
                     auto v = Make(kUnicode, kTypeChar, 0, 20);
                     v->SetAsString(accents);
                     return v;
                   },
                   kUnicode, Expect().CountedUnits(accents).Get()});
  // The ANSI value holds the text as UTF-8, so the count is the ten bytes and not the six units.
  cases.push_back({"ANSI text outside ASCII",
                   [&] {
                     auto v = Make(kANSI, kTypeChar, 0, 20);
                     v->SetAsString(accents);
                     return v;
                   },
                   kANSI, Expect().Byte(0).I32(10).Text8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80").Get()});
  // Fixed text is filled with blanks to its declared length, and the filled length is the count:
  // "ab" in a Char(3) is saved as count 3 and "ab ". The lengths must be at least 2, or the
  // subtraction in the expected text would wrap.
  for (int32_t length : {3, 36, 100}) {
    cases.push_back(
        {"Unicode Char(" + std::to_string(length) + ")",
         [length] {
           auto v = Make(kUnicode, kTypeChar, kSubTypeFixed, length);
           v->SetAsString(u"ab");
           return v;
         },
         kUnicode,
         Expect().CountedUnits(u"ab" + std::u16string(static_cast<size_t>(length) - 2, u' ')).Get()});
  }
  cases.push_back({"ANSI Char(70)",
                   [] {
                     auto v = Make(kANSI, kTypeChar, kSubTypeFixed, 70);
                     v->SetAsString(u"xy");
                     return v;
                   },
                   kANSI, Expect().Byte(0).I32(70).Text8("xy" + std::string(68, ' ')).Get()});
  // 38 characters with braces and hyphens. The case declares no length and still expects the text
  // saved in full, in the same counted form as other text.
  const std::u16string guid = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  cases.push_back({"GUID text",
                   [&] {
                     auto v = Make(kUnicode, kTypeChar, kSubTypeGUID);
                     v->SetAsString(guid);
                     return v;
                   },
                   kUnicode, Expect().CountedUnits(guid).Get()});
  // Bytes are never converted, so a Unicode value on an ANSI stream saves them unchanged.
  for (size_t n : {0, 3, 60, 67, 68, 69, 72, 76, 80, 200}) {
    const Bytes bytes = Counting(n);
    cases.push_back({"VarByte of " + std::to_string(n),
                     [bytes] {
                       auto v = Make(kUnicode, kTypeBytes, 0, 300);
                       v->SetAsBytes(bytes);
                       return v;
                     },
                     kANSI, Expect().CountedBytes(bytes).Get()});
  }
  // Fixed bytes are filled up with zeros, where fixed text takes blanks, and the count is the
  // declared 16 and not the 3 bytes that were set.
  cases.push_back({"Byte(16)",
                   [] {
                     auto v = Make(kUnicode, kTypeBytes, kSubTypeFixed, 16);
                     v->SetAsBytes({1, 2, 3});
                     return v;
                   },
                   kUnicode, Expect().CountedBytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Get()});
  cases.push_back({"Byte(90)",
                   [] {
                     auto v = Make(kUnicode, kTypeBytes, kSubTypeFixed, 90);
                     v->SetAsBytes(Counting(80));
                     return v;
                   },
                   kUnicode,
                   Expect()
                       .CountedBytes([] {
                         Bytes b = Counting(80);
                         b.resize(90, 0);
                         return b;
                       }())
                       .Get()});
  for (size_t n : {3, 300}) {
    const Bytes bytes = Counting(n);
    cases.push_back({"BLOB of " + std::to_string(n),
                     [bytes] {
                       auto v = Make(kUnicode, kTypeBlob);
                       v->SetAsBytes(bytes);
                       return v;
                     },
                     kUnicode, Expect().CountedBytes(bytes).Get()});
  }
  // Unlike VarChar, a CLOB is not converted for an ANSI stream: its UTF-16 units are saved as they
  // are, and the count is in bytes, so 100 letters give 200.
  cases.push_back({"CLOB of 100 on ANSI",
                   [] {
                     auto v = Make(kUnicode, kTypeBlob, kSubTypeCLOB);
                     v->SetAsString(Letters(100));
                     return v;
                   },
                   kANSI, Expect().Byte(0).I32(200).Units(Letters(100)).Get()});
  // Contents that replace other contents of another size.
  cases.push_back({"long text, then short",
                   [] {
                     auto v = Make(kUnicode, kTypeChar, 0, 500);
                     v->SetAsString(Letters(300));
                     // Nothing of the 300 letters may remain; both the count and the text must be
                     // those of the last assignment.
                     v->SetAsString(u"ab");
                     return v;
                   },
                   kUnicode, Expect().CountedUnits(u"ab").Get()});
  cases.push_back({"short text, then long",
                   [] {
                     auto v = Make(kUnicode, kTypeChar, 0, 500);
                     v->SetAsString(u"ab");
                     v->SetAsString(Letters(300));
                     return v;
                   },
                   kUnicode, Expect().CountedUnits(Letters(300)).Get()});
  cases.push_back({"long text, then retyped as Integer",
                   [] {
                     auto v = Make(kUnicode, kTypeChar, 0, 500);
                     v->SetAsString(Letters(300));
                     // Changing the type must drop the text completely. An integer has no count,
                     // just the flag and four bytes, so any leftover would show at once.
                     v->SetDataType(kTypeInteger);
                     v->SetAsInteger(-5);
                     return v;
                   },
                   kUnicode, Expect().Byte(0).I32(-5).Get()});
  cases.push_back({"Integer retyped as VarChar",
                   [] {
                     auto v = Make(kUnicode, kTypeInteger);
                     v->SetAsInteger(77);
                     v->SetDataType(kTypeChar);
                     // The length is set after the type and before the text, the same order as in
                     // Make.
                     v->SetLength(50);
                     v->SetAsString(Letters(45));
                     return v;
                   },
                   kUnicode, Expect().CountedUnits(Letters(45)).Get()});
  cases.push_back({"long BLOB, then short",
                   [] {
                     auto v = Make(kUnicode, kTypeBlob);
                     v->SetAsBytes(Counting(500));
                     v->SetAsBytes({4, 5});
                     return v;
                   },
                   kUnicode, Expect().CountedBytes({4, 5}).Get()});

  for (const Case& c : cases) {
    // Building the value here gives each case a fresh object, so only the changes made inside its
    // own builder can affect the bytes.
    const std::unique_ptr<TCVLContainedValue> value = c.build();
    const Bytes saved = SavedOn(*value, c.streamSet);
    EXPECT_EQ(saved, c.saved) << c.what;
    // Loaded into a fresh value of the same descriptor, it saves the same bytes.
    auto loaded =
        Make(value->GetCharacterSet(), value->GetDataType(), value->GetSubType(), value->GetLength());
    // The saved bytes hold no type, only flag and contents, so the receiving value must have been
    // given the same type, subtype and length beforehand.
    TCVLMemoryStream stream(c.streamSet);
    stream.Write(saved.data(), static_cast<int32_t>(saved.size()));
    // Writing leaves the position at the end; without going back to the start, Load would find
    // nothing to read.
    stream.SetPosition(0);
    loaded->Load(stream);
    // Load must consume exactly what Save wrote. In a list the next value follows directly, so one
    // byte too few or too many would shift everything after it.
    EXPECT_EQ(stream.GetAvailable(), 0) << c.what;
    EXPECT_EQ(SavedOn(*loaded, c.streamSet), c.saved) << c.what;
  }
}

TEST(SavedFormTest, ParametersWithTypeInformation) {
  TCVLParamValues list(kUnicode);
  // CreateNew puts the new parameter into the list as well as returning it, and the parameters are
  // saved in the order of their creation.
  TCVLParamValue* name = list.CreateNew();
  name->SetName(u"Name");
  name->SetParamType(kParamTypeInput);
  name->SetDataType(kTypeChar);
  name->SetLength(50);
  name->SetAsString(Letters(40));
  TCVLParamValue* code = list.CreateNew();
  code->SetName(u"C");
  code->SetParamType(kParamTypeOutput);
  code->SetDataType(kTypeChar);
  code->SetSubType(kSubTypeFixed);
  code->SetLength(5);
  // Saved as "ab" and three blanks, since the type is fixed with length 5.
  code->SetAsString(u"ab");
  TCVLParamValue* big = list.CreateNew();
  big->SetName(u"Big");
  big->SetParamType(kParamTypeInOut);
  big->SetDataType(kTypeChar);
  big->SetLength(300000);  // null: only the flag is saved
  TCVLParamValue* data = list.CreateNew();
  data->SetName(u"D");
  data->SetParamType(kParamTypeResult);
  data->SetDataType(kTypeBlob);
  // No length is declared, so the length field of this parameter is saved as 0 and the 70 appears
  // only in the count before the bytes.
  data->SetAsBytes(Counting(70));

  // The number of parameters comes first. Each parameter then has its parameter type, the name as
  // a count of units and the units, data type, subtype, declared length and two more numbers that
  // are 0 here, followed by the value in its usual form. For the first one the declared length is
  // 50 but the value's count is 40.
  const Bytes expected = Expect()
                             .I32(4)
                             .I32(kParamTypeInput)
                             .I32(4)
                             .Units(u"Name")
                             .I32(kTypeChar)
                             .I32(0)
                             .I32(50)
                             .I32(0)
                             .I32(0)
                             .CountedUnits(Letters(40))
                             .I32(kParamTypeOutput)
                             .I32(1)
                             .Units(u"C")
                             .I32(kTypeChar)
                             .I32(kSubTypeFixed)
                             .I32(5)
                             .I32(0)
                             .I32(0)
                             .CountedUnits(u"ab   ")
                             .I32(kParamTypeInOut)
                             .I32(3)
                             .Units(u"Big")
                             .I32(kTypeChar)
                             .I32(0)
                             .I32(300000)
                             .I32(0)
                             .I32(0)
                             .Byte(1)
                             .I32(kParamTypeResult)
                             .I32(1)
                             .Units(u"D")
                             .I32(kTypeBlob)
                             .I32(0)
                             .I32(0)
                             .I32(0)
                             .I32(0)
                             .CountedBytes(Counting(70))
                             .Get();
  TCVLMemoryStream stream(kUnicode);
  list.Save(stream);
  EXPECT_EQ(StreamBytes(stream), expected);

  // This list starts empty and is told nothing about types: unlike a single value, a parameter
  // carries its description in the stream. Saving it again must give the same bytes, which shows
  // that names, types and contents all came back.
  TCVLParamValues loaded(kUnicode);
  stream.SetPosition(0);
  loaded.Load(stream);
  TCVLMemoryStream again(kUnicode);
  loaded.Save(again);
  EXPECT_EQ(StreamBytes(again), expected);
}

TEST(SavedFormTest, ValueListOfARow) {
  TCVLValues row(kUnicode);
  // Passes the bare pointer to the row and gives up the unique_ptr's hold on it, so the value must
  // not be deleted here as well.
  auto add = [&row](std::unique_ptr<TCVLContainedValue> value) { row.Add(value.release()); };
  auto id = Make(kUnicode, kTypeInteger);
  id->SetAsInteger(7);
  add(std::move(id));
  auto surname = Make(kUnicode, kTypeChar, 0, 40);
  surname->SetAsString(u"Smith");
  add(std::move(surname));
  // Never assigned, so it is null and is saved as the single flag byte 1, with no count or number
  // behind it.
  add(Make(kUnicode, kTypeDecimal));  // null
  auto joined = Make(kUnicode, kTypeDate);
  // The date is set as a whole number and is saved like an integer, as a flag and four bytes.
  joined->SetAsInteger(739000);
  add(std::move(joined));
  auto notes = Make(kUnicode, kTypeBlob, kSubTypeCLOB);
  notes->SetAsString(Letters(50));
  add(std::move(notes));

  TCVLMemoryStream stream(kANSI);
  row.Save(stream);
  // A value list saves the number of values and then each flag with its contents, without names or
  // types, so a reader has to know the columns already. On this ANSI stream "Smith" takes five
  // single bytes, while the 50 letters of the CLOB stay UTF-16 and are counted as 100 bytes.
  EXPECT_EQ(StreamBytes(stream), Expect()
                                     .I32(5)
                                     .Byte(0)
                                     .I32(7)
                                     .Byte(0)
                                     .I32(5)
                                     .Text8("Smith")
                                     .Byte(1)
                                     .Byte(0)
                                     .I32(739000)
                                     .Byte(0)
                                     .I32(100)
                                     .Units(Letters(50))
                                     .Get());
}

}  // namespace
}  // namespace cvl
