/*
 * Keeps a durable record, the mark, of what a database drop will delete, so that an interrupted
 * drop can be settled later. Write encodes the mark into a locked temporary file, syncs it and
 * renames it into place, and the open handle keeps the lock. Complete then removes the database's
 * files and the mark last, while Abandon removes the mark alone. RecoverFolder looks for marks
 * that nobody holds locked and asks its callback whether the database is still registered: if so
 * the files stay, if not they are deleted.
 */
#include "local/cvldropmarker.h"

#include <cerrno>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlosfilemgr.h"

namespace cvl {

namespace {

constexpr char kDropMagic[8] = {'C', 'V', 'L', 'D', 'r', 'o', 'p', 'M'};
constexpr int32_t kDropLayout = 1;
// Counted in UTF-8 bytes, not characters. Decoding applies it to every text, so raising it also
// has to respect the 16-bit length prefix.
constexpr size_t kMaxDropText = 4096;
constexpr uint32_t kMaxDropFiles = 65536;
constexpr int64_t kMaxDropMarkSize = 64 * 1024 * 1024;

// Writes a two-byte little-endian length and then the bytes without a terminator: "db" becomes 02
// 00 64 62.
void PutDropText(TCVLBytes& Out, const std::string& Text) {
  const size_t at = Out.size();
  Out.resize(at + 2);
  StoreLE<uint16_t>(Out.data() + at, static_cast<uint16_t>(Text.size()));
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// The layout is 8 bytes of magic, layout number, total size, four texts, file count, file names
// and CRC. Database "db" in folder "/d/" with no catalog, copy or files takes 16 + 4 + 5 + 2 + 2 +
// 4 + 4 = 37 bytes.
TCVLBytes EncodeDropMark(const TCVLDropMark& Mark) {
  TCVLBytes out(kDropMagic, kDropMagic + sizeof kDropMagic);
  out.resize(16);
  StoreLE<int32_t>(out.data() + 8, kDropLayout);
  for (const std::u16string* text : {&Mark.Database, &Mark.Folder}) {
    const std::string bytes = UTF16ToUTF8(*text);
    if (bytes.size() > kMaxDropText)
      throw ECVLException(100, FormatString(u"The name %s is too long for a drop's mark", {*text}));
    PutDropText(out, bytes);
  }
  PutDropText(out, UTF16ToUTF8(Mark.Catalog));
  PutDropText(out, UTF16ToUTF8(Mark.CatalogCopy));
  const size_t at = out.size();
  out.resize(at + 4);
  StoreLE<uint32_t>(out.data() + at, static_cast<uint32_t>(Mark.Files.size()));
  for (const std::u16string& name : Mark.Files) PutDropText(out, UTF16ToUTF8(name));
  // Set once all the texts are in, and counting the four CRC bytes still to come. It lies inside
  // the range the CRC covers, so it must be filled before the CRC is computed.
  StoreLE<uint32_t>(out.data() + 12, static_cast<uint32_t>(out.size() + 4));
  const uint32_t crc = UpdateCRC32(kCRC32Start, out.data(), out.size());
  out.resize(out.size() + 4);
  StoreLE<uint32_t>(out.data() + out.size() - 4, crc);
  return out;
}

// Every length and count read is checked against what is left.
bool DecodeDropMark(const TCVLBytes& Bytes, TCVLDropMark& Mark) {
  const size_t size = Bytes.size();
  // Twenty bytes are the header plus the CRC; testing this first keeps the fixed offsets and size
  // - 4 in range.
  if (size < 20 || std::string_view(reinterpret_cast<const char*>(Bytes.data()), 8) !=
                       std::string_view(kDropMagic, sizeof kDropMagic))
    return false;
  if (LoadLE<int32_t>(Bytes.data() + 8) != kDropLayout || LoadLE<uint32_t>(Bytes.data() + 12) != size ||
      LoadLE<uint32_t>(Bytes.data() + size - 4) != UpdateCRC32(kCRC32Start, Bytes.data(), size - 4))
    return false;
  size_t at = 16;
  const size_t end = size - 4;
  auto text = [&](std::string& Value) {
    if (end - at < 2) return false;
    const uint16_t length = LoadLE<uint16_t>(Bytes.data() + at);
    at += 2;
    // Since at never passes end, the unsigned subtraction cannot wrap.
    if (length > kMaxDropText || end - at < length) return false;
    Value.assign(reinterpret_cast<const char*>(Bytes.data() + at), length);
    at += length;
    return true;
  };
  // Names are joined to the folder and then renamed or deleted, so each must be a direct entry of
  // it: "T1" passes, "../T1" does not.
  auto plain = [](const std::string& Name) {
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
           Name.find('\0') == std::string::npos;
  };
  std::string database;
  std::string folder;
  std::string catalog;
  std::string copy;
  // The trailing slash is required because file names are appended directly to the folder. The
  // catalog may be empty, and then the copy's name is not tested.
  if (!text(database) || !text(folder) || folder.empty() || folder.back() != '/' || !text(catalog) ||
      !text(copy) || (!catalog.empty() && (!plain(catalog) || !plain(copy))) || end - at < 4)
    return false;
  Mark.Catalog = UTF8ToUTF16(catalog);
  Mark.CatalogCopy = UTF8ToUTF16(copy);
  const uint32_t count = LoadLE<uint32_t>(Bytes.data() + at);
  at += 4;
  if (count > kMaxDropFiles) return false;
  Mark.Database = UTF8ToUTF16(database);
  Mark.Folder = UTF8ToUTF16(folder);
  Mark.Files.clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!text(name) || !plain(name)) return false;
    Mark.Files.push_back(UTF8ToUTF16(name));
  }
  // Leftover bytes also make the mark invalid. On false, Mark may already be partly filled, so the
  // caller must discard it.
  return at == end;
}

// "/a/b/" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& Path) {
  std::string folder = Path;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
}

