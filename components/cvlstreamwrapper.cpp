/*
 * Lets engine code read, write and move a framework stream through the engine's stream interface.
 * The wrapper holds just a pointer, so size and position live in the framework stream, and that
 * stream must outlive it. The Read and Write calls check their arguments first and answer 0 for
 * unusable ones without touching the stream.
 */
#include "components/cvlstreamwrapper.h"

#include <algorithm>

namespace cvl {

int64_t TCVLStreamWrapper::GetPosition() const {
  return FStream->Position();
}

void TCVLStreamWrapper::SetPosition(int64_t Value) {
  FStream->SetPosition(Value);
}

int64_t TCVLStreamWrapper::GetSize() const {
  return FStream->Size();
}

void TCVLStreamWrapper::SetSize(int64_t Value) {
  FStream->SetSize(Value);
}

int64_t TCVLStreamWrapper::Seek(int64_t Offset, TCVLStreamOrigin Origin) {
  // An origin other than orCurrent or orEnd counts from the beginning.
  db::TSeekOrigin origin = db::TSeekOrigin::soBeginning;
  if (Origin == TCVLStreamOrigin::orCurrent) origin = db::TSeekOrigin::soCurrent;
  if (Origin == TCVLStreamOrigin::orEnd) origin = db::TSeekOrigin::soEnd;
  return FStream->Seek(Offset, origin);
}

int32_t TCVLStreamWrapper::Read(TCVLBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Count <= 0 || Offset < 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  // Keeps the read inside Buffer, which is not grown: with 10 bytes, Offset 8 and Count 5, Count
  // becomes 2.
  Count = std::min<int32_t>(Count, static_cast<int32_t>(Buffer.size()) - Offset);
  return static_cast<int32_t>(FStream->Read(Buffer.data() + Offset, Count));
}

int32_t TCVLStreamWrapper::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || Buffer == nullptr) return 0;
  return static_cast<int32_t>(FStream->Read(Buffer, Count));
}

int32_t TCVLStreamWrapper::Write(const TCVLBytes& Buffer, int32_t Offset, int32_t Count) {
  // An Offset equal to the size passes this check and leaves a Count of 0.
  if (Count <= 0 || Offset < 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  Count = std::min<int32_t>(Count, static_cast<int32_t>(Buffer.size()) - Offset);
  return static_cast<int32_t>(FStream->Write(Buffer.data() + Offset, Count));
}

int32_t TCVLStreamWrapper::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || Buffer == nullptr) return 0;
  return static_cast<int32_t>(FStream->Write(Buffer, Count));
}

}  // namespace cvl
