// The check that the frame fuzzer and the client/server regression test run
// on one input: bytes that arrive on a connection are received as one frame
// by a communications manager and taken apart.
//
// An input is an option byte, then the bytes the peer sends (and then it
// closes). Option bits: 0 the connection is encrypted, 1 it is being
// initialised, 2 adaptive compression, 3 a frame limit of 4,096 bytes
// instead of the default. A frame refused through the error hook with one of
// the frame's documented texts, or a body that does not inflate (error
// 1201), is a normal outcome. A failure: any other error or exception, a
// receive that sizes its buffer beyond twice what arrived (it must not trust
// the header's word), or a frame taken apart whose body, written again and
// read back, does not come back unchanged. Crashes, leaks and allocations
// beyond the fuzzer's limit are left to the sanitizers and to libFuzzer.
//
// Header-only so that the fuzzer and the test binary share it; MakeFrame
// writes the valid frames the seeds are made of.
// Thread-safety: each call uses its own objects and sockets.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"

namespace cvl::commscheck {

enum class TOutcome { Loaded, Refused, Failed };

struct TResult {
  TOutcome Outcome = TOutcome::Loaded;
  std::string Detail;
};

inline TResult Failure(std::string Detail) {
  return {TOutcome::Failed, std::move(Detail)};
}

inline const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Loaded:
      return "loaded";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Failed:
      return "failed";
  }
  return "?";
}

/// A manager that records the first error and closes, as a server's does.
class TCheckCommsManager : public TCVLCommsManager {
 public:
  using TCVLCommsManager::TCVLCommsManager;
  std::vector<std::u16string> Errors;
  void DoTimeout(bool& StayConnected) override { StayConnected = false; }
  void DoSendProgress(int32_t, int32_t) override {}
  void DoReceiveProgress(int32_t, int32_t) override {}
  void DoError(const std::u16string& ErrorMsg) override {
    Errors.push_back(ErrorMsg);
    Close();
  }
  void DoTrace(TCVLCommsTrace&) override {}
};

inline bool DocumentedFrameError(const std::u16string& Message) {
  static const std::u16string kTexts[] = {
      u"The stream signature was not received",         u"The stream signature received is invalid",
      u"The stream size received is invalid",           u"The stream compression received is invalid",
      u"There was an error while receiving the stream",
  };
  return std::find(std::begin(kTexts), std::end(kTexts), Message) != std::end(kTexts);
}

/// Applies the option byte to a manager.
inline void ApplyOption(TCVLCommsManager& Comms, uint8_t Option) {
  Comms.SetEncrypted((Option & 1) != 0);
  Comms.SetInitializingConnection((Option & 2) != 0);
  Comms.SetAdaptiveCompression((Option & 4) != 0);
  if ((Option & 8) != 0) Comms.SetMaxFrameSize(4096);
}

inline std::string StreamBytes(const TCVLMemoryStream& Stream, int64_t From) {
  if (Stream.GetSize() <= From) return {};
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()) + From,
                     static_cast<size_t>(Stream.GetSize() - From));
}

inline TResult CheckCommsFrame(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const std::string_view bytes = Input.substr(1);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return Failure("no socket pair");
  // The peer's bytes wait in the connection (a fuzz input fits its buffer),
  // then the peer is gone.
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(ends[0], bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(ends[0]);
  if (written < bytes.size()) {
    ::close(ends[1]);
    return Failure("the input did not fit the connection");
  }
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TCVLSocketWrapper socket(ends[1]);
  TCheckCommsManager comms(settings, compression);
  ApplyOption(comms, option);
  comms.SetTimeout(1);
  comms.Open(&socket);
  TCVLCommsRequest* taken = nullptr;
  std::unique_ptr<TCVLCommsRequest> request;
  std::string body;
  int32_t code = 0;
  int32_t asked = 0;
  try {
    bool stay = false;
    comms.Receive(taken, stay);
    request.reset(taken);
    if (!request) return {TOutcome::Refused, "the receive ended without a frame"};
    const int64_t capacity = request->GetReadStream().GetCapacity();
    if (capacity > std::max<int64_t>(2 * static_cast<int64_t>(bytes.size()), 2 * kCommsBlockSize))
      return Failure("the buffer grew to " + std::to_string(capacity) + " bytes for " +
                     std::to_string(bytes.size()) + " received");
    if (!comms.Errors.empty()) {
      if (!DocumentedFrameError(comms.Errors.front()))
        return Failure("error hook: " + UTF16ToUTF8(comms.Errors.front()));
      return {TOutcome::Refused, UTF16ToUTF8(comms.Errors.front())};
    }
    try {
      request->StartReading();
    } catch (const ECVLException& e) {
      if (e.GetErrorCode() == 1201) return {TOutcome::Refused, UTF16ToUTF8(e.GetMessage())};
      throw;
    }
    const TCVLCommsMemoryStream& read = request->GetStream();
    if (read.GetPosition() != kCommsHeaderSize) return Failure("the body does not start at 32");
    if (read.GetBodySize() > comms.GetMaxBodySize()) return Failure("a body past the limit was taken");
    body = StreamBytes(read, kCommsHeaderSize);
    code = read.GetCode();
    asked = request->GetCompression();
  } catch (const Exception& e) {
    return Failure("exception: " + UTF16ToUTF8(e.GetMessage()));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
  // The body written again (at the level asked) reads back unchanged.
  try {
    TCheckCommsManager writer(settings, compression);
    ApplyOption(writer, option);
    std::unique_ptr<TCVLCommsRequest> again(writer.GetNewRequest());
    again->SetCompression(std::clamp(asked, 0, 9));
    again->StartWriting(code);
    if (!body.empty()) again->GetStream().Write(body.data(), static_cast<int32_t>(body.size()));
    again->FinishWriting();
    again->GetReadStream().Assign(again->GetWriteStream());
    again->GetReadStream().ReadHeader();
    again->StartReading();
    if (StreamBytes(again->GetStream(), kCommsHeaderSize) != body)
      return Failure("the body written again did not read back unchanged");
  } catch (const Exception& e) {
    return Failure("writing again: " + UTF16ToUTF8(e.GetMessage()));
  }
  return {};
}

/// A frame as a manager in the state of Option writes it, behind that
/// option byte.
inline std::string MakeFrame(uint8_t Option, int32_t Level, int32_t Code, const std::string& Body) {
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TCheckCommsManager writer(settings, compression);
  ApplyOption(writer, Option);
  writer.SetCompression(Level);
  std::unique_ptr<TCVLCommsRequest> request(writer.GetNewRequest());
  request->StartWriting(Code);
  if (!Body.empty()) request->GetStream().Write(Body.data(), static_cast<int32_t>(Body.size()));
  request->FinishWriting();
  return std::string(1, static_cast<char>(Option)) + StreamBytes(request->GetWriteStream(), 0);
}

}  // namespace cvl::commscheck
