// The grid over a dataset: a table model whose rows are the dataset's
// records and whose columns are chosen fields with a title and a width,
// and the table view that shows it with the current record selected.
//
// The model holds the shown texts of every record. It is rebuilt when the
// dataset opens or closes, its records change (deDataSetChange) or its
// fields change, and when an edit or insert ends; a rebuild walks the
// dataset with its controls disabled and goes back to the record it was on.
// A change of the active record's fields updates that one row, and so does
// the change the dataset reports for a move to a row the grid asked for. The view's
// current row follows the dataset's active record, and choosing a row makes
// its record the active one. In the editable mode a cell's change is written
// at once: Edit, set the field, Post (Cancel when that fails).
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/framework/dblinks.h"

namespace cvl::uikit {

/// A grid column: the field it shows, its title (empty: the field's display
/// name) and its width in pixels (0: the view's default).
struct TGridColumn {
  std::u16string FieldName;
  std::u16string Title;
  int32_t Width = 0;
};

class TDBTableModel : public QAbstractTableModel {
 public:
  explicit TDBTableModel(QObject* parent = nullptr);
  ~TDBTableModel() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSet* DataSet() const;
  /// The columns; none: every field of the dataset under its display name.
  void SetColumns(std::vector<TGridColumn> columns);
  /// The columns shown (the chosen ones, or one per field).
  const std::vector<TGridColumn>& ShownColumns() const noexcept { return FShown; }
  bool Editable() const noexcept { return FEditable; }
  void SetEditable(bool value);

  /// The row of the dataset's active record; -1 when there is none.
  int CurrentRow() const noexcept { return FCurrentRow; }
  /// Makes the record of row the dataset's active record.
  void SetCurrentRow(int row);
  /// Called when the active record's row changed (also after a rebuild).
  std::function<void(int row)> OnCurrentRowChanged;
  /// Runs Work, which may change the dataset's records and the columns
  /// several times, and rebuilds once after it when anything asked for a
  /// rebuild meanwhile: the records are read once.
  void RebuildOnceAfter(const std::function<void()>& work);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  class TLink;
  friend class TLink;
  struct TRow {
    db::TBookmark Bookmark;
    std::vector<QString> Texts;
  };

  void Rebuild();
  void UpdateActiveRow(db::TField* field);
  void FindCurrentRow();
  std::vector<QString> ActiveTexts() const;

  std::unique_ptr<TLink> FLink;
  std::vector<TGridColumn> FColumns;
  std::vector<TGridColumn> FShown;
  std::vector<db::TField*> FFields;
  std::vector<TRow> FRows;
  std::map<db::TBookmark, int> FRowOfBookmark;
  int FCurrentRow = -1;
  bool FEditable = false;
  bool FRebuilding = false;
  bool FMoving = false;    // within SetCurrentRow's move
  int FDeferring = 0;      // within RebuildOnceAfter's work
  bool FDeferred = false;  // a rebuild was asked for meanwhile
};

/// A table view over a TDBTableModel that it owns: one row selected, the
/// current row following the active record both ways, the columns' widths
/// applied.
class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);

  TDBTableModel& Model() noexcept { return *FModel; }
  void SetDataSource(db::TDataSource* source) { FModel->SetDataSource(source); }
  void SetColumns(std::vector<TGridColumn> columns);
  /// Cells can be edited (double click, F2 or typing) and are written at once.
  void SetEditable(bool value);
  /// Whether Event is Enter or Return let go: the key that chooses a grid's
  /// row in the dialogs that watch their grid.
  static bool IsEnterRelease(const QEvent* Event);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void ShowCurrentRow(int row);
  void ApplyWidths();

  TDBTableModel* FModel;  // owned as a child
  bool FFollowing = false;
};

}  // namespace cvl::uikit
