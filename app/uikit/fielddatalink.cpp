/*
 * Keeps a field pointer and a modified flag in step with a dataset and passes the link's events to
 * a control's callbacks. Activation, layout changes and a new field name look the field up again
 * and then report changed data, which drops the modified flag. UpdateData works the other way and
 * calls OnUpdateData only while a change is pending.
 */
#include "app/uikit/fielddatalink.h"

#include "components/framework/dberrors.h"

namespace cvl::uikit {

void TFieldDataLink::SetFieldName(const std::u16string& name) {
  if (name == FFieldName) return;
  FFieldName = name;
  UpdateField();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const {
  db::TDataSet* dataSet = DataSet();
  return FField != nullptr && dataSet != nullptr && Active() && !ReadOnly() && !FField->ReadOnly() &&
         dataSet->CanModify();
}

bool TFieldDataLink::EditField() {
  return CanModify() && Edit();
}

void TFieldDataLink::UpdateField() {
  FField = Active() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  FModified = false;
  if (OnStateChange) OnStateChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnStateChange) OnStateChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
  RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(db::TField* field) {
  // Null stands for the whole record and passes; a change of another field leaves the control's
  // pending edit alone.
  if (field != nullptr && field != FField) return;
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!FModified || FField == nullptr) return;
  if (OnUpdateData) OnUpdateData();
  FModified = false;
}

bool Guarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (...) {
    db::HandleApplicationException();
    return false;
  }
}

}  // namespace cvl::uikit
