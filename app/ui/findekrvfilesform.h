// "Where are the files?": the export files are in a zip archive or in a
// folder.
#pragma once

#include <QDialog>

#include "app/core/qvdimport.h"

namespace cvl::app {

class TFindeKrvFilesForm : public QDialog {
 public:
  explicit TFindeKrvFilesForm(TImportWay way, QWidget* parent = nullptr);
  /// "In Zip File" or "In Folder", or the way it was made with.
  TImportWay ImportWay() const noexcept { return FWay; }

 private:
  TImportWay FWay;
};

/// The import's dialog as a Qt window, shown modally.
class TQtImportDialogs : public TImportDialogs {
 public:
  explicit TQtImportDialogs(QWidget* parent = nullptr) : FParent(parent) {}
  TImportWay WhereAreTheFiles(TImportWay current) override;

 private:
  QWidget* FParent;
};

}  // namespace cvl::app
