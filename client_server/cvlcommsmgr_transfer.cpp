// The communications manager: requests, sending and receiving frames in
// chunks, waiting with a time-out (cut to a frame's whole time and to the
// deadline), and the trace.
#include <algorithm>
#include <chrono>
#include <exception>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "storage/cvlenginesettings.h"

namespace cvl {

namespace {

using Clock = std::chrono::steady_clock;

// The frames of a login: the login request, the server's login callback and
// the answer to it.
bool IsLoginFrameCode(int32_t Code) noexcept {
  return Code == kCommsLoginCode || Code == kCommsLoginCallbackCode ||
         Code == kCommsLoginCallbackResponseCode;
}

constexpr char16_t kSendError[] = u"There was an error while sending the stream";
constexpr char16_t kSendTimedOut[] = u"Timed out while sending the stream";
constexpr char16_t kReceiveError[] = u"There was an error while receiving the stream";

int32_t Percent(int64_t Part, int64_t Whole) {
  if (Whole <= 0) return 100;
  return static_cast<int32_t>((Part * 100 + Whole / 2) / Whole);
}

}  // namespace

TCVLCommsManager::TCVLCommsManager(TCVLEngineManagerSettings& EngineManagerSettingsToUse,
                                   TCVLCompressionManager& CompressionManagerToUse)
    : FEngineManagerSettings(EngineManagerSettingsToUse),
      FCompressionManager(CompressionManagerToUse),
      FSendProgress(std::make_unique<TCVLCommsSendProgress>(*this)),
      FReceiveProgress(std::make_unique<TCVLCommsReceiveProgress>(*this)),
      FRequestStack(std::make_unique<TCVLCommsRequestStack>()),
      FTrace(std::make_unique<TCVLCommsTrace>()) {}

TCVLCommsManager::~TCVLCommsManager() = default;

void TCVLCommsManager::SetMaxFrameSize(int32_t value) noexcept {
  FMaxFrameSize = std::clamp(value, kCommsHeaderSize, kCommsMaxAlignedSize);
}

void TCVLCommsManager::SetMaxBodySize(int32_t value) noexcept {
  FMaxBodySize = std::max(value, 0);
}

bool TCVLCommsManager::EnciphersCode(int32_t Code) const noexcept {
  if (FInitializingConnection) return false;
  return FEncrypted || IsLoginFrameCode(Code);
}

void TCVLCommsManager::SetLoginSalt(const std::u16string& value) {
  FLoginSalt = value;
  if (value.empty()) return;
  TCVLBytes bytes = FEngineManagerSettings.GetCommsEncryptionPasswordDigest().GetAsBytes();
  for (const char16_t c : value) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  FLoginKey.SetAsBytes(bytes);
}

const TCVLDigest& TCVLCommsManager::KeyForCode(int32_t Code) const noexcept {
  if (!FLoginSalt.empty() && IsLoginFrameCode(Code)) return FLoginKey;
  return FEngineManagerSettings.GetCommsEncryptionPasswordDigest();
}

void TCVLCommsManager::Open(TCVLSocketWrapper* SocketWrapperToUse) {
  if (FOpened || SocketWrapperToUse == nullptr) return;
  FSocketWrapper = SocketWrapperToUse;
  FOpened = true;
}

void TCVLCommsManager::Close() {
  FSocketWrapper = nullptr;
  FOpened = false;
}

TCVLCommsRequest* TCVLCommsManager::GetNewRequest() {
  TCVLCommsRequest* request = FRequestStack->Pop();
  if (request == nullptr) request = new TCVLCommsRequest(*this);
  request->SetCompression(FCompression);
  return request;
}

void TCVLCommsManager::PutRequest(TCVLCommsRequest* Request) {
  if (Request == nullptr) return;
  Request->ReleaseLargeBuffers();
  FRequestStack->Push(Request);
}

// ---- Sending ----------------------------------------------------------------

int32_t TCVLCommsManager::SendWaitLimit() const noexcept {
  if (FTimeout <= 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(FTimeout) * 1000, INT32_MAX));
}

