// The application's settings file, "QVD Settings.conf" in the application
// folder beside the preferences record: the values the application would
// otherwise have built in. A setting missing from the file keeps its
// default.
//
// The file is UTF-8 text, one "Name = Value" a line; blank lines and lines
// starting with "#" are ignored. The name is trimmed, the value is taken as
// written after the "=" (a blank after the "=" is dropped). An unknown name or
// a line without "=" is an error that names the line, never its value: the
// file holds passwords. It is written readable by its owner only.
#pragma once

#include <filesystem>
#include <string>

#include "components/cvlengine.h"

namespace cvl::app {

/// The settings file's name in the application folder.
inline constexpr char kSettingsFileName[] = "QVD Settings.conf";

struct TAppSettings {
  /// The engine user that the data module's sessions log in as.
  std::u16string EngineLoginUser = u"Administrator";
  /// Secret; the engine's built-in password of a new configuration's
  /// administrator (config/cvlconfigroot.h, as the two below).
  std::u16string EngineLoginPassword{kDefaultAdminPassword};
  /// The password of the engine's encrypted files (secret; the engine's
  /// built-in value).
  std::u16string EncryptionPassword{kDefaultEncryptionPassword};
  /// The password of the engine's encrypted connections (secret; the
  /// engine's built-in value).
  std::u16string CommsEncryptionPassword{kDefaultEncryptionPassword};
  /// The row an empty user table receives.
  std::u16string DefaultUserName = u"bwestorn";
  std::u16string DefaultUserFullName = u"Lor Banwick";
  std::u16string DefaultUserPassword = u"plowmark";  ///< secret
  std::u16string DefaultUserRole = u"Boss";
  /// The folder the backup dialogs start from (empty: none set).
  std::u16string BackupDataPath;
  /// The folder of the pictures backup (empty: none set).
  std::u16string PicturesPath;
  /// The address the help pages' names are appended to: the pages shipped
  /// in the program (shown in its help window), or a web address.
  std::u16string HelpBaseAddress = u"qrc:/help/";

  bool operator==(const TAppSettings&) const = default;
};

class TAppFolders;

/// The settings of a root whose file does not name them: the built-in
/// values, the backup data path on the root's Backups folder.
TAppSettings DefaultAppSettings(const TAppFolders& folders);

/// The settings of File over Defaults: Defaults when the file does not
/// exist. EAppFileError when it cannot be read or holds a line it cannot
/// take.
TAppSettings ReadAppSettings(const std::filesystem::path& file, TAppSettings defaults = {});

/// Writes Settings to File (through a temporary file, owner-only access).
/// EAppFileError when it cannot be written or a value holds a line break.
void WriteAppSettings(const std::filesystem::path& file, const TAppSettings& settings);

}  // namespace cvl::app
