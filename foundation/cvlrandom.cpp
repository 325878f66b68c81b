// Random bytes from libcrypto's generator and the text forms of random
// identifiers.
#include "foundation/cvlrandom.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "foundation/cvlerror.h"

namespace cvl {

void RandomBytes(uint8_t* Bytes, size_t Count) {
  // RAND_bytes returns 1 only on success; raising otherwise keeps a caller from using unfilled
  // bytes. A zero Count leaves Bytes untouched.
  if (Count > 0 && RAND_bytes(Bytes, static_cast<int>(Count)) != 1)
    throw EGeneralException(u"The random number generator failed");
}

std::u16string GUIDText(const uint8_t (&Bytes)[16]) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text = u"{";
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, with the bytes
    // in array order.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
    text += kHex[Bytes[i] >> 4];
    text += kHex[Bytes[i] & 0x0F];
  }
  text += u'}';
  return text;
}

std::u16string RandomIDAsString() {
  uint8_t bytes[16];
  RandomBytes(bytes, sizeof bytes);
  return GUIDText(bytes);
}

void ReleaseThreadRandomState() noexcept {
  // One flag per thread, so each thread gets its own first call.
  thread_local bool released = false;
  if (released) return;
  released = true;
  OPENSSL_thread_stop();
}

}  // namespace cvl
