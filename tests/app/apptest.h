// Helpers of the application's tests: a demo root in a scratch folder.
#pragma once

#include <filesystem>
#include <utility>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "app/demo/demoroot.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app::test {

inline std::filesystem::path SampleData() {
  return std::filesystem::path(CVL_SOURCE_DIR) / "data" / "demo";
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
