/*
 * Reads, extracts and writes zip archives through libzip, turning its error codes into EZipError
 * texts. A reader is handed out only after CheckEntries has passed each entry; extraction then
 * resolves the targets, streams the entries into part files through Read, and renames those last.
 * Writing runs Open, Add, Close: Add only registers a source, and Close makes libzip read the
 * files and produce the archive. Both TState structs own the libzip handle and discard it on
 * destruction, so the pointer must be null once libzip has released it.
 */
#include "app/uikit/zipfile.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"

namespace cvl::uikit {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw EZipError(UTF8ToUTF16(message));
}

std::string PathText(const fs::path& path) {
  return path.string();
}

std::string LibzipText(zip_t* archive) {
  return zip_strerror(archive);
}

// Serves the calls that leave only an error number and no archive to ask. The text is copied into
// a string before zip_error_fini, which may free the memory it points to.
std::string LibzipText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The mode bits of a symbolic link in an entry's Unix attributes.
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeSymlink = 0120000;

// True when Inner lies in Base or below it; both are canonical.
bool IsWithin(const fs::path& base, const fs::path& inner) {
  // Compares whole path parts, not characters: "/out" contains "/out/a" but not "/out2". The loop
  // ends with true once the parts of the base are used up, so a path equal to the base counts as
  // within.
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    if (i == inner.end() || *b != *i) return false;
  }
  return true;
}

}  // namespace

std::string UnsafeEntryReason(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name.find('\0') != std::string_view::npos) return "a NUL in its name";
  if (name.front() == '/' || name.front() == '\\') return "an absolute name";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return "a name with a drive";
  // Splits at both kinds of slash, so "a\..\b" is caught on a platform where the backslash is an
  // ordinary character. Only a part that is exactly ".." is refused: "a..b" passes, while "a/../b"
  // is refused although it would stay inside the folder.
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (part == "..") return "a name that climbs out of the folder";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// ---- Reader ----

struct TZipReader::TState {
  zip_t* Archive = nullptr;
  std::string Label;  // the archive's name in messages
  ~TState() {
    if (Archive != nullptr) zip_discard(Archive);
  }
};

TZipReader::TZipReader(std::unique_ptr<TState> state) : FState(std::move(state)) {}
// The destructor and the moves are defined here because unique_ptr needs the complete TState,
// which the header only declares.
TZipReader::~TZipReader() = default;
TZipReader::TZipReader(TZipReader&&) noexcept = default;
TZipReader& TZipReader::operator=(TZipReader&&) noexcept = default;

TZipReader TZipReader::OpenFile(const fs::path& path) {
  auto state = std::make_unique<TState>();
  state->Label = PathText(path);
  int code = 0;
  state->Archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (state->Archive == nullptr)
    Fail("Cannot open the zip archive \"" + state->Label + "\": " + LibzipText(code));
  TZipReader reader(std::move(state));
  // Runs before the reader is returned, so no caller holds one with unchecked entries. If it
  // throws, the local reader is destroyed and its archive discarded.
  reader.CheckEntries();
  return reader;
}

TZipReader TZipReader::OpenMemory(std::span<const uint8_t> bytes) {
  auto state = std::make_unique<TState>();
  state->Label = "(memory)";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source != nullptr) {
    state->Archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // A successful open takes over the source; after a failed one it is still ours and has to be
    // freed here.
    if (state->Archive == nullptr) zip_source_free(source);
  }
  if (state->Archive == nullptr) {
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    Fail("Cannot open the zip archive: " + text);
  }
  zip_error_fini(&error);
  TZipReader reader(std::move(state));
  reader.CheckEntries();
  return reader;
}

void TZipReader::CheckEntries() {
  zip_t* archive = FState->Archive;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) Fail("Cannot read the zip archive \"" + FState->Label + "\": " + LibzipText(archive));
  // The count comes from the archive, so the advance reservation is capped at 65536 entries. A
  // longer list still fits, as the vector grows while entries are added.
  FEntries.reserve(static_cast<size_t>(std::min<zip_int64_t>(count, 65536)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0)
      Fail("Cannot read entry " + std::to_string(i) + " of the zip archive \"" + FState->Label +
           "\": " + LibzipText(archive));
    TZipEntry entry;
    entry.Name = stat.name;
    entry.IsFolder = !entry.Name.empty() && entry.Name.back() == '/';
    entry.Size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    std::string reason = UnsafeEntryReason(entry.Name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix the file mode sits in the upper 16 bits. Attributes 0xA1FF0000
    // shift down to octal 0120777, and the mask leaves 0120000, a symbolic link.
    if (reason.empty() && zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kModeTypeMask) == kModeSymlink)
      reason = "a symbolic link";
    if (!reason.empty())
      Fail("The zip archive \"" + FState->Label + "\" was not extracted: its entry \"" + entry.Name +
           "\" is " + reason + ".");
    FEntries.push_back(std::move(entry));
  }
}

