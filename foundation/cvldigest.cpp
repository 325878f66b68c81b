/*
 * Computes MD5 digests of texts and byte arrays and moves finished digests to and from hexadecimal
 * text, streams and raw buffers. The setters all end in Digest, which runs Init, Update and Final
 * in that order on the object's own working state. Update gathers input into 64-byte blocks for
 * Transform, and Final pads the message and stores the chaining words in FData. Copying, comparing
 * and saving use FData alone, so working state does not outlive a computation.
 */
#include "foundation/cvldigest.h"

#include <bit>
#include <cstring>

#include "foundation/cvlendian.h"
#include "foundation/cvlstreambase.h"

namespace cvl {

namespace {

constexpr size_t kBlockSize = 64;

// The four auxiliary functions and steps of the compression; each step adds
// the function of b, c and d, a message word and a constant to a, rotates
// the sum left and adds b.
inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) noexcept {
  // A bitwise choice without a branch: where b has a 1 the result takes c's bit, elsewhere d's.
  a = b + std::rotl(a + (d ^ (b & (c ^ d))) + x + t, s);
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) noexcept {
  // The same choice steered by d: b's bit where d has a 1, otherwise c's.
  a = b + std::rotl(a + (c ^ (d & (b ^ c))) + x + t, s);
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) noexcept {
  a = b + std::rotl(a + (b ^ c ^ d) + x + t, s);
}
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) noexcept {
  a = b + std::rotl(a + (c ^ (b | ~d)) + x + t, s);
}

