// The request frame and the communications manager.
//
// Every message between a remote session and a server is one frame: a
// 32-byte header (the sender's signature digest, the aligned and unaligned
// frame sizes, the compression field and the code), then the body, padded to
// a multiple of 8 bytes. A body is compressed with zlib when it is worth it
// and enciphered (Blowfish, chained from a zero block, keyed with the digest
// of the communications password) on an encrypted connection and for the
// login exchange. Layout: docs/formats/request-frame.md.
//
// The communications manager sends and receives frames over a connected
// socket in chunks of at most 65,536 bytes, with progress and a trace
// record; derived managers (client and server side) decide what a time-out,
// an error, progress and a trace mean. Everything read from the wire is
// checked before it is used: a frame that is not whole, carries a foreign
// signature, or declares sizes that do not fit (or exceed the manager's
// limits) is refused before anything is allocated for it.
//
// Thread-safety: a manager belongs to one connection and is used by one
// thread at a time; the socket's own lock guards each transfer call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlobjlist.h"
#include "foundation/cvlstream.h"
#include "storage/cvlprogress.h"

namespace cvl {

class TCVLCommsManager;
class TCVLCompressionManager;
class TCVLEngineManagerSettings;
class TCVLSocketWrapper;

/// The bytes of a frame header.
inline constexpr int32_t kCommsHeaderSize = 32;
/// The most bytes one socket call moves.
inline constexpr int32_t kCommsChunkSize = 65536;
/// The growth step of frame buffers, and their capacity after a reset.
inline constexpr int32_t kCommsBlockSize = 8192;
/// The most buffer room an idle request keeps: a large frame's buffers are
/// given back when its request is done.
inline constexpr int32_t kCommsKeptBufferSize = 1024 * 1024;
/// The largest AlignedSize the frame format allows.
inline constexpr int32_t kCommsMaxAlignedSize = 2147483615;
/// The default limits of a manager: a received frame, and a body after
/// decompression.
inline constexpr int32_t kCommsDefaultMaxFrameSize = 64 * 1024 * 1024;
inline constexpr int32_t kCommsDefaultMaxBodySize = 64 * 1024 * 1024;

/// Request codes whose bodies are always enciphered (outside connection
/// initialisation): the login, the server's login callback, the answer to it.
inline constexpr int32_t kCommsLoginCode = 3;
inline constexpr int32_t kCommsLoginCallbackCode = 9000;
inline constexpr int32_t kCommsLoginCallbackResponseCode = 9998;

enum class TCVLCommsManagerState : int32_t { cmWriting = 0, cmReading = 1 };

/// The frame buffer: a memory stream with the header's fields.
class TCVLCommsMemoryStream : public TCVLMemoryStream {
 public:
  /// Takes the character set, signature digest and cipher key of the
  /// manager's settings now.
  explicit TCVLCommsMemoryStream(TCVLCommsManager& CommsManager);

  int32_t GetAlignedSize() const noexcept { return FAlignedSize; }
  int32_t GetUnalignedSize() const noexcept { return FUnalignedSize; }
  const TCVLDigest& GetSignature() const noexcept { return FSignature; }
  int32_t GetCompression() const noexcept { return FCompression; }
  void SetCompression(int32_t value) noexcept { FCompression = value; }
  int32_t GetCode() const noexcept { return FCode; }
  void SetCode(int32_t value) noexcept { FCode = value; }
  /// Stream size − 32.
  int32_t GetBodySize() const noexcept { return static_cast<int32_t>(GetSize()) - kCommsHeaderSize; }

