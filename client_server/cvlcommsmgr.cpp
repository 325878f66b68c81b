// The frame buffer and the request: header writing and checking, body
// compression and encipherment; the trace record and the transfer progress.
#include "client_server/cvlcommsmgr.h"

#include <cstring>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfunc.h"

namespace cvl {

namespace {

// Shared by the two size checks of ReadHeader and by the whole-frame check of StartReading.
constexpr char16_t kSizeInvalid[] = u"The stream size received is invalid";

// Offsets of the header's fields.
constexpr int32_t kAlignedSizeOffset = 16;
// The four fields are 32-bit little-endian values that follow the signature; the last one, at 28,
// ends exactly at the header's 32 bytes.
constexpr int32_t kUnalignedSizeOffset = 20;
constexpr int32_t kCompressionOffset = 24;
constexpr int32_t kCodeOffset = 28;

}  // namespace

// ---------------------------------------------------------------------------
// TCVLCommsMemoryStream

TCVLCommsMemoryStream::TCVLCommsMemoryStream(TCVLCommsManager& CommsManager)
    : TCVLMemoryStream(CommsManager.GetEngineManagerSettings().GetCharacterSet()),
      FCommsManager(CommsManager) {
  SetBlockSize(kCommsBlockSize);
  FSignature.Assign(CommsManager.GetEngineManagerSettings().GetSignatureDigest());
  // This is only the starting key: FinishWriting and StartReading set the key that belongs to the
  // frame's code before they use the cipher.
  InitEncryption(CommsManager.GetEngineManagerSettings().GetCommsEncryptionPasswordDigest());
}

// Both checks run before the memory grows, and the limit comes first, so a frame that is refused
// never takes a large frame's place.
void TCVLCommsMemoryStream::SetSize(int64_t value) {
  if (FMaxSize > 0 && value > FMaxSize)
    throw EGeneralException(FormatString(
        u"The reply does not fit in a frame: it would exceed the largest frame allowed (%s bytes)",
        {IntToString(FMaxSize)}));
  // The place is taken once per frame. With a LargeSize of 1,000,000, growing to 1,200,000 takes
  // it, shrinking to 500,000 keeps it, and growing again does not ask a second time.
  if (FLargeSize > 0 && !FHoldsLarge && value > FLargeSize) {
    FCommsManager.AcquireLargeFrame();  // may wait, or raise
    // Set only after the call has returned: if it raises, ReleaseLarge must not give back a place
    // that was never taken.
    FHoldsLarge = true;
  }
  TCVLMemoryStream::SetSize(value);
}

// Clearing the flag first makes a repeated call harmless, which matters because Reset,
// ReleaseLargeBuffers and the request's destructor all come here.
void TCVLCommsMemoryStream::ReleaseLarge() noexcept {
  if (!FHoldsLarge) return;
  FHoldsLarge = false;
  FCommsManager.ReleaseLargeFrame();
}

// The write limits are not touched, so the sizes set here still pass the previous frame's limits;
// StartWriting sets the new ones afterwards.
void TCVLCommsMemoryStream::Reset() {
  ReleaseLarge();
  SetShrinkAllowed(true);
  SetSize(0);
  SetCapacity(kCommsBlockSize);
  SetShrinkAllowed(false);
  SetSize(kCommsHeaderSize);
  std::memset(GetMemory(), 0, kCommsHeaderSize);
  FAlignedSize = 0;
  FUnalignedSize = 0;
  FCompression = 0;
  FCode = 0;
  SetPosition(kCommsHeaderSize);
}

void TCVLCommsMemoryStream::SaveSignature() {
  FSignature.Write(GetMemory());
}

// Replaces the stream's own digest with the one in the buffer, until SaveSignature or Assign uses
// or changes it.
void TCVLCommsMemoryStream::LoadSignature() {
  FSignature.Read(GetMemory());
}

// The header stays in the clear, since the receiver needs its sizes and code to check the frame
// and to choose the key.
void TCVLCommsMemoryStream::EncryptBody() {
  SetPosition(kCommsHeaderSize);
  Encrypt(GetBodySize());
}

void TCVLCommsMemoryStream::DecryptBody() {
  SetPosition(kCommsHeaderSize);
  Decrypt(GetBodySize());
}

// The write limits, the large-frame flag and the cipher key stay the target's own. The copy goes
// through SetSize, so it can be refused by the target's limit or take a large frame for it.
void TCVLCommsMemoryStream::Assign(const TCVLCommsMemoryStream& StreamToAssign) {
  SetSize(StreamToAssign.GetSize());
  if (GetSize() > 0) std::memcpy(GetMemory(), StreamToAssign.GetMemory(), static_cast<size_t>(GetSize()));
  SetPosition(StreamToAssign.GetPosition());
  FAlignedSize = StreamToAssign.FAlignedSize;
  FUnalignedSize = StreamToAssign.FUnalignedSize;
  FSignature.Assign(StreamToAssign.FSignature);
  FCompression = StreamToAssign.FCompression;
  FCode = StreamToAssign.FCode;
}

// Compression and code must be set before the call, and the body must be final. A size of 45 gives
// UnalignedSize 45, AlignedSize 48 and three zero bytes of padding. A second call would take the
// padded 48 as the unaligned size.
void TCVLCommsMemoryStream::WriteHeader() {
  FUnalignedSize = static_cast<int32_t>(GetSize());
  const int64_t aligned = BlockOffset<int64_t>(FUnalignedSize, 8);
  SetSize(aligned);  // a size past the stream's limit raises here
  FAlignedSize = static_cast<int32_t>(aligned);
  // The padding carries no meaning: zeros.
  std::memset(GetMemory() + FUnalignedSize, 0, static_cast<size_t>(FAlignedSize - FUnalignedSize));
  SaveSignature();
  // Fetched after SetSize, which may have moved the buffer.
  uint8_t* memory = GetMemory();
  StoreLE<int32_t>(memory + kAlignedSizeOffset, FAlignedSize);
  StoreLE<int32_t>(memory + kUnalignedSizeOffset, FUnalignedSize);
  StoreLE<int32_t>(memory + kCompressionOffset, FCompression);
  StoreLE<int32_t>(memory + kCodeOffset, FCode);
}

// The size, compression and code fields change only when every check has passed; the signature is
// overwritten before it is validated.
void TCVLCommsMemoryStream::ReadHeader() {
  if (GetSize() < kCommsHeaderSize) throw EGeneralException(u"The stream signature was not received");
  LoadSignature();
  if (!FCommsManager.GetEngineManagerSettings().ValidateSignature(FSignature))
    throw EGeneralException(u"The stream signature received is invalid");
  const uint8_t* memory = GetMemory();
  const auto aligned = LoadLE<int32_t>(memory + kAlignedSizeOffset);
  // Checked before anything is sized by it: the frame's bounds, whole blocks
  // (the body is enciphered as such), and this manager's limit.
  if (aligned < kCommsHeaderSize || aligned > kCommsMaxAlignedSize || aligned % 8 != 0 ||
      aligned > FCommsManager.GetMaxFrameSize())
    throw EGeneralException(kSizeInvalid);
  const auto unaligned = LoadLE<int32_t>(memory + kUnalignedSizeOffset);
  // The padding is 0 to 7 bytes: with an aligned size of 48, only 41 to 48 are accepted.
  if (unaligned < kCommsHeaderSize || unaligned > aligned || aligned - unaligned >= 8)
    throw EGeneralException(kSizeInvalid);
  const auto compression = LoadLE<int32_t>(memory + kCompressionOffset);
  // A level, or a requested level times 10 plus the level used.
  if (compression < 0 || compression > 99)
    throw EGeneralException(u"The stream compression received is invalid");
  FAlignedSize = aligned;
  FUnalignedSize = unaligned;
  FCompression = compression;
  FCode = LoadLE<int32_t>(memory + kCodeOffset);
}

// ---------------------------------------------------------------------------
// TCVLCommsRequest

TCVLCommsRequest::TCVLCommsRequest(TCVLCommsManager& CommsManager)
    : FCommsManager(CommsManager),
      FWriteStream(std::make_unique<TCVLCommsMemoryStream>(CommsManager)),
      FReadStream(std::make_unique<TCVLCommsMemoryStream>(CommsManager)),
      FCompressStream(std::make_unique<TCVLMemoryStream>(-1)) {
  FCompressStream->SetBlockSize(kCommsBlockSize);
}

// The frame stream has no destructor that gives its place back, so the request does it. The
// manager must therefore outlive its requests.
TCVLCommsRequest::~TCVLCommsRequest() {
  FWriteStream->ReleaseLarge();
}

// Reset has to come first, as it zeroes the code set at the end.
void TCVLCommsRequest::StartWriting(int32_t NewCode) {
  FState = TCVLCommsManagerState::cmWriting;
  FWriteStream->Reset();
  // A frame the size allows, its padding included.
  const int32_t limit = FCommsManager.GetMaxWriteSize();
  // Rounded down to whole blocks: a limit of 1001 becomes 1000, because a frame of 1001 bytes
  // would be padded to 1008 and pass it.
  FWriteStream->SetWriteLimits(limit > 0 ? limit / 8 * 8 : 0, FCommsManager.GetLargeFrameSize());
  FWriteStream->SetCode(NewCode);
}

// Works in a fixed order: compress, write the header, encipher. The header thus gives the packed
// sizes, and the cipher covers the padding in whole blocks.
void TCVLCommsRequest::FinishWriting() {
  TCVLCommsMemoryStream& stream = *FWriteStream;
  const int32_t requested = FCompression;
  const int32_t body = stream.GetBodySize();
  int32_t used = 0;
  // Bodies up to 16 bytes go uncompressed and those up to 1,024 use level 1; only larger ones get
  // the requested level.
  if (requested != 0) used = body <= 16 ? 0 : (body <= 1024 ? 1 : requested);
  // Both levels travel when they differ. With level 6 requested, a body of 10 bytes sends 60, one
  // of 500 sends 61 and one of 5,000 sends 6.
  stream.SetCompression(used == requested ? used : requested * 10 + used);
  if (used != 0) {
    FCompressStream->SetSize(0);
    FCompressStream->SetCapacity(static_cast<int32_t>(stream.GetSize()));
    // The compression manager is shared by the manager's requests, so the level is set anew for
    // each frame.
    FCommsManager.GetCompressionManager().SetCompressionLevel(used);
    stream.SetPosition(kCommsHeaderSize);
    FCommsManager.GetCompressionManager().Compress(stream, *FCompressStream);
    const auto packed = static_cast<int32_t>(FCompressStream->GetSize());
    // Resized before the copy, since a packed body can be longer than the plain one.
    stream.SetSize(kCommsHeaderSize + static_cast<int64_t>(packed));
    if (packed > 0) std::memcpy(stream.GetMemory() + kCommsHeaderSize, FCompressStream->GetMemory(), packed);
    stream.WriteHeader();
    FCompressStream->SetSize(0);
    // A large frame's scratch room goes at once, not when the frame has
    // been sent.
    if (FCompressStream->GetCapacity() > kCommsKeptBufferSize) FCompressStream->SetCapacity(0);
  } else {
    stream.WriteHeader();
  }
  if (FCommsManager.EnciphersCode(stream.GetCode())) {
    stream.InitEncryption(FCommsManager.KeyForCode(stream.GetCode()));
    stream.EncryptBody();
  }
  // Sending starts with the header.
  stream.SetPosition(0);
}

// Undoes FinishWriting in reverse: decipher, cut the padding, decompress. The header must have
// been read before, as the sizes, code and compression come from its fields.
void TCVLCommsRequest::StartReading() {
  FState = TCVLCommsManagerState::cmReading;
  TCVLCommsMemoryStream& stream = *FReadStream;
  // Only a frame received whole, its header checked, is taken apart.
  if (stream.GetAlignedSize() < kCommsHeaderSize || stream.GetSize() != stream.GetAlignedSize())
    throw EGeneralException(kSizeInvalid);
  if (FCommsManager.EnciphersCode(stream.GetCode())) {
    stream.InitEncryption(FCommsManager.KeyForCode(stream.GetCode()));
    stream.DecryptBody();
  }
  // The padding goes only now: deciphering needed the whole blocks, and the decompressor should
  // see the body alone.
  stream.SetSize(stream.GetUnalignedSize());
  const int32_t field = stream.GetCompression();
  // A field of 61 means level 1 was used and 6 requested, 60 means uncompressed with 6 requested,
  // and 6 means both are 6.
  const int32_t used = field > 9 ? field % 10 : field;
  // The peer's requested level becomes this request's own, so a reply written over it is
  // compressed as the peer asked.
  if (FCommsManager.GetAdaptiveCompression()) FCompression = field > 9 ? field / 10 : field;
  if (used != 0) {
    FCompressStream->SetSize(0);
    stream.SetPosition(kCommsHeaderSize);
    FCommsManager.GetCompressionManager().Decompress(stream, *FCompressStream,
                                                     FCommsManager.GetMaxBodySize());
    const auto plain = static_cast<int32_t>(FCompressStream->GetSize());
    // From here GetBodySize gives the plain length, while the aligned and unaligned sizes still
    // describe the frame as received.
    stream.SetSize(kCommsHeaderSize + static_cast<int64_t>(plain));
    if (plain > 0) std::memcpy(stream.GetMemory() + kCommsHeaderSize, FCompressStream->GetMemory(), plain);
    FCompressStream->SetSize(0);
  }
  stream.SetPosition(kCommsHeaderSize);
}

void TCVLCommsRequest::ReleaseLargeBuffers() noexcept {
  // Freed outright (no allocation that could fail): the next frame starts
  // every buffer anew, a frame buffer with its reset. The large frame's
  // place goes after its memory: the next one is not built beside it.
  for (TCVLMemoryStream* stream : {static_cast<TCVLMemoryStream*>(FReadStream.get()),
                                   static_cast<TCVLMemoryStream*>(FWriteStream.get()), FCompressStream.get()})
    if (stream->GetCapacity() > kCommsKeptBufferSize) stream->SetCapacity(0);
  FWriteStream->ReleaseLarge();
}

// ---------------------------------------------------------------------------
// TCVLCommsTrace

std::u16string TCVLCommsTrace::GetFunctionName() const {
  return GetFunctionNameForCode(FFunctionCode);
}

void TCVLCommsTrace::Assign(const TCVLCommsTrace& Trace) {
  FDateTime = Trace.FDateTime;
  FElapsedTime = Trace.FElapsedTime;
  FCompression = Trace.FCompression;
  FFunctionCode = Trace.FFunctionCode;
  FResultCode = Trace.FResultCode;
  FResultElapsedTime = Trace.FResultElapsedTime;
  FSize = Trace.FSize;
  FInfo = Trace.FInfo;
}

bool TCVLCommsTrace::Compare(const TCVLCommsTrace& Trace) const {
  return FDateTime == Trace.FDateTime && FElapsedTime == Trace.FElapsedTime &&
         FCompression == Trace.FCompression && FFunctionCode == Trace.FFunctionCode &&
         FResultCode == Trace.FResultCode && FResultElapsedTime == Trace.FResultElapsedTime &&
         FSize == Trace.FSize;
}

// The fields are written without tags, so Load must read them in the same order and widths.
void TCVLCommsTrace::Save(TCVLMemoryStream& Stream) const {
  Stream.WriteLargeInt(FDateTime);
  Stream.WriteLongWord(FElapsedTime);
  Stream.WriteInteger(FCompression);
  Stream.WriteInteger(FFunctionCode);
  Stream.WriteInteger(FResultCode);
  Stream.WriteLongWord(FResultElapsedTime);
  Stream.WriteInteger(FSize);
  Stream.WriteString(FInfo, 0, false, 0);
}

void TCVLCommsTrace::Load(TCVLMemoryStream& Stream) {
  FDateTime = Stream.ReadLargeInt();
  FElapsedTime = Stream.ReadLongWord();
  FCompression = Stream.ReadInteger();
  FFunctionCode = Stream.ReadInteger();
  FResultCode = Stream.ReadInteger();
  FResultElapsedTime = Stream.ReadLongWord();
  FSize = Stream.ReadInteger();
  Stream.ReadString(FInfo, false, 0);
}

// ---------------------------------------------------------------------------
// Progress

void TCVLCommsProgressInfo::Start() {
  // Clears the byte count too, or a new transfer would begin with the last one's total.
  TCVLProgressInfo::Start();
  FNumBytes = 0;
}

// The info object must be of this class, because GetCommsInfo casts to it unchecked.
TCVLCommsProgress::TCVLCommsProgress(TCVLCommsManager& CommsManager, bool Sending)
    : TCVLProgress(nullptr, std::make_unique<TCVLCommsProgressInfo>()),
      FCommsManager(CommsManager),
      FSending(Sending) {}

bool TCVLCommsProgress::DoProgress() {
  const TCVLCommsProgressInfo& info = GetCommsInfo();
  if (FSending)
    FCommsManager.DoSendProgress(info.GetNumBytes(), info.GetPercentDone());
  else
    FCommsManager.DoReceiveProgress(info.GetNumBytes(), info.GetPercentDone());
  return true;
}

}  // namespace cvl
