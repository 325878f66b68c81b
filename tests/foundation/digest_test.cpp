/*
 * Checks the MD5 digest class against known digests. Values go in as bytes, narrow text or UTF-16
 * text and come out as upper-case hex or as 16 raw bytes, and the tests compare these routes with
 * one another. Objects are often reused on purpose, since setting a value must start a fresh
 * digest. The last test passes the 16 bytes through streams and plain buffers.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"

namespace cvl {
namespace {

TCVLBytes BytesOf(std::string_view text) {
  return TCVLBytes(text.begin(), text.end());
}

TEST(TCVLDigestTest, RFC1321SuiteThroughBytes) {
  struct Case {
    std::string input;
    std::u16string digest;
  };
  // The 62-character input already needs a second block for its padding, and the 80-character one
  // has more than a block of data.
  const Case cases[] = {
      {"", u"D41D8CD98F00B204E9800998ECF8427E"},
      {"a", u"0CC175B9C0F1B6A831C399E269772661"},
      {"abc", u"900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", u"D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  TCVLDigest digest;
  for (const Case& c : cases) {
    digest.SetAsBytes(BytesOf(c.input));
    EXPECT_EQ(digest.GetAsString(), c.digest) << c.input;
  }
}

// Message lengths around the 56-byte padding boundary and the 64-byte block.
TEST(TCVLDigestTest, PaddingBoundaries) {
  struct Case {
    size_t length;
    std::string digest;
  };
  // Padding adds at least one marker byte and an 8-byte length. 55 + 1 + 8 fills a 64-byte block
  // exactly, while 56 spills into a second; 119 and 120 repeat this one block later.
  const Case cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"},  {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"},  {64, "014842D480B571495A4A0363793F7367"},
      {65, "C743A45E0D2E6A95CB859ADAE0248435"},  {119, "8A7BD0732ED6A28CE75F6DABC90E1613"},
      {120, "5F61C0CCAD4CAC44C75FF505E1F1E537"},
  };
  TCVLDigest digest;
  for (const Case& c : cases) {
    digest.SetAsAnsiString(std::string(c.length, 'a'));
    EXPECT_EQ(digest.GetAsAnsiString(), c.digest) << c.length;
  }
  // 76,800 bytes, or 1200 full blocks, with all byte values present, so sign errors in byte
  // handling would show.
  TCVLBytes large;
  for (int i = 0; i < 300; ++i)
    for (int b = 0; b < 256; ++b) large.push_back(static_cast<uint8_t>(b));
  digest.SetAsBytes(large);
  EXPECT_EQ(digest.GetAsAnsiString(), "97AB7D414A0DF5138AFC887EE74A0AFF");
}

TEST(TCVLDigestTest, TextIsDigestedAsUTF16OrAsUTF8Bytes) {
  struct Case {
    std::u16string text;
    std::u16string utf16Digest;
    std::string utf8Digest;
  };
  // The emoji takes four bytes in both encodings, yet the bytes differ and so must the digests.
  const Case cases[] = {
      {u"abc", u"CE1473CF80C6B3FDA8E3DFC006ADC315", "900150983CD24FB0D6963F7D28E17F72"},
      {u"Gr\u00FC\u00DFe \u20AC", u"CFB34560733D12B68028978B095145DC", "C2D9CB867A8247EC486E7CB3D510FD7A"},
      {u"\U0001F600", u"713B431F5CAA0D142BEA157989C96852", "2A02EAC39D716A70ECF37579185927B6"},
  };
  for (const Case& c : cases) {
    TCVLDigest unicode, alias, ansi;
    unicode.SetAsString(c.text);
    alias.SetAsUnicodeString(c.text);
    ansi.SetAsAnsiString(UTF16ToUTF8(c.text));
    EXPECT_EQ(unicode.GetAsString(), c.utf16Digest);
    EXPECT_EQ(alias.GetAsUnicodeString(), c.utf16Digest);
    EXPECT_EQ(ansi.GetAsAnsiString(), c.utf8Digest);
    EXPECT_FALSE(unicode.Compare(ansi));
  }
}

TEST(TCVLDigestTest, NewDigestIsZeroAndEachValueDigestsAfresh) {
  TCVLDigest a, b;
  EXPECT_TRUE(a.Compare(b));
  // A new object holds 16 zero bytes, which is not the digest of empty input, D41D8CD9 and so on.
  EXPECT_EQ(a.GetAsBytes(), TCVLBytes(16, 0));
  EXPECT_EQ(a.GetAsString(), u"00000000000000000000000000000000");

  b.SetAsAnsiString("abc");
  EXPECT_FALSE(a.Compare(b));
  // The digest depends only on the last value written.
  a.SetAsAnsiString("something else first");
  a.SetAsAnsiString("abc");
  EXPECT_TRUE(a.Compare(b));

  TCVLDigest copy;
  copy.Assign(b);
  EXPECT_TRUE(copy.Compare(b));
  EXPECT_EQ(copy.GetAsAnsiString(), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(TCVLDigestTest, SaveLoadAndRawBuffers) {
  TCVLDigest digest;
  digest.SetAsAnsiString("abc");

  TCVLMemoryStream stream(1);
  // The leading byte shows that Save writes at the current position. The size of 17 then means
  // exactly 16 raw bytes, with no length in front.
  stream.WriteByte(0xEE);
  digest.Save(stream);
  ASSERT_EQ(stream.GetSize(), 17);
  EXPECT_EQ(stream.GetMemory()[1], 0x90);
  EXPECT_EQ(stream.GetMemory()[16], 0x72);

  TCVLDigest loaded;
  stream.SetPosition(1);
  loaded.Load(stream);
  EXPECT_TRUE(loaded.Compare(digest));
  EXPECT_EQ(stream.GetPosition(), 17);

  // A stream that holds fewer than 16 bytes gives zeros for the rest.
  stream.SetPosition(9);
  // From position 9 only the last 8 digest bytes remain. The object still held a full digest, so
  // the zeros must have been written by this Load.
  loaded.Load(stream);
  EXPECT_EQ(loaded.GetAsAnsiString(), "D6963F7D28E17F720000000000000000");

  // Write and Read take no length, so the buffer must have room for all 16 bytes.
  uint8_t buffer[16] = {};
  digest.Write(buffer);
  TCVLDigest read;
  read.Read(buffer);
  EXPECT_TRUE(read.Compare(digest));
}

}  // namespace
}  // namespace cvl
