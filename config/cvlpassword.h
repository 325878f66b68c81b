// Stored passwords: a tagged, salted PBKDF2-SHA256 hash, never the password.
//
// The stored form is "$pbkdf2-sha256$<iterations>$<salt>$<hash>": the
// iteration count in decimal, a 16-byte random salt and the 32-byte derived
// key, both in lower-case hexadecimal. The password is hashed without its
// trailing blanks (U+0020), as UTF-8, so that trailing blanks never count;
// case does. Verification derives the key again with the stored salt and
// count and compares in constant time. A stored form that does not parse
// (a count outside 1 to 10,000,000, a salt of other than 8 to 64 bytes, a
// key of other than 32 bytes, other characters) never verifies.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvl {

/// The text that begins every stored password hash.
inline constexpr std::u16string_view kPasswordHashTag = u"$pbkdf2-sha256$";
/// The largest iteration count that a stored hash may carry (a count read
/// from a file is checked against it before any work is done).
inline constexpr int32_t kMaxPasswordIterations = 10000000;

/// Whether Stored begins with the hash tag (anything else is a password in
/// clear from a body of an older engine).
bool IsPasswordHash(std::u16string_view Stored);

/// The stored form of Password hashed with Iterations (1 to
/// kMaxPasswordIterations, else EGeneralException) and a fresh random salt.
std::u16string HashPassword(std::u16string_view Password, int32_t Iterations);

/// The stored form of a built-in default password (the one a holder gives
/// every configuration it creates): hashed as HashPassword does the first
/// time a process asks for Password with Iterations, the same form (one
/// salt) handed back afterwards. Never for a password that a user sets.
std::u16string HashDefaultPassword(std::u16string_view Password, int32_t Iterations);

/// Whether Password (trailing blanks not counted) is the one hashed into
/// Stored; false for a Stored that is no well-formed hash.
bool VerifyPasswordHash(std::u16string_view Password, std::u16string_view Stored);

}  // namespace cvl
