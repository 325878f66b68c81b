/*
 * Exercises TCVLMemoryStream, a growable byte buffer with a position, and through it parts of its
 * base TCVLStream. Tests write through one call and compare the raw bytes, size and position, then
 * often rewind and read back, so both the stored layout and the cursor movement are fixed. The
 * character set given to the constructor decides how text is stored: UTF-8 bytes for kANSI, UTF-16
 * units for kUnicode, no characters at all for -1. Content looks at the bytes regardless of the
 * position; Fill replaces them and rewinds, keeping the encryption key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"

namespace cvl {
namespace {

constexpr int32_t kANSI = 0;
constexpr int32_t kUnicode = 1;

// Copies bytes 0 up to the size whatever the position is. A stream with no block gives an empty
// vector, since null plus 0 is a valid empty range.
std::vector<uint8_t> Content(const TCVLMemoryStream& s) {
  return std::vector<uint8_t>(s.GetMemory(), s.GetMemory() + s.GetSize());
}

// Setting the size to 0 first pulls the position back to 0, so the write starts at the beginning
// and no old byte stays inside the size. The last call rewinds, because the write leaves the
// position at the end.
void Fill(TCVLMemoryStream& s, const std::vector<uint8_t>& bytes) {
  s.SetSize(0);
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

// ---- Management ------------------------------------------------------------------

TEST(TCVLMemoryStreamTest, GrowsByBlocksAndShrinksOnlyWhenAllowed) {
  TCVLMemoryStream s(kUnicode);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetAvailable(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);

  // The capacity is a multiple of the block size, 8 by default: one byte needs one block, and the
  // next eight bring the size to 9 and so need two.
  s.WriteByte(1);
  EXPECT_EQ(s.GetCapacity(), 8);
  s.Write(std::vector<uint8_t>(8, 2).data(), 8);
  EXPECT_EQ(s.GetSize(), 9);
  EXPECT_EQ(s.GetCapacity(), 16);

  s.Truncate();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetCapacity(), 16);
  // The bytes beyond the size are not cleared again when it grows back.
  s.SetSize(3);
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 2}));

  s.SetShrinkAllowed(true);
  s.SetSize(20);
  EXPECT_EQ(s.GetCapacity(), 24);
  s.SetSize(5);
  EXPECT_EQ(s.GetCapacity(), 8);
  s.Truncate();
  EXPECT_EQ(s.GetCapacity(), 0);

  s.SetShrinkAllowed(false);
  // A block size need not be a power of two: 150 bytes take two blocks of 100. An explicit
  // capacity of 0 then frees the block even though shrinking is off, and takes the size down with
  // it.
  s.SetBlockSize(100);
  s.SetSize(150);
  EXPECT_EQ(s.GetCapacity(), 200);
  s.SetCapacity(0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);
}

// Writes that grow the block (at, before and past the end, typed and
// counted, with and without shrinking, at several block sizes) keep the
// content a model gives: what was written, zeros wherever new room was
// made, and what the block held before where the size grows back into it.
// Under the sanitizers fresh blocks are not zero, so a byte of new room
// left unzeroed shows.
TEST(TCVLMemoryStreamTest, GrowingWritesZeroEveryNewByteTheyDoNotWrite) {
  for (const int32_t block : {1, 8, 64, 4096}) {
    for (const bool shrink : {false, true}) {
      SCOPED_TRACE(std::to_string(block) + (shrink ? " shrinking" : ""));
      TCVLMemoryStream s(kANSI);
      s.SetBlockSize(block);
      s.SetShrinkAllowed(shrink);
      std::vector<uint8_t> held;  // the block's bytes as the model has them
      // Brings the model to the stream's present capacity. It has to run after each call that can
      // change the capacity, and before new bytes are copied into the model, which would otherwise
      // have no room for them.
      auto follow = [&] {
        // New room is zero; room given back is gone.
        held.resize(static_cast<size_t>(s.GetCapacity()), 0);
      };
      uint8_t next = 1;
      auto write = [&](int64_t at, int32_t count) {
        // SetPosition32 is used because it does not clamp: for the write at 100, with the size at
        // 43, SetPosition would stop at 43 and there would be no gap.
        s.SetPosition32(static_cast<int32_t>(at));
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        // Setting the lowest bit makes each written byte odd, so written data can't be mistaken
        // for zeroed room.
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next++ | 1);
        s.Write(bytes.data(), count);
        follow();
        std::copy(bytes.begin(), bytes.end(), held.begin() + at);
      };
      write(0, 5);
      write(3, 40);   // over the end
      write(100, 7);  // past the end: a gap
      // With blocks of 8 and shrinking, 20 leaves a capacity of 24, so only bytes 20 to 23 survive
      // beyond the size and the rest come back as zero. Without shrinking, the bytes written up to
      // 106 come back at size 300.
      s.SetSize(20);  // smaller (given back only when shrinking)
      follow();
      s.SetSize(300);  // grows back over what the block held
      follow();
      write(290, 5000);  // a large write from inside the content
      s.SetPosition(5290);
      s.WriteInteger(0x01020304);  // a typed write at the end
      follow();
      StoreLE<int32_t>(held.data() + 5290, 0x01020304);
      s.WriteString(std::u16string(700, u'x'), 0, false, 0);  // counted
      follow();
      StoreLE<int32_t>(held.data() + 5294, 700);
      std::fill(held.begin() + 5298, held.begin() + 5998, uint8_t{'x'});
      // Raising the size to the capacity lets Content see the spare room too, where a byte left
      // unzeroed would otherwise stay hidden.
      s.SetSize(s.GetCapacity());  // every byte of the block
      ASSERT_EQ(Content(s), held);
    }
  }
}

TEST(TCVLMemoryStreamTest, PositionClampsButSeekAndPosition32DoNot) {
  TCVLMemoryStream s(kANSI);
  Fill(s, {1, 2, 3, 4});
  s.SetPosition(-5);
  EXPECT_EQ(s.GetPosition(), 0);
  s.SetPosition(14);
  EXPECT_EQ(s.GetPosition(), 4);

  // Seek may go past the end: 14 with a size of 4 leaves -10 available, and reads there return
  // nothing and leave the buffer untouched.
  EXPECT_EQ(s.Seek(14, TCVLStreamOrigin::orBeginning), 14);
  EXPECT_EQ(s.GetAvailable(), -10);
  EXPECT_EQ(s.ReadByte(), 0);  // nothing is read beyond the size
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(s.Read(buffer, 4), 0);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(s.Seek(-3, TCVLStreamOrigin::orEnd), 1);
  EXPECT_EQ(s.Seek(2, TCVLStreamOrigin::orCurrent), 3);
  s.SetPosition32(7);
  EXPECT_EQ(s.GetPosition32(), 7);

  // Shrinking the size pulls a position beyond it back.
  s.SetSize(2);
  EXPECT_EQ(s.GetPosition(), 2);
}

TEST(TCVLMemoryStreamTest, OutOfRangeRequestsRaiseAndChangeNothing) {
  TCVLMemoryStream s(kUnicode);
  Fill(s, {1, 2, 3, 4, 5, 6, 7, 8});
  s.SetPosition(2);
  TCVLMemoryStream other(kUnicode);
  Fill(other, {0, 0});

  // The requests run in turn on the same two streams. s holds 8 bytes in a capacity of 8 and
  // stands at 2, so 6 are available; other holds 2. Clearing 7 exceeds the 6 available, moving 3
  // exceeds other's 2, and inserting 3 bytes into a used size of 8 would need 11. 2^31 is the
  // first value an int32_t cannot hold.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"negative position", [&] { s.SetPosition32(-1); }},
      {"seek before start", [&] { s.Seek(-3, TCVLStreamOrigin::orCurrent); }},
      {"seek beyond limit", [&] { s.Seek(int64_t{1} << 31, TCVLStreamOrigin::orBeginning); }},
      {"size beyond limit", [&] { s.SetSize(int64_t{1} << 31); }},
      {"negative size", [&] { s.SetSize(-1); }},
      {"negative capacity", [&] { s.SetCapacity(-8); }},
      {"zero block size", [&] { s.SetBlockSize(0); }},
      {"clear beyond content", [&] { s.Clear(7); }},
      {"negative clear", [&] { s.Clear(-1); }},
      {"move beyond source", [&] { s.MoveTo(other, 7); }},
      {"move beyond destination", [&] { s.MoveTo(other, 3); }},
      {"insert beyond capacity", [&] { s.InsertSpace(3, 8); }},
      {"delete beyond used size", [&] { s.DeleteSpace(5, 6); }},
      {"delete beyond capacity", [&] { s.DeleteSpace(1, 9); }},
      {"move space beyond capacity", [&] { s.MoveSpace(3, 6); }},
      {"move space before start", [&] { s.MoveSpace(1, -1); }},
      {"CRC beyond size", [&] { s.CalculateCRC32(9); }},
      {"copy beyond content", [&] { s.CopyToStream(other, 7); }},
      {"save beyond size", [&] { s.SaveToStream(other, 9); }},
      {"encrypt beyond content", [&] { s.Encrypt(16); }},
      {"array read beyond buffer",
       [&] {
         TCVLBytes b(2);
         s.Read(b, 1, 2);
       }},
      {"array write beyond buffer", [&] { s.Write(TCVLBytes(2), 0, 3); }},
      {"null buffer write", [&] { s.Write(nullptr, 3); }},
      {"null buffer read", [&] { s.Read(nullptr, 3); }},
      {"string count beyond value", [&] { s.WriteString(u"ab", 3, false, 0); }},
      {"bytes count beyond value", [&] { s.WriteBytes(TCVLBytes(2), 3, false); }},
      {"word-sized string too long", [&] { s.WriteString(std::u16string(65536, u'x'), 0, true, 0); }},
      {"word-sized bytes too long", [&] { s.WriteBytes(TCVLBytes(65536), 0, true); }},
  };
  for (const auto& [name, request] : cases) {
    // A refusal must come before the first change. Since the streams are not refilled between
    // cases, a request that altered them would also spoil the cases after it.
    EXPECT_THROW(request(), EGeneralException) << name;
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << name;
    EXPECT_EQ(s.GetPosition(), 2) << name;
    EXPECT_EQ(Content(other), (std::vector<uint8_t>{0, 0})) << name;
  }
  // No bytes from or into no buffer is no transfer.
  EXPECT_EQ(s.Write(nullptr, 0), 0);
  EXPECT_EQ(s.Read(nullptr, 0), 0);
  // A word-sized run of exactly 65,535 is allowed.
  s.SetPosition(8);
  // The word-sized prefix is two bytes and can hold at most 65,535, so this run writes 2 + 65,535
  // bytes after the eight already there.
  s.WriteBytes(TCVLBytes(65535, 1), 0, true);
  EXPECT_EQ(s.GetSize(), 8 + 2 + 65535);
}

TEST(TCVLMemoryStreamTest, AdoptedMemoryCannotChangeSize) {
  uint8_t block[16] = {};
  TCVLMemoryStream s(kANSI);
  // Gives the stream a block of its own first, so adopting memory also has to replace an existing
  // block and reset the size and position.
  s.WriteInteger(5);
  s.SetMemory(block);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetMemory(), block);
  try {
    s.WriteByte(1);
    FAIL() << "a write that must grow adopted memory succeeded";
  } catch (const EGeneralException& e) {
    EXPECT_EQ(e.GetMessage(), u"Cannot reallocate memory stream when stream does not own memory");
  }
  EXPECT_THROW(s.SetCapacity(16), EGeneralException);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(block[0], 0);
  s.SetSize(0);  // no change of size: allowed
}

// Adopted memory of a size: read and written in place, resized within it,
// never grown beyond it nor freed (the block here is on the stack).
TEST(TCVLMemoryStreamTest, AdoptedMemoryOfASizeStaysWithinIt) {
  uint8_t block[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  TCVLMemoryStream s(kANSI);
  s.SetMemory(block, 8);
  EXPECT_EQ(s.GetSize(), 8);
  EXPECT_EQ(s.GetCapacity(), 8);
  EXPECT_EQ(s.ReadInteger(), 1);
  s.WriteInteger(7);
  EXPECT_EQ(block[4], 7);
  // Cutting the size to 2 pulls the position from 8 back to 2 but leaves the bytes alone, so
  // growing again within the eight adopted bytes exposes them unchanged.
  s.SetSize(2);
  EXPECT_EQ(s.GetPosition(), 2);
  s.SetSize(8);
  EXPECT_EQ(s.ReadInteger(), 7 << 16) << "the bytes kept: 0 0 7 0 from 2";
  s.SetPosition(6);
  // Four bytes from 6 would end at 10. The write is refused as a whole, not cut to the two bytes
  // that fit, so block[6] stays 0.
  EXPECT_THROW(s.WriteInteger(9), EGeneralException);
  EXPECT_EQ(s.GetSize(), 8);
  EXPECT_EQ(block[6], 0);
  EXPECT_THROW(s.SetSize(-1), EGeneralException);
  EXPECT_THROW(s.SetMemory(block, -1), EGeneralException);
}

// ---- Typed primitives ------------------------------------------------------------

struct PrimitiveCase {
  const char* name;
  int32_t characterSet;
  std::function<void(TCVLMemoryStream&)> write;
  std::vector<uint8_t> bytes;
  std::function<void(TCVLMemoryStream&)> readBack;  // EXPECTs the value read from position 0
};

void RunPrimitiveCases(const std::vector<PrimitiveCase>& cases) {
  for (const PrimitiveCase& c : cases) {
    TCVLMemoryStream s(c.characterSet);
    // The writer must leave the position at the end, and after the rewind the reader must consume
    // just as many bytes. A reader that stopped short would misalign the next field even if its
    // value were right.
    c.write(s);
    EXPECT_EQ(Content(s), c.bytes) << c.name;
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << c.name;
    s.SetPosition(0);
    c.readBack(s);
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << c.name;
  }
}

TEST(TCVLMemoryStreamTest, NumbersAreLittleEndian) {
  // Currency is stored as a 64-bit integer scaled by 10,000: -1 becomes -10,000, whose low bytes
  // are F0 D8. Raw 12345 is 0x3039, stored as 39 30. On a kANSI stream WriteChar keeps only the
  // low byte, so U+0141 turns into 0x41 and reads back as A.
  RunPrimitiveCases({
      {"byte",
       kANSI,
       [](auto& s) { s.WriteByte(0xAB); },
       {0xAB},
       [](auto& s) { EXPECT_EQ(s.ReadByte(), 0xAB); }},
      {"boolean true",
       kANSI,
       [](auto& s) { s.WriteBoolean(true); },
       {1},
       [](auto& s) { EXPECT_TRUE(s.ReadBoolean()); }},
      {"boolean false",
       kUnicode,
       [](auto& s) { s.WriteBoolean(false); },
       {0},
       [](auto& s) { EXPECT_FALSE(s.ReadBoolean()); }},
      {"smallint",
       kANSI,
       [](auto& s) { s.WriteSmallInt(-2); },
       {0xFE, 0xFF},
       [](auto& s) { EXPECT_EQ(s.ReadSmallInt(), -2); }},
      {"word",
       kANSI,
       [](auto& s) { s.WriteWord(0xBEEF); },
       {0xEF, 0xBE},
       [](auto& s) { EXPECT_EQ(s.ReadWord(), 0xBEEF); }},
      {"integer",
       kUnicode,
       [](auto& s) { EXPECT_EQ(s.WriteInteger(-16909061), 4); },
       {0xFB, 0xFC, 0xFD, 0xFE},
       [](auto& s) { EXPECT_EQ(s.ReadInteger(), -16909061); }},
      {"longword",
       kANSI,
       [](auto& s) { EXPECT_EQ(s.WriteLongWord(0x01020304u), 4); },
       {4, 3, 2, 1},
       [](auto& s) { EXPECT_EQ(s.ReadLongWord(), 0x01020304u); }},
      {"largeint",
       kANSI,
       [](auto& s) { s.WriteLargeInt(-2); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](auto& s) { EXPECT_EQ(s.ReadLargeInt(), -2); }},
      {"double",
       kANSI,
       [](auto& s) { s.WriteDouble(1.5); },
       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
       [](auto& s) { EXPECT_EQ(s.ReadDouble(), 1.5); }},
      {"currency",
       kANSI,
       [](auto& s) { s.WriteCurrency(Currency::FromRaw(12345)); },
       {0x39, 0x30, 0, 0, 0, 0, 0, 0},
       [](auto& s) { EXPECT_EQ(s.ReadCurrency(), Currency::FromRaw(12345)); }},
      {"negative currency",
       kUnicode,
       [](auto& s) { s.WriteCurrency(Currency::FromInt(-1)); },
       {0xF0, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](auto& s) { EXPECT_EQ(s.ReadCurrency(), Currency::FromInt(-1)); }},
      {"ANSI char",
       kANSI,
       [](auto& s) { s.WriteChar(u'\u0141'); },
       {0x41},
       [](auto& s) { EXPECT_EQ(s.ReadChar(), u'A'); }},
      {"Unicode char",
       kUnicode,
       [](auto& s) { s.WriteChar(u'\u0141'); },
       {0x41, 0x01},
       [](auto& s) { EXPECT_EQ(s.ReadChar(), u'\u0141'); }},
  });
}

TEST(TCVLMemoryStreamTest, FixedSizeReadersAtTheEndReturnZeroAndStay) {
  TCVLMemoryStream s(kUnicode);
  Fill(s, {0x07, 0x01, 0x02, 0x03});
  EXPECT_TRUE(s.ReadBoolean());  // any non-zero byte
  // After the Boolean three bytes remain, too few for a four-byte or eight-byte value, so these
  // readers return zero and leave the position at 1. At 3 the same holds for the two-byte readers,
  // ReadChar included since the stream is kUnicode.
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.ReadLongWord(), 0u);
  EXPECT_EQ(s.ReadLargeInt(), 0);
  EXPECT_EQ(s.ReadDouble(), 0.0);
  EXPECT_EQ(s.ReadCurrency(), Currency());
  EXPECT_EQ(s.GetPosition(), 1);
  s.SetPosition(3);
  EXPECT_EQ(s.ReadSmallInt(), 0);
  EXPECT_EQ(s.ReadWord(), 0);
  EXPECT_EQ(s.ReadChar(), 0);
  EXPECT_EQ(s.GetPosition(), 3);
  EXPECT_EQ(s.ReadByte(), 3);
  EXPECT_FALSE(s.ReadBoolean());
  EXPECT_EQ(s.GetPosition(), 4);

  // The abstract stream's integer reader goes through Read: it takes the
  // three bytes that are there and answers 0.
  s.SetPosition(1);
  int32_t value = -1;
  // The qualified name calls the base class's form, which returns the number of bytes moved and
  // uses up a partial value. Starting value at -1 shows that 0 is really stored.
  EXPECT_EQ(s.TCVLStream::ReadInteger(value), 3);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(s.GetPosition(), 4);
  s.SetPosition(0);
  s.TCVLStream::WriteLongWord(0x0A0B0C0Du);
  s.SetPosition(0);
  uint32_t word = 0;
  EXPECT_EQ(s.TCVLStream::ReadLongWord(word), 4);
  EXPECT_EQ(word, 0x0A0B0C0Du);
}

TEST(TCVLMemoryStreamTest, CountedAndFixedBytes) {
  // For counted bytes a count of 0 means the whole array, and the flag chooses a two-byte or
  // four-byte prefix. Fixed bytes have no prefix, so the reader must be given the same count, and
  // there 0 really means nothing.
  RunPrimitiveCases({
      {"integer-sized bytes",
       kANSI,
       [](auto& s) {
         s.WriteBytes(TCVLBytes{9, 8, 7}, 0, false);
       },
       {3, 0, 0, 0, 9, 8, 7},
       [](auto& s) {
         TCVLBytes v;
         s.ReadBytes(v, false);
         EXPECT_EQ(v, (TCVLBytes{9, 8, 7}));
       }},
      {"word-sized part of bytes",
       kUnicode,
       [](auto& s) {
         s.WriteBytes(TCVLBytes{9, 8, 7}, 2, true);
       },
       {2, 0, 9, 8},
       [](auto& s) {
         TCVLBytes v;
         s.ReadBytes(v, true);
         EXPECT_EQ(v, (TCVLBytes{9, 8}));
       }},
      {"fixed bytes padded",
       kANSI,
       [](auto& s) {
         s.WriteFixedBytes(TCVLBytes{5, 6}, 4);
       },
       {5, 6, 0, 0},
       [](auto& s) {
         TCVLBytes v;
         s.ReadFixedBytes(v, 4);
         EXPECT_EQ(v, (TCVLBytes{5, 6, 0, 0}));
       }},
      {"fixed bytes cut",
       kANSI,
       [](auto& s) {
         s.WriteFixedBytes(TCVLBytes{5, 6, 7}, 2);
       },
       {5, 6},
       [](auto& s) {
         TCVLBytes v;
         s.ReadFixedBytes(v, 2);
         EXPECT_EQ(v, (TCVLBytes{5, 6}));
       }},
      {"fixed bytes with count 0",
       kANSI,
       [](auto& s) { s.WriteFixedBytes(TCVLBytes{5}, 0); },
       {},
       [](auto& s) {
         TCVLBytes v{1};
         s.ReadFixedBytes(v, 0);
         EXPECT_TRUE(v.empty());
       }},
  });
}

TEST(TCVLMemoryStreamTest, StringsInTheStreamsCharacterSet) {
  auto readString = [](bool wordSized, std::u16string expected) {
    return [=](TCVLMemoryStream& s) {
      std::u16string v;
      s.ReadString(v, wordSized, 0);
      EXPECT_EQ(v, expected);
    };
  };
  auto readAnsi = [](bool wordSized, std::string expected) {
    return [=](TCVLMemoryStream& s) {
      std::string v;
      s.ReadAnsiString(v, wordSized, 0);
      EXPECT_EQ(v, expected);
    };
  };
  // The prefix counts stored units, not characters: é and € take 2 + 3 UTF-8 bytes and give 5 on
  // kANSI, while the emoji is a surrogate pair and gives 2 on kUnicode. The 8-bit calls carry
  // UTF-8 too, so on a kUnicode stream three bytes of text become two units.
  RunPrimitiveCases({
      {"word-sized on Unicode",
       kUnicode,
       [](auto& s) { s.WriteString(u"abc", 0, true, 0); },
       {3, 0, 0x61, 0, 0x62, 0, 0x63, 0},
       readString(true, u"abc")},
      {"integer-sized on ANSI",
       kANSI,
       [](auto& s) { s.WriteString(u"abc", 0, false, 0); },
       {3, 0, 0, 0, 0x61, 0x62, 0x63},
       readString(false, u"abc")},
      {"ANSI counts the UTF-8 bytes",
       kANSI,
       [](auto& s) { s.WriteUnicodeString(u"\u00E9\u20AC", 0, false, 0); },
       {5, 0, 0, 0, 0xC3, 0xA9, 0xE2, 0x82, 0xAC},
       readString(false, u"\u00E9\u20AC")},
      {"Unicode counts code units",
       kUnicode,
       [](auto& s) { s.WriteString(u"\U0001F600", 0, false, 0); },
       {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE},
       readString(false, u"\U0001F600")},
      {"count takes the first characters",
       kUnicode,
       [](auto& s) { s.WriteString(u"abcdef", 2, true, 0); },
       {2, 0, 0x61, 0, 0x62, 0},
       readString(true, u"ab")},
      {"empty string", kANSI, [](auto& s) { s.WriteString(u"", 0, true, 0); }, {0, 0}, readString(true, u"")},
      {"8-bit text on ANSI",
       kANSI,
       [](auto& s) { s.WriteAnsiString("x\xC3\xA9", 0, true, 0); },
       {3, 0, 0x78, 0xC3, 0xA9},
       readAnsi(true, "x\xC3\xA9")},
      {"8-bit text on Unicode",
       kUnicode,
       [](auto& s) { s.WriteAnsiString("x\xC3\xA9", 0, false, 0); },
       {2, 0, 0, 0, 0x78, 0, 0xE9, 0},
       readAnsi(false, "x\xC3\xA9")},
      {"UTF-16 read as 8-bit",
       kUnicode,
       [](auto& s) { s.WriteString(u"\u00E9", 0, true, 0); },
       {1, 0, 0xE9, 0},
       readAnsi(true, "\xC3\xA9")},
  });
}

TEST(TCVLMemoryStreamTest, FixedStringsArePaddedWithBlanks) {
  auto readFixed = [](int32_t count, std::u16string expected) {
    return [=](TCVLMemoryStream& s) {
      std::u16string v;
      s.ReadFixedString(v, count, 0);
      EXPECT_EQ(v, expected);
    };
  };
  // The count is in stored units: 4 takes eight bytes on kUnicode and four on kANSI. In the cut
  // between characters, é needs two bytes but only one is left after a, so a blank fills it. The
  // readers return the blanks and do not trim them.
  RunPrimitiveCases({
      {"padded on Unicode",
       kUnicode,
       [](auto& s) { s.WriteFixedString(u"ab", 4, 0); },
       {0x61, 0, 0x62, 0, 0x20, 0, 0x20, 0},
       readFixed(4, u"ab  ")},
      {"cut on Unicode",
       kUnicode,
       [](auto& s) { s.WriteFixedUnicodeString(u"abcdef", 4, 0); },
       {0x61, 0, 0x62, 0, 0x63, 0, 0x64, 0},
       readFixed(4, u"abcd")},
      {"padded on ANSI",
       kANSI,
       [](auto& s) { s.WriteFixedString(u"ab", 4, 0); },
       {0x61, 0x62, 0x20, 0x20},
       readFixed(4, u"ab  ")},
      // A character that does not fit whole is left out, never split.
      {"ANSI cut between characters",
       kANSI,
       [](auto& s) { s.WriteFixedString(u"a\u00E9", 2, 0); },
       {0x61, 0x20},
       readFixed(2, u"a ")},
      {"8-bit on ANSI",
       kANSI,
       [](auto& s) { s.WriteFixedAnsiString("abc", 2, 0); },
       {0x61, 0x62},
       [](auto& s) {
         std::string v;
         s.ReadFixedAnsiString(v, 2, 0);
         EXPECT_EQ(v, "ab");
       }},
      {"8-bit on Unicode",
       kUnicode,
       [](auto& s) { s.WriteFixedAnsiString("\xC3\xA9", 3, 0); },
       {0xE9, 0, 0x20, 0, 0x20, 0},
       [](auto& s) {
         std::string v;
         s.ReadFixedAnsiString(v, 3, 0);
         EXPECT_EQ(v, "\xC3\xA9  ");
       }},
      {"count 0 writes nothing",
       kUnicode,
       [](auto& s) { s.WriteFixedString(u"ab", 0, 0); },
       {},
       readFixed(0, u"")},
  });
}

TEST(TCVLMemoryStreamTest, ShortStringsComeBackShorter) {
  struct Case {
    const char* name;
    int32_t characterSet;
    std::vector<uint8_t> bytes;
    bool wordSized;
    std::u16string expected;
    int32_t position;  // after the read
  };
  // The count is only an upper bound on what is read. With 5 units claimed and three bytes left,
  // one unit is returned and the stray byte is used up too, ending at 5. A negative count uses
  // only the prefix, and a prefix that is itself incomplete is not consumed, so the position stays
  // 0.
  const Case cases[] = {
      {"10 claimed, 6 bytes on Unicode",
       kUnicode,
       {10, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0},
       false,
       u"abc",
       10},
      {"odd last byte dropped", kUnicode, {5, 0, 0x61, 0, 0x62}, true, u"a", 5},
      {"10 claimed, 2 bytes on ANSI", kANSI, {10, 0, 0x61, 0x62}, true, u"ab", 4},
      {"negative count", kANSI, {0xFF, 0xFF, 0xFF, 0xFF, 0x61}, false, u"", 4},
      {"huge count", kUnicode, {0xFF, 0xFF, 0xFF, 0x7F, 0x61, 0}, false, u"a", 6},
      {"missing prefix", kANSI, {3, 0, 0}, false, u"", 0},
  };
  for (const Case& c : cases) {
    TCVLMemoryStream s(c.characterSet);
    Fill(s, c.bytes);
    std::u16string v = u"old";
    s.ReadString(v, c.wordSized, 0);
    EXPECT_EQ(v, c.expected) << c.name;
    EXPECT_EQ(s.GetPosition(), c.position) << c.name;
  }
  TCVLMemoryStream s(kANSI);
  Fill(s, {0x61, 0x62});
  std::u16string v;
  s.ReadFixedString(v, 5, 0);
  EXPECT_EQ(v, u"ab");
  EXPECT_EQ(s.GetPosition(), 2);
}

TEST(TCVLMemoryStreamTest, ByteOnlyStreamsMoveNoCharacters) {
  TCVLMemoryStream s(-1);
  // On these streams text writes do nothing at all, not even a count prefix, while byte transfers
  // work as usual. Reading a string empties the result and does not consume the prefix that lies
  // there.
  s.WriteString(u"abc", 0, false, 0);
  s.WriteFixedString(u"abc", 3, 0);
  s.WriteAnsiString("abc", 0, true, 0);
  s.WriteChar(u'x');
  EXPECT_EQ(s.GetSize(), 0);
  s.WriteBytes(TCVLBytes{1}, 0, true);
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 0, 1}));
  s.SetPosition(0);
  std::u16string v = u"old";
  s.ReadString(v, true, 0);
  EXPECT_EQ(v, u"");
  EXPECT_EQ(s.ReadChar(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
}

// ---- Block transfers -----------------------------------------------------------

TEST(TCVLMemoryStreamTest, InsertDeleteMoveAndClearInsideTheBlock) {
  TCVLMemoryStream s(kANSI);
  Fill(s, {1, 2, 3, 4, 5, 6});
  s.SetCapacity(8);
  s.SetPosition(1);
  // The second argument is the end of the used bytes, 4: the three bytes from the position up to
  // it shift by 2 and overwrite what lay beyond. The opened gap isn't cleared, so 2 and 3 still
  // show there.
  s.InsertSpace(2, 4);  // bytes 1..3 move up by 2
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 3, 2, 3, 4}));
  EXPECT_EQ(s.GetMemory()[6], 0);
  EXPECT_EQ(s.GetPosition(), 1);
  EXPECT_EQ(s.GetSize(), 6);

  Fill(s, {1, 2, 3, 4, 5, 6});
  s.SetPosition(1);
  s.DeleteSpace(2, 6);  // removes 2 and 3, zeroes the two bytes that end at 6
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 4, 5, 6, 0, 0}));

  Fill(s, {1, 2, 3, 4, 5, 6});
  s.SetPosition(0);
  // Three bytes go from 0 to 2, sharing byte 2. A plain forward copy would overwrite it first and
  // store 1 instead of 3 at offset 4.
  s.MoveSpace(3, 2);  // overlapping copy
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 1, 2, 3, 6}));

  TCVLMemoryStream target(kANSI);
  Fill(target, {0, 0, 0, 0});
  target.SetPosition(1);
  s.SetPosition(3);
  s.MoveTo(target, 0);  // all available: 3 bytes
  EXPECT_EQ(Content(target), (std::vector<uint8_t>{0, 2, 3, 6}));
  EXPECT_EQ(s.GetPosition(), 3);
  EXPECT_EQ(target.GetPosition(), 1);

  s.SetPosition(2);
  // Unlike the moves above, Clear advances the position by the bytes it zeroes; a count of 0
  // clears up to the end.
  s.Clear(2);
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 0, 0, 3, 6}));
  EXPECT_EQ(s.GetPosition(), 4);
  s.Clear(0);
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(s.GetPosition(), 6);
}

TEST(TCVLMemoryStreamTest, CopiesBetweenStreams) {
  std::vector<uint8_t> big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  TCVLMemoryStream source(kANSI);
  Fill(source, big);
  source.SetPosition(5);

  // CopyFrom with count 0 copies the whole source from its start, in pieces.
  TCVLMemoryStream copy(kANSI);
  copy.WriteByte(0xAA);
  // The source stands at 5 yet all 200,000 bytes arrive, placed after the marker byte already in
  // copy. A non-zero count instead starts at the source's position, so from 199,990 only 10 of the
  // 50 remain.
  EXPECT_EQ(copy.CopyFrom(source, 0), 200000);
  EXPECT_EQ(copy.GetSize(), 200001);
  EXPECT_EQ(std::vector<uint8_t>(copy.GetMemory() + 1, copy.GetMemory() + 200001), big);
  source.SetPosition(199990);
  EXPECT_EQ(copy.CopyFrom(source, 50), 10);  // stops at the source's end

  TCVLMemoryStream target(kANSI);
  source.SetPosition(10);
  EXPECT_EQ(source.CopyToStream(target, 4), 4);
  EXPECT_EQ(source.GetPosition(), 14);
  EXPECT_EQ(Content(target), std::vector<uint8_t>(big.begin() + 10, big.begin() + 14));

  target.SetPosition(0);
  // SaveToStream reads from offset 0 and leaves the source at 14, where CopyToStream moved it.
  // Only three of target's four bytes are overwritten, so the last is still big[13].
  EXPECT_EQ(source.SaveToStream(target, 3), 3);
  EXPECT_EQ(source.GetPosition(), 14);
  EXPECT_EQ(Content(target), (std::vector<uint8_t>{big[0], big[1], big[2], big[13]}));

  // CopyFromStream fills existing space only.
  target.SetPosition(2);
  source.SetPosition(100);
  EXPECT_EQ(target.CopyFromStream(source, 0), 2);
  EXPECT_EQ(target.GetSize(), 4);
  EXPECT_EQ(target.GetMemory()[3], big[101]);
  EXPECT_EQ(source.GetPosition(), 102);

  // LoadFromStream grows but never shrinks, from offset 0, keeping the position.
  TCVLMemoryStream small(kANSI);
  Fill(small, {1, 2});
  target.SetPosition(1);
  EXPECT_EQ(target.LoadFromStream(small, 0), 2);
  EXPECT_EQ(target.GetSize(), 4);
  EXPECT_EQ(target.GetMemory()[0], 1);
  EXPECT_EQ(target.GetPosition(), 1);
  small.SetPosition(0);
  TCVLMemoryStream grown(kANSI);
  EXPECT_EQ(grown.LoadFromStream(small, 2), 2);
  EXPECT_EQ(Content(grown), (std::vector<uint8_t>{1, 2}));
}

TEST(TCVLMemoryStreamTest, CopiesOfItsOwnContent) {
  TCVLMemoryStream s(kANSI);
  Fill(s, {1, 2, 3, 4, 5, 6, 7, 8});
  s.SetPosition(8);
  // The pointer leads into the stream's own block, which has to grow from 8 to hold 14 bytes; the
  // source must stay readable until it has been copied.
  s.Write(s.GetMemory() + 2, 6);  // the block grows while the source lies in it
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8}));
  s.SetPosition(1);
  // Bytes 1 to 4 land on 2 to 5, so the transfer must behave like memmove: a plain forward copy
  // would repeat the first 2.
  EXPECT_EQ(s.Read(s.GetMemory() + 2, 4), 4);  // overlapping read
  EXPECT_EQ(Content(s), (std::vector<uint8_t>{1, 2, 2, 3, 4, 5, 7, 8, 3, 4, 5, 6, 7, 8}));
}

TEST(TCVLMemoryStreamTest, CRCOverTheContentIndependentOfThePosition) {
  TCVLMemoryStream s(kANSI);
  EXPECT_EQ(s.CalculateCRC32(0), 0xFFFFFFFFu);
  Fill(s, {0x61, 0x62, 0x63, 0x64});
  s.SetPosition(3);
  // This is the common CRC-32 without its final inversion: abc normally gives 0x352441C2, whose
  // complement is the value here. For the same reason an empty stream gives the starting value,
  // all ones.
  EXPECT_EQ(s.CalculateCRC32(3), 0xCADBBE3Du);
  EXPECT_EQ(s.GetPosition(), 3);

  // The abstract stream's form reads the stream in pieces through Read and
  // restores the position.
  std::vector<uint8_t> big(150000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ (i >> 8));
  Fill(s, big);
  s.SetPosition(77);
  const uint32_t whole = s.CalculateCRC32(0);
  EXPECT_EQ(s.TCVLStream::CalculateCRC32(0), whole);
  EXPECT_EQ(s.TCVLStream::CalculateCRC32(100000), s.CalculateCRC32(100000));
  // The base form accepts a count past the end, while the memory stream's own form raises for it.
  EXPECT_EQ(s.TCVLStream::CalculateCRC32(200000), whole);  // stops at the end
  EXPECT_EQ(s.GetPosition(), 77);
}

// ---- Encryption ------------------------------------------------------------------

TEST(TCVLMemoryStreamTest, StretchEncryptionLeavesTheTailClear) {
  TCVLDigest password;
  password.SetAsString(u"secret");
  std::vector<uint8_t> plain(20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 8);

  TCVLMemoryStream s(kUnicode);
  s.InitEncryption(password);
  Fill(s, plain);
  // Only whole blocks of 8 bytes are encrypted: 20 gives two, leaving four bytes unchanged and the
  // position at 16. The plain text repeats after 8 bytes, so without chaining both cipher blocks
  // would be equal.
  s.Encrypt(20);
  EXPECT_EQ(s.GetPosition(), 16);
  const std::vector<uint8_t> cipher = Content(s);
  EXPECT_EQ(std::vector<uint8_t>(cipher.begin() + 16, cipher.end()),
            std::vector<uint8_t>(plain.begin() + 16, plain.end()));
  // Two equal plain blocks differ once chained.
  EXPECT_NE(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 8),
            std::vector<uint8_t>(cipher.begin() + 8, cipher.begin() + 16));

  // The chain restarts with every stretch: the same text encrypts alike.
  Fill(s, plain);
  s.Encrypt(0);
  EXPECT_EQ(Content(s), cipher);

  // Another stream keyed with the same digest reads it back.
  TCVLMemoryStream reader(kANSI);
  reader.InitEncryption(password);
  Fill(reader, cipher);
  reader.Decrypt(20);
  EXPECT_EQ(Content(reader), plain);
  EXPECT_EQ(reader.GetPosition(), 16);

  // A different password gives different cipher text.
  TCVLDigest other;
  other.SetAsString(u"Secret");
  TCVLMemoryStream third(kANSI);
  third.InitEncryption(other);
  Fill(third, plain);
  third.Encrypt(16);
  EXPECT_NE(Content(third), cipher);

  // Stretches shorter than a block stay as they are.
  Fill(s, plain);
  // From 15 only five bytes remain, less than one block, so neither the bytes nor the position
  // change.
  s.SetPosition(15);
  s.Encrypt(5);
  EXPECT_EQ(Content(s), plain);
  EXPECT_EQ(s.GetPosition(), 15);
}

// One stream keyed again and again (a header checked before each statement):
// each keying takes effect, the same digest as before included.
TEST(TCVLMemoryStreamTest, KeyingAgainUsesTheNewDigest) {
  TCVLDigest first, second;
  first.SetAsString(u"secret");
  second.SetAsString(u"Secret");
  std::vector<uint8_t> plain(24);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  // Gives the reference cipher text for a digest from a stream keyed just once, against which the
  // reused stream is compared.
  const auto encrypted = [&](const TCVLDigest& Digest) {
    TCVLMemoryStream fresh(kANSI);
    fresh.InitEncryption(Digest);
    Fill(fresh, plain);
    fresh.Encrypt(0);
    return Content(fresh);
  };
  const std::vector<uint8_t> underFirst = encrypted(first);
  const std::vector<uint8_t> underSecond = encrypted(second);
  ASSERT_NE(underFirst, underSecond);

  TCVLMemoryStream s(kANSI);
  // The order covers the same digest twice, a change to another, and a change back, so a stale key
  // from an earlier round would be noticed.
  for (const auto& [digest, expected] : {std::pair{&first, &underFirst},
                                         {&first, &underFirst},
                                         {&second, &underSecond},
                                         {&first, &underFirst}}) {
    s.InitEncryption(*digest);
    Fill(s, plain);
    s.Encrypt(0);
    EXPECT_EQ(Content(s), *expected);
    Fill(s, *expected);
    s.InitEncryption(*digest);
    s.Decrypt(0);
    EXPECT_EQ(Content(s), plain);
  }
}

}  // namespace
}  // namespace cvl
