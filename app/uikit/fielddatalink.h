// The data link of a control bound to one field of a dataset: it finds the
// field by name while the link is active and tells the control when to show
// the field anew, when the editing state changed and when to write its
// pending change into the field (before a post, or when the control hands
// its value over).
#pragma once

#include <functional>
#include <string>

#include "components/framework/dblinks.h"

namespace cvl::uikit {

class TFieldDataLink : public db::TDataLink {
 public:
  const std::u16string& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(const std::u16string& name);
  /// The bound field while the link is active and the dataset has it.
  db::TField* Field() const noexcept { return FField; }
  /// Whether the field can be written: a field, the link, the field and the
  /// dataset not read-only.
  bool CanModify() const;
  /// The control holds a change that is not yet in the field.
  bool Modified() const noexcept { return FModified; }
  void SetModified(bool value) { FModified = value; }
  /// Puts the dataset into edit state for a change of the control (the
  /// source's AutoEdit); false when the field cannot be written.
  bool EditField();

  /// Show the field's value anew (another record, the field changed).
  std::function<void()> OnDataChange;
  /// The link became active or inactive, or its editing state changed.
  std::function<void()> OnStateChange;
  /// Write the control's pending change into the field.
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(db::TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::u16string FFieldName;
  db::TField* FField = nullptr;
  bool FModified = false;
};

/// Runs action; an exception goes to the application's handler
/// (db::HandleApplicationException), since nothing may leave a Qt event.
/// Answers whether action finished.
bool Guarded(const std::function<void()>& action);

}  // namespace cvl::uikit
