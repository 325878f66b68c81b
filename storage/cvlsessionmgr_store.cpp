// The session manager base: copying a store file to or from a stream, and
// the errors of such a copy.
#include <algorithm>
#include <cmath>

#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

constexpr int32_t kCopyStarted = 0;
constexpr int32_t kCopyNotCompleted = 1;
constexpr int32_t kCopyCompleted = 2;
// The copy buffer holds bytes only: its content is never read as text.
constexpr int32_t kByteStream = -1;

// The next piece: the rest, up to one buffer.
int32_t PieceSize(int64_t Copied, int64_t Size) noexcept {
  // The minimum is taken in 64 bits, so narrowing cannot overflow. A file of 150,000 bytes goes in
  // pieces of 65,536, 65,536 and 18,928. Both loops call this only while Copied is below Size, so
  // a piece is at least one byte.
  return static_cast<int32_t>(std::min<int64_t>(Size - Copied, TCVLSessionManager::kStoreCopyBufferSize));
}

}  // namespace

void TCVLSessionManager::StoreStreamError(const std::u16string& StoreName, const std::u16string& Text) {
  throw ECVLException(1306, FormatString(u"Error with the %s %s (%s)", {u"store", StoreName, Text}));
}

void TCVLSessionManager::StoreStreamReadError(const std::u16string& StoreName,
                                              const std::u16string& FileName) {
  StoreStreamError(StoreName, FormatString(u"Error reading from the file %s", {FileName}));
  // StoreStreamError is virtual. Should an override return, control would run off the end of a
  // [[noreturn]] function, which is undefined behaviour; this call stands in between.
  RaiserReturnedError();
}

void TCVLSessionManager::StoreStreamWriteError(const std::u16string& StoreName,
                                               const std::u16string& FileName) {
  StoreStreamError(StoreName, FormatString(u"Error writing to the file %s", {FileName}));
  RaiserReturnedError();
}

void TCVLSessionManager::StoreReadStreamError(const std::u16string& StoreName,
                                              const std::u16string& FileName) {
  StoreStreamError(StoreName, FormatString(u"Error reading the file %s from the input stream", {FileName}));
  RaiserReturnedError();
}

void TCVLSessionManager::StoreWriteStreamError(const std::u16string& StoreName,
                                               const std::u16string& FileName) {
  StoreStreamError(StoreName, FormatString(u"Error writing the file %s to the output stream", {FileName}));
  RaiserReturnedError();
}

void TCVLSessionManager::CopyStatus(int32_t Which, const std::u16string& StoreName,
                                    const std::u16string& FileName) {
  std::u16string text;
  switch (Which) {
    case kCopyStarted:
      text = FormatString(u"%s the file %s in the %s %s...", {u"Copying", FileName, u"store", StoreName});
      break;
    case kCopyNotCompleted:
      text = FormatString(u"The %s of the file %s in the %s %s did not complete",
                          {u"copy", FileName, u"store", StoreName});
      break;
    // Takes kCopyCompleted and any other value.
    default:
      text = FormatString(u"The file %s in the %s %s was %s successfully",
                          {FileName, u"store", StoreName, u"copied"});
      break;
  }
  StatusMessage(text, false);
}

int32_t TCVLSessionManager::CopyPercent(int64_t Copied, int64_t Size) noexcept {
  // Avoids dividing by zero. Otherwise the product is formed in floating point, where a large
  // Copied cannot overflow: 65,536 of 150,000 is 43.69 and gives 44. Rounding can give 100 before
  // the end, as for 249 of 250.
  if (Size <= 0) return 100;
  return static_cast<int32_t>(
      std::nearbyint(static_cast<double>(Copied) * 100.0 / static_cast<double>(Size)));
}