  /// Capacity back to 8,192 bytes, size 32 (a zero header), header fields
  /// zero, position 32.
  void Reset();
  /// Writes the signature digest at offset 0.
  void SaveSignature();
  /// Reads the signature digest from offset 0.
  void LoadSignature();
  /// Enciphers or deciphers the body (all bytes after the header; a whole
  /// number of blocks once the header is written).
  void EncryptBody();
  void DecryptBody();
  /// Copies the bytes and every header field.
  void Assign(const TCVLCommsMemoryStream& StreamToAssign);
  /// The limits of a frame being written: MaxSize its largest size (0:
  /// the format's), past which a growth raises, naming it, before the frame
  /// is built whole; LargeSize the size past which the stream holds one of
  /// the manager's large frames (0: never) until Reset or ReleaseLarge.
  void SetWriteLimits(int32_t MaxSize, int32_t LargeSize) noexcept {
    FMaxSize = MaxSize;
    FLargeSize = LargeSize;
  }
  /// Gives back the large frame the stream holds (nothing when none).
  void ReleaseLarge() noexcept;

  /// Refuses a size past the frame's limit; takes a large frame from the
  /// manager when the size first passes LargeSize.
  void SetSize(int64_t value) override;

  // ---- Virtual operations ----------------------------------------------------

  /// UnalignedSize = size; AlignedSize = size rounded up to a multiple of 8
  /// (padding zeroed); then the whole header at offset 0.
  virtual void WriteHeader();
  /// Reads and checks the 32 header bytes: the signature (the settings'
  /// current or default one), AlignedSize (32 up to the manager's frame
  /// limit, a multiple of 8), UnalignedSize (within the last 8 bytes of it)
  /// and the compression field. Raises on the first that fails; the stream
  /// is not grown.
  virtual void ReadHeader();

 private:
  TCVLCommsManager& FCommsManager;
  int32_t FAlignedSize = 0;
  int32_t FUnalignedSize = 0;
  TCVLDigest FSignature;
  int32_t FCompression = 0;
  int32_t FCode = 0;
  int32_t FMaxSize = 0;
  int32_t FLargeSize = 0;
  bool FHoldsLarge = false;
};

/// One exchange: a request and its reply, or a received request and the
/// reply written over it.
class TCVLCommsRequest : public TCVLBaseObject {
 public:
  explicit TCVLCommsRequest(TCVLCommsManager& CommsManager);
  ~TCVLCommsRequest() override;

  TCVLCommsManagerState GetState() const noexcept { return FState; }
  /// The requested compression level (0 to 9).
  int32_t GetCompression() const noexcept { return FCompression; }
  void SetCompression(int32_t value) noexcept { FCompression = value; }
  /// The write stream while writing, the read stream while reading.
  TCVLCommsMemoryStream& GetStream() const noexcept {
    return FState == TCVLCommsManagerState::cmWriting ? *FWriteStream : *FReadStream;
  }
  TCVLCommsMemoryStream& GetWriteStream() const noexcept { return *FWriteStream; }
  TCVLCommsMemoryStream& GetReadStream() const noexcept { return *FReadStream; }
  /// Milliseconds the last send or receive took.
  uint32_t GetElapsedTime() const noexcept { return FElapsedTime; }
  void SetElapsedTime(uint32_t value) noexcept { FElapsedTime = value; }

  /// Starts a frame with NewCode; the caller writes the body from position 32.
  void StartWriting(int32_t NewCode);
  /// Compresses, writes the header and enciphers.
  void FinishWriting();
  /// Deciphers, trims and decompresses the received frame; the caller reads
  /// the body from position 32.
  void StartReading();
  /// For a request that is done: a buffer grown beyond
  /// kCommsKeptBufferSize is freed (the next frame starts every buffer
  /// anew).
  void ReleaseLargeBuffers() noexcept;