// The sink receives pieces of at most 64 KiB before the CRC verdict at the end of the data, so a
// caller must not treat them as final until Read has returned. An index out of range throws
// std::out_of_range from at().
void TZipReader::Read(size_t index, const std::function<void(std::span<const uint8_t>)>& sink) const {
  const TZipEntry& entry = FEntries.at(index);
  zip_file_t* file = zip_fopen_index(FState->Archive, index, 0);
  if (file == nullptr)
    Fail("Cannot read \"" + entry.Name + "\" of the zip archive \"" + FState->Label +
         "\": " + LibzipText(FState->Archive));
  TCVLScopeExit closeOnFailure([&] { zip_fclose(file); });
  std::array<uint8_t, 64 * 1024> buffer;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0)
      Fail("Cannot read \"" + entry.Name + "\" of the zip archive \"" + FState->Label +
           "\": " + zip_file_strerror(file));
    if (got == 0) break;
    sink(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
  }
  // The guard covers a failed read and a throwing sink. It is released before the explicit close,
  // whose result is needed, so that the file is closed only once.
  closeOnFailure.Release();
  const int code = zip_fclose(file);
  if (code != 0)
    Fail("Cannot read \"" + entry.Name + "\" of the zip archive \"" + FState->Label +
         "\": " + LibzipText(code));
}

// ---- Extraction ----

void TZipFile::ExtractZipFile(const fs::path& archive, const fs::path& folder) {
  const TZipReader reader = TZipReader::OpenFile(archive);
  const std::vector<TZipEntry>& entries = reader.Entries();
  try {
    // Every target must stay inside the folder, also through symbolic links
    // that the folder already holds; checked for all before any is written.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder));
    std::vector<fs::path> targets;
    targets.reserve(entries.size());
    for (const TZipEntry& entry : entries) {
      // Links in the part of the path that exists are resolved. If the folder /out holds a link
      // "pub" to /srv, the entry "pub/x" becomes /srv/x and is refused below. Targets keep the
      // index of their entry.
      fs::path target = fs::weakly_canonical(base / fs::path(entry.Name));
      if (!IsWithin(base, target))
        Fail("The zip archive \"" + PathText(archive) + "\" was not extracted: its entry \"" + entry.Name +
             "\" leads out of the folder.");
      targets.push_back(std::move(target));
    }

    fs::create_directories(base);
    // Files are written under temporary names and renamed at the end.
    std::vector<std::pair<fs::path, fs::path>> written;
    // A failure removes the parts not yet renamed.
    TCVLScopeExit removePartsOnFailure([&] {
      std::error_code ignored;
      for (const auto& item : written)
        if (!item.first.empty()) fs::remove(item.first, ignored);
    });
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].IsFolder) {
        fs::create_directories(targets[i]);
        continue;
      }
      fs::create_directories(targets[i].parent_path());
      fs::path part = targets[i];
      // The entry's index keeps part names apart even when two entries share a target: entry 3
      // named "a.txt" is written to "a.txt.cvlzip-3". Staying in the target's directory lets the
      // rename replace the file without copying.
      part += ".cvlzip-" + std::to_string(i);
      // Listed before the stream creates the file, so the guard also removes a part that was
      // opened but not finished.
      written.emplace_back(part, targets[i]);
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      if (!out) Fail("Cannot write \"" + PathText(part) + "\".");
      reader.Read(i, [&](std::span<const uint8_t> bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail("Cannot write \"" + PathText(part) + "\".");
      });
      out.close();
      // Closing flushes the buffer, so a full disk may show only now; the stream is therefore
      // tested again.
      if (!out) Fail("Cannot write \"" + PathText(part) + "\".");
    }
    // Starts only after each entry has been read and written completely. Clearing the part's path
    // tells the guard that this one is now the target and must not be removed.
    for (auto& [part, target] : written) {
      fs::rename(part, target);
      part.clear();
    }
    removePartsOnFailure.Release();
  } catch (const fs::filesystem_error& e) {
    Fail("Cannot extract the zip archive \"" + PathText(archive) + "\": " + e.what());
  }
}

// ---- Writing ----

struct TZipFile::TState {
  zip_t* Archive = nullptr;
  fs::path Path;
  ~TState() {
    if (Archive != nullptr) zip_discard(Archive);
  }
};

