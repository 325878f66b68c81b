// The Qt implementations of the services of services.h: QMessageBox,
// QFileDialog and QDesktopServices. Each dialog is modal over Parent.
#pragma once

#include <optional>
#include <string>

#include "app/uikit/services.h"

class QWidget;

namespace cvl::uikit {

class TQtMessageService : public TMessageService {
 public:
  explicit TQtMessageService(QWidget* parent = nullptr) : FParent(parent) {}
  void Show(TMessageKind kind, const std::u16string& text) override;
  bool Confirm(const std::u16string& text) override;

 private:
  QWidget* FParent;
};

class TQtFileDialogService : public TFileDialogService {
 public:
  explicit TQtFileDialogService(QWidget* parent = nullptr) : FParent(parent) {}
  std::optional<std::u16string> OpenFile(const TOpenDialogOptions& options) override;
  std::optional<std::u16string> ChooseFolder(const std::u16string& title,
                                             const std::u16string& startDir) override;

 private:
  QWidget* FParent;
};

class TQtDesktopService : public TDesktopService {
 public:
  bool OpenUrl(const std::u16string& url) override;
};

}  // namespace cvl::uikit
