// Helper of the window tests: a window's picture saved under the build
// folder ("screenshots").
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <string>

namespace cvl::app::test {

/// Saves Window's picture as Name.png in the screenshots folder.
inline void Save(QWidget& window, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(CVL_APP_TEST_BINARY_DIR) / "screenshots";
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  window.adjustSize();
  const QImage image = window.grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << name;
  EXPECT_GT(fs::file_size(file), 0u) << name;
}

}  // namespace cvl::app::test
