/*
 * Keeps a copy of a dataset's records as texts and paints the table from that copy, so drawing
 * cells doesn't move the dataset. Notifications of the data link come in through the model: they
 * re-read the records, refresh one row or look up the current row, and the view follows through
 * modelReset, dataChanged and OnCurrentRowChanged. A row chosen in the view goes the other way, to
 * the dataset's active record. The flags for rebuilding, moving, deferring and following keep the
 * two directions from setting each other off.
 */
#include "app/uikit/dbgrid.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

#include "app/uikit/fielddatalink.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlguard.h"

namespace cvl::uikit {

namespace {

// Decides what an emptied cell means in setData: an empty string for these types, NULL for the
// others.
bool IsTextType(db::TFieldType type) {
  using db::TFieldType;
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftWideString || type == TFieldType::ftFixedWideChar ||
         type == TFieldType::ftMemo || type == TFieldType::ftWideMemo;
}

bool IsEditing(const db::TDataSet& dataSet) {
  return dataSet.State() == db::TDataSetState::dsEdit || dataSet.State() == db::TDataSetState::dsInsert;
}

}  // namespace

// The model's link to its dataset.
class TDBTableModel::TLink : public db::TDataLink {
 public:
  explicit TLink(TDBTableModel& model) : FModel(model) {}

 protected:
  void ActiveChanged() override { FModel.Rebuild(); }
  void DataSetChanged() override {
    // A move the grid asked for re-reads the dataset's buffers, which says
    // the dataset changed; its records are the same ones.
    if (FModel.FMoving)
      FModel.UpdateActiveRow(nullptr);
    else
      FModel.Rebuild();
  }
  void LayoutChanged() override { FModel.Rebuild(); }
  void DataSetScrolled(int32_t /*distance*/) override { FModel.FindCurrentRow(); }
  void RecordChanged(db::TField* field) override { FModel.UpdateActiveRow(field); }
  // Rebuild reads no records while an edit or insert is open, so leaving that state has to trigger
  // the read.
  void EditingChanged() override {
    if (DataSet() != nullptr && !IsEditing(*DataSet())) FModel.Rebuild();
  }