TZipFile::TZipFile() = default;
TZipFile::~TZipFile() = default;

void TZipFile::Open(const fs::path& path) {
  // An archive still open from an earlier Open is discarded here, not written.
  FState.reset();
  auto state = std::make_unique<TState>();
  state->Path = path;
  int code = 0;
  state->Archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (state->Archive == nullptr)
    Fail("Cannot create the zip archive \"" + PathText(path) + "\": " + LibzipText(code));
  FState = std::move(state);
}

void TZipFile::Add(const fs::path& file) {
  Add(file, file.filename().string());
}

void TZipFile::Add(const fs::path& file, const std::string& name) {
  if (!FState) Fail("No zip archive is open.");
  std::error_code error;
  if (!fs::is_regular_file(file, error)) Fail("Cannot add \"" + PathText(file) + "\": no such file.");
  zip_t* archive = FState->Archive;
  // Start 0 and length -1 mean the whole file. Its data is not read yet, so the file must stay in
  // place until Close.
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (source == nullptr) Fail("Cannot add \"" + PathText(file) + "\": " + LibzipText(archive));
  // On success the archive owns the source; on failure it must be freed here. Without the
  // overwrite flag, a name already in the archive makes the call fail.
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    Fail("Cannot add \"" + PathText(file) + "\" as \"" + name + "\": " + LibzipText(archive));
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    Fail("Cannot add \"" + PathText(file) + "\": " + LibzipText(archive));
}

// Needs an open archive, since FState is used without a test. libzip appends the "/" that marks a
// folder if the name lacks it.
void TZipFile::AddFolder(const std::string& name) {
  if (zip_dir_add(FState->Archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
    Fail("Cannot add the folder \"" + name + "\": " + LibzipText(FState->Archive));
}

void TZipFile::Close() {
  if (!FState) Fail("No zip archive is open.");
  // Taking the state out first leaves the object closed whether or not writing succeeds: a second
  // Close fails, and Open can start anew.
  std::unique_ptr<TState> state = std::move(FState);
  if (zip_get_num_entries(state->Archive, 0) == 0) {
    // The library writes no file for an archive without entries: an empty
    // archive is its end record alone.
    zip_discard(state->Archive);
    state->Archive = nullptr;
    // Four bytes are given and the language sets the other 18 to zero, which makes the 22 bytes of
    // an end record with no entries.
    static constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};
    std::ofstream out(state->Path, std::ios::binary | std::ios::trunc);
    out.write(kEmptyArchive, sizeof kEmptyArchive);
    out.close();
    if (!out) Fail("Cannot write the zip archive \"" + PathText(state->Path) + "\".");
    return;
  }
  if (zip_close(state->Archive) != 0)
    Fail("Cannot write the zip archive \"" + PathText(state->Path) + "\": " + LibzipText(state->Archive));
  // A successful zip_close has freed the handle, so the destructor must not discard it again.
  // After a failure the handle is still valid, which lets the message read its error and the
  // destructor release it.
  state->Archive = nullptr;
}

void TZipFile::ZipDirectoryContents(const fs::path& archive, const fs::path& folder) {
  std::vector<std::pair<fs::path, bool>> items;  // relative path, is a folder
  try {
    if (!fs::is_directory(folder)) Fail("Cannot zip \"" + PathText(folder) + "\": no such folder.");
    const fs::path self = fs::weakly_canonical(fs::absolute(archive));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      const fs::path relative = entry.path().lexically_relative(folder);
      // Links are tested first because is_directory and is_regular_file follow them. A link to a
      // folder is left out, and the iterator does not descend into it by default.
      if (entry.is_symlink()) {
        if (entry.is_regular_file() && !entry.is_directory()) items.emplace_back(relative, false);
      } else if (entry.is_directory()) {
        items.emplace_back(relative, true);
      } else if (entry.is_regular_file() && fs::weakly_canonical(entry.path()) != self) {
        items.emplace_back(relative, false);
      }
    }
  } catch (const fs::filesystem_error& e) {
    Fail("Cannot zip \"" + PathText(folder) + "\": " + e.what());
  }
  // Directory iteration has no fixed order; sorting makes the entry order repeatable and puts a
  // folder before its contents, as "a" sorts before "a/b".
  std::sort(items.begin(), items.end());
  TZipFile zip;
  zip.Open(archive);
  for (const auto& [relative, isFolder] : items) {
    if (isFolder)
      zip.AddFolder(relative.generic_string());
    else
      zip.Add(folder / relative, relative.generic_string());
  }
  zip.Close();
}

}  // namespace cvl::uikit
