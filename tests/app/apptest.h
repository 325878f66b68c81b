// Helpers of the application's tests: a demo root in a scratch folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "app/demo/demoroot.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app::test {

inline std::filesystem::path SampleData() {
  return std::filesystem::path(CVL_SOURCE_DIR) / "data" / "demo";
}

/// The text of the PDF File as pdftotext reads it, its columns kept side by
/// side.
inline std::string PdfText(const std::filesystem::path& file) {
  const std::string command = "pdftotext -q -layout '" + file.string() + "' -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(pdftotext did not start)";
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

/// A demo root built with Options in a fresh scratch folder.
class TDemoFixture {
 public:
  explicit TDemoFixture(const TDemoRootOptions& options = {}, TAppSettings settings = {})
      : FFolders(FScratch.Path() / "root"), FSettings(std::move(settings)) {
    TDemoRootOptions fast = options;
    fast.PasswordIterations = 1000;  // the engine's count makes every login take seconds
    BuildDemoRoot(FFolders, FSettings, SampleData(), fast);
  }
  const TAppFolders& Folders() const { return FFolders; }
  const TAppSettings& Settings() const { return FSettings; }

 private:
  uikit::test::TScratch FScratch;
  TAppFolders FFolders;
  TAppSettings FSettings;
};

}  // namespace cvl::app::test
