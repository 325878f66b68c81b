// Random bytes for what must not be guessed (session identifiers, GUIDs),
// from libcrypto's cryptographic generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvl {

/// Fills Count bytes at Bytes; raises when the generator cannot.
void RandomBytes(uint8_t* Bytes, size_t Count);
/// The 16 bytes as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case).
std::u16string GUIDText(const uint8_t (&Bytes)[16]);
/// 128 random bits in that text form (no version or variant bits): an
/// identifier that must not be guessed.
std::u16string RandomIDAsString();

// Frees the generator state libcrypto keeps for the calling thread. A thread
// calls it as its body ends, before it signals that it is gone: otherwise
// that state is freed only after the thread's last signal, when whoever
// waited for it may already have ended the process. Only the first call in
// a thread frees anything: a later one could meet libcrypto's exit clean-up
// half done, and state made after the first call is freed by libcrypto's own
// thread-exit handler.
void ReleaseThreadRandomState() noexcept;

}  // namespace cvl