 private:
  TDBTableModel& FModel;
};

TDBTableModel::TDBTableModel(QObject* parent)
    : QAbstractTableModel(parent), FLink(std::make_unique<TLink>(*this)) {}

// Defaulted here because TLink is complete only in this source file, and the unique_ptr needs the
// complete type to delete it.
TDBTableModel::~TDBTableModel() = default;

void TDBTableModel::SetDataSource(db::TDataSource* source) {
  FLink->SetDataSource(source);
  Rebuild();
}

// A closed dataset counts as none, so a null check on the result covers both a missing and a
// closed one.
db::TDataSet* TDBTableModel::DataSet() const {
  return FLink->Active() ? FLink->DataSet() : nullptr;
}

void TDBTableModel::SetColumns(std::vector<TGridColumn> columns) {
  FColumns = std::move(columns);
  Rebuild();
}

// The flags of the cells depend on FEditable, so the views are told to look at them again. Without
// rows there is no valid index to report.
void TDBTableModel::SetEditable(bool value) {
  FEditable = value;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The fields give the values of the record the dataset stands on, so the dataset must be
// positioned first. A column without a field gives an empty text, which keeps the texts in step
// with the columns.
std::vector<QString> TDBTableModel::ActiveTexts() const {
  std::vector<QString> texts;
  texts.reserve(FFields.size());
  for (db::TField* field : FFields)
    texts.push_back(field ? QString::fromStdU16String(field->AsString()) : QString());
  return texts;
}

// Calls may nest: the counter goes 1, 2, 1, 0, and only the outermost call, back at 0, rebuilds,
// and only if something asked for it.
void TDBTableModel::RebuildOnceAfter(const std::function<void()>& work) {
  ++FDeferring;
  // Also when Work fails: the rows show the records as they are.
  TCVLScopeExit done([&] {
    if (--FDeferring == 0 && FDeferred) Rebuild();
  });
  work();
}

// Reads the columns and records anew inside a model reset. FRebuilding turns away the
// notifications that the walk itself may cause; during RebuildOnceAfter the request is only noted
// in FDeferred.
void TDBTableModel::Rebuild() {
  if (FRebuilding) return;
  if (FDeferring > 0) {
    FDeferred = true;
    return;
  }
  FDeferred = false;
  FRebuilding = true;
  beginResetModel();
  FRows.clear();
  FRowOfBookmark.clear();
  FFields.clear();
  FShown.clear();
  FCurrentRow = -1;
  db::TDataSet* dataSet = DataSet();
  const bool ok = Guarded([&] {
    // Without an open dataset the chosen columns still show their headings. FFields stays empty,
    // which is fine as there are no rows to look fields up for.
    if (dataSet == nullptr) {
      FShown = FColumns;
      return;
    }
    if (FColumns.empty()) {
      for (int32_t i = 0; i < dataSet->FieldCount(); ++i)
        FShown.push_back({dataSet->Fields(i).FieldName(), dataSet->Fields(i).DisplayName(), 0});
    } else {
      FShown = FColumns;
    }
    for (TGridColumn& column : FShown) {
      // An unknown field name gives a null entry instead of none, so that FFields and FShown share
      // their column numbers.
      db::TField* field = dataSet->FindField(column.FieldName);
      if (column.Title.empty() && field != nullptr) column.Title = field->DisplayName();
      FFields.push_back(field);
    }
    if (IsEditing(*dataSet)) return;  // rebuilt when the edit ends
    const db::TBookmark active = dataSet->GetBookmark();
    dataSet->DisableControls();
    // Runs also when reading a record throws. FRebuilding is still set then, so a notification
    // from enabling the controls starts no second rebuild.
    TCVLScopeExit enableControls([&] { dataSet->EnableControls(); });
    dataSet->First();
    while (!dataSet->Eof()) {
      // The row number is taken before the row is added: the first record gets 0, the second 1.
      FRowOfBookmark.emplace(dataSet->GetBookmark(), static_cast<int>(FRows.size()));
      FRows.push_back({dataSet->GetBookmark(), ActiveTexts()});
      dataSet->Next();
    }
    if (!active.empty()) dataSet->GotoBookmark(active);
    enableControls.End();
    const auto found = FRowOfBookmark.find(dataSet->GetBookmark());
    FCurrentRow = found != FRowOfBookmark.end() ? found->second : -1;
  });
  // After a failure the rows read so far are dropped rather than shown as if they were complete.
  // The reset must still be ended, since beginResetModel was called.
  if (!ok) {
    FRows.clear();
    FRowOfBookmark.clear();
    FCurrentRow = -1;
  }
  endResetModel();
  FRebuilding = false;
  // Called even when the number is the same as before, because that row may now stand for another
  // record.
  if (OnCurrentRowChanged) OnCurrentRowChanged(FCurrentRow);
}

// Looks the active bookmark up in the map without reading records. A record that has no row, such
// as one not read yet, gives -1.
void TDBTableModel::FindCurrentRow() {
  if (FRebuilding) return;
  if (FDeferring > 0) {
    // The rows may stand for other records until the rebuild.
    FDeferred = true;
    return;
  }
  db::TDataSet* dataSet = DataSet();
  int row = -1;
  if (dataSet != nullptr && !dataSet->IsEmpty()) {
    const auto found = FRowOfBookmark.find(dataSet->GetBookmark());
    if (found != FRowOfBookmark.end()) row = found->second;
  }
  if (row == FCurrentRow) return;
  FCurrentRow = row;
  if (OnCurrentRowChanged) OnCurrentRowChanged(FCurrentRow);
}

void TDBTableModel::UpdateActiveRow(db::TField* field) {
  if (FRebuilding) return;
  if (FDeferring > 0) {
    FDeferred = true;
    return;
  }
  if (field == nullptr) {
    // The active record as a whole: it may be another one now.
    FindCurrentRow();
  }
  // A record being inserted has no row of its own yet; its texts would overwrite those of the row
  // that was current.
  if (FCurrentRow < 0 || DataSet() == nullptr || DataSet()->State() == db::TDataSetState::dsInsert) return;
  std::vector<QString> texts;
  // The texts are read into a local first, so a failure leaves the row as it was.
  if (!Guarded([&] { texts = ActiveTexts(); })) return;
  FRows[static_cast<size_t>(FCurrentRow)].Texts = std::move(texts);
  emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, columnCount() - 1));
}

