// The application's folders. Everything the application keeps lies under one
// root folder: the environment variable EKRV_ROOT names it; without it the
// root is "QVD 2020" in the user's data directory ($XDG_DATA_HOME, else
// ~/.local/share). The process's current folder is never used: a relative
// EKRV_ROOT or XDG_DATA_HOME is refused or passed over.
//
// Under the root: the preferences and settings files, the startup database
// ("Startup"), the main database ("Data2020"), "Backups", "Styles",
// "Reports" and the help pages ("eKrvHTML").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/cvlerror.h"

namespace cvl::app {

/// A failure of the application's own files: a root that cannot be found, a
/// settings or record file that cannot be read or written.
class EAppFileError : public Exception {
 public:
  using Exception::Exception;
};

/// The environment variable that names the root folder.
inline constexpr char kRootVariable[] = "EKRV_ROOT";

/// The root and its sub-folders.
class TAppFolders {
 public:
  /// The folders under Root (an absolute path).
  explicit TAppFolders(std::filesystem::path root);

  /// The root from the environment (see above). Lookup answers a variable's
  /// value, or nothing when it is unset; EAppFileError when no absolute root
  /// can be found.
  static TAppFolders FromEnvironment();
  template <class TLookup>
  static TAppFolders FromLookup(TLookup&& lookup);

  /// The application folder: preferences, settings and export files.
  const std::filesystem::path& Root() const noexcept { return FRoot; }
  std::filesystem::path Startup() const { return FRoot / "Startup"; }
  std::filesystem::path Data() const { return FRoot / "Data2020"; }
  std::filesystem::path Backups() const { return FRoot / "Backups"; }
  std::filesystem::path Styles() const { return FRoot / "Styles"; }
  std::filesystem::path Reports() const { return FRoot / "Reports"; }
  std::filesystem::path HelpPages() const { return FRoot / "eKrvHTML"; }

  /// Creates the root and every sub-folder that is missing.
  void CreateFolders() const;
  /// The first place the program writes in that this process may not
  /// write (permissions, a read-only file system): the root, its "Startup"
  /// and "Data2020" folders, and the files directly in these three (the
  /// settings and records, the databases' files and logs); nothing when
  /// every one may be written. A place that is missing is passed over.
  std::optional<std::filesystem::path> FirstUnwritable() const;

 private:
  std::filesystem::path FRoot;
};

/// The root from the values of EKRV_ROOT, XDG_DATA_HOME and HOME (each null
/// when unset); EAppFileError when none gives an absolute folder.
std::filesystem::path ResolveRoot(const char* rootVariable, const char* xdgDataHome, const char* home);

template <class TLookup>
TAppFolders TAppFolders::FromLookup(TLookup&& lookup) {
  return TAppFolders(ResolveRoot(lookup(kRootVariable), lookup("XDG_DATA_HOME"), lookup("HOME")));
}

/// A folder as the engine's settings take it: UTF-16, ending in "/".
std::u16string FolderText(const std::filesystem::path& folder);

}  // namespace cvl::app
