// The bytes of the stored and streamed forms that docs/formats/ describes and
// that no other test pins exactly: each table is the documents' worked
// examples, so a change of a form fails here before a file or message
// written earlier can no longer be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvltype.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::SetStreamBytes;
using test::StreamBytes;
using Bytes = std::vector<uint8_t>;

// Bytes from hexadecimal digits; blanks between them are ignored.
Bytes Hex(std::string_view digits) {
  Bytes bytes;
  int high = -1;
  for (const char c : digits) {
    if (c == ' ') continue;
    const int nibble = c <= '9' ? c - '0' : c - 'A' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  EXPECT_EQ(high, -1) << "odd number of digits in " << digits;
  return bytes;
}

// A password given as UTF-16 text or, when that is empty, as 8-bit text.
struct Password {
  std::u16string utf16;
  std::string utf8;
  void DigestInto(TCVLDigest& digest) const {
    if (utf16.empty())
      digest.SetAsAnsiString(utf8);
    else
      digest.SetAsString(utf16);
  }
};

TEST(FormatsTest, DigestSavedBytes) {
  struct Case {
    Password password;
    Bytes saved;
  };
  const Case cases[] = {
      {{u"", "abc"}, Hex("900150983CD24FB0 D6963F7D28E17F72")},
      {{u"secret", ""}, Hex("09433E1853385270 B51511571E35EECA")},
      {{u"", "secret"}, Hex("5EBE2294ECD0E0F0 8EAB7690D2A6EE69")},
  };
  for (const Case& c : cases) {
    TCVLDigest digest;
    c.password.DigestInto(digest);
    TCVLMemoryStream stream(kCharacterSetUnicode);
    digest.Save(stream);
    EXPECT_EQ(StreamBytes(stream), c.saved) << c.password.utf8;
  }
}

TEST(FormatsTest, StretchEncryptionBytes) {
  struct Case {
    const char* what;
    Password password;
    Bytes plain;
    int32_t start, count;
    Bytes encrypted;
    int64_t end;  // the position after the stretch
  };
  const Case cases[] = {
      {"two blocks and a clear tail",
       {u"secret", ""},
       Hex("0001020304050607 0001020304050607 00010203"),
       0,
       20,
       Hex("E2B86D19ABE34E54 BC43890F1C49167B 00010203"),
       16},
      {"count 0: all available",
       {u"secret", ""},
       Bytes(16, 0),
       0,
       0,
       Hex("E7C9B03147745E84 0F75170CD06D3419"),
       16},
      {"a stretch from offset 2, keyed by 8-bit text",
       {u"", "secret"},
       Hex("4142 434445464748494A 4B4C"),
       2,
       0,
       Hex("4142 6C6B07F6C01ADF2A 4B4C"),
       10},
  };
  for (const Case& c : cases) {
    TCVLDigest digest;
    c.password.DigestInto(digest);
    TCVLMemoryStream stream(kCharacterSetANSI);
    stream.InitEncryption(digest);
    SetStreamBytes(stream, c.plain);
    stream.SetPosition(c.start);
    stream.Encrypt(c.count);
    EXPECT_EQ(StreamBytes(stream), c.encrypted) << c.what;
    EXPECT_EQ(stream.GetPosition(), c.end) << c.what;
    stream.SetPosition(c.start);
    stream.Decrypt(c.count);
    EXPECT_EQ(StreamBytes(stream), c.plain) << c.what;
  }
}

// The stream's CRC over its content: the register after the last byte,
// neither inverted nor dependent on the position.
TEST(FormatsTest, CRC32OfStreamContent) {
  struct Case {
    std::string content;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"123456789", 0x340BC6D9u},
  };
  for (const Case& c : cases) {
    TCVLMemoryStream stream(-1);
    SetStreamBytes(stream, Bytes(c.content.begin(), c.content.end()));
    stream.SetPosition(static_cast<int64_t>(c.content.size()));
    EXPECT_EQ(stream.CalculateCRC32(0), c.crc) << c.content;
  }
}

TEST(FormatsTest, StringsListBytes) {
  struct Case {
    int32_t characterSet;
    std::vector<std::u16string> entries;
    Bytes saved;
  };
  const Case cases[] = {
      {kCharacterSetANSI, {}, Hex("00000000")},
      {kCharacterSetANSI, {u"a=1", u"", u"\u00E9"}, Hex("03000000 03000000 613D31 00000000 02000000 C3A9")},
      {kCharacterSetUnicode,
       {u"a=1", u"", u"\u00E9"},
       Hex("03000000 03000000 61003D003100 00000000 01000000 E900")},
  };
  for (const Case& c : cases) {
    TCVLStringsList list;
    for (const std::u16string& entry : c.entries) list.Add(entry);
    TCVLMemoryStream stream(c.characterSet);
    list.Save(stream);
    EXPECT_EQ(StreamBytes(stream), c.saved) << c.characterSet << " with " << c.entries.size();
  }
}

// A list of an IN Integer and an OUT VarChar(10): the list with the type
// information of each parameter, and the output values alone.
TEST(FormatsTest, ParameterListBytes) {
  struct Case {
    int32_t characterSet;
    Bytes list;
    Bytes output;
  };
  const Case cases[] = {
      {kCharacterSetUnicode,
       Hex("02000000"
           " 01000000 02000000 49006400 06000000 00000000 00000000 00000000 00000000 00 07000000"
           " 02000000 04000000 4E0061006D006500 01000000 00000000 0A000000 00000000 00000000"
           " 00 01000000 E900"),
       Hex("00 01000000 E900")},
      {kCharacterSetANSI,
       Hex("02000000"
           " 01000000 02000000 4964 06000000 00000000 00000000 00000000 00000000 00 07000000"
           " 02000000 04000000 4E616D65 01000000 00000000 0A000000 00000000 00000000"
           " 00 02000000 C3A9"),
       Hex("00 02000000 C3A9")},
  };
  for (const Case& c : cases) {
    TCVLParamValues list(c.characterSet);
    TCVLParamValue* id = list.CreateNew();
    id->SetName(u"Id");
    id->SetParamType(kParamTypeInput);
    id->SetDataType(kTypeInteger);
    id->SetAsInteger(7);
    TCVLParamValue* name = list.CreateNew();
    name->SetName(u"Name");
    name->SetParamType(kParamTypeOutput);
    name->SetDataType(kTypeChar);
    name->SetLength(10);
    name->SetAsString(u"\u00E9");

    TCVLMemoryStream saved(c.characterSet);
    list.Save(saved);
    EXPECT_EQ(StreamBytes(saved), c.list) << c.characterSet;
    TCVLMemoryStream output(c.characterSet);
    list.SaveOutputParams(output);
    EXPECT_EQ(StreamBytes(output), c.output) << c.characterSet;
  }
}

}  // namespace
}  // namespace cvl
