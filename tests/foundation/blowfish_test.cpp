/*
 * Checks the Blowfish cipher against known answers, by round trips and with bad arguments, turning
 * 64-bit numbers into byte arrays with BigEndian64. Init comes before any block call and takes the
 * key, its length and the block that starts the chain. The ECB calls treat a block by itself,
 * while Encrypt and Decrypt carry a chain inside the cipher object from call to call, so blocks
 * are walked in ascending order and Reset comes before a new run. Blocks are changed in place, so
 * expected values are kept in separate arrays.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/cvlblowfish.h"
#include "foundation/cvlerror.h"

namespace cvl {
namespace {

TCVLBytes BigEndian64(uint64_t value) {
  TCVLBytes bytes(8);
  // The highest byte goes first: i = 0 shifts by 56 and i = 7 by 0, so 0x0123456789ABCDEF becomes
  // 01 23 up to EF on any host.
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return bytes;
}

// The test vectors published with the cipher: 8-byte keys, one block each.
TEST(TCVLBlowfishTest, PublishedECBVectors) {
  struct Case {
    uint64_t key, plain, cipher;
  };
  const Case cases[] = {
      {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
      {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
      {0x1111111111111111, 0x1111111111111111, 0x2466DD878B963C9D},
      {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
      {0x1111111111111111, 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
      {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
      {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x59C68245EB05282B},
      {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0xB1B8CC0B250F09A0},
      {0x07A1133E4A0B2686, 0x0248D43806F67172, 0x1730E5778BEA1DA4},
      {0x3849674C2602319E, 0x51454B582DDF440A, 0xA25E7856CF2651EB},
      {0x04B915BA43FEB5B6, 0x42FD443059577FA2, 0x353882B109CE8F1A},
      {0x0113B970FD34F2CE, 0x059B5E0851CF143A, 0x48F4D0884C379918},
      {0x0170F175468FB5E6, 0x0756D8E0774761D2, 0x432193B78951FC98},
      {0x43297FAD38E373FE, 0x762514B829BF486A, 0x13F04154D69D1AE5},
      {0x07A7137045DA2A16, 0x3BDD119049372802, 0x2EEDDA93FFD39C79},
      {0x04689104C2FD3B2F, 0x26955F6835AF609A, 0xD887E0393C2DA6E3},
      {0x37D06BB516CB7546, 0x164D5E404F275232, 0x5F99D04F5B163969},
      {0x1F08260D1AC2465E, 0x6B056E18759F5CCA, 0x4A057A3B24D3977B},
      {0x584023641ABA6176, 0x004BD6EF09176062, 0x452031C1E4FADA8E},
      {0x025816164629B007, 0x480D39006EE762F2, 0x7555AE39F59B87BD},
      {0x49793EBC79B3258F, 0x437540C8698F3CFA, 0x53C55F9CB49FC019},
      {0x4FB05E1515AB73A7, 0x072D43A077075292, 0x7A8E7BFA937E89A3},
      {0x49E95D6D4CA229BF, 0x02FE55778117F12A, 0xCF9C5D7A4986ADB5},
      {0x018310DC409B26D6, 0x1D9D5C5018F728C2, 0xD1ABB290658BC778},
      {0x1C587F1C13924FEF, 0x305532286D6F295A, 0x55CB3774D13EF201},
      {0x0101010101010101, 0x0123456789ABCDEF, 0xFA34EC4847B268B2},
      {0x1F1F1F1F0E0E0E0E, 0x0123456789ABCDEF, 0xA790795108EA3CAE},
      {0xE0FEE0FEF1FEF1FE, 0x0123456789ABCDEF, 0xC39E072D9FAC631D},
      {0x0000000000000000, 0xFFFFFFFFFFFFFFFF, 0x014933E0CDAFF6E4},
      {0xFFFFFFFFFFFFFFFF, 0x0000000000000000, 0xF21E9A77B71C49BC},
      {0x0123456789ABCDEF, 0x0000000000000000, 0x245946885754369A},
      {0xFEDCBA9876543210, 0xFFFFFFFFFFFFFFFF, 0x6B5C5A9C5D9E0A5A},
  };
  for (const Case& c : cases) {
    // A new cipher for each row keeps the key schedule of one row out of the next.
    TCVLBlowfish cipher;
    cipher.Init(BigEndian64(c.key), 8, TCVLBytes());
    TCVLBytes block = BigEndian64(c.plain);
    cipher.EncryptECB(block, 0);
    EXPECT_EQ(block, BigEndian64(c.cipher)) << std::hex << c.key;
    // Decrypts the output of EncryptECB, not the table value, so this step tests the round trip
    // even when the first comparison failed.
    cipher.DecryptECB(block, 0);
    EXPECT_EQ(block, BigEndian64(c.plain)) << std::hex << c.key;
  }
}

// Keys are used cyclically: a key repeated within the 72 bytes the schedule
// reads is the same key, and only the first len bytes count.
TEST(TCVLBlowfishTest, KeyBytesAreUsedCyclically) {
  TCVLBytes key = BigEndian64(0x0123456789ABCDEF);
  TCVLBytes doubled = key;
  // The inserted range comes from key because insert must not be given iterators into the vector
  // it grows.
  doubled.insert(doubled.end(), key.begin(), key.end());
  doubled.push_back(0x55);  // beyond len: ignored
  TCVLBlowfish a, b;
  a.Init(key, 8, TCVLBytes());
  // With 16 bytes counted, the schedule reads the same stream as with 8; counting the 17th byte,
  // 0x55, would shift every later repetition.
  b.Init(doubled, 16, TCVLBytes());
  TCVLBytes x = BigEndian64(0x1111111111111111), y = x;
  a.EncryptECB(x, 0);
  b.EncryptECB(y, 0);
  // The published answer rules out both ciphers being wrong in the same way.
  EXPECT_EQ(x, BigEndian64(0x61F9C3802281B096));
  EXPECT_EQ(x, y);
}

TEST(TCVLBlowfishTest, ChainingMakesEqualBlocksDifferAndResetRestarts) {
  const TCVLBytes key(16, 0x5A);
  TCVLBlowfish cipher;
  cipher.Init(key, 16, TCVLBytes());
  TCVLBytes plain(24);
  // Equal input blocks mean that a difference in the output can come only from the chain.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 8);  // three equal blocks

  TCVLBytes data = plain;
  for (int32_t offset = 0; offset < 24; offset += 8) cipher.Encrypt(data, offset);
  EXPECT_NE(TCVLBytes(data.begin(), data.begin() + 8), TCVLBytes(data.begin() + 8, data.begin() + 16));

  // The first block of a chain from the zero block is the plain ECB block.
  TCVLBytes first = plain;
  cipher.EncryptECB(first, 0);
  EXPECT_EQ(TCVLBytes(first.begin(), first.begin() + 8), TCVLBytes(data.begin(), data.begin() + 8));

  // Decryption has to start from the same initial block as encryption did, not from the chain left
  // after the block at offset 16.
  cipher.Reset();
  for (int32_t offset = 0; offset < 24; offset += 8) cipher.Decrypt(data, offset);
  EXPECT_EQ(data, plain);

  // After Reset the same plain text gives the same cipher text again.
  cipher.Reset();
  TCVLBytes again = plain;
  // The pointer form receives no array length, so the loop itself must stay inside the buffer: the
  // last block covers 16 to 23 of 24 bytes.
  for (int32_t offset = 0; offset < 24; offset += 8) cipher.Encrypt(again.data(), offset);
  cipher.Reset();
  TCVLBytes once = plain;
  for (int32_t offset = 0; offset < 24; offset += 8) cipher.Encrypt(once.data(), offset);
  // Compared with a second encryption because data holds plain text again by now.
  EXPECT_EQ(again, once);
}

TEST(TCVLBlowfishTest, InitialBlockStartsTheChainAndXorBlock) {
  const TCVLBytes key = BigEndian64(0xFEDCBA9876543210);
  const TCVLBytes iv = BigEndian64(0x0123456789ABCDEF);
  TCVLBlowfish withIV, plainECB;
  withIV.Init(key, 8, iv);
  plainECB.Init(key, 8, TCVLBytes());

  // Encrypt from an initial block is ECB of the block XORed with it.
  TCVLBytes a(8, 0), b(8, 0);
  // The block is all zero, so XOR with iv leaves iv itself and the result is the ECB encryption of
  // iv. The published vector for this key and plain text gives the expected value below.
  withIV.Encrypt(a, 0);
  plainECB.XorBlock(b, 0, iv);
  EXPECT_EQ(b, iv);
  plainECB.EncryptECB(b, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, BigEndian64(0x0ACEAB0FC6A0A28D));
}

TEST(TCVLBlowfishTest, RangesOutsideTheArrayAndBadKeysAreErrors) {
  TCVLBlowfish cipher;
  // A length above the 4 key bytes present, a length of zero, and an initial block of 3 bytes are
  // each refused.
  EXPECT_THROW(cipher.Init(TCVLBytes(4, 1), 5, TCVLBytes()), EGeneralException);
  EXPECT_THROW(cipher.Init(TCVLBytes(4, 1), 0, TCVLBytes()), EGeneralException);
  EXPECT_THROW(cipher.Init(TCVLBytes(4, 1), 4, TCVLBytes(3, 0)), EGeneralException);
  // A valid key is set here so that the errors below concern ranges, not a cipher without a key.
  cipher.Init(TCVLBytes(4, 1), 4, TCVLBytes());

  TCVLBytes block(12, 7);
  const TCVLBytes before = block;
  // In 12 bytes the last valid offset is 12 - 8 = 4. Offset 5 is one too far, 8 leaves half a
  // block and 12 leaves nothing.
  EXPECT_THROW(cipher.EncryptECB(block, 5), EGeneralException);
  EXPECT_THROW(cipher.DecryptECB(block, -1), EGeneralException);
  EXPECT_THROW(cipher.Encrypt(block, 8), EGeneralException);
  EXPECT_THROW(cipher.Decrypt(block, 12), EGeneralException);
  EXPECT_THROW(cipher.XorBlock(block, 0, TCVLBytes(7, 0)), EGeneralException);
  // The checks must come before the first write, as a failed call leaves every byte as it was.
  EXPECT_EQ(block, before);
  cipher.EncryptECB(block, 4);  // the last whole block
  EXPECT_NE(block, before);
}

}  // namespace
}  // namespace cvl
