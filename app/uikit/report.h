// Reports built in code: a title and a page header of column headings at the
// top of every page, one band per record whose cells stretch to their text,
// and the page number at the foot of every page, right-aligned. Letter
// paper. Rendered to PDF, or shown in a print preview from which it prints.
//
// The application fills the bands from its datasets (a record's texts, one
// per column); the report knows no dataset.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPrintPreviewDialog;
class QWidget;

namespace cvl::uikit {

/// A column of a report: its heading and its share of the page's width
/// (the widths of all columns are relative to their sum).
struct TReportColumn {
  std::u16string Heading;
  double Width = 1;
};

class TReport {
 public:
  std::u16string Title;                ///< printed at the top of every page
  std::vector<TReportColumn> Columns;  ///< the page header
  std::u16string FontFamily = u"Times New Roman";
  int FontSize = 10;  ///< points, of the bands (the title is 4 points larger)

  /// Adds a band: the cells' texts in column order (line breaks kept, long
  /// lines wrapped in their column); extra cells are ignored.
  void AddBand(std::vector<std::u16string> cells) { FBands.push_back(std::move(cells)); }
  const std::vector<std::vector<std::u16string>>& Bands() const noexcept { return FBands; }

 private:
  std::vector<std::vector<std::u16string>> FBands;
};

/// Paints Report on Device (Letter paper is set on it), page after page;
/// answers the number of pages. A band taller than a page is cut at its
/// page's foot.
int PaintReport(const TReport& report, QPagedPaintDevice& device);

/// Writes Report as a PDF file at Path; answers the number of pages.
/// EGeneralException when the file cannot be written.
int RenderReportToPdf(const TReport& report, const std::filesystem::path& path);

/// A print preview of Report with its print button (the caller shows it);
/// it keeps its own copy of the report and belongs to the window that opens
/// it (DialogOwner of Parent). Its pages are laid out at once; it is nine
/// tenths of the screen's height, as wide as a page at its real size and as
/// its whole toolbar (at most the screen's width), and shows the pages at
/// the view's width.
std::unique_ptr<QPrintPreviewDialog> CreateReportPreview(const TReport& report, QWidget* parent = nullptr);

/// Shows the print preview of Report modally, on top of its owner.
void ShowReportPreview(const TReport& report, QWidget* parent = nullptr);

}  // namespace cvl::uikit
