// Stored password hashes through OpenSSL's libcrypto: PKCS5_PBKDF2_HMAC with
// SHA-256, RAND_bytes for the salt, CRYPTO_memcmp for the comparison.
#include "config/cvlpassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

constexpr int32_t kSaltBytes = 16;
// The accepted salt range is wider than the 16 bytes HashPassword writes, so stored forms with
// other salt lengths can still verify.
constexpr int32_t kMinSaltBytes = 8;
constexpr int32_t kMaxSaltBytes = 64;
constexpr int32_t kKeyBytes = 32;
constexpr char16_t kHexDigits[] = u"0123456789abcdef";

using TKey = std::array<unsigned char, kKeyBytes>;

std::u16string ToHex(const unsigned char* Bytes, int32_t Count) {
  std::u16string text;
  text.reserve(static_cast<size_t>(Count) * 2);
  for (int32_t i = 0; i < Count; ++i) {
    text += kHexDigits[Bytes[i] >> 4];
    text += kHexDigits[Bytes[i] & 15];
  }
  return text;
}

// Upper-case digits give -1, which makes FromHex refuse the whole text.
int HexValue(char16_t Ch) {
  if (Ch >= u'0' && Ch <= u'9') return Ch - u'0';
  if (Ch >= u'a' && Ch <= u'f') return Ch - u'a' + 10;
  return -1;
}

