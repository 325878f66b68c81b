// The compression manager: the engine's one entry point to zlib. A session
// owns one; it compresses the rest of one memory stream into another as one
// complete zlib stream (two-byte header, deflate data, Adler-32 trailer) and
// decompresses such a stream back. Errors: 1200 while compressing (a bad
// level), 1201 while decompressing, with the decompressor's reason.
//
// Thread-safety: none; a manager serves one call at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLMemoryStream;

/// Called with a message through DoLog.
using TCVLCompressionLogEvent = std::function<void(const std::u16string& message)>;

/// Compresses and decompresses memory streams with zlib.
class TCVLCompressionManager : public TCVLBaseObject {
 public:
  static constexpr int32_t kDefaultCompressionLevel = 6;

  TCVLCompressionManager() = default;

  int32_t GetCompressionLevel() const noexcept { return FCompressionLevel; }
  /// A level outside 0 to 9 raises 1200 "Invalid compression level" and
  /// keeps the current one.
  void SetCompressionLevel(int32_t value);
  const TCVLCompressionLogEvent& GetOnLog() const noexcept { return FOnLog; }
  void SetOnLog(TCVLCompressionLogEvent value) { FOnLog = std::move(value); }

  /// Compresses the bytes of inStream from its position to its end into one
  /// zlib stream written at outStream's position (window bits 15, memory
  /// level 8, default strategy, the manager's level). Both positions end
  /// after what was read and written.
  void Compress(TCVLMemoryStream& inStream, TCVLMemoryStream& outStream);
  /// Reads one zlib stream from inStream's position and writes what it holds
  /// at outStream's position; raises 1201 with the reason when the data is
  /// damaged or ends early, and with "Buffer error" when it holds more than
  /// maxOutput bytes (found before outStream grows by more than
  /// maxOutput + 1 bytes).
  void Decompress(TCVLMemoryStream& inStream, TCVLMemoryStream& outStream, int32_t maxOutput = INT32_MAX);
  /// The most bytes that Compress makes of count bytes (zlib's bound).
  static int32_t MaxCompressedSize(int32_t count) noexcept;

  // ---- Virtual operations ----------------------------------------------------

  /// Raises 1200 "An error occurred while compressing data (%s)".
  [[noreturn]] virtual void CompressError(std::u16string_view message);
  /// Raises 1201 "An error occurred while uncompressing data (%s)".
  [[noreturn]] virtual void DecompressError(std::u16string_view message);
  /// Calls OnLog when set.
  virtual void DoLog(const std::u16string& message);

 private:
  int32_t FCompressionLevel = kDefaultCompressionLevel;
  TCVLCompressionLogEvent FOnLog;
};

}  // namespace cvl
