// Row values: the list over a row buffer, its comparison and its stream
// form.
#include <algorithm>
#include <cstring>

#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlrow.h"
#include "storage/internal/cvlcheckedread.h"

namespace cvl {

namespace {

// Holds a value object for each column over one row buffer, and compares, copies, saves and loads
// rows. The row's content starts after the first kRowBufferHeaderSize bytes: Assign between row
// lists, Save and Load leave that header alone, while Clear zeroes it too. A buffer must be set
// before Load, which throws without one. Changing the buffer or its content here goes with a
// Reset, so flags and BLOB streams of the previous row do not carry over.
constexpr std::u16string_view kRowWhat = u"row";

bool IsTextOrClob(const TCVLValue& Value) {
  return Value.GetDataType() == kTypeChar ||
         (Value.GetDataType() == kTypeBlob && Value.GetSubType() == kSubTypeCLOB);
}

/// One comparison of the row values: text and CLOB under the value's
/// collation with the flags, other types plain.
int32_t CompareValue(const TCVLValue& Mine, const TCVLValue& Theirs, int32_t PartialLength,
                     bool CaseInsensitive) {
  if (IsTextOrClob(Mine)) return Mine.Compare(Theirs, PartialLength, CaseInsensitive, Mine.GetCollation());
  return Mine.Compare(Theirs, 0, false, Mine.GetCollation());
}

}  // namespace

TCVLRowValues::TCVLRowValues(int32_t CharacterSetToUse, TCVLColumns& ColumnsToUse, bool CreateComputed)
    : TCVLValues(CharacterSetToUse, true, TCVLValuesKind::lkRow),
      FColumns(&ColumnsToUse),
      FCreateComputedColumns(CreateComputed) {
  const int32_t count = ColumnsToUse.GetCount();
  SetCapacity(count);
  for (int32_t i = 0; i < count; ++i) {
    // This class's own answer: a constructor cannot reach a descendant's.
    std::unique_ptr<TCVLValue> value = TCVLRowValues::CreateValueObject(i);
    // Add comes before release so that the unique_ptr still frees the value if Add throws.
    Add(value.get());
    value.release();  // the list owns it now
    // One computed value is enough to switch off the early return in Reset, which then visits the
    // values on every call.
    if (CreateComputed && ColumnsToUse.GetColumn(i)->GetComputed()) FComputedValues = true;
  }
}

TCVLRowValues::~TCVLRowValues() = default;

std::unique_ptr<TCVLValue> TCVLRowValues::CreateValueObject(int32_t Index) {
  if (Index < 0 || Index >= FColumns->GetCount()) return nullptr;
  TCVLColumn& column = *FColumns->GetColumn(Index);
  // With FCreateComputedColumns off, a computed column gets a static value like any other column.
  if (column.GetComputed() && FCreateComputedColumns)
    return std::make_unique<TCVLComputedRowValue>(*this, column);
  return std::make_unique<TCVLStaticRowValue>(*this, column);
}

TCVLRowValue& TCVLRowValues::GetRowValue(int32_t Index) const {
  // The cast is unchecked, so every object in the list must be a TCVLRowValue; CreateValueObject
  // makes no other kind.
  return static_cast<TCVLRowValue&>(ValueAt(Index));
}

void TCVLRowValues::SetBufferStream(TCVLMemoryStream* Value) {
  // Setting the same stream again does not reset: a caller that refills the buffer in place has to
  // call Reset itself.
  if (Value == FBufferStream) return;
  FBufferStream = Value;
  Reset();
}

void TCVLRowValues::Clear() {
  if (FBufferStream != nullptr && FBufferStream->GetSize() > 0)
    std::memset(FBufferStream->GetMemory(), 0, static_cast<size_t>(FBufferStream->GetSize()));
  Reset();
}

void TCVLRowValues::Assign(const TCVLValues& FromValues) {
  // The kind says what a cast would find: only row lists are made as lkRow.
  if (FromValues.GetKind() != TCVLValuesKind::lkRow) {
    TCVLValues::Assign(FromValues);
    return;
  }
  const auto* source = static_cast<const TCVLRowValues*>(&FromValues);
  // Self-assignment leaves before Reset, which would otherwise drop the row's own modified flags.
  if (source == this) return;
  Reset();
  if (FBufferStream == nullptr || source->FBufferStream == nullptr) return;
  CopyValueBytes(*source->FBufferStream, *FBufferStream);
}

void TCVLRowValues::CopyValueBytes(const TCVLMemoryStream& Source, TCVLMemoryStream& Target) noexcept {
  // The shorter buffer sets the limit: with a target of 100 bytes and a source of 80, copying
  // stops at offset 80 and the target's last 20 bytes stay as they were.
  const int64_t size = std::min(Target.GetSize(), Source.GetSize());
  // Also keeps the subtraction below from going negative and turning into a huge size_t.
  if (size > kRowBufferHeaderSize)
    std::memcpy(Target.GetMemory() + kRowBufferHeaderSize, Source.GetMemory() + kRowBufferHeaderSize,
                static_cast<size_t>(size - kRowBufferHeaderSize));
}

int32_t TCVLRowValues::Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                               bool CaseInsensitive) const {
  const int32_t count = std::min(GetCount(), ValuesToCompare.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    // A hidden column is skipped but still uses up its index, so the other list must hold a place
    // for it.
    if (FColumns->GetColumn(i)->GetHidden()) continue;
    const TCVLValue* theirs = ValuesToCompare.GetItem(i);
    if (theirs == nullptr) continue;
    // PartialLength applies to the last value given: with three values against five columns, only
    // index 2 gets it and indexes 0 and 1 compare in full.
    const int32_t partial = i == ValuesToCompare.GetCount() - 1 ? PartialLength : 0;
    const int32_t result = CompareValue(ValueAt(i), *theirs, partial, CaseInsensitive);
    if (result != 0) return result;
  }
  // Values beyond the shorter list are not looked at, so a row equals a shorter list that matches
  // its leading columns.
  return 0;
}