void TCVLCommsManager::Send(TCVLCommsRequest& Request) {
  if (!FOpened) return;
  TCVLCommsMemoryStream& stream = Request.GetWriteStream();
  TCVLCommsProgressInfo& info = FSendProgress->GetCommsInfo();
  FSendProgress->Start();
  TCVLScopeExit finish([&] {
    FSendProgress->Finish();
    Request.SetElapsedTime(FSendProgress->GetTotalTime());
  });
  Request.SetElapsedTime(0);
  stream.SetPosition(0);
  const int64_t size = stream.GetSize();
  // A peer that takes nothing more of the frame for the time-out ends the
  // send: the time runs from the last bytes the socket took, so a frame
  // that keeps moving goes on however large it is, and a client that stops
  // reading holds neither the thread nor the frame for longer. (The socket
  // counts as taking more only once a good part of its buffer is free
  // again: a trickle of bytes does not keep a send going.)
  const int32_t limit = SendWaitLimit();
  bool timedOut = false;
  do {
    int32_t sent = 0;
    try {
      sent = FSocketWrapper->TrySendStream(
          stream, static_cast<int32_t>(std::min<int64_t>(kCommsChunkSize, size - stream.GetPosition())));
      if (sent < 0 && !FSocketWrapper->WaitForWrite(limit)) timedOut = true;
    } catch (const Exception& e) {
      DoError(e.GetMessage());
    }
    if (timedOut) break;
    if (sent < 0) continue;  // the socket takes more now
    info.SetNumBytes(static_cast<int32_t>(stream.GetPosition()));
    info.SetPercentDone(Percent(stream.GetPosition(), size));
    FSendProgress->CheckInterval();
    if (sent == 0) break;  // nothing moves any more
  } while (FOpened && FSocketWrapper && FSocketWrapper->GetConnected() && stream.GetPosition() < size);
  if (timedOut)
    DoError(kSendTimedOut);
  else if (stream.GetPosition() != size)
    DoError(kSendError);
  info.SetNumBytes(static_cast<int32_t>(size));
}

// ---- Receiving --------------------------------------------------------------

int32_t TCVLCommsManager::WaitLimit() const noexcept {
  const int64_t timeout = static_cast<int64_t>(std::max(FTimeout, 0)) * 1000;
  const Clock::time_point end = std::min(FDeadline, FFrameEnd);
  if (end == Clock::time_point::max()) return static_cast<int32_t>(std::min<int64_t>(timeout, INT32_MAX));
  const Clock::time_point now = Clock::now();
  if (now >= end) return -1;
  // Rounded up: a wait never ends before the time it is cut to.
  const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
  return static_cast<int32_t>(std::min({timeout, left, int64_t{INT32_MAX}}));
}

void TCVLCommsManager::TimedOut(bool& StayConnected) {
  DoTimeout(StayConnected);
  if (!StayConnected) return;
  // The connection stays: a time that ran out starts anew.
  const Clock::time_point now = Clock::now();
  if (FDeadline <= now) ClearDeadline();
  if (FFrameEnd <= now) FFrameEnd = now + std::chrono::seconds(std::max(FTimeout, 0));
}

int32_t TCVLCommsManager::WaitForData() {
  try {
    const int32_t limit = WaitLimit();
    if (limit < 0) return 1;
    return FSocketWrapper->WaitForData(limit) ? 0 : 1;
  } catch (const Exception& e) {
    DoError(e.GetMessage());
    return 2;
  }
}

void TCVLCommsManager::ReceiveHeader(TCVLCommsMemoryStream& Stream) {
  Stream.Reset();
  Stream.SetPosition(0);
  // A header may come in pieces; a peer that stops inside it (closes, or
  // sends nothing more within the time-out) sent no header.
  int32_t received = 0;
  for (;;) {
    const int32_t count = FSocketWrapper->ReceiveStream(Stream, kCommsHeaderSize - received);
    received += count;
    if (count == 0 || received == kCommsHeaderSize) break;
    const int32_t limit = WaitLimit();
    if (limit < 0 || !FSocketWrapper->WaitForData(limit)) break;
  }
  if (received < kCommsHeaderSize) throw EGeneralException(u"The stream signature was not received");
  Stream.ReadHeader();
  Stream.SetPosition(kCommsHeaderSize);
}

int32_t TCVLCommsManager::ReceiveChunk(TCVLCommsMemoryStream& Stream) {
  const int32_t position = Stream.GetPosition32();
  // The buffer grows with what arrived (doubling, up to the declared size),
  // never ahead of it on the word of the header alone; a chunk fills at most
  // the room there is. The receives write every byte of the new room, so it
  // is taken in as room for writing, without zeroing it first.
  if (Stream.GetCapacity() <= position) {
    const int64_t grown =
        std::max<int64_t>(2 * int64_t{Stream.GetCapacity()}, int64_t{position} + kCommsBlockSize);
    Stream.CheckWrite(static_cast<int32_t>(std::min<int64_t>(Stream.GetAlignedSize(), grown) - position));
  }
  const int32_t count =
      std::min({kCommsChunkSize, Stream.GetAlignedSize() - position, Stream.GetCapacity() - position});
  return FSocketWrapper->TryReceiveStream(Stream, count);
}

