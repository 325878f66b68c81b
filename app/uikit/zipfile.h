// The zip archive facility: extract a whole archive into a folder, create an
// archive and add files under their bare names with deflate, zip the whole
// contents of a folder.
//
// An archive is outside input. Before anything is written, every entry's
// name is checked (TZipReader::Open): an entry whose name is absolute (a
// leading "/" or "\", a drive letter), that climbs out with a ".." part, that
// is empty or holds a NUL, or that is a symbolic link refuses the whole
// archive with EZipError, and nothing is written. Extraction writes each file
// beside its target under a temporary name first and renames them all at the
// end, so an archive whose data fails its check (CRC, truncation) leaves the
// files it would have replaced as they were.
//
// Thread-safety: none; each object is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"

namespace cvl::uikit {

/// A failure of the zip facility: an unsafe or unreadable archive, an I/O
/// error. The message names the archive or the entry.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

/// One entry of an archive, as its central directory gives it.
struct TZipEntry {
  std::string Name;       ///< the stored name (UTF-8, "/" separated)
  bool IsFolder = false;  ///< a name ending in "/"
  uint64_t Size = 0;      ///< the uncompressed size the archive claims
};

/// Why an entry name is unsafe to extract, or empty when it is safe: the
/// name is made of relative parts below the target folder.
std::string UnsafeEntryReason(std::string_view name);

/// Reads an archive from a file or from bytes in memory. Open checks every
/// entry and refuses an unsafe archive whole.
class TZipReader {
 public:
  ~TZipReader();
  TZipReader(TZipReader&&) noexcept;
  TZipReader& operator=(TZipReader&&) noexcept;

  /// Opens the archive file Path; EZipError when it is no readable zip
  /// archive or holds an unsafe entry.
  static TZipReader OpenFile(const std::filesystem::path& path);
  /// Opens an archive held in Bytes, which must outlive the reader.
  static TZipReader OpenMemory(std::span<const uint8_t> bytes);

  /// The entries in archive order, every one checked.
  const std::vector<TZipEntry>& Entries() const noexcept { return FEntries; }

  /// Reads entry Index whole, handing its bytes to Sink in pieces; the data's
  /// CRC is checked at its end. EZipError on a damaged or encrypted entry.
  void Read(size_t index, const std::function<void(std::span<const uint8_t>)>& sink) const;

 private:
  struct TState;
  explicit TZipReader(std::unique_ptr<TState> state);
  void CheckEntries();

  std::unique_ptr<TState> FState;
  std::vector<TZipEntry> FEntries;
};

/// A zip archive being written: created (or replaced) on Open, written on
/// Close. The archive file appears only on a successful Close; an object
/// destroyed without Close leaves no archive behind.
class TZipFile {
 public:
  TZipFile();
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  /// Starts a new archive at Path (an existing file there is replaced on
  /// Close).
  void Open(const std::filesystem::path& path);
  /// Adds the file File under its bare name (its last path part), with
  /// deflate. EZipError when no archive is open, the file is missing or the
  /// name is already in the archive. The file is read on Close.
  void Add(const std::filesystem::path& file);
  /// Adds the file File under the name Name ("/" separated), with deflate.
  void Add(const std::filesystem::path& file, const std::string& name);
  /// Writes the archive. EZipError when a file cannot be read or the archive
  /// cannot be written (then no archive is left).
  void Close();

  /// Extracts every entry of the archive Archive into Folder (created when
  /// missing; existing files are overwritten).
  static void ExtractZipFile(const std::filesystem::path& archive, const std::filesystem::path& folder);
  /// Writes an archive at Archive of every file below Folder, named by its
  /// path relative to Folder, with deflate; empty sub-folders are kept.
  /// Only regular files are stored (symbolic links to files by their
  /// content); the archive itself is left out when it lies inside Folder.
  static void ZipDirectoryContents(const std::filesystem::path& archive, const std::filesystem::path& folder);

 private:
  void AddFolder(const std::string& name);

  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace cvl::uikit