void TCVLSessionManager::CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                       const std::function<bool(TCVLStoreManager& Store)>& Copy) {
  // Opened outside the try block: when this raises, no status text is sent and there is nothing to
  // close.
  TCVLStoreManager* store = OpenStore(StoreName, TCVLLockType::ltShared, false);
  TCVLScopeExit closeStoreOnExit([&] { CloseStore(store); });
  try {
    // The status texts are sent outside the progress bracket, since an open bracket can hold them
    // back.
    CopyStatus(kCopyStarted, StoreName, FileName);
    TCVLProgressGuard progress(*this);
    const bool goOn = Copy(*store);
    // Ended explicitly so that the outcome below is reported after the bracket. On an exception
    // the guard is destroyed before the catch block runs.
    progress.End();
    CopyStatus(goOn ? kCopyCompleted : kCopyNotCompleted, StoreName, FileName);
  } catch (...) {
    CopyStatus(kCopyNotCompleted, StoreName, FileName);
    throw;
  }
}

void TCVLSessionManager::SaveStoreFileToStream(const std::u16string& StoreName,
                                               const std::u16string& FileName, TCVLStream& Destination) {
  CopyStoreFile(StoreName, FileName, [&](TCVLStoreManager& Store) {
    TCVLMemoryStream buffer(kByteStream);
    buffer.SetSize(kStoreCopyBufferSize);
    const int64_t size = Store.BeginReadFile(FileName);
    bool goOn = true;
    // Armed only after BeginReadFile has succeeded, so a failed begin is not cancelled.
    TCVLScopeExit cancelReadOnFailure([&] { Store.CancelReadFile(); });
    int64_t copied = 0;
    while (goOn && copied < size) {
      buffer.SetPosition(0);
      const int32_t count = Store.ReadFile(buffer, PieceSize(copied, size));
      // A short read is accepted, and the loop asks for the rest. The upper bound keeps the Write
      // below from reading past the buffer.
      if (count <= 0 || count > kStoreCopyBufferSize) StoreReadStreamError(StoreName, FileName);
      copied += count;
      goOn = CheckProgressInterval(CopyPercent(copied, size));
      // Written even when the handler has just asked to stop; goOn is tested only at the top of
      // the loop.
      if (Destination.Write(buffer.GetMemory(), count) != count) StoreWriteStreamError(StoreName, FileName);
    }
    // A stop by the handler is not a failure and also ends through EndReadFile. Releasing first
    // means that an error from EndReadFile is not followed by a cancel.
    cancelReadOnFailure.Release();
    Store.EndReadFile();
    return goOn;
  });
}

void TCVLSessionManager::SaveStreamToStoreFile(const std::u16string& StoreName,
                                               const std::u16string& FileName, TCVLStream& Source) {
  CopyStoreFile(StoreName, FileName, [&](TCVLStoreManager& Store) {
    // Only the part after the current position is copied; a position beyond the end counts as
    // nothing left. With size 0 the loop is skipped and EndWriteFile directly follows
    // BeginWriteFile.
    const int64_t size = std::max<int64_t>(Source.GetSize() - Source.GetPosition(), 0);
    TCVLMemoryStream buffer(kByteStream);
    buffer.SetSize(kStoreCopyBufferSize);
    Store.BeginWriteFile(FileName);
    bool goOn = true;
    TCVLScopeExit cancelWriteOnFailure([&] { Store.CancelWriteFile(); });
    int64_t copied = 0;
    while (goOn && copied < size) {
      const int32_t piece = PieceSize(copied, size);
      const int32_t count = Source.Read(buffer.GetMemory(), piece);
      if (count <= 0) StoreReadStreamError(StoreName, FileName);
      copied += count;
      goOn = CheckProgressInterval(CopyPercent(copied, size));
      // Source.Read filled the memory directly, without moving the buffer's own position, so it is
      // set to the start of the piece for WriteFile.
      buffer.SetPosition(0);
      if (Store.WriteFile(buffer, count) < count) StoreWriteStreamError(StoreName, FileName);
    }
    // A copy stopped by the handler ends here too, with its current piece written; CancelWriteFile
    // is left to exceptions.
    cancelWriteOnFailure.Release();
    Store.EndWriteFile();
    return goOn;
  });
}

}  // namespace cvl