 private:
  TCVLCommsManager& FCommsManager;
  TCVLCommsManagerState FState = TCVLCommsManagerState::cmWriting;
  int32_t FCompression = 0;
  std::unique_ptr<TCVLCommsMemoryStream> FWriteStream;
  std::unique_ptr<TCVLCommsMemoryStream> FReadStream;
  std::unique_ptr<TCVLMemoryStream> FCompressStream;
  uint32_t FElapsedTime = 0;
};

/// Idle requests kept for reuse; it owns them.
class TCVLCommsRequestStack : public TCVLObjectStack {
 public:
  void Push(TCVLCommsRequest* Request) { TCVLObjectStack::Push(Request); }
  /// The caller's from now on; null when empty.
  TCVLCommsRequest* Pop() noexcept { return static_cast<TCVLCommsRequest*>(TCVLObjectStack::Pop()); }
};

/// The record handed to the trace event.
class TCVLCommsTrace : public TCVLBaseObject {
 public:
  int64_t FDateTime = 0;
  uint32_t FElapsedTime = 0;
  int32_t FCompression = 0;
  int32_t FFunctionCode = 0;
  int32_t FResultCode = 0;
  uint32_t FResultElapsedTime = 0;
  int32_t FSize = 0;
  std::u16string FInfo;

  /// The name of the function code.
  std::u16string GetFunctionName() const;

  // ---- Virtual operations ----------------------------------------------------

  virtual void Assign(const TCVLCommsTrace& Trace);
  /// All fields but the information text equal.
  virtual bool Compare(const TCVLCommsTrace& Trace) const;
  /// DateTime (64-bit), ElapsedTime, Compression, FunctionCode, ResultCode,
  /// ResultElapsedTime, Size (32-bit), Info (a string).
  virtual void Save(TCVLMemoryStream& Stream) const;
  virtual void Load(TCVLMemoryStream& Stream);
};

/// What a transfer's progress report carries.
class TCVLCommsProgressInfo : public TCVLProgressInfo {
 public:
  int32_t GetNumBytes() const noexcept { return FNumBytes; }
  void SetNumBytes(int32_t value) noexcept { FNumBytes = value; }
  void Start() override;

 private:
  int32_t FNumBytes = 0;
};

/// The progress of a send or a receive; reports go to the manager.
class TCVLCommsProgress : public TCVLProgress {
 public:
  TCVLCommsProgress(TCVLCommsManager& CommsManager, bool Sending);
  TCVLCommsProgressInfo& GetCommsInfo() const noexcept {
    return static_cast<TCVLCommsProgressInfo&>(GetProgressInfo());  // made with this class
  }
  /// Calls DoSendProgress or DoReceiveProgress; always goes on.
  bool DoProgress() override;
  void DoStatus(const std::u16string&) override {}
  void DoLog(const std::u16string&) override {}

 private:
  TCVLCommsManager& FCommsManager;
  bool FSending;
};

class TCVLCommsSendProgress : public TCVLCommsProgress {
 public:
  explicit TCVLCommsSendProgress(TCVLCommsManager& CommsManager) : TCVLCommsProgress(CommsManager, true) {}
};

class TCVLCommsReceiveProgress : public TCVLCommsProgress {
 public:
  explicit TCVLCommsReceiveProgress(TCVLCommsManager& CommsManager)
      : TCVLCommsProgress(CommsManager, false) {}
};

/// Sends and receives frames over a connected socket.
class TCVLCommsManager : public TCVLBaseObject {
 public:
  /// Neither argument is owned; both outlive the manager.
  TCVLCommsManager(TCVLEngineManagerSettings& EngineManagerSettingsToUse,
                   TCVLCompressionManager& CompressionManagerToUse);
  ~TCVLCommsManager() override;