// The files of the mark that are there, then the folder when empty, each
// made durable.
void DeleteMarkedFiles(TCVLFileSystem& Disk, const TCVLDropMark& Mark) {
  const std::string folder = UTF16ToUTF8(Mark.Folder);
  bool deleted = false;
  // The catalog stays as its backup copy, as a whole drop leaves it.
  if (!Mark.Catalog.empty()) {
    const std::string catalog = folder + UTF16ToUTF8(Mark.Catalog);
    TCVLFileStatus status;
    // A catalog that is no longer there was renamed by an earlier run, or was never present, so
    // repeating the deletion is harmless at this step.
    if (Disk.Stat(catalog, false, status) == 0) {
      const int32_t result = Disk.Rename(catalog, folder + UTF16ToUTF8(Mark.CatalogCopy));
      if (result < 0)
        throw ECVLException(600,
                            FormatString(u"The catalog %s of the dropped database %s cannot be kept as its "
                                         u"backup copy (%s)",
                                         {Mark.Folder + Mark.Catalog, Mark.Database, OSErrorText(result)}));
      deleted = true;
    }
  }
  for (const std::u16string& name : Mark.Files) {
    const int32_t result = Disk.Unlink(folder + UTF16ToUTF8(name));
    // A missing file counts as done, which lets recovery repeat a deletion that stopped halfway.
    if (result < 0 && result != -ENOENT)
      throw ECVLException(600, FormatString(u"The file %s of the dropped database %s cannot be deleted (%s)",
                                            {Mark.Folder + name, Mark.Database, OSErrorText(result)}));
    deleted = deleted || result == 0;
  }
  if (deleted) Disk.SyncFolder(folder.substr(0, folder.size() - 1));
  std::string path = folder.substr(0, folder.size() - 1);
  // The result is not treated as an error: a folder that still holds the catalog copy or unlisted
  // files simply stays.
  if (Disk.RemoveFolder(path) == 0) Disk.SyncFolder(ParentOf(path));
}

std::string MarkPath(std::u16string_view ConfigFolder, const std::u16string& Database) {
  // The database's name as hexadecimal UTF-8: any name makes a plain file name.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name;
  for (const unsigned char c : UTF16ToUTF8(Database)) {
    name += kDigits[c >> 4];
    name += kDigits[c & 15];
  }
  // "Db" gives 4462. At most 200 digits, or 100 bytes of the name, are kept, and ConfigFolder must
  // end with its delimiter.
  return UTF16ToUTF8(ConfigFolder) + name.substr(0, 200) + UTF16ToUTF8(TCVLDropMarker::kExtension);
}

}  // namespace

TCVLDropMarker::TCVLDropMarker(TCVLFileSystem& Disk, std::u16string_view ConfigFolder,
                               const TCVLDropMark& Mark)
    : FDisk(Disk), FPath(MarkPath(ConfigFolder, Mark.Database)), FMark(Mark) {}

// Closes the handle but leaves the mark on disk, so a drop that was neither completed nor
// abandoned is left for RecoverFolder.
TCVLDropMarker::~TCVLDropMarker() {
  if (FHandle >= 0) FDisk.Close(FHandle);
}

