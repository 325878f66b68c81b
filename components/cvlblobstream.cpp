#include "components/cvlblobstream.h"

#include <algorithm>

#include "components/cvlcomperrors.h"
#include "components/cvldataset.h"
#include "components/framework/dbconsts.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"

namespace cvl {

using db::TDataSetState;

namespace {

TCVLDataSet& DataSetOf(db::TField& Field) {
  auto* dataSet = dynamic_cast<TCVLDataSet*>(Field.DataSet());
  if (dataSet == nullptr) db::DatabaseErrorFmt(db::SFieldNotBlob, {Field.DisplayName()});
  return *dataSet;
}

bool FilteringOrOld(const TCVLDataSet& DataSet) {
  return DataSet.State() == TDataSetState::dsFilter || DataSet.State() == TDataSetState::dsOldValue;
}

}  // namespace

std::unique_ptr<db::TStream> TCVLDataSet::CreateBlobStream(db::TField& Field, db::TBlobStreamMode Mode) {
  return std::make_unique<TCVLBlobStream>(Field, Mode);
}

TCVLBlobStream::TCVLBlobStream(db::TField& Field, db::TBlobStreamMode Mode)
    : FField(&Field), FDataSet(&DataSetOf(Field)), FFieldNo(Field.FieldNo()), FCreateMode(Mode) {
  FBuffer = FDataSet->GetActiveRecordBuffer();
  if (FBuffer == nullptr) return;
  if (Mode != db::TBlobStreamMode::bmRead && !(Field.Modified() && !FilteringOrOld(*FDataSet))) {
    if (Field.ReadOnly() && Field.FieldKind() != db::TFieldKind::fkInternalCalc)
      db::DatabaseErrorFmt(db::SFieldReadOnly, {Field.DisplayName()});
    const TDataSetState state = FDataSet->State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert &&
        state != TDataSetState::dsSetKey)
      db::DatabaseError(db::SNotEditing);
  }
  try {
    TCVLCursorRow* row = FDataSet->RowOf(FBuffer);
    if (row == nullptr || FFieldNo <= 0) return;
    TCVLRowValue& value = FDataSet->RowValueOf(*row, FFieldNo);
    value.GetBlobStream()->SetPosition(0);
    if (Mode == db::TBlobStreamMode::bmWrite) {
      value.GetBlobStream()->SetSize(0);
      value.SetAsNull(true);
      FModified = true;
    }
    FRowValue = &value;
  } catch (...) {
    FRowValue = nullptr;
    if (IsAbortException(std::current_exception())) return;
    RaiseComponentError(std::current_exception());
  }
}

TCVLBlobStream::~TCVLBlobStream() {
  if (FModified || FCreateMode == db::TBlobStreamMode::bmWrite) FField->SetModified(true);
  if (FRowValue != nullptr && (FilteringOrOld(*FDataSet) || !FField->Modified())) {
    try {
      FRowValue->UnloadBlobStream();
    } catch (...) {
    }
  }
  if (FModified) {
    try {
      FDataSet->DataEvent(db::TDataEvent::deFieldChange, FField);
    } catch (...) {
      FDataSet->InternalHandleException();
    }
  }
}

void TCVLBlobStream::CheckCanModify() const {
  if (FCreateMode == db::TBlobStreamMode::bmRead)
    db::DatabaseErrorFmt(db::SFieldReadOnly, {FField->DisplayName()});
}

int64_t TCVLBlobStream::Read(void* Buffer, int64_t Count) {
  if (FRowValue == nullptr || Count <= 0) return 0;
  TCVLMemoryStream& content = *FRowValue->GetBlobStream();
  return content.Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
}

int64_t TCVLBlobStream::Write(const void* Buffer, int64_t Count) {
  CheckCanModify();
  if (FRowValue == nullptr || Count <= 0) return 0;
  TCVLMemoryStream& content = *FRowValue->GetBlobStream();
  const int32_t written = content.Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
  FModified = true;
  return written;
}

int64_t TCVLBlobStream::Seek(int64_t Offset, db::TSeekOrigin Origin) {
  if (FRowValue == nullptr) return 0;
  TCVLStreamOrigin origin = TCVLStreamOrigin::orBeginning;
  if (Origin == db::TSeekOrigin::soCurrent) origin = TCVLStreamOrigin::orCurrent;
  if (Origin == db::TSeekOrigin::soEnd) origin = TCVLStreamOrigin::orEnd;
  return FRowValue->GetBlobStream()->Seek(Offset, origin);
}

int64_t TCVLBlobStream::Size() {
  if (FRowValue == nullptr) return 0;
  return FRowValue->GetBlobStream()->GetSize();
}

void TCVLBlobStream::SetSize(int64_t NewSize) {
  if (FRowValue == nullptr) return;
  FRowValue->GetBlobStream()->SetSize(NewSize);
  FModified = true;
}

void TCVLBlobStream::Truncate() {
  CheckCanModify();
  if (FRowValue == nullptr) return;
  TCVLMemoryStream& content = *FRowValue->GetBlobStream();
  content.SetSize(content.GetPosition());
  FModified = true;
}

}  // namespace cvl
