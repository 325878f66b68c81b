// The check that the store-reply fuzzer and the client/server regression
// test run on one input: the body of a reply to a remote store's request,
// as a server could send it, read by the client's reply readers.
//
// An input is a kind byte (mod 4: 0 Read File, 1 Begin Reading File,
// 2 Write File, 3 List Store Files), a 32-bit count asked for or sent (Read
// and Write File), then the reply body. A reply the reader refuses with
// error 1011 is a normal outcome. A failure: any other error or exception,
// a Read File count outside 0 .. what was asked, bytes taken that differ
// from the reply's or a destination that grew by more than the count, a
// negative file size, a written count outside 0 .. what was sent, or a
// listing that does not come back unchanged when written again and read
// back. Crashes, leaks and allocations beyond the fuzzer's limit are left to
// the sanitizers and to libFuzzer.
//
// Header-only so that the fuzzer and the test binary share it; MakeInput
// writes the valid inputs the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "client_server/cvlremote.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "fuzz/comms_check.h"
#include "storage/cvlstoremgr.h"

namespace cvl::storereplycheck {

using commscheck::Failure;
using commscheck::TOutcome;
using commscheck::TResult;

enum TKind : uint8_t { kChunk = 0, kSize = 1, kWritten = 2, kList = 3 };

/// An input of Kind asking for (or having sent) Count, with Body.
inline std::string MakeInput(uint8_t Kind, int32_t Count, std::string_view Body) {
  std::string input(1, static_cast<char>(Kind));
  for (int i = 0; i < 4; ++i) input += static_cast<char>((static_cast<uint32_t>(Count) >> (8 * i)) & 0xFF);
  input.append(Body);
  return input;
}

inline TResult CheckStoreReply(std::string_view Input) {
  if (Input.size() < 5) return {TOutcome::Refused, "shorter than the kind and the count"};
  const uint8_t kind = static_cast<uint8_t>(Input[0]) % 4;
  uint32_t raw = 0;
  for (int i = 0; i < 4; ++i) raw |= static_cast<uint32_t>(static_cast<uint8_t>(Input[1 + i])) << (8 * i);
  const auto count = static_cast<int32_t>(raw);
  const std::string_view body = Input.substr(5);
  // The replies of a Unicode session.
  TCVLMemoryStream reply(1);
  reply.Write(body.data(), static_cast<int32_t>(body.size()));
  reply.SetPosition(0);
  try {
    switch (kind) {
      case kChunk: {
        TCVLMemoryStream dest(-1);
        const int32_t n = ReadStoreFileChunkReply(reply, count, dest);
        if (n < 0 || n > std::max(count, 0)) return Failure("a chunk count outside what was asked");
        if (dest.GetSize() != n) return Failure("the destination grew by another size than the count");
        if (n > 0 && std::memcmp(dest.GetMemory(), body.data() + 4, static_cast<size_t>(n)) != 0)
          return Failure("the chunk's bytes differ from the reply's");
        break;
      }
      case kSize:
        if (ReadStoreFileSizeReply(reply) < 0) return Failure("a negative file size");
        break;
      case kWritten: {
        const int32_t n = ReadStoreWriteCountReply(reply, count);
        if (n < 0 || n > std::max(count, 0)) return Failure("a written count outside what was sent");
        break;
      }
      default: {
        TCVLStoreFilesList list;
        list.Load(reply);
        TCVLMemoryStream again(1);
        list.Save(again);
        again.SetPosition(0);
        TCVLStoreFilesList back;
        back.Load(again);
        TCVLMemoryStream twice(1);
        back.Save(twice);
        if (twice.GetSize() != again.GetSize() ||
            std::memcmp(twice.GetMemory(), again.GetMemory(), static_cast<size_t>(again.GetSize())) != 0)
          return Failure("a listing changed when written again and read back");
        break;
      }
    }
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() == 1011) return {TOutcome::Refused, UTF16ToUTF8(e.GetErrorMsg())};
    return Failure("engine error " + std::to_string(e.GetErrorCode()) + ": " + UTF16ToUTF8(e.GetErrorMsg()));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
  return {TOutcome::Loaded, ""};
}

}  // namespace cvl::storereplycheck
