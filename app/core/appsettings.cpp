/*
 * Reads and writes the settings as lines of text, with kNames as the single table that ties each
 * name in the file to its field. Reading lays the file's values over the given defaults; writing
 * puts out every entry of the table through a ".part" file that then takes the place of the old
 * one. Failures leave through Fail as EAppFileError.
 */
#include "app/core/appsettings.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/core/appfolders.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace fs = std::filesystem;

namespace {

// Pairs a name in the file with a pointer to the member it fills, so a new setting needs one row
// in kNames and serves both reading and writing.
struct TSettingName {
  const char* Name;
  std::u16string TAppSettings::*Field;
};

// The file's names, in the order they are written.
constexpr std::array<TSettingName, 11> kNames = {{
    {"EngineLoginUser", &TAppSettings::EngineLoginUser},
    {"EngineLoginPassword", &TAppSettings::EngineLoginPassword},
    {"EncryptionPassword", &TAppSettings::EncryptionPassword},
    {"CommsEncryptionPassword", &TAppSettings::CommsEncryptionPassword},
    {"DefaultUserName", &TAppSettings::DefaultUserName},
    {"DefaultUserFullName", &TAppSettings::DefaultUserFullName},
    {"DefaultUserPassword", &TAppSettings::DefaultUserPassword},
    {"DefaultUserRole", &TAppSettings::DefaultUserRole},
    {"BackupDataPath", &TAppSettings::BackupDataPath},
    {"PicturesPath", &TAppSettings::PicturesPath},
    {"HelpBaseAddress", &TAppSettings::HelpBaseAddress},
}};

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  // Without this return, text of blanks alone would reach substr with npos as its start, which
  // throws.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

[[noreturn]] void Fail(const fs::path& file, const std::string& what) {
  throw EAppFileError(UTF8ToUTF16("The settings file \"" + file.string() + "\" " + what));
}

}  // namespace

TAppSettings DefaultAppSettings(const TAppFolders& folders) {
  TAppSettings settings;
  settings.BackupDataPath = FolderText(folders.Backups());
  return settings;
}

// Each line overwrites its field, so when a name occurs twice the later line wins.
TAppSettings ReadAppSettings(const fs::path& file, TAppSettings defaults) {
  TAppSettings settings = std::move(defaults);
  std::error_code error;
  if (!fs::exists(file, error)) {
    // A failed check is kept apart from a missing file: only the latter gives the defaults.
    if (error) Fail(file, "cannot be read: " + error.message());
    return settings;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, "cannot be read.");
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The stream is binary and getline removes only the line feed, so a file with CR LF endings
    // still carries the CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    // The first "=" splits the line, so a value may hold more of them: "PicturesPath = /a=b" gives
    // "/a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) Fail(file, "has no \"=\" on line " + std::to_string(number) + ".");
    const std::string_view name = Trim(std::string_view(line).substr(0, equals));
    std::string_view value = std::string_view(line).substr(equals + 1);
    // Drops just the one blank that WriteAppSettings puts after "=", so a value that itself begins
    // with a blank survives a write and a read.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    bool known = false;
    for (const TSettingName& entry : kNames) {
      if (name != entry.Name) continue;
      settings.*entry.Field = UTF8ToUTF16(value);
      known = true;
      break;
    }
    if (!known)
      Fail(file,
           "names the unknown setting \"" + std::string(name) + "\" on line " + std::to_string(number) + ".");
  }
  // The loop ends at the end of the file and on a read error alike; bad() tells the error apart.
  if (in.bad()) Fail(file, "cannot be read.");
  return settings;
}

void WriteAppSettings(const fs::path& file, const TAppSettings& settings) {
  std::ostringstream text;
  text << "# Settings of the reconciliation tools. Passwords are kept here: keep the file private.\n";
  for (const TSettingName& entry : kNames) {
    const std::string value = UTF16ToUTF8(settings.*entry.Field);
    // The rest of such a value would be read back as a line of its own. The whole text is built in
    // memory first, so this failure leaves the files untouched.
    if (value.find_first_of("\r\n") != std::string::npos)
      Fail(file, std::string("cannot hold the setting \"") + entry.Name + "\": its value has a line break.");
    text << entry.Name << " = " << value << '\n';
  }
  fs::path part = file;
  part += ".part";
  std::error_code error;
  // Clears a leftover of an earlier write; its absence is no error, and the result is not checked.
  fs::remove(part, error);
  {
    // Created empty and made private before the passwords go in.
    std::ofstream create(part, std::ios::binary | std::ios::trunc);
    if (!create) Fail(file, "cannot be written.");
  }
  fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
  if (error) Fail(file, "cannot be made private: " + error.message());
  // Opening the existing file again empties it but keeps the permissions just set.
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  out << text.str();
  // Closing flushes the buffer, so a late write error, such as a full disk, shows in the test
  // below.
  out.close();
  if (!out) {
    fs::remove(part, error);
    Fail(file, "cannot be written.");
  }
  // The part file lies in the same folder, so the rename swaps in the complete text in one step
  // and the old file stays until then.
  fs::rename(part, file, error);
  if (error) {
    std::error_code ignored;
    fs::remove(part, ignored);
    Fail(file, "cannot be written: " + error.message());
  }
}

}  // namespace cvl::app
