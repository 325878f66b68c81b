// Helpers of the window tests: a window's picture saved under the build
// folder ("screenshots"), and a grid's columns checked against their texts.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QTableView>
#include <QWidget>

#include <algorithm>

#include <filesystem>
#include <string>

namespace cvl::app::test {

/// Saves Window's picture as Name.png in the screenshots folder; AsSized:
/// at the size it has, else at the size of its contents.
inline void Save(QWidget& window, const std::string& name, bool asSized = false) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(CVL_APP_TEST_BINARY_DIR) / "screenshots";
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  if (!asSized) window.adjustSize();
  const QImage image = window.grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << name;
  EXPECT_GT(fs::file_size(file), 0u) << name;
}

/// Each column of Grid is as wide as its heading and as the values of its
/// first rows (a long value up to 300 pixels).
inline void ExpectColumnsFitTheirTexts(const QTableView& grid, const std::string& name) {
  const QAbstractItemModel& model = *grid.model();
  const QFontMetrics metrics(grid.font());
  for (int column = 0; column < model.columnCount(); ++column) {
    const QString heading = model.headerData(column, Qt::Horizontal).toString();
    EXPECT_GE(grid.columnWidth(column), grid.horizontalHeader()->sectionSizeHint(column))
        << name << ": " << heading.toStdString();
    for (int row = 0; row < std::min(model.rowCount(), 20); ++row) {
      const QString value = model.data(model.index(row, column)).toString();
      EXPECT_GT(grid.columnWidth(column), std::min(metrics.horizontalAdvance(value), 300))
          << name << ": " << heading.toStdString() << " \"" << value.toStdString() << "\"";
    }
  }
}

}  // namespace cvl::app::test
