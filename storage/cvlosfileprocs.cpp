// Operating-system procedures: names on disk, folders, listings, times and
// sizes by name.
#include <fnmatch.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "foundation/cvldatetime.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlutf.h"
#include "storage/cvlosfilemgr.h"

namespace cvl {

namespace {

// Turns engine names (UTF-16, with options) into UTF-8 names on disk and asks the given file
// system about them. The queries by file name share one path: encode the name, fetch its status,
// then pick a field, with false or 0 standing for a failed query. Folder paths and the listing
// mask are converted without the hidden-name step, so they must already be spelled as on disk.
std::string OnDisk(std::u16string_view fileName, TCVLFileOptions options) {
  return UTF16ToUTF8(OSEncodeFileName(fileName, options));
}

bool StatName(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options,
              TCVLFileStatus& status) {
  return fileSystem.Stat(OnDisk(fileName, options), true, status) == 0;
}

}  // namespace

std::u16string OSEncodeFileName(std::u16string_view fileName, TCVLFileOptions options) {
  if (!options.Contains(TCVLFileOption::foHidden)) return std::u16string(fileName);
  const size_t slash = fileName.rfind(u'/');
  // Without a folder part the dot goes in front of the whole name: a.lck becomes .a.lck.
  if (slash == std::u16string_view::npos) return u"." + std::u16string(fileName);
  std::u16string result(fileName.substr(0, slash + 1));
  result += u'.';
  result += fileName.substr(slash + 1);
  return result;
}

std::u16string OSErrorText(int32_t errorCode) {
  // Callers may pass the negated form that failed calls return, so -2 and 2 give the same text.
  return Environment().ErrorMessage(errorCode < 0 ? -errorCode : errorCode);
}

void OSRaiseError(int32_t errorCode) {
  throw EGeneralException(OSErrorText(errorCode));
}

int64_t OSTimeToTimeStamp(int64_t seconds) {
  const time_t value = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&value, &local) == nullptr) return 0;
  TCVLParsedTimeStamp parts;
  // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  parts.Year = local.tm_year + 1900;
  parts.Month = local.tm_mon + 1;
  parts.Day = local.tm_mday;
  parts.Hour = local.tm_hour;
  parts.Minute = local.tm_min;
  parts.Second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  int64_t result = 0;
  return MakeTimeStamp(parts, result, false) ? result : 0;
}

bool OSCreateDirectory(TCVLFileSystem& fileSystem, std::u16string_view path) {
  return fileSystem.MakeFolder(UTF16ToUTF8(path)) == 0;
}

bool OSRemoveDirectory(TCVLFileSystem& fileSystem, std::u16string_view path) {
  return fileSystem.RemoveFolder(UTF16ToUTF8(path)) == 0;
}

bool OSDirectoryExists(TCVLFileSystem& fileSystem, std::u16string_view path) {
  TCVLFileStatus status;
  return fileSystem.Stat(UTF16ToUTF8(path), true, status) == 0;
}

void OSGetFileNames(TCVLFileSystem& fileSystem, std::u16string_view mask, bool includeExtensions,
                    TCVLStringsList& fileNames) {
  const std::string bytes = UTF16ToUTF8(mask);
  const size_t slash = bytes.rfind('/');
  std::string folder;
  std::string pattern;
  if (slash == std::string::npos) {
    folder = ".";
    pattern = bytes;
  } else {
    folder = slash == 0 ? std::string("/") : bytes.substr(0, slash);
    pattern = bytes.substr(slash + 1);
  }
  // Keeps the slash so that a listed name can be appended directly; empty for a mask without a
  // folder, which leaves the name relative to the working directory.
  const std::string prefix = slash == std::string::npos ? std::string() : bytes.substr(0, slash + 1);
  std::vector<std::string> names;
  if (fileSystem.List(folder, names) < 0) return;
  for (const std::string& name : names) {
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    TCVLFileStatus status;
    // Queried after the match, so only matching names cost a status call; a name that vanished
    // since the listing is skipped.
    if (fileSystem.Stat(prefix + name, false, status) < 0 || status.IsFolder) continue;
    const std::u16string text = UTF8ToUTF16(name);
    fileNames.Add(includeExtensions ? text : ExtractFileRoot(text, u""));
  }
}

bool OSFileExists(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options) {
  TCVLFileStatus status;
  return StatName(fileSystem, fileName, options, status);
}

int64_t OSGetFileCreation(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options) {
  TCVLFileStatus status;
  return StatName(fileSystem, fileName, options, status) ? OSTimeToTimeStamp(status.ChangeTime) : 0;
}

int64_t OSGetFileModification(TCVLFileSystem& fileSystem, std::u16string_view fileName,
                              TCVLFileOptions options) {
  TCVLFileStatus status;
  return StatName(fileSystem, fileName, options, status) ? OSTimeToTimeStamp(status.ModifyTime) : 0;
}

// A missing file and an empty one both give 0; OSFileExists tells them apart.
int64_t OSGetFileSize(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options) {
  TCVLFileStatus status;
  return StatName(fileSystem, fileName, options, status) ? status.Size : 0;
}

}  // namespace cvl
