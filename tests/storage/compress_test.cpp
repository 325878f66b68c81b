// The compression manager: levels, round trips at stream positions, the zlib
// framing, the errors of damaged input, and the output limit.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlstream.h"
#include "storage/cvlcompressmgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;

// Copies from the start of the stream's memory over its whole size, so the stream's position
// neither matters nor moves.
std::string Content(const TCVLMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

// Emptying first keeps the tail of longer earlier content from surviving. The position ends at 0,
// because Compress and Decompress read from the current position and would otherwise start at the
// end.
void Fill(TCVLMemoryStream& stream, const std::string& bytes) {
  stream.SetSize(0);
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

TEST(Compression, ALevelOutsideZeroToNineRaises1200AndKeepsTheLevel) {
  TCVLCompressionManager manager;
  EXPECT_EQ(manager.GetCompressionLevel(), 6);
  // The nearest values outside each end of the range; the level must still be the default 6 after
  // each refusal.
  for (int32_t level : {10, -1}) {
    ExpectEngineError([&] { manager.SetCompressionLevel(level); }, 1200,
                      u"An error occurred while compressing data (Invalid compression level)");
    EXPECT_EQ(manager.GetCompressionLevel(), 6);
  }
  manager.SetCompressionLevel(0);
  EXPECT_EQ(manager.GetCompressionLevel(), 0);
}

TEST(Compression, RoundTripsFromAndToTheStreamsPositions) {
  std::string text;
  // The text repeats every 37 rows, 33645 bytes in all, which is what makes the size bound of a
  // quarter below reachable.
  for (int i = 0; i < 5000; ++i) text += "row " + std::to_string(i % 37) + ";";
  for (int32_t level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    TCVLCompressionManager manager;
    manager.SetCompressionLevel(level);
    TCVLMemoryStream in(1), packed(1), out(1);
    Fill(in, "skip" + text);
    // Reading starts after "skip", so those four bytes must be missing from the unpacked text.
    in.SetPosition(4);
    packed.WriteInteger(77);  // bytes before the zlib stream stay
    manager.Compress(in, packed);
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_EQ(packed.GetPosition(), packed.GetSize());
    // Level 0 only stores the data, so its result is larger than the text.
    if (level > 0) {
      EXPECT_LT(packed.GetSize(), static_cast<int64_t>(text.size()) / 4);
    }
    packed.WriteInteger(88);  // bytes after it are not read
    // Steps over the four bytes of the integer 77 to where the zlib stream starts.
    packed.SetPosition(4);
    // A byte already in the output shows that Decompress appends at the position instead of
    // overwriting from the start.
    out.WriteByte(1);
    manager.Decompress(packed, out);
    EXPECT_EQ(Content(out), "\x01" + text);
    EXPECT_EQ(packed.GetAvailable(), 4);  // stopped at the end of the zlib stream
  }
}

TEST(Compression, EmptyInputAndLevelZeroKeepTheZlibFraming) {
  TCVLCompressionManager manager;
  TCVLMemoryStream in(1), packed(1), out(1);
  manager.Compress(in, packed);
  EXPECT_GT(packed.GetSize(), 0);
  packed.SetPosition(0);
  manager.Decompress(packed, out);
  EXPECT_EQ(out.GetSize(), 0);

  manager.SetCompressionLevel(0);
  Fill(in, "abc");
  packed.SetSize(0);
  manager.Compress(in, packed);
  const std::string bytes = Content(packed);
  // An assertion that stops the test, because the fixed offsets 7 and 10 below hold only for this
  // 14-byte layout.
  ASSERT_EQ(bytes.size(), 2u + 5u + 3u + 4u);  // header, stored block, data, Adler-32
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x78);
  // The two header bytes, read as a big-endian number, must be a multiple of 31: 0x78 0x01 gives
  // 30721 = 31 * 991.
  EXPECT_EQ((static_cast<uint8_t>(bytes[0]) * 256 + static_cast<uint8_t>(bytes[1])) % 31, 0);
  EXPECT_EQ(bytes.substr(7, 3), "abc");
  // The low half is 1 + 97 + 98 + 99 = 295 = 0x0127, the high half the running sums 98 + 196 + 295
  // = 589 = 0x024d.
  EXPECT_EQ(bytes.substr(10), std::string("\x02\x4d\x01\x27", 4));  // Adler-32 of "abc", big-endian
}

TEST(Compression, DamagedInputRaises1201WithTheReason) {
  TCVLCompressionManager manager;
  TCVLMemoryStream in(1), packed(1);
  Fill(in, std::string(1000, 'x'));
  manager.Compress(in, packed);
  const std::string good = Content(packed);
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char16_t* Reason;
  };
  std::string badTrailer = good;
  badTrailer.back() = static_cast<char>(badTrailer.back() ^ 1);
  std::string badHeader = good;
  // Changing the lowest bit moves the header number by one, so it is no longer a multiple of 31.
  badHeader[1] = static_cast<char>(badHeader[1] ^ 1);
  // The cut of six bytes takes the four-byte trailer and the last two bytes of packed data. The
  // header 0x79 0x18 is 31000 = 31 * 1000, so it passes the header check and fails only on its
  // method, 9 instead of 8.
  const TCase cases[] = {
      {"wrong Adler-32 trailer", badTrailer, u"Incorrect data check"},
      {"wrong header check", badHeader, u"Incorrect header check"},
      {"cut short", good.substr(0, good.size() - 6), u"Buffer error"},
      {"empty", std::string(), u"Buffer error"},
      {"other method", std::string("\x79\x18", 2) + good.substr(2), u"Unknown compression method"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLMemoryStream damaged(1), out(1);
    Fill(damaged, c.Bytes);
    out.WriteInteger(5);
    ExpectEngineError([&] { manager.Decompress(damaged, out); }, 1201,
                      std::u16string(u"An error occurred while uncompressing data (") + c.Reason + u")");
    EXPECT_EQ(out.GetSize(), 4);  // the output keeps its old size
  }
}

// A stream that holds more than the limit is refused before the output
// grows past the limit: the inflate stops there, it does not inflate all.
TEST(Compression, AnOutputLimitStopsTheInflateAsSoonAsItWouldBePassed) {
  constexpr int32_t kPlain = 2 << 20;  // zeros: they pack into about 2 KiB
  TCVLCompressionManager manager;
  TCVLMemoryStream in(1), packed(1);
  Fill(in, std::string(kPlain, '\0'));
  manager.Compress(in, packed);
  struct TCase {
    int32_t Limit;
    bool Fits;
  };
  // The limit is inclusive: exactly the plain size fits, one byte less fails. Zero is a real limit
  // here, not a way to ask for none.
  for (const TCase& c :
       {TCase{kPlain, true}, TCase{kPlain - 1, false}, TCase{100000, false}, TCase{0, false}}) {
    SCOPED_TRACE(c.Limit);
    packed.SetPosition(0);
    TCVLMemoryStream out(1);
    out.WriteInteger(5);
    if (c.Fits) {
      manager.Decompress(packed, out, c.Limit);
      // The limit counts only the inflated bytes, not the four already in the output.
      EXPECT_EQ(out.GetSize(), 4 + c.Limit);
      continue;
    }
    ExpectEngineError([&] { manager.Decompress(packed, out, c.Limit); }, 1201,
                      u"An error occurred while uncompressing data (Buffer error)");
    EXPECT_EQ(out.GetSize(), 4);
    // Size alone could hide a full inflate that was cut back afterwards; the capacity shows how
    // far the buffer really grew. One byte past the limit and the rounding to a block are allowed.
    EXPECT_LE(out.GetCapacity(), 4 + c.Limit + 1 + out.GetBlockSize());
  }
}

}  // namespace
}  // namespace cvl