void TDBTableModel::SetCurrentRow(int row) {
  db::TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || row < 0 || row >= rowCount() || row == FCurrentRow) return;
  {
    // While FMoving is set, the link answers DataSetChanged by refreshing one row: choosing row 40
    // of 500 doesn't read all 500 again.
    TCVLFlagGuard moving(FMoving);
    Guarded([&] { dataSet->GotoBookmark(FRows[static_cast<size_t>(row)].Bookmark); });
  }
  FindCurrentRow();
}

int TDBTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TDBTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TDBTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const TRow& row = FRows.at(static_cast<size_t>(index.row()));
  return row.Texts.at(static_cast<size_t>(index.column()));
}

QVariant TDBTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
    return {};
  return QString::fromStdU16String(FShown[static_cast<size_t>(section)].Title);
}

Qt::ItemFlags TDBTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!index.isValid() || !FEditable) return flags;
  const db::TField* field = FFields.at(static_cast<size_t>(index.column()));
  // Columns without a field, read-only fields and blobs stay locked even in the editable mode.
  if (field != nullptr && !field->ReadOnly() && !field->IsBlob()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  db::TDataSet* dataSet = DataSet();
  if (!index.isValid() || role != Qt::EditRole || !FEditable || dataSet == nullptr) return false;
  db::TField* field = FFields.at(static_cast<size_t>(index.column()));
  if (field == nullptr) return false;
  SetCurrentRow(index.row());
  // If the dataset didn't reach the row, nothing is written, as the value would land in another
  // record.
  if (FCurrentRow != index.row()) return false;
  const QString text = value.toString();
  return Guarded([&] {
    // Takes the dataset out of edit state when setting the field or posting throws; released only
    // once Post has succeeded.
    TCVLScopeExit cancelOnFailure([&] {
      if (IsEditing(*dataSet)) dataSet->Cancel();
    });
    dataSet->Edit();
    if (text.isEmpty() && !IsTextType(field->DataType()))
      field->Clear();
    else
      field->SetAsString(text.toStdU16String());
    dataSet->Post();
    cancelOnFailure.Release();
  });
}

// ---- View ----

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), FModel(new TDBTableModel(this)) {
  setModel(FModel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  FModel->OnCurrentRowChanged = [this](int row) { ShowCurrentRow(row); };
  // Connected after setModel, so the view's own reset, which loses the current index, comes first
  // and the row is selected again afterwards.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    ApplyWidths();
    ShowCurrentRow(FModel->CurrentRow());
  });
}

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  FModel->SetColumns(std::move(columns));
}

void TDBGrid::SetEditable(bool value) {
  FModel->SetEditable(value);
  setEditTriggers(value ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::ApplyWidths() {
  // A column is as wide as its heading and the values it shows (a long
  // value only up to kMaxContentWidth), and never narrower than its width.
  constexpr int kMaxContentWidth = 360;
  const std::vector<TGridColumn>& columns = FModel->ShownColumns();
  // The style and font must be applied before the size hints are measured.
  ensurePolished();
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    const int heading = horizontalHeader()->sectionSizeHint(column);
    const int content = std::min(sizeHintForColumn(column), kMaxContentWidth);
    // With a heading of 80, content of 500 and a set width of 120 the column gets 360; with
    // content of 40 it gets 120. A heading wider than 360 isn't cut.
    setColumnWidth(column, std::max({heading, content, static_cast<int>(columns[i].Width)}));
  }
}

// setCurrentIndex calls currentChanged at once; FFollowing keeps that from being taken for a
// user's choice. The current column is kept when there is one.
void TDBGrid::ShowCurrentRow(int row) {
  FFollowing = true;
  if (row < 0) {
    selectionModel()->clear();
  } else {
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(FModel->index(row, column));
  }
  FFollowing = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Moving sideways within a row leaves the dataset alone. An invalid previous index has row -1,
  // so the first choice counts as a change.
  if (!FFollowing && current.isValid() && current.row() != previous.row())
    FModel->SetCurrentRow(current.row());
}

// The type is checked before the cast, which holds only for key events. Key_Return is the main
// key, Key_Enter the one on the keypad.
bool TDBGrid::IsEnterRelease(const QEvent* Event) {
  if (Event->type() != QEvent::KeyRelease) return false;
  const int key = static_cast<const QKeyEvent*>(Event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace cvl::uikit
