#include "app/uikit/report.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/uikit/qtservices.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"

namespace cvl::uikit {

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// The print preview's view around a page: its frame, the gaps beside the
// page and a vertical scroll bar.
constexpr int kPreviewViewExtra = 64;

// The height Text takes in a column Width wide with the painter's font.
double TextHeight(QPainter& painter, double width, const QString& text) {
  if (text.isEmpty()) return painter.fontMetrics().height();
  return painter.boundingRect(QRectF(0, 0, width, 1e9), kTextFlags, text).height();
}

void SetUpPage(QPagedPaintDevice& device) {
  device.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                   QMarginsF(36, 36, 36, 36), QPageLayout::Point));
}

}  // namespace

int PaintReport(const TReport& report, QPagedPaintDevice& device) {
  QPainter painter;
  if (!painter.begin(&device)) throw EGeneralException(u"Cannot start printing the report.");
  const double dpi = device.logicalDpiY();
  const double points = dpi / 72.0;  // device units per point
  const QRectF page(0, 0, device.width(), device.height());
  const QString family = ToQString(report.FontFamily);
  QFont titleFont(family, report.FontSize + 4, QFont::Bold);
  QFont headingFont(family, report.FontSize, QFont::Bold);
  QFont bodyFont(family, report.FontSize);
  // No ligatures: a search of the PDF finds "file" as written.
  for (QFont* font : {&titleFont, &headingFont, &bodyFont}) font->setStyleStrategy(QFont::PreferNoShaping);

  // Column positions: each column's share of the width, with a gap.
  const double gap = 6 * points;
  double total = 0;
  for (const TReportColumn& column : report.Columns) total += std::max(column.Width, 0.0);
  std::vector<QRectF> columns;  // left and width; top and height unused
  double x = 0;
  for (const TReportColumn& column : report.Columns) {
    const double width = total > 0 ? page.width() * std::max(column.Width, 0.0) / total : 0;
    columns.emplace_back(x, 0, std::max(width - gap, 1.0), 0);
    x += width;
  }

  painter.setFont(bodyFont);
  const double footerTop = page.height() - painter.fontMetrics().height() - gap;
  int pageNumber = 1;
  double y = 0;
  double bodyTop = 0;

  auto startPage = [&] {
    y = 0;
    painter.setFont(titleFont);
    const QString title = ToQString(report.Title);
    const double titleHeight = TextHeight(painter, page.width(), title);
    painter.drawText(QRectF(0, y, page.width(), titleHeight), kTextFlags, title);
    y += titleHeight + gap;
    painter.setFont(headingFont);
    double headerHeight = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      const QString heading = ToQString(report.Columns[i].Heading);
      const double height = TextHeight(painter, columns[i].width(), heading);
      painter.drawText(QRectF(columns[i].left(), y, columns[i].width(), height), kTextFlags, heading);
      headerHeight = std::max(headerHeight, height);
    }
    y += headerHeight + gap / 2;
    painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
    y += gap / 2;
    bodyTop = y;
    painter.setFont(bodyFont);
  };
  auto endPage = [&] {
    painter.setFont(bodyFont);
    painter.drawText(QRectF(0, footerTop + gap, page.width(), page.height() - footerTop - gap),
                     Qt::AlignRight | Qt::AlignTop, QString::number(pageNumber));
  };

  startPage();
  for (const std::vector<std::u16string>& band : report.Bands()) {
    std::vector<QString> texts;
    double height = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      texts.push_back(i < band.size() ? ToQString(band[i]) : QString());
      height = std::max(height, TextHeight(painter, columns[i].width(), texts.back()));
    }
    if (y + height > footerTop && y > bodyTop) {
      endPage();
      if (!device.newPage()) throw EGeneralException(u"Cannot start a new page of the report.");
      ++pageNumber;
      startPage();
    }
    const double shown = std::min(height, footerTop - y);
    painter.save();
    painter.setClipRect(QRectF(0, y, page.width(), shown));
    for (size_t i = 0; i < columns.size(); ++i)
      painter.drawText(QRectF(columns[i].left(), y, columns[i].width(), height), kTextFlags, texts[i]);
    painter.restore();
    y += height + gap / 2;
  }
  endPage();
  if (!painter.end()) throw EGeneralException(u"Cannot finish printing the report.");
  return pageNumber;
}

int RenderReportToPdf(const TReport& report, const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EGeneralException(u"Cannot write the report to \"" + UTF8ToUTF16(path.string()) + u"\".");
  QPdfWriter writer(&file);
  writer.setTitle(ToQString(report.Title));
  writer.setResolution(300);
  SetUpPage(writer);
  const int pages = PaintReport(report, writer);
  file.close();
  if (file.error() != QFileDevice::NoError)
    throw EGeneralException(u"Cannot write the report to \"" + UTF8ToUTF16(path.string()) + u"\".");
  return pages;
}

namespace {

// The preview's size: most of the screen's height, and as wide as a page at
// its real size (the screen's resolution) with room for the view's border
// and scroll bar, and as the whole toolbar; never larger than the screen.
QSize PreviewSize(QPrintPreviewDialog& dialog) {
  const QWidget* owner = dialog.parentWidget();
  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const double dpi = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
  const QMargins margins = dialog.layout() != nullptr ? dialog.layout()->contentsMargins() : QMargins();
  const double pageWidth = dialog.printer()->pageLayout().fullRectPoints().width() * dpi / 72.0;
  int width = static_cast<int>(std::ceil(pageWidth)) + kPreviewViewExtra + margins.left() + margins.right();
  if (const auto* toolbar = dialog.findChild<QToolBar*>())
    width = std::max(width, toolbar->sizeHint().width() + margins.left() + margins.right());
  const int height = area.height() * 9 / 10;
  return {std::min(width, area.width()), height};
}

}  // namespace

std::unique_ptr<QPrintPreviewDialog> CreateReportPreview(const TReport& report, QWidget* parent) {
  auto dialog = std::make_unique<QPrintPreviewDialog>(DialogOwner(parent));
  SetUpPage(*dialog->printer());
  QObject::connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(),
                   [copy = report](QPrinter* printer) {
                     // Nothing may leave a slot: a failed paint leaves the preview empty.
                     try {
                       PaintReport(copy, *printer);
                     } catch (const std::exception&) {
                     }
                   });
  // The pages are laid out now, so that the toolbar shows the page count
  // when it is measured: a narrower toolbar would hide its last buttons,
  // the print button among them, behind its overflow button.
  if (auto* pages = dialog->findChild<QPrintPreviewWidget*>()) pages->updatePreview();
  dialog->resize(PreviewSize(*dialog));
  // A page shows across the view's whole width: the dialog's own "Fit width".
  if (auto* fitWidth = dialog->findChild<QAction*>(QStringLiteral("fitWidthAction"))) fitWidth->trigger();
  return dialog;
}

void ShowReportPreview(const TReport& report, QWidget* parent) {
  std::unique_ptr<QPrintPreviewDialog> dialog = CreateReportPreview(report, parent);
  ExecOnTop(*dialog);
}

}  // namespace cvl::uikit
