// The mark of a DROP DATABASE in progress: written (forced, the folder
// synced) in the configuration's folder before the configuration's write
// that unregisters the database, and deleted once the database's files are
// gone. It names the database's folder, the files of it that the drop
// deletes and the catalog file that it keeps as its backup copy. A session's open finds the marks of drops
// that died: while the configuration still registers a database in that folder the drop never happened and
// only the mark goes; else the drop is completed (the named files deleted, the catalog made its backup copy).
//
// Layout (little-endian): "CVLDropM", layout int32 (1), length uint32 (the
// whole file), the database's name and folder (uint16 length and UTF-8,
// at most 4,096 bytes), the catalog file's name and its backup copy's
// (may be empty), the count of file names uint32 (at most 65,536),
// each name (uint16 length and UTF-8: a plain name, no "/"), CRC-32 of
// every byte before it. The writer holds an exclusive lock on byte 0 until
// it deletes the mark; a mark whose lock is held belongs to a live drop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cvl {

class TCVLFileSystem;

struct TCVLDropMark {
  std::u16string Database;
  /// The database's folder, full, ending in "/".
  std::u16string Folder;
  std::vector<std::u16string> Files;
  /// The catalog file and its backup copy's name: a drop leaves the
  /// catalog as its backup copy in the folder.
  std::u16string Catalog;
  std::u16string CatalogCopy;
};

class TCVLDropMarker {
 public:
  static constexpr std::u16string_view kExtension = u".CVLDrop";

  /// The mark of Mark.Database in ConfigFolder (ending in "/").
  TCVLDropMarker(TCVLFileSystem& Disk, std::u16string_view ConfigFolder, const TCVLDropMark& Mark);
  /// Closes the file (its lock goes) without deleting it.
  ~TCVLDropMarker();
  TCVLDropMarker(const TCVLDropMarker&) = delete;
  TCVLDropMarker& operator=(const TCVLDropMarker&) = delete;

  /// Writes the mark whole, forced, renamed into place, folder synced; raises
  /// 100 on failure.
  void Write();
  /// Deletes the mark: its drop did not take place.
  void Abandon() noexcept;
  /// Deletes what is left of the mark's files and the folder when empty,
  /// then the mark.
  void Complete();

  /// Completes or drops the mark of every drop that died in ConfigFolder:
  /// Registered answers whether a database of the configuration lies in a
  /// folder. Tell gets a line for the log. A mark that cannot be read is
  /// left alone and told.
  static void RecoverFolder(TCVLFileSystem& Disk, std::u16string_view ConfigFolder,
                            const std::function<bool(const std::u16string&)>& Registered,
                            const std::function<void(const std::u16string&)>& Tell);

 private:
  TCVLFileSystem& FDisk;
  std::string FPath;
  TCVLDropMark FMark;
  int32_t FHandle = -1;
};

}  // namespace cvl
