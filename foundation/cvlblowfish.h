// The Blowfish block cipher (64-bit blocks) with
// cipher-block chaining, as the memory stream uses it to encrypt file
// headers, table buffers, configuration bodies and message bodies, keyed with
// the 16-byte digest of a password.
//
// Init sets up the key schedule and the initial chaining block; the ECB forms
// transform one 8-byte block with the cipher alone, Encrypt and Decrypt chain
// each block to the one before, and Reset starts a new chain. A block given as
// a byte array is checked against the array; a block given as a pointer is
// the caller's 8 bytes.
//
// Thread-safety: none; a cipher holds chaining state and belongs to one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

/// Blowfish with cipher-block chaining.
class TCVLBlowfish : public TCVLBaseObject {
 public:
  static constexpr int32_t kBlockSize = 8;

  /// An unkeyed cipher: all boxes and both chaining blocks zero.
  TCVLBlowfish();

  /// Keys the cipher with the first len bytes of key (len ≥ 1, key holding at
  /// least len bytes) and sets the initial and current chaining blocks to the
  /// first 8 bytes of iv, or to zeros when iv is empty.
  void Init(const TCVLBytes& key, int32_t len, const TCVLBytes& iv);

  /// Encrypts the 8 bytes at offset in place with the cipher alone.
  void EncryptECB(TCVLBytes& block, int32_t offset);
  void EncryptECB(pCVLByteArray block, int32_t offset) noexcept;
  /// Decrypts the 8 bytes at offset in place with the cipher alone.
  void DecryptECB(TCVLBytes& block, int32_t offset);
  void DecryptECB(pCVLByteArray block, int32_t offset) noexcept;

  /// XORs the 8 bytes at offset with the first 8 bytes of x.
  void XorBlock(TCVLBytes& block, int32_t offset, const TCVLBytes& x);
  void XorBlock(pCVLByteArray block, int32_t offset, const TCVLBytes& x);

  /// Encrypts the 8 bytes at offset in place, chained to the previous block.
  void Encrypt(TCVLBytes& block, int32_t offset);
  void Encrypt(pCVLByteArray block, int32_t offset) noexcept;
  /// Undoes Encrypt for the 8 bytes at offset.
  void Decrypt(TCVLBytes& block, int32_t offset);
  void Decrypt(pCVLByteArray block, int32_t offset) noexcept;

  /// Restarts the chain from the initial block.
  void Reset() noexcept { FLastBlock = FInitBlock; }

 private:
  uint32_t F(uint32_t x) const noexcept {
    return ((FSBox[0][x >> 24] + FSBox[1][(x >> 16) & 0xFF]) ^ FSBox[2][(x >> 8) & 0xFF]) +
           FSBox[3][x & 0xFF];
  }
  void EncryptHalves(uint32_t& left, uint32_t& right) const noexcept;
  void DecryptHalves(uint32_t& left, uint32_t& right) const noexcept;

  std::array<uint8_t, kBlockSize> FInitBlock{};  // the chain's starting block
  std::array<uint8_t, kBlockSize> FLastBlock{};  // the previous cipher block of the chain
  std::array<uint32_t, 18> FPBox{};
  std::array<std::array<uint32_t, 256>, 4> FSBox{};
};

}  // namespace cvl
