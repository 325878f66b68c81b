// Static row values: the loaded content of character, byte and large-object
// values, and the BLOB chain fields of a large object's row bytes.
#include <algorithm>
#include <cstring>

#include "config/cvlcolumns.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlvalues.h"
#include "storage/cvlrow.h"

namespace cvl {

// ---- The content stream ---------------------------------------------------------------------

TCVLStaticRowValueBlobMemoryStream::TCVLStaticRowValueBlobMemoryStream(TCVLStaticRowValue& Value,
                                                                       int32_t CharacterSetToUse)
    : TCVLMemoryStream(CharacterSetToUse), FRowValue(&Value) {}

// Runs after each content edit made through this class's overrides. It marks the row value
// modified and sets the slot's null byte to 1, so writing even an empty content turns a NULL
// column into an empty, not NULL one. A computed column has no slot, hence the null test.
void TCVLStaticRowValueBlobMemoryStream::Changed() {
  // While the content is being filled from the row or the chain, an edit is not a change of the
  // value; without this return a mere read would mark the row modified.
  if (FLoading) return;
  FRowValue->SetModified(true);
  if (uint8_t* slot = FRowValue->Slot(); slot != nullptr) slot[0] = 1;  // not null
}

void TCVLStaticRowValueBlobMemoryStream::SetSize(int64_t Value) {
  TCVLMemoryStream::SetSize(Value);
  Changed();
}

// The mark does not depend on the count returned: a write of 0 bytes still makes the value
// modified and not NULL.
int32_t TCVLStaticRowValueBlobMemoryStream::Write(const TCVLBytes& Buffer, int32_t Offset, int32_t Count) {
  const int32_t written = TCVLMemoryStream::Write(Buffer, Offset, Count);
  Changed();
  return written;
}

int32_t TCVLStaticRowValueBlobMemoryStream::Write(const void* Buffer, int32_t Count) {
  const int32_t written = TCVLMemoryStream::Write(Buffer, Count);
  Changed();
  return written;
}

// ---- Chain fields ------------------------------------------------------------------------

int32_t TCVLStaticRowValue::GetBlobBlockNumber() const {
  // A large object's slot holds the null byte at 0, the chain's block number at 1 to 4 and the
  // size at 5 to 8, both little-endian. Other types read as 0 here.
  const uint8_t* slot = Slot();
  return IsLob() && slot != nullptr ? LoadLE<int32_t>(slot + 1) : 0;
}

void TCVLStaticRowValue::SetBlobBlockNumber(int32_t Value) {
  if (uint8_t* slot = Slot(); IsLob() && slot != nullptr) StoreLE<int32_t>(slot + 1, Value);
}

int32_t TCVLStaticRowValue::GetBlobSize() const {
  const uint8_t* slot = Slot();
  return IsLob() && slot != nullptr ? LoadLE<int32_t>(slot + 5) : 0;
}

void TCVLStaticRowValue::SetBlobSize(int32_t Value) {
  if (uint8_t* slot = Slot(); IsLob() && slot != nullptr) StoreLE<int32_t>(slot + 5, Value);
}

// ---- Loading, saving, unloading ------------------------------------------------------------

TCVLMemoryStream* TCVLStaticRowValue::GetBlobStream() {
  LoadBlobStream();
  return FBlobStream.get();
}

void TCVLStaticRowValue::LoadBlobStream() {
  // Types without a content stream have nothing to load, and a loaded content is kept, along with
  // edits made to it.
  if (!FBlobStream || FBlobStreamLoaded) return;
  TCVLStaticRowValueBlobMemoryStream& content = *FBlobStream;
  // The guard clears the loading flag even when the read below raises. FBlobStreamLoaded is then
  // still false, so the next access tries again.
  content.SetLoading(true);
  struct TGuard {
    TCVLStaticRowValueBlobMemoryStream& Stream;
    ~TGuard() { Stream.SetLoading(false); }
  } guard{content};
  const uint8_t* slot = Slot();
  if (slot == nullptr || slot[0] == 0) {
    content.SetSize(0);
  } else if (!IsLob()) {
    // The count is in characters, the content in bytes: 10 Unicode characters give 20 bytes. A
    // variable value's two count bytes are skipped in the copy.
    const int32_t bytes = StoredUnits() * (FDataType == kTypeChar ? CharSize() : 1);
    content.SetSize(bytes);
    if (bytes > 0)
      std::memcpy(content.GetMemory(), Data() + (IsVariable() ? 2 : 0), static_cast<size_t>(bytes));
  } else {
    const int32_t block = GetBlobBlockNumber();
    const int32_t stored = GetBlobSize();
    if (block > 0 && stored < 0)
      detail::RaiseSavedValuesError(
          u"row", u"the stored size of the column " + GetColumn().GetName() + u" is negative");
    // The owner fills the content from the chain, which knows its length:
    // the stored size is not taken as a size to allocate (a row from
    // outside could claim any).
    content.SetSize(0);
    if (block > 0 && stored > 0)
      GetRowValues().ReadBlobStream(block, content, GetColumn().GetBlobCompression() > 0);
  }
  FBlobStreamLoaded = true;
  GetRowValues().MarkContentLoaded();
  content.SetPosition(0);
}

void TCVLStaticRowValue::SetBlobStreamLoaded(bool Value) noexcept {
  FBlobStreamLoaded = Value;
  if (Value) GetRowValues().MarkContentLoaded();
}

// Replaces the whole content with Count bytes. The loading flag keeps the stream from marking the
// value, so the caller must call Written.
void TCVLStaticRowValue::StoreLobContent(const void* Bytes, int32_t Count) {
  TCVLStaticRowValueBlobMemoryStream& content =
      *static_cast<TCVLStaticRowValueBlobMemoryStream*>(GetBlobStream());
  const int64_t position = content.GetPosition();
  content.SetLoading(true);
  content.SetSize(Count);
  if (Count > 0) std::memcpy(content.GetMemory(), Bytes, static_cast<size_t>(Count));
  content.SetLoading(false);
  // The reader's position survives the replacement but is held to the new end: position 100 in a
  // content cut to 40 bytes becomes 40.
  content.SetPosition(std::min(position, content.GetSize()));
  StoreLE<int32_t>(Data() + 4, Count);
}

void TCVLStaticRowValue::SaveBlobStream(int32_t RowVersion) {
  // A content that was not loaded or not modified is still the one in the chain, so it is not
  // written again.
  if (!IsLob() || !FBlobStreamLoaded || !GetModified() || Slot() == nullptr) return;
  int32_t block = GetBlobBlockNumber();
  int32_t stored = 0;
  GetRowValues().WriteBlobStream(RowVersion, block, *FBlobStream, GetColumn().GetBlobCompression(), stored);
  SetBlobBlockNumber(block);
  SetBlobSize(stored);
}

void TCVLStaticRowValue::UnloadBlobStream() {
  // Modified content exists only in memory until it is saved, so it is kept.
  if (!FBlobStream || !FBlobStreamLoaded || GetModified() || GetColumn().GetID() <= 0) return;
  FBlobStreamLoaded = false;
  // SetSize would go through Changed and mark the value modified and not NULL, so the memory is
  // released by the internal call.
  FBlobStream->InternalSetSize(0);
}

}  // namespace cvl