  TCVLEngineManagerSettings& GetEngineManagerSettings() const noexcept { return FEngineManagerSettings; }
  TCVLCompressionManager& GetCompressionManager() const noexcept { return FCompressionManager; }
  TCVLSocketWrapper* GetSocketWrapper() const noexcept { return FSocketWrapper; }
  bool GetOpened() const noexcept { return FOpened; }
  bool GetInitializingConnection() const noexcept { return FInitializingConnection; }
  void SetInitializingConnection(bool value) noexcept { FInitializingConnection = value; }
  bool GetAdaptiveCompression() const noexcept { return FAdaptiveCompression; }
  void SetAdaptiveCompression(bool value) noexcept { FAdaptiveCompression = value; }
  /// The level of requests written through this manager (0 to 9).
  int32_t GetCompression() const noexcept { return FCompression; }
  void SetCompression(int32_t value) noexcept { FCompression = value; }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  void SetEncrypted(bool value) noexcept { FEncrypted = value; }
  /// Seconds one wait for incoming data lasts.
  int32_t GetTimeout() const noexcept { return FTimeout; }
  void SetTimeout(int32_t value) noexcept { FTimeout = value; }
  /// With WholeFrameTimeout a frame must arrive whole within Timeout of its
  /// first byte: a peer that sends it slower meets the time-out (DoTimeout)
  /// however often its bytes come. Off by default.
  bool GetWholeFrameTimeout() const noexcept { return FWholeFrameTimeout; }
  void SetWholeFrameTimeout(bool value) noexcept { FWholeFrameTimeout = value; }
  /// No wait of a receive lasts past the deadline: one that would meets the
  /// time-out there (DoTimeout). The time point max: none (the default).
  std::chrono::steady_clock::time_point GetDeadline() const noexcept { return FDeadline; }
  void SetDeadline(std::chrono::steady_clock::time_point value) noexcept { FDeadline = value; }
  void ClearDeadline() noexcept { FDeadline = std::chrono::steady_clock::time_point::max(); }
  /// The largest frame accepted from the peer (at most the format's limit).
  int32_t GetMaxFrameSize() const noexcept { return FMaxFrameSize; }
  void SetMaxFrameSize(int32_t value) noexcept;
  /// The largest body accepted after decompression.
  int32_t GetMaxBodySize() const noexcept { return FMaxBodySize; }
  void SetMaxBodySize(int32_t value) noexcept;
  /// The largest frame this manager writes (0: the format's limit): a
  /// frame whose body would pass it is refused while it is being built,
  /// with an error that names the limit.
  int32_t GetMaxWriteSize() const noexcept { return FMaxWriteSize; }
  void SetMaxWriteSize(int32_t value) noexcept { FMaxWriteSize = std::max(value, 0); }
  /// The size past which a frame being written is a large one, taken with
  /// AcquireLargeFrame before it grows further and given back with
  /// ReleaseLargeFrame when its request is done (0: none is).
  int32_t GetLargeFrameSize() const noexcept { return FLargeFrameSize; }
  void SetLargeFrameSize(int32_t value) noexcept { FLargeFrameSize = std::max(value, 0); }
  TCVLCommsTrace& GetTrace() const noexcept { return *FTrace; }
  TCVLCommsSendProgress& GetSendProgress() const noexcept { return *FSendProgress; }
  TCVLCommsReceiveProgress& GetReceiveProgress() const noexcept { return *FReceiveProgress; }

  /// Whether a frame with Code is enciphered now.
  bool EnciphersCode(int32_t Code) const noexcept;
  /// The connection's own value that the key of the login frames (codes 3,
  /// 9000 and 9998) mixes in: the server session's unique identifier from
  /// the connect reply. A login recorded on one connection then deciphers
  /// to nothing on another. Empty (the default, and a peer too old to send
  /// the identifier): those frames take the communications key alone.
  const std::u16string& GetLoginSalt() const noexcept { return FLoginSalt; }
  void SetLoginSalt(const std::u16string& value);
  /// The key a frame with Code is enciphered with: for the login frames
  /// with a salt, the digest of the communications key's 16 bytes followed
  /// by the salt's UTF-16LE bytes; otherwise the communications key.
  const TCVLDigest& KeyForCode(int32_t Code) const noexcept;

  /// When not open: remembers the socket and marks the manager open.
  void Open(TCVLSocketWrapper* SocketWrapperToUse);
  /// Forgets the socket and marks the manager closed.
  void Close();
  /// An idle request, or a new one, with the manager's level requested.
  TCVLCommsRequest* GetNewRequest();
  /// Keeps the request for reuse (the manager owns it from now on).
  void PutRequest(TCVLCommsRequest* Request);