int32_t TCVLRowValues::Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                               const TCVLSelectedColumns& ColumnsToCompare) const {
  const int32_t count = std::min(ColumnsToCompare.GetCount(), ValuesToCompare.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    // The other list follows the order of the selected columns, this row its own positions: for
    // columns at positions 4 and 1, values 0 and 1 are compared with row values 4 and 1.
    const int32_t position = ColumnsToCompare.GetColumn(i)->GetPosition();
    const TCVLValue* theirs = ValuesToCompare.GetItem(i);
    if (theirs == nullptr) continue;
    const int32_t partial = i == ColumnsToCompare.GetCount() - 1 ? PartialLength : 0;
    const int32_t result = CompareValue(ValueAt(position), *theirs, partial, CaseInsensitive);
    if (result != 0) return result;
  }
  return 0;
}

// ---- Stream form --------------------------------------------------------------------------

void TCVLRowValues::Save(TCVLMemoryStream& Stream, bool StreamModified) const {
  // Neither the length nor the presence of the flags is written, so Load needs a buffer of the
  // same size and the same StreamModified.
  if (FBufferStream != nullptr && FBufferStream->GetSize() > kRowBufferHeaderSize)
    Stream.Write(FBufferStream->GetMemory() + kRowBufferHeaderSize,
                 static_cast<int32_t>(FBufferStream->GetSize() - kRowBufferHeaderSize));
  if (!StreamModified) return;
  for (int32_t i = 0; i < GetCount(); ++i) Stream.WriteBoolean(GetRowValue(i).GetModified());
}

void TCVLRowValues::Load(TCVLMemoryStream& Stream, bool StreamModified) {
  if (FBufferStream == nullptr) throw EGeneralException(u"The row values have no buffer to load into");
  storage_detail::TCVLCheckedReader reader(Stream, kRowWhat);
  // A buffer shorter than the header counts as holding no content instead of a negative number of
  // bytes.
  const int64_t bytes = std::max<int64_t>(FBufferStream->GetSize() - kRowBufferHeaderSize, 0);
  // Everything the form holds must be there before the row changes.
  reader.Require(bytes + (StreamModified ? GetCount() : 0), u"the row is cut short");
  // Runs before the flags are read, as it would wipe them afterwards.
  Reset();
  if (bytes > 0)
    reader.ReadBytes(FBufferStream->GetMemory() + kRowBufferHeaderSize, static_cast<int32_t>(bytes));
  if (StreamModified) {
    for (int32_t i = 0; i < GetCount(); ++i) {
      // Read for every column, even where the flag is then ignored, to stay in step with Save,
      // which writes one per value.
      const bool modified = reader.ReadBoolean();
      const TCVLColumn& column = *FColumns->GetColumn(i);
      // Computed and generated columns do not take their flag from the stream, but SetModified on
      // a column they read can still raise it.
      if (!column.GetComputed() && !column.GetGenerated()) GetRowValue(i).SetModified(modified);
    }
  }
  CheckStored();
}

void TCVLRowValues::CheckStored() const {
  // The cast gives null for computed values, which are passed over.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (auto* value = dynamic_cast<const TCVLStaticRowValue*>(GetItem(i))) value->CheckStored();
}

// ---- BLOBs, flags ---------------------------------------------------------------------------

void TCVLRowValues::LoadBlobStreams() {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (FColumns->GetColumn(i)->GetDataType() == kTypeBlob) GetRowValue(i).LoadBlobStream();
}

void TCVLRowValues::SaveBlobStreams(int32_t RowVersion) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (FColumns->GetColumn(i)->GetDataType() == kTypeBlob) GetRowValue(i).SaveBlobStream(RowVersion);
}

void TCVLRowValues::UnloadBlobStreams() {
  // No type test is needed, since unloading does nothing in the base value.
  for (int32_t i = 0; i < GetCount(); ++i) GetRowValue(i).UnloadBlobStream();
}

// Takes over block numbers only, pairing values by index up to the shorter list; BLOB sizes and
// streams stay as they are.
void TCVLRowValues::SetBlobBlockNumbers(const TCVLRowValues& NewValues) {
  const int32_t count = std::min(GetCount(), NewValues.GetCount());
  for (int32_t i = 0; i < count; ++i)
    if (FColumns->GetColumn(i)->GetDataType() == kTypeBlob)
      GetRowValue(i).SetBlobBlockNumber(NewValues.GetRowValue(i).GetBlobBlockNumber());
}

void TCVLRowValues::ClearBlobBlockNumbers() {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (FColumns->GetColumn(i)->GetDataType() == kTypeBlob) GetRowValue(i).SetBlobBlockNumber(0);
}

void TCVLRowValues::SetModified(bool Value) {
  for (int32_t i = 0; i < GetCount(); ++i) GetRowValue(i).SetModified(Value);
  // Set after the loop because clearing a value never clears the list's flag.
  FModified = Value;
}

void TCVLRowValues::Reset() {
  // Skips the walk over the values when there is nothing to undo, which keeps moving through
  // unchanged rows cheap.
  if (!FModified && !FContentLoaded && !FComputedValues) return;
  for (int32_t i = 0; i < GetCount(); ++i) GetRowValue(i).Reset();
  FModified = false;
  // A stream that Reset kept (a column without an identifier) is kept by
  // every later Reset too.
  FContentLoaded = false;
}

}  // namespace cvl
