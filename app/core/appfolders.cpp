/*
 * Finds the application's root folder, creates the folders under it and looks for places that may
 * not be written. FromEnvironment hands getenv to FromLookup, which passes three values to
 * ResolveRoot and builds the object from its answer. The other methods derive their paths from
 * that one stored root.
 */
#include "app/core/appfolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "foundation/cvlutf.h"

namespace cvl::app {

namespace fs = std::filesystem;

namespace {

// The folder the root takes inside the user's data directory.
constexpr char kDataFolderName[] = "QVD 2020";

bool Absolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

}  // namespace

// The check reads FRoot because the parameter has already been moved from.
TAppFolders::TAppFolders(fs::path root) : FRoot(std::move(root)) {
  if (!FRoot.is_absolute())
    throw EAppFileError(u"The application folder \"" + UTF8ToUTF16(FRoot.string()) + u"\" is not absolute.");
}

TAppFolders TAppFolders::FromEnvironment() {
  return FromLookup([](const char* name) -> const char* { return std::getenv(name); });
}

fs::path ResolveRoot(const char* rootVariable, const char* xdgDataHome, const char* home) {
  // An empty variable counts as unset and falls through to the next choice, while a relative one
  // throws.
  if (rootVariable != nullptr && rootVariable[0] != '\0') {
    if (!Absolute(rootVariable))
      throw EAppFileError(UTF8ToUTF16(std::string(kRootVariable) + " must name an absolute folder, not \"" +
                                      rootVariable + "\"."));
    // Normalizing works on the text alone, so the folder need not exist yet: "/a/../b" becomes
    // "/b".
    return fs::path(rootVariable).lexically_normal();
  }
  // A relative XDG_DATA_HOME is invalid and passed over.
  if (Absolute(xdgDataHome)) return (fs::path(xdgDataHome) / kDataFolderName).lexically_normal();
  if (Absolute(home)) return (fs::path(home) / ".local/share" / kDataFolderName).lexically_normal();
  throw EAppFileError(UTF8ToUTF16(std::string("No application folder: set ") + kRootVariable +
                                  " or HOME to an absolute folder."));
}

void TAppFolders::CreateFolders() const {
  for (const fs::path& folder : {FRoot, Startup(), Data(), Backups(), Styles(), Reports(), HelpPages()}) {
    // A folder that already exists is no error here; the first real failure throws and leaves the
    // folders made before it.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      throw EAppFileError(u"Cannot create the folder \"" + UTF8ToUTF16(folder.string()) + u"\": " +
                          UTF8ToUTF16(error.message()));
  }
}

std::optional<fs::path> TAppFolders::FirstUnwritable() const {
  const auto unwritable = [](const fs::path& path) {
    return access(path.c_str(), W_OK) != 0 && errno != ENOENT;
  };
  for (const fs::path& folder : {FRoot, Startup(), Data()}) {
    if (unwritable(folder)) return folder;
    std::error_code error;
    // A folder that cannot be listed ends this loop without an exception, and the search goes on
    // with the next one.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file(error) && unwritable(it->path())) return it->path();
  }
  return std::nullopt;
}

std::u16string FolderText(const fs::path& folder) {
  std::u16string text = UTF8ToUTF16(folder.string());
  if (text.empty() || text.back() != u'/') text += u'/';
  return text;
}

}  // namespace cvl::app