void TCVLCommsManager::ReceiveFrame(TCVLCommsRequest& Request, bool& StayConnected) {
  TCVLCommsMemoryStream& stream = Request.GetReadStream();
  TCVLCommsProgressInfo& info = FReceiveProgress->GetCommsInfo();
  FReceiveProgress->Start();
  TCVLScopeExit finish([&] {
    FReceiveProgress->Finish();
    Request.SetElapsedTime(FReceiveProgress->GetTotalTime());
  });
  Request.SetElapsedTime(0);
  // The frame's time runs from its first byte, which has come.
  FFrameEnd = FWholeFrameTimeout ? Clock::now() + std::chrono::seconds(std::max(FTimeout, 0))
                                 : Clock::time_point::max();
  TCVLScopeExit frameDone([&] { FFrameEnd = Clock::time_point::max(); });
  // A header that is missing or refused ends this frame: nothing after it
  // can be trusted.
  try {
    ReceiveHeader(stream);
  } catch (const Exception& e) {
    DoError(e.GetMessage());
    return;
  } catch (const std::exception& e) {
    DoError(UTF8ToUTF16(e.what()));
    return;
  }
  const int32_t size = stream.GetAlignedSize();
  // What has already arrived is taken at once; the wait (with its time-out)
  // comes only when nothing is there yet.
  while (FOpened && FSocketWrapper && FSocketWrapper->GetConnected() && StayConnected &&
         stream.GetPosition() < size) {
    // However often bytes come, the frame's time or the deadline ends it.
    if (WaitLimit() < 0) {
      TimedOut(StayConnected);
      continue;
    }
    int32_t received = 0;
    try {
      received = ReceiveChunk(stream);
    } catch (const Exception& e) {
      DoError(e.GetMessage());
    } catch (const std::exception& e) {
      DoError(UTF8ToUTF16(e.what()));
    }
    if (received < 0) {
      const int32_t ready = WaitForData();
      if (ready == 1) TimedOut(StayConnected);
      if (ready == 2) break;
      continue;
    }
    if (received == 0) break;
    info.SetNumBytes(static_cast<int32_t>(stream.GetPosition()));
    info.SetPercentDone(Percent(stream.GetPosition(), size));
    FReceiveProgress->CheckInterval();
  }
  if (!StayConnected) return;
  if (stream.GetPosition() != size || stream.GetSize() != size)
    DoError(kReceiveError);
  else
    info.SetNumBytes(size);
}

void TCVLCommsManager::Receive(TCVLCommsRequest*& Request, bool& StayConnected) {
  if (!FOpened) return;
  const bool taken = Request == nullptr;
  if (taken) Request = GetNewRequest();
  // A request taken here goes back when the receive fails or ends the
  // connection.
  TCVLScopeExit giveBack([&] {
    if (!taken) return;
    PutRequest(Request);
    Request = nullptr;
  });
  StayConnected = true;
  while (FOpened && StayConnected && FSocketWrapper && FSocketWrapper->GetConnected()) {
    const int32_t ready = WaitForData();
    if (ready == 1) {
      TimedOut(StayConnected);
    } else if (ready == 2) {
      DoError(kReceiveError);
    } else {
      ReceiveFrame(*Request, StayConnected);
      break;
    }
  }
  if (StayConnected) giveBack.Release();
}

// ---- Trace ------------------------------------------------------------------

void TCVLCommsManager::TraceRequest(const TCVLCommsRequest& Request, const std::u16string& TraceInfo) {
  const TCVLCommsMemoryStream& stream = Request.GetStream();
  FTrace->FDateTime = CurrentTimeStamp(false);
  FTrace->FElapsedTime = Request.GetElapsedTime();
  FTrace->FCompression = stream.GetCompression();
  FTrace->FFunctionCode = stream.GetCode();
  FTrace->FResultCode = -1;
  FTrace->FResultElapsedTime = 0;
  FTrace->FSize = static_cast<int32_t>(stream.GetSize());
  FTrace->FInfo = TraceInfo;
  DoTrace(*FTrace);
}

void TCVLCommsManager::TraceReply(const TCVLCommsRequest& Request, const std::u16string& TraceInfo) {
  const TCVLCommsMemoryStream& stream = Request.GetStream();
  FTrace->FDateTime = CurrentTimeStamp(false);
  FTrace->FElapsedTime = Request.GetElapsedTime();
  FTrace->FResultElapsedTime = Request.GetElapsedTime();
  FTrace->FCompression = stream.GetCompression();
  FTrace->FResultCode = stream.GetCode();
  FTrace->FSize = static_cast<int32_t>(stream.GetSize());
  FTrace->FInfo = TraceInfo;
  DoTrace(*FTrace);
}

}  // namespace cvl