// Compresses one 64-byte block into the chaining state.
void Transform(std::array<uint32_t, 4>& state, const uint8_t* block) noexcept {
  uint32_t x[16];
  // Words are read as little-endian whatever the host's byte order, so the digest is the same on
  // every platform.
  for (size_t i = 0; i < 16; ++i) x[i] = LoadLE<uint32_t>(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // The registers trade places from step to step, so each call updates a different one and the
  // pattern repeats every four steps. Each step uses the result of the one before, so the order
  // can't change.
  FF(a, b, c, d, x[0], 7, 0xD76AA478);
  FF(d, a, b, c, x[1], 12, 0xE8C7B756);
  FF(c, d, a, b, x[2], 17, 0x242070DB);
  FF(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  FF(a, b, c, d, x[4], 7, 0xF57C0FAF);
  FF(d, a, b, c, x[5], 12, 0x4787C62A);
  FF(c, d, a, b, x[6], 17, 0xA8304613);
  FF(b, c, d, a, x[7], 22, 0xFD469501);
  FF(a, b, c, d, x[8], 7, 0x698098D8);
  FF(d, a, b, c, x[9], 12, 0x8B44F7AF);
  FF(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  FF(b, c, d, a, x[11], 22, 0x895CD7BE);
  FF(a, b, c, d, x[12], 7, 0x6B901122);
  FF(d, a, b, c, x[13], 12, 0xFD987193);
  FF(c, d, a, b, x[14], 17, 0xA679438E);
  FF(b, c, d, a, x[15], 22, 0x49B40821);

  // The second round visits the message words in steps of 5 modulo 16, starting at 1.
  GG(a, b, c, d, x[1], 5, 0xF61E2562);
  GG(d, a, b, c, x[6], 9, 0xC040B340);
  GG(c, d, a, b, x[11], 14, 0x265E5A51);
  GG(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  GG(a, b, c, d, x[5], 5, 0xD62F105D);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xD8A1E681);
  GG(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  GG(a, b, c, d, x[9], 5, 0x21E1CDE6);
  GG(d, a, b, c, x[14], 9, 0xC33707D6);
  GG(c, d, a, b, x[3], 14, 0xF4D50D87);
  GG(b, c, d, a, x[8], 20, 0x455A14ED);
  GG(a, b, c, d, x[13], 5, 0xA9E3E905);
  GG(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  GG(c, d, a, b, x[7], 14, 0x676F02D9);
  GG(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  // The third round advances by 3 modulo 16, starting at 5.
  HH(a, b, c, d, x[5], 4, 0xFFFA3942);
  HH(d, a, b, c, x[8], 11, 0x8771F681);
  HH(c, d, a, b, x[11], 16, 0x6D9D6122);
  HH(b, c, d, a, x[14], 23, 0xFDE5380C);
  HH(a, b, c, d, x[1], 4, 0xA4BEEA44);
  HH(d, a, b, c, x[4], 11, 0x4BDECFA9);
  HH(c, d, a, b, x[7], 16, 0xF6BB4B60);
  HH(b, c, d, a, x[10], 23, 0xBEBFBC70);
  HH(a, b, c, d, x[13], 4, 0x289B7EC6);
  HH(d, a, b, c, x[0], 11, 0xEAA127FA);
  HH(c, d, a, b, x[3], 16, 0xD4EF3085);
  HH(b, c, d, a, x[6], 23, 0x04881D05);
  HH(a, b, c, d, x[9], 4, 0xD9D4D039);
  HH(d, a, b, c, x[12], 11, 0xE6DB99E5);
  HH(c, d, a, b, x[15], 16, 0x1FA27CF8);
  HH(b, c, d, a, x[2], 23, 0xC4AC5665);

  // The fourth round advances by 7 modulo 16, starting at 0.
  II(a, b, c, d, x[0], 6, 0xF4292244);
  II(d, a, b, c, x[7], 10, 0x432AFF97);
  II(c, d, a, b, x[14], 15, 0xAB9423A7);
  II(b, c, d, a, x[5], 21, 0xFC93A039);
  II(a, b, c, d, x[12], 6, 0x655B59C3);
  II(d, a, b, c, x[3], 10, 0x8F0CCC92);
  II(c, d, a, b, x[10], 15, 0xFFEFF47D);
  II(b, c, d, a, x[1], 21, 0x85845DD1);
  II(a, b, c, d, x[8], 6, 0x6FA87E4F);
  II(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  II(c, d, a, b, x[6], 15, 0xA3014314);
  II(b, c, d, a, x[13], 21, 0x4E0811A1);
  II(a, b, c, d, x[4], 6, 0xF7537E82);
  II(d, a, b, c, x[11], 10, 0xBD3AF235);
  II(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  II(b, c, d, a, x[9], 21, 0xEB86D391);

  // Adding the old state to the result chains the blocks together and keeps the compression from
  // being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// The buffers get their full size here, so the computation itself can work in place without
// resizing them.
TCVLDigest::TCVLDigest() : FData(kDigestSize, 0), FBuffer(kBlockSize, 0), FPadding(kBlockSize, 0) {
  FPadding[0] = 0x80;
}

void TCVLDigest::Init() noexcept {
  // The count must be reset along with the state, because Update derives its position in FBuffer
  // from it. Old bytes in FBuffer don't matter, as they are overwritten before use.
  FCount = {0, 0};
  FState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
}

void TCVLDigest::Update(const uint8_t* input, size_t length) noexcept {
  // The count is in bits, so shifting by 3 gives bytes, and the low six bits are the number of
  // bytes waiting in FBuffer.
  size_t index = (FCount[0] >> 3) & 0x3F;
  // Both halves are joined for the addition so that a carry out of the low word reaches the high
  // word.
  const uint64_t bits =
      (static_cast<uint64_t>(FCount[1]) << 32 | FCount[0]) + (static_cast<uint64_t>(length) << 3);
  FCount[0] = static_cast<uint32_t>(bits);
  FCount[1] = static_cast<uint32_t>(bits >> 32);
  // Empty input may come with a null pointer, which must not reach memcpy.
  if (length == 0) return;

  size_t i = 0;
  const size_t partLength = kBlockSize - index;
  // Fills up the waiting block first, then compresses whole blocks straight from the input. With
  // 50 bytes waiting and 100 new ones, 14 complete the block, the next 64 are compressed directly
  // and the last 22 are kept in FBuffer.
  if (length >= partLength) {
    std::memcpy(FBuffer.data() + index, input, partLength);
    Transform(FState, FBuffer.data());
    for (i = partLength; i + kBlockSize <= length; i += kBlockSize) Transform(FState, input + i);
    index = 0;
  }
  std::memcpy(FBuffer.data() + index, input + i, length - i);
}

void TCVLDigest::Final() noexcept {
  uint8_t bits[8];
  // The length is saved before padding, because the Update calls below advance FCount and the
  // message must end with its unpadded length.
  StoreLE(bits, FCount[0]);
  StoreLE(bits + 4, FCount[1]);
  const size_t index = (FCount[0] >> 3) & 0x3F;
  // Padding brings the message to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3
  // bytes waiting it adds 53; with 60 it adds 60 and runs into another block. It is at least 1 and
  // at most 64 bytes, which is just what FPadding holds.
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  Update(FPadding.data(), padLength);
  Update(bits, sizeof bits);
  for (size_t i = 0; i < FState.size(); ++i) StoreLE(FData.data() + 4 * i, FState[i]);
  // Clears what remains of the message and the chaining words; the next computation starts again
  // from Init.
  FState = {};
  FCount = {};
  std::memset(FBuffer.data(), 0, FBuffer.size());
}

void TCVLDigest::Digest(const uint8_t* input, size_t length) noexcept {
  Init();
  Update(input, length);
  Final();
}

std::u16string TCVLDigest::GetAsString() const {
  std::u16string text(2 * kDigestSize, u'0');
  for (size_t i = 0; i < FData.size(); ++i) {
    // The high half of each byte comes first, so byte 0x3F is written as 3F.
    text[2 * i] = static_cast<char16_t>(kHexDigits[FData[i] >> 4]);
    text[2 * i + 1] = static_cast<char16_t>(kHexDigits[FData[i] & 0x0F]);
  }
  return text;
}

std::string TCVLDigest::GetAsAnsiString() const {
  std::string text(2 * kDigestSize, '0');
  for (size_t i = 0; i < FData.size(); ++i) {
    text[2 * i] = kHexDigits[FData[i] >> 4];
    text[2 * i + 1] = kHexDigits[FData[i] & 0x0F];
  }
  return text;
}

void TCVLDigest::SetAsString(std::u16string_view value) {
  TCVLBytes bytes(2 * value.size());
  // Each UTF-16 unit gives two bytes, low byte first, so the letter A is digested as 41 00. The
  // same letter through SetAsAnsiString is the single byte 41 and gives a different digest.
  for (size_t i = 0; i < value.size(); ++i) StoreLE(bytes.data() + 2 * i, static_cast<uint16_t>(value[i]));
  Digest(bytes.data(), bytes.size());
}

void TCVLDigest::SetAsAnsiString(std::string_view value) {
  Digest(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void TCVLDigest::SetAsBytes(const TCVLBytes& value) {
  // The value is treated as a message even when it is 16 bytes long; Read and Load are the ways to
  // take over a finished digest.
  Digest(value.data(), value.size());
}

void TCVLDigest::Assign(const TCVLDigest& fromObject) {
  FData = fromObject.FData;
}

bool TCVLDigest::Compare(const TCVLDigest& objectToCompare) const noexcept {
  return FData == objectToCompare.FData;
}

void TCVLDigest::Save(TCVLStream& stream) const {
  stream.Write(FData, 0, kDigestSize);
}

void TCVLDigest::Load(TCVLStream& stream) {
  // Into the bytes held (every header read loads its digests): what the
  // stream does not hold stays zero.
  FData.assign(kDigestSize, 0);
  stream.Read(FData, 0, kDigestSize);
}

void TCVLDigest::Read(const void* buffer) {
  // The bytes are taken as they are, without digesting, and buffer must hold at least 16 of them.
  std::memcpy(FData.data(), buffer, kDigestSize);
}

void TCVLDigest::Write(void* buffer) const {
  std::memcpy(buffer, FData.data(), kDigestSize);
}

}  // namespace cvl