  /// Sends the request's write stream; failures go to DoError.
  void Send(TCVLCommsRequest& Request);
  /// Waits for and receives one frame into the request's read stream
  /// (Request null: one is taken, and handed back when the receive ends
  /// without a frame). Failures go to DoError and DoTimeout.
  void Receive(TCVLCommsRequest*& Request, bool& StayConnected);
  /// 0 data ready, 1 timed out, 2 error (its message went to DoError). The
  /// wait lasts Timeout, less when the frame's time or the deadline ends
  /// sooner.
  int32_t WaitForData();

  /// Fills the trace record for a request sent or received and calls DoTrace.
  void TraceRequest(const TCVLCommsRequest& Request, const std::u16string& TraceInfo);
  /// Fills the trace record for a reply and calls DoTrace.
  void TraceReply(const TCVLCommsRequest& Request, const std::u16string& TraceInfo);

  // ---- Virtual operations ----------------------------------------------------

  /// A wait ran out; StayConnected false ends the receive.
  virtual void DoTimeout(bool& StayConnected) = 0;
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone) = 0;
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) = 0;
  /// A transfer failed; the derived manager closes or raises.
  virtual void DoError(const std::u16string& ErrorMsg) = 0;
  virtual void DoTrace(TCVLCommsTrace& Trace) = 0;
  /// A frame being written has become a large one: may wait until the
  /// owner lets it grow, or raise. Nothing in the base class.
  virtual void AcquireLargeFrame() {}
  /// A large frame is done with. Nothing in the base class.
  virtual void ReleaseLargeFrame() noexcept {}

 private:
  /// Receives the header of a frame into Stream.
  void ReceiveHeader(TCVLCommsMemoryStream& Stream);
  /// Receives one chunk of the body of what has arrived, without waiting;
  /// the bytes received, 0 at the end of the connection, −1 when nothing has
  /// arrived yet.
  int32_t ReceiveChunk(TCVLCommsMemoryStream& Stream);
  /// Receives one frame once data is ready.
  void ReceiveFrame(TCVLCommsRequest& Request, bool& StayConnected);
  /// Milliseconds the next wait may last: Timeout, cut to what is left of
  /// the frame's time (while a frame is received with WholeFrameTimeout) and
  /// of the deadline; −1 when either has passed.
  int32_t WaitLimit() const noexcept;
  /// Milliseconds a send waits for the socket to take more: Timeout (−1,
  /// without end, when it is 0).
  int32_t SendWaitLimit() const noexcept;
  /// DoTimeout; when the connection stays after all, the frame's time or
  /// the deadline that ran out starts anew (ends: none).
  void TimedOut(bool& StayConnected);

  TCVLEngineManagerSettings& FEngineManagerSettings;
  TCVLCompressionManager& FCompressionManager;
  TCVLSocketWrapper* FSocketWrapper = nullptr;
  bool FOpened = false;
  bool FInitializingConnection = false;
  bool FAdaptiveCompression = false;
  int32_t FCompression = 0;
  bool FEncrypted = false;
  std::u16string FLoginSalt;
  TCVLDigest FLoginKey;
  int32_t FTimeout = 0;
  bool FWholeFrameTimeout = false;
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
  // When the frame being received ends its time (max: no frame, or no
  // whole-frame time-out).
  std::chrono::steady_clock::time_point FFrameEnd = std::chrono::steady_clock::time_point::max();
  int32_t FMaxFrameSize = kCommsDefaultMaxFrameSize;
  int32_t FMaxBodySize = kCommsDefaultMaxBodySize;
  int32_t FMaxWriteSize = 0;
  int32_t FLargeFrameSize = 0;
  std::unique_ptr<TCVLCommsSendProgress> FSendProgress;
  std::unique_ptr<TCVLCommsReceiveProgress> FReceiveProgress;
  std::unique_ptr<TCVLCommsRequestStack> FRequestStack;
  std::unique_ptr<TCVLCommsTrace> FTrace;
};

}  // namespace cvl