std::optional<std::vector<unsigned char>> FromHex(std::u16string_view Text) {
  // Empty text passes and gives zero bytes; ParseHash turns that away by its size checks.
  if (Text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes(Text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(Text[2 * i]);
    const int low = HexValue(Text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "1f" the digits are 1 and 15, giving 1 * 16 + 15 = 31.
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return bytes;
}

TKey DeriveKey(std::u16string_view Password, const unsigned char* Salt, int32_t SaltBytes,
               int32_t Iterations) {
  // Hashing and verifying both come through here, so a change to the trimming or the encoding
  // would make existing stored hashes fail.
  const std::string bytes = UTF16ToUTF8(RTrimString(Password, u' '));
  TKey key{};
  if (PKCS5_PBKDF2_HMAC(bytes.data(), static_cast<int>(bytes.size()), Salt, SaltBytes, Iterations,
                        EVP_sha256(), kKeyBytes, key.data()) != 1)
    throw EGeneralException(u"The password hash could not be computed");
  return key;
}

/// The parts of a well-formed stored hash.
struct TParsedHash {
  int32_t Iterations = 0;
  std::vector<unsigned char> Salt;
  std::vector<unsigned char> Key;
};

std::optional<TParsedHash> ParseHash(std::u16string_view Stored) {
  if (!IsPasswordHash(Stored)) return std::nullopt;
  std::u16string_view rest = Stored.substr(kPasswordHashTag.size());
  const size_t countEnd = rest.find(u'$');
  // Eight digits are enough for the largest count, 10000000, and keep the sum below far from
  // overflow.
  if (countEnd == std::u16string_view::npos || countEnd == 0 || countEnd > 8) return std::nullopt;
  TParsedHash parsed;
  int64_t iterations = 0;
  for (size_t i = 0; i < countEnd; ++i) {
    if (rest[i] < u'0' || rest[i] > u'9') return std::nullopt;
    iterations = iterations * 10 + (rest[i] - u'0');
  }
  // The digit limit alone is not enough: 99999999 has eight digits and is refused here.
  if (iterations < 1 || iterations > kMaxPasswordIterations) return std::nullopt;
  parsed.Iterations = static_cast<int32_t>(iterations);
  rest = rest.substr(countEnd + 1);
  const size_t saltEnd = rest.find(u'$');
  if (saltEnd == std::u16string_view::npos) return std::nullopt;
  auto salt = FromHex(rest.substr(0, saltEnd));
  // Everything after the second separator is taken as the key, so a further '$' fails as a
  // non-hexadecimal character.
  auto key = FromHex(rest.substr(saltEnd + 1));
  if (!salt || !key) return std::nullopt;
  // The key size must be exact because VerifyPasswordHash compares kKeyBytes bytes without looking
  // at the length.
  if (salt->size() < kMinSaltBytes || salt->size() > kMaxSaltBytes || key->size() != kKeyBytes)
    return std::nullopt;
  parsed.Salt = std::move(*salt);
  parsed.Key = std::move(*key);
  return parsed;
}

}  // namespace

bool IsPasswordHash(std::u16string_view Stored) {
  // For a text shorter than the tag, substr returns what there is, so the comparison is false and
  // nothing is thrown.
  return Stored.substr(0, kPasswordHashTag.size()) == kPasswordHashTag;
}

std::u16string HashPassword(std::u16string_view Password, int32_t Iterations) {
  if (Iterations < 1 || Iterations > kMaxPasswordIterations)
    throw EGeneralException(u"The password iteration count is out of range");
  std::array<unsigned char, kSaltBytes> salt{};
  // The array starts as zeros, so a failure has to stop here; otherwise passwords would share one
  // known salt.
  if (RAND_bytes(salt.data(), kSaltBytes) != 1)
    throw EGeneralException(u"No random bytes are available for a password salt");
  const TKey key = DeriveKey(Password, salt.data(), kSaltBytes, Iterations);
  // ParseHash reads this layout back, so both must change together. The salt takes 32 hexadecimal
  // digits and the key 64.
  std::u16string stored(kPasswordHashTag);
  stored += UTF8ToUTF16(std::to_string(Iterations));
  stored += u'$';
  stored += ToHex(salt.data(), kSaltBytes);
  stored += u'$';
  stored += ToHex(key.data(), kKeyBytes);
  return stored;
}

std::u16string HashDefaultPassword(std::u16string_view Password, int32_t Iterations) {
  // Found by a digest of the count and the password (what the hash counts
  // of it), so that no copy of the password stays behind.
  std::string material = std::to_string(Iterations) + '$' + UTF16ToUTF8(RTrimString(Password, u' '));
  TKey digest{};
  unsigned int digestBytes = 0;
  const bool digested =
      EVP_Digest(material.data(), material.size(), digest.data(), &digestBytes, EVP_sha256(), nullptr) == 1 &&
      digestBytes == kKeyBytes;
  // The text holds the password in clear. It is wiped before the branch below, so both paths are
  // covered, and with a call that the compiler does not drop as a dead store.
  OPENSSL_cleanse(material.data(), material.size());
  // Without a digest there is nothing to look the form up by, so it is hashed with a fresh salt
  // and not kept.
  if (!digested) return HashPassword(Password, Iterations);
  struct TMade {
    TKey Digest;
    std::u16string Stored;
  };
  constexpr size_t kKept = 8;
  // The list is shared by all threads and is read or changed only while this mutex is held.
  static std::mutex guard;
  static std::vector<TMade> made;
  {
    std::lock_guard<std::mutex> lock(guard);
    for (const TMade& entry : made)
      if (CRYPTO_memcmp(entry.Digest.data(), digest.data(), kKeyBytes) == 0) return entry.Stored;
  }
  // Hashed outside the lock: two threads asking at once may both hash; the
  // first form kept is the one handed out from then on.
  std::u16string stored = HashPassword(Password, Iterations);
  std::lock_guard<std::mutex> lock(guard);
  // Looked up again because another thread may have added the same entry during the hashing; its
  // form then wins and the one made here is dropped.
  for (const TMade& entry : made)
    if (CRYPTO_memcmp(entry.Digest.data(), digest.data(), kKeyBytes) == 0) return entry.Stored;
  // The oldest entry goes first, however often it was used. A ninth distinct pair pushes out the
  // first, which gets a new salt if asked for again.
  if (made.size() >= kKept) made.erase(made.begin());
  made.push_back({digest, stored});
  return stored;
}

bool VerifyPasswordHash(std::u16string_view Password, std::u16string_view Stored) {
  const auto parsed = ParseHash(Stored);
  // Malformed text is refused before any key derivation is spent on it.
  if (!parsed) return false;
  // Since the count comes from the stored form, raising the count for new passwords leaves older
  // hashes verifiable.
  const TKey key =
      DeriveKey(Password, parsed->Salt.data(), static_cast<int32_t>(parsed->Salt.size()), parsed->Iterations);
  return CRYPTO_memcmp(key.data(), parsed->Key.data(), kKeyBytes) == 0;
}

}  // namespace cvl