void TCVLDropMarker::Write() {
  const TCVLBytes bytes = EncodeDropMark(FMark);
  const std::string temporary = FPath + ".Tmp";
  const int32_t handle = FDisk.Open(temporary, false, true);
  auto fail = [&](int32_t Result) {
    if (handle >= 0) {
      FDisk.Close(handle);
      FDisk.Unlink(temporary);
    }
    throw ECVLException(100, FormatString(u"The mark of the drop of the database %s cannot be written (%s)",
                                          {FMark.Database, OSErrorText(Result)}));
  };
  if (handle < 0) fail(handle);
  // The lock is taken before the rename, so the mark never appears under its final name unlocked.
  // Truncation waits for the lock and clears what an earlier attempt may have left.
  int32_t result = FDisk.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive);
  if (result == 0) result = FDisk.Truncate(handle, 0);
  if (result < 0) fail(result);
  const int64_t written = FDisk.PWrite(handle, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  // A short write carries no error code of its own, so it is reported as -EIO.
  if (written != static_cast<int64_t>(bytes.size())) fail(written < 0 ? static_cast<int32_t>(written) : -EIO);
  // Syncing before the rename keeps the final name from ever pointing to content that is not yet
  // durable.
  result = FDisk.Sync(handle);
  if (result == 0) result = FDisk.Rename(temporary, FPath);
  if (result < 0) fail(result);
  FHandle = handle;
  result = FDisk.SyncFolder(ParentOf(FPath));
  if (result < 0) fail(result);
}

void TCVLDropMarker::Abandon() noexcept {
  if (FHandle < 0) return;
  // The name goes before the handle is closed, so recovery cannot lock a mark that is being
  // withdrawn.
  FDisk.Unlink(FPath);
  FDisk.SyncFolder(ParentOf(FPath));
  FDisk.Close(FHandle);
  FHandle = -1;
}

void TCVLDropMarker::Complete() {
  // Runs first: if it throws, the mark is still in place and the deletion can be repeated from it.
  DeleteMarkedFiles(FDisk, FMark);
  if (FHandle < 0) return;
  FDisk.Unlink(FPath);
  FDisk.SyncFolder(ParentOf(FPath));
  FDisk.Close(FHandle);
  FHandle = -1;
}

void TCVLDropMarker::RecoverFolder(TCVLFileSystem& Disk, std::u16string_view ConfigFolder,
                                   const std::function<bool(const std::u16string&)>& Registered,
                                   const std::function<void(const std::u16string&)>& Tell) {
  const std::string folder = UTF16ToUTF8(ConfigFolder);
  std::vector<std::string> names;
  // The added dash stands for a file name, so "/cfg/" becomes "/cfg/-" and its parent "/cfg" is
  // listed.
  if (folder.empty() || Disk.List(ParentOf(folder + "-"), names) < 0) return;
  const std::string extension = UTF16ToUTF8(kExtension);
  for (const std::string& name : names) {
    const std::string path = folder + name;
    const bool temporary = name.ends_with(extension + ".Tmp");
    if (!temporary && (name.size() <= extension.size() || !name.ends_with(extension))) continue;
    const int32_t handle = Disk.Open(path, false, false);
    if (handle < 0) continue;
    struct TClose {
      TCVLFileSystem& Disk;
      int32_t Handle;
      ~TClose() { Disk.Close(Handle); }
    } close{Disk, handle};
    // Held: its drop is alive; taken but renamed meanwhile: alive too.
    TCVLFileStatus opened;
    TCVLFileStatus named;
    // Comparing device and inode shows whether the path still names the file that was opened
    // before the lock was obtained.
    if (Disk.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive) < 0 || Disk.Stat(handle, opened) < 0 ||
        Disk.Stat(path, true, named) < 0 || opened.Device != named.Device || opened.Inode != named.Inode)
      continue;
    // A mark not yet in place decided nothing.
    if (temporary) {
      Disk.Unlink(path);
      continue;
    }
    TCVLDropMark mark;
    // An empty or oversized file yields an empty buffer and is reported as unreadable, without a
    // large allocation.
    TCVLBytes bytes(
        static_cast<size_t>(opened.Size > 0 && opened.Size <= kMaxDropMarkSize ? opened.Size : 0));
    if (bytes.empty() || Disk.PRead(handle, bytes.data(), opened.Size, 0) != opened.Size ||
        !DecodeDropMark(bytes, mark)) {
      Tell(FormatString(u"The mark of a dropped database %s cannot be read and is left as it is",
                        {UTF8ToUTF16(path)}));
      continue;
    }
    // Looked up by folder, not by database name; this answer alone decides between keeping and
    // deleting.
    if (Registered(mark.Folder)) {
      Tell(FormatString(u"DROP DATABASE %s was ended by a failure before its decision: the database stays",
                        {mark.Database}));
    } else {
      DeleteMarkedFiles(Disk, mark);
      Tell(FormatString(u"DROP DATABASE %s was ended by a failure after its decision: its files were deleted",
                        {mark.Database}));
    }
    // Reached only after the outcome is settled; an exception from the deletion skips it, so the
    // mark remains for another run.
    Disk.Unlink(path);
    Disk.SyncFolder(ParentOf(path));
  }
}

}  // namespace cvl
