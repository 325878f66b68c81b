/*
 * Loads a style sheet through a chain of checks and touches the application only at the last step,
 * so a refusal at an earlier one changes nothing. The size is tested before reading to bound the
 * memory used.
 */
#include "app/uikit/stylesheet.h"

#include <QApplication>
#include <QFile>
#include <QStringDecoder>

#include <system_error>

namespace cvl::uikit {

bool ApplyStyleSheetFile(const std::filesystem::path& file) {
  constexpr uintmax_t kMaxSize = 1024 * 1024;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > kMaxSize) return false;
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  // NUL is valid UTF-8, so the decoder would accept it; it is refused here.
  if (in.error() != QFileDevice::NoError || bytes.isEmpty() || bytes.contains('\0')) return false;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return false;
  qApp->setStyleSheet(text);
  return true;
}

}  // namespace cvl::uikit
