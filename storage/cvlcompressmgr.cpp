// Compression and decompression of memory streams through zlib.
#include "storage/cvlcompressmgr.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"

namespace cvl {
namespace {

// Packs the rest of one memory stream into a zlib stream inside another, and unpacks it again.
// Both directions work straight on the streams' memory: they grow the output, point zlib at both
// buffers, and move the two positions only after success. Packing reserves the worst-case size and
// needs one pass, while unpacking cannot know its size and grows in steps under the caller's
// limit. A failure first gives the output its old size back if it was grown, then raises an error
// whose reason comes from a fixed list.
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Output grows in steps of this many bytes while decompressing.
constexpr int32_t kOutputStep = 65536;

// The reasons the decompressor may give, as the engine reports them.
constexpr std::u16string_view kReasons[] = {
    u"Incorrect header check",
    u"Unknown compression method",
    u"Invalid window size",
    u"Missing dictionary",
    u"Incorrect data check",
    u"Stream error",
    u"Invalid block type",
    u"Invalid stored block lengths",
    u"Too many length or distance symbols",
    u"Invalid bit length repeat",
    u"Invalid literal/length code",
    u"Invalid distance code",
    u"Data error",
    u"Buffer error",
    u"Memory error",
};

bool SameAscii(std::u16string_view reason, const char* message) {
  size_t i = 0;
  for (; message[i] != '\0'; ++i) {
    if (i >= reason.size()) return false;
    const char16_t c = reason[i];
    // Characters above 0x7F are rejected before the cast to unsigned char, which would otherwise
    // cut them down to some unrelated ASCII letter.
    if (c > 0x7F ||
        std::tolower(static_cast<unsigned char>(c)) != std::tolower(static_cast<unsigned char>(message[i])))
      return false;
  }
  // Both texts must end together; a message that is only the beginning of a reason does not match.
  return i == reason.size();
}

// The engine's reason for a zlib result and its message.
std::u16string_view ReasonFor(int result, const char* message) {
  if (message != nullptr) {
    for (std::u16string_view reason : kReasons) {
      // The table's entry is returned, not zlib's text, so the caller gets the table's letter case
      // and a view of constant data.
      if (SameAscii(reason, message)) return reason;
    }
  }
  switch (result) {
    case Z_NEED_DICT:
      return u"Missing dictionary";
    case Z_STREAM_ERROR:
      return u"Stream error";
    case Z_MEM_ERROR:
      return u"Memory error";
    case Z_BUF_ERROR:
      return u"Buffer error";
    default:
      return u"Data error";
  }
}

// Ends a deflate or inflate on every path.
struct TDeflateGuard {
  z_stream* Stream;
  ~TDeflateGuard() { deflateEnd(Stream); }
};
struct TInflateGuard {
  z_stream* Stream;
  ~TInflateGuard() { inflateEnd(Stream); }
};

}  // namespace

void TCVLCompressionManager::SetCompressionLevel(int32_t value) {
  if (value < 0 || value > 9) CompressError(u"Invalid compression level");
  FCompressionLevel = value;
}

void TCVLCompressionManager::Compress(TCVLMemoryStream& inStream, TCVLMemoryStream& outStream) {
  z_stream zs{};
  const int init =
      deflateInit2(&zs, FCompressionLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (init != Z_OK) CompressError(ReasonFor(init, zs.msg));
  // The guard is set only once the init call has succeeded; from here on a raised error also
  // releases zlib's state.
  TDeflateGuard guard{&zs};
  const int32_t available = std::max(inStream.GetAvailable(), 0);
  const uLong bound = deflateBound(&zs, static_cast<uLong>(available));
  const int32_t start = outStream.GetPosition32();
  // Keeps start + bound within 32 bits, so that the sum below cannot overflow.
  if (bound > static_cast<uLong>(INT32_MAX - start)) CompressError(u"Buffer error");
  const int32_t oldSize = static_cast<int32_t>(outStream.GetSize());
  const int32_t needed = start + static_cast<int32_t>(bound);
  if (needed > oldSize) outStream.SetSize(needed);
  // The memory pointers are taken after SetSize, so they cannot refer to a buffer that growing has
  // replaced.
  zs.next_in = available > 0 ? inStream.GetMemory() + inStream.GetPosition32() : nullptr;
  zs.avail_in = static_cast<uInt>(available);
  zs.next_out = outStream.GetMemory() + start;
  zs.avail_out = static_cast<uInt>(bound);
  // A single call is enough, because the output room is at least deflateBound; any result but
  // Z_STREAM_END is therefore an error.
  const int result = deflate(&zs, Z_FINISH);
  if (result != Z_STREAM_END) {
    if (needed > oldSize) outStream.SetSize(oldSize);
    CompressError(ReasonFor(result, zs.msg));
  }
  const int32_t written = static_cast<int32_t>(zs.total_out);
  // Bytes of outStream beyond the new data are kept. With an old size of 100 and start 20, writing
  // 30 bytes leaves size 100 and position 50; with start 90 the size becomes 120.
  outStream.SetSize(std::max(oldSize, start + written));
  outStream.SetPosition32(start + written);
  inStream.SetPosition32(inStream.GetPosition32() + available);
}

int32_t TCVLCompressionManager::MaxCompressedSize(int32_t count) noexcept {
  return static_cast<int32_t>(compressBound(static_cast<uLong>(std::max(count, 0))));
}

void TCVLCompressionManager::Decompress(TCVLMemoryStream& inStream, TCVLMemoryStream& outStream,
                                        int32_t maxOutput) {
  z_stream zs{};
  // Plain window bits of 15 make zlib expect its own header and trailer, so gzip or raw deflate
  // data is refused.
  const int init = inflateInit2(&zs, kWindowBits);
  if (init != Z_OK) DecompressError(ReasonFor(init, zs.msg));
  TInflateGuard guard{&zs};
  const int32_t available = std::max(inStream.GetAvailable(), 0);
  const int32_t inStart = inStream.GetPosition32();
  zs.next_in = available > 0 ? inStream.GetMemory() + inStart : nullptr;
  zs.avail_in = static_cast<uInt>(available);
  const int32_t outStart = outStream.GetPosition32();
  const int32_t oldSize = static_cast<int32_t>(outStream.GetSize());
  int32_t written = 0;
  for (;;) {
    const int32_t end = outStart + written;
    // Checked before each step, so that end + step below stays within 32 bits.
    if (end > INT32_MAX - kOutputStep) {
      outStream.SetSize(oldSize);
      DecompressError(u"Memory error");
    }
    // One byte of room beyond the limit tells a stream that holds more
    // from one that ends there.
    const int32_t limit = maxOutput == INT32_MAX ? INT32_MAX : maxOutput - written + 1;
    // With maxOutput 100 the first pass offers 101 bytes. A stream of exactly 100 ends with
    // written at 100 and passes; a longer one reaches 101 and is refused.
    const int32_t step = std::min(kOutputStep, limit);
    if (outStream.GetSize() < end + step) outStream.SetSize(end + step);
    // Room that outStream already has is used as well, so one pass may write more than kOutputStep
    // bytes.
    const int32_t room = std::min(static_cast<int32_t>(outStream.GetSize()) - end, limit);
    zs.next_out = outStream.GetMemory() + end;
    zs.avail_out = static_cast<uInt>(room);
    int result = inflate(&zs, Z_NO_FLUSH);
    written = static_cast<int32_t>(zs.total_out);
    // More than the limit: zlib's word for an output that has no room left.
    if (written > maxOutput) {
      outStream.SetSize(oldSize);
      DecompressError(u"Buffer error");
    }
    if (result == Z_STREAM_END) break;
    // All the input taken and room left over: the zlib stream ended early.
    if (result == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) result = Z_BUF_ERROR;
    if (result != Z_OK) {
      outStream.SetSize(oldSize);
      DecompressError(ReasonFor(result, zs.msg));
    }
  }
  outStream.SetSize(std::max(oldSize, outStart + written));
  outStream.SetPosition32(outStart + written);
  // Moves by what zlib consumed, not by what was available, so bytes after the zlib stream remain
  // to be read.
  inStream.SetPosition32(inStart + static_cast<int32_t>(zs.total_in));
}

void TCVLCompressionManager::CompressError(std::u16string_view message) {
  throw ECVLException(1200, FormatString(u"An error occurred while compressing data (%s)", {message}));
}

void TCVLCompressionManager::DecompressError(std::u16string_view message) {
  throw ECVLException(1201, FormatString(u"An error occurred while uncompressing data (%s)", {message}));
}

void TCVLCompressionManager::DoLog(const std::u16string& message) {
  if (FOnLog) FOnLog(message);
}

}  // namespace cvl
