// Data sources and data links: how controls and other datasets follow a
// dataset.
//
// A TDataSource attaches to one dataset and passes its data events on to
// the data links attached to it (and to its own OnStateChange, OnDataChange
// and OnUpdateData). A TDataLink is the receiving end: a control, or a
// dataset following a master, derives from it and overrides the reactions
// (ActiveChanged, RecordChanged, DataSetScrolled …). A link is active while
// its source is enabled and the source's dataset is open.
//
// A link sees BufferCount records of the dataset's window (a grid shows
// several); the dataset keeps as many buffers as its most demanding link
// asks for. ActiveRecord is the active record's place among the link's
// records.
//
// TDetailDataLink is a link of a dataset that follows another one; it
// refuses a source that is linked, directly or through other masters, to
// its own dataset ("Circular datalinks are not allowed"). TMasterDataLink
// tells its detail dataset when the master's record changes as a whole or
// in one of the link fields (OnMasterChange), and when the master closes or
// the link fields go (OnMasterDisable).
//
// Thread-safety: none; sources and links belong to their dataset's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/framework/dbcomponent.h"
#include "components/framework/dbdataset.h"

namespace cvl::db {

class TDataLink;

class TDataSource : public TComponent, public TDataSetClient {
 public:
  explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return FDataSet; }
  /// "Circular datalinks are not allowed" when dataSet follows this source.
  void SetDataSet(TDataSet* dataSet);
  /// A disabled source passes no events and its links are inactive.
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  /// Edit puts a browsing dataset into edit state (controls call it when
  /// the user starts typing).
  bool AutoEdit() const noexcept { return FAutoEdit; }
  void SetAutoEdit(bool value) { FAutoEdit = value; }
  /// The dataset's state; dsInactive without dataset or while disabled.
  TDataSetState State() const;
  void Edit();
  /// Whether dataSet is this source's dataset or, following each dataset's
  /// own data source (its master), one reached from it.
  bool IsLinkedTo(const TDataSet* dataSet) const;

  std::function<void(TDataSource& source)> OnStateChange;
  /// Field: the changed field of a field change, else none.
  std::function<void(TDataSource& source, TField* field)> OnDataChange;
  std::function<void(TDataSource& source)> OnUpdateData;

  // TDataSetClient
  void DataEvent(TDataEvent event, TField* field, int32_t info) override;
  int32_t MaxBufferCount() const override;
  void DataSetDestroying() override;

 private:
  friend class TDataLink;
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void NotifyLinks(TDataEvent event, TField* field, int32_t info);

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = TDataSetState::dsInactive;
  std::vector<TDataLink*> FLinks;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const noexcept { return FDataSource; }
  virtual void SetDataSource(TDataSource* source);
  /// The source's dataset, or none.
  TDataSet* DataSet() const noexcept { return FDataSource ? FDataSource->DataSet() : nullptr; }
  bool Active() const noexcept { return FActive; }
  /// Active, not read-only, and the dataset is in edit or insert state.
  bool Editing() const noexcept { return FEditing; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value);
  int32_t BufferCount() const noexcept { return FBufferCount; }
  void SetBufferCount(int32_t value);
  /// The active record's place among the link's records.
  int32_t ActiveRecord() const;
  /// Makes the link's record index the dataset's active one (to read it).
  void SetActiveRecord(int32_t index);
  /// How many of the link's BufferCount records hold a record.
  int32_t RecordCount() const;
  /// Asks the source to edit (AutoEdit); whether the link is now editing.
  bool Edit();
  /// Has the link write its pending changes (UpdateData).
  void UpdateRecord();

 protected:
  /// The link became active or inactive.
  virtual void ActiveChanged() {}
  /// The dataset is about to leave edit or insert state.
  virtual void CheckBrowseMode() {}
  /// The window's records changed; the base reports a record change.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  /// The active record moved (distance: the window's shift); the base
  /// reports a data set change.
  virtual void DataSetScrolled(int32_t /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  /// The fields changed; the base reports a data set change.
  virtual void LayoutChanged() { DataSetChanged(); }
  /// A field (field given) or the whole active record changed.
  virtual void RecordChanged(TField* /*field*/) {}
  /// Write the link's pending changes into the fields.
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int32_t info);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
};

/// The link of a dataset that follows a master.
class TDetailDataLink : public TDataLink {
 public:
  /// "Circular datalinks are not allowed" when source is linked to the
  /// detail dataset.
  void SetDataSource(TDataSource* source) override;
  /// The dataset that follows.
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}

  TDataSet* GetDetailDataSet() override { return FDetail; }
  /// The master's link fields, ";"-separated.
  const std::u16string& FieldNames() const noexcept { return FFieldNames; }
  void SetFieldNames(const std::u16string& value);
  /// The master's fields named by FieldNames (while active).
  const std::vector<TField*>& Fields() const noexcept { return FFields; }

  /// Called while the detail is open: the master's record changed as a
  /// whole or in a link field (also when the link becomes active).
  std::function<void()> OnMasterChange;
  /// Called while the detail is open: the master closed, or there are no
  /// link fields.
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDetail;
  std::u16string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace cvl::db
