// The local store manager: the listing of a store's files and the reading
// of backup and update file headers for it.
#include <memory>
#include <utility>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"
#include "local/cvllocalsession.h"
#include "local/cvllocalstoremgr.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

namespace {

// Raised inside the header reader only: the header cannot be read.
struct TBadHeader {};

// Reads a header held in memory; every count is checked against the bytes
// left before it is used.
class THeaderReader {
 public:
  explicit THeaderReader(TCVLMemoryStream& Stream) noexcept : FStream(Stream) {}

  // Count is 64 bits wide so that callers can pass the product of a 32-bit count and an entry size
  // without overflow. A negative count, as a corrupt length field can give, is refused just like
  // one that runs past the end.
  void Need(int64_t Count) const {
    if (Count < 0 || FStream.GetAvailable() < Count) throw TBadHeader();
  }
  bool Boolean() {
    Need(1);
    return FStream.ReadBoolean();
  }
  int32_t Int32() {
    Need(4);
    return FStream.ReadInteger();
  }
  int64_t Int64() {
    Need(8);
    return FStream.ReadLargeInt();
  }
  Currency CurrencyValue() {
    Need(8);
    return FStream.ReadCurrency();
  }
  // A negative Count is refused by Need, so a corrupt size cannot move the position backwards.
  void Skip(int32_t Count) {
    Need(Count);
    FStream.SetPosition32(FStream.GetPosition32() + Count);
  }
  // A 32-bit character count, then one (ANSI) or two (Unicode) bytes a
  // character.
  std::u16string Text() {
    // ReadString reads the character count itself, so the count is only peeked at here: it is
    // checked, then the position goes back to the start. In a Unicode header a count of 10 needs
    // 20 more bytes; a negative count makes the product negative, which Need refuses.
    const int32_t start = FStream.GetPosition32();
    const int32_t count = Int32();
    Need(static_cast<int64_t>(count) * (FStream.GetCharacterSet() == 1 ? 2 : 1));
    FStream.SetPosition32(start);
    std::u16string value;
    FStream.ReadString(value, false, 0);
    return value;
  }

 private:
  // A reference, so reader and stream share one position and ReadBackupHeader can mix calls to
  // both. The stream must outlive the reader.
  TCVLMemoryStream& FStream;
};

// What a header read answers besides the listing entry: the update
// entries (null: not wanted) and the bounds their items must keep.
struct TEntryTarget {
  std::vector<TCVLUpdateTableEntry>* Entries = nullptr;
  int64_t FirstItem = 0;  // 4 + H
  // ReadStoreFileHeader sets this and FirstItem from the file it reads, replacing whatever its
  // caller passed.
  int64_t FileSize = 0;
};

// The fields that backup and update headers share, description to
// compression level.
void ReadCommonFields(THeaderReader& Reader, TCVLStoreFile& StoreFile) {
  // The order of these reads is the file format and must match WriteCommonHeaderFields. That
  // function writes the digest first, so the digest must already have been read when this starts.
  StoreFile.SetDescription(Reader.Text());
  StoreFile.SetDatabaseName(Reader.Text());
  StoreFile.SetDatabasePath(Reader.Text());
  StoreFile.SetCreatedOn(Reader.Int64());
  StoreFile.SetCreatedBy(Reader.Text());
  StoreFile.SetCompressionLevel(Reader.Int32());
}

void ReadHeaderFields(THeaderReader& Reader, bool Update, TCVLStoreFile& StoreFile,
                      const TEntryTarget& Target) {
  ReadCommonFields(Reader, StoreFile);
  if (!Update) {
    StoreFile.SetIncludesCatalog(Reader.Boolean());
    const int32_t catalogSize = Reader.Int32();
    Reader.Need(catalogSize);
    // With a catalog, the first 8 of its bytes are read as the version and the rest is skipped: a
    // size of 108 skips 100 more. A size below 8 gives Skip a negative count, so the header counts
    // as damaged.
    if (StoreFile.GetIncludesCatalog()) {
      StoreFile.SetCatalogVersion(Reader.CurrencyValue());
      Reader.Skip(catalogSize - 8);
    } else {
      Reader.Skip(catalogSize);
    }
  }
  const int32_t numTables = Reader.Int32();
  // Refused before anything is read or allocated for the entries: no
  // database holds more tables.
  if (numTables < 0 || numTables > kMaxBackupTables) {
    StoreFile.SetNumTables(0);
    throw TBadHeader();
  }
  // An entry with an empty name takes 20 bytes in an update (a 4-byte count, then two 8-byte
  // numbers) and 24 in a backup, which adds a version. The two constants must not exceed these
  // sizes, or good headers would be refused.
  Reader.Need(static_cast<int64_t>(numTables) * (Update ? kUpdateEntrySize : kBackupEntrySize));
  StoreFile.SetNumTables(numTables);
  for (int32_t i = 0; i < numTables; ++i) {
    std::u16string name = Reader.Text();
    if (!Update) Reader.Int32();  // the table's version
    const int64_t offset = Reader.Int64();
    const int64_t size = Reader.Int64();
    StoreFile.SetTable(i, name + u'\t' + IntToString(size));
    // A listing skips the bounds check because it keeps no entries. For wanted entries the check
    // subtracts size from FileSize rather than adding it to offset, so huge values cannot
    // overflow. With FirstItem 204, FileSize 1000 and size 300, offsets 204 to 700 pass; an empty
    // item may carry any offset.
    if (Target.Entries == nullptr) continue;
    // The items lie after the header and inside the file.
    if (size < 0 || (size > 0 && (offset < Target.FirstItem || offset > Target.FileSize - size)))
      throw TBadHeader();
    Target.Entries->push_back({std::move(name), offset, size});
  }
}

// Reads the header from File's start; Target's entries are filled for an
// update file when wanted.
TCVLHeaderRead ReadStoreFileHeader(TCVLStream& File, int32_t CharacterSet, const TCVLDigest& Signature,
                                   bool Update, TCVLStoreFile& StoreFile, TEntryTarget Target) {
  File.SetPosition(0);
  int32_t headerLength = 0;
  if (File.ReadInteger(headerLength) != 4) return TCVLHeaderRead::hrDamaged;
  // The length comes from the file, so it is bounded before memory is set aside for it. It must at
  // least hold a digest, and a file of 1000 bytes allows at most 996 after the length field.
  if (headerLength < TCVLDigest::kDigestSize || headerLength > File.GetSize() - 4)
    return TCVLHeaderRead::hrDamaged;
  TCVLMemoryStream header(CharacterSet);
  header.SetSize(headerLength);
  header.SetPosition(0);
  if (header.CopyFromStream(File, headerLength) != headerLength) return TCVLHeaderRead::hrDamaged;
  header.SetPosition(0);
  TCVLDigest digest;
  digest.Load(header);
  // The digest is compared before any other field is parsed, which tells a file with another
  // signature apart from a damaged one.
  if (!digest.Compare(Signature)) return TCVLHeaderRead::hrForeign;
  StoreFile.SetFileType(Update ? kStoreFileUpdate : kStoreFileBackup);
  Target.FirstItem = 4 + static_cast<int64_t>(headerLength);
  Target.FileSize = File.GetSize();
  THeaderReader reader(header);
  // TBadHeader has no base class, so the std::exception handlers in the store manager would not
  // catch it. It has to be turned into a result here.
  try {
    ReadHeaderFields(reader, Update, StoreFile, Target);
  } catch (const TBadHeader&) {
    if (Target.Entries != nullptr) Target.Entries->clear();
    return TCVLHeaderRead::hrDamaged;
  }
  return TCVLHeaderRead::hrRead;
}

// The fields every store file's header starts with, up to the compression
// level.
void WriteCommonHeaderFields(TCVLMemoryStream& Header, const TCVLDigest& Signature,
                             const TCVLStoreFile& Fields) {
  Signature.Save(Header);
  Header.WriteString(Fields.GetDescription(), 0, false, 0);
  Header.WriteString(Fields.GetDatabaseName(), 0, false, 0);
  Header.WriteString(Fields.GetDatabasePath(), 0, false, 0);
  Header.WriteLargeInt(Fields.GetCreatedOn());
  Header.WriteString(Fields.GetCreatedBy(), 0, false, 0);
  Header.WriteInteger(Fields.GetCompressionLevel());
}

}  // namespace

// The catalog size is written as 0 and its position returned, so that the caller can go back and
// fill it in once the size is known. Readers skip that many bytes to reach the table count.
int32_t WriteBackupHeaderFields(TCVLMemoryStream& Header, const TCVLDigest& Signature,
                                const TCVLStoreFile& Fields) {
  WriteCommonHeaderFields(Header, Signature, Fields);
  Header.WriteBoolean(Fields.GetIncludesCatalog());
  const int32_t catalogSizePosition = Header.GetPosition32();
  Header.WriteInteger(0);
  return catalogSizePosition;
}

// The 32-bit table count that readers expect before the first entry is not written here, so the
// caller must write it. The field order must match the loop in ReadBackupHeader.
void WriteBackupTableEntry(TCVLMemoryStream& Header, const std::u16string& Name, uint32_t Version,
                           int64_t Offset, int64_t Size) {
  Header.WriteString(Name, 0, false, 0);
  Header.WriteLongWord(Version);
  Header.WriteLargeInt(Offset);
  Header.WriteLargeInt(Size);
}

// An update has no catalog flag or size: the reader expects the table count right after the
// compression level.
void WriteUpdateHeaderFields(TCVLMemoryStream& Header, const TCVLDigest& Signature,
                             const TCVLStoreFile& Fields) {
  WriteCommonHeaderFields(Header, Signature, Fields);
}

void WriteUpdateTableEntry(TCVLMemoryStream& Header, const std::u16string& Name, int64_t Offset,
                           int64_t Size) {
  Header.WriteString(Name, 0, false, 0);
  Header.WriteLargeInt(Offset);
  Header.WriteLargeInt(Size);
}

// Header must stand just past the digest, because the first field read is the description. On
// false, Contents may be partly filled and must not be used.
bool ReadBackupHeader(TCVLMemoryStream& Header, int64_t ImagesStart, int64_t FileSize,
                      TCVLBackupContents& Contents) {
  THeaderReader reader(Header);
  try {
    TCVLStoreFile fields;  // read past: a backup may go into another database
    ReadCommonFields(reader, fields);
    Contents.CompressionLevel = fields.GetCompressionLevel();
    Contents.IncludesCatalog = reader.Boolean();
    Contents.CatalogSize = reader.Int32();
    // Taken before the skip, so the caller can return to the catalog's first byte within Header.
    Contents.CatalogStart = Header.GetPosition32();
    reader.Skip(Contents.CatalogSize);
    const int32_t numTables = reader.Int32();
    if (numTables < 0 || numTables > kMaxBackupTables) return false;
    reader.Need(static_cast<int64_t>(numTables) * kBackupEntrySize);
    Contents.Tables.clear();
    Contents.Tables.reserve(static_cast<size_t>(numTables));
    for (int32_t i = 0; i < numTables; ++i) {
      TCVLBackupTableEntry entry;
      entry.Name = reader.Text();
      // The version is unsigned and the reader has no call for that, so the check and the read are
      // made separately.
      reader.Need(4);
      entry.Version = Header.ReadLongWord();
      entry.Offset = reader.Int64();
      entry.Size = reader.Int64();
      if (entry.Size < 0 || entry.Offset < ImagesStart || entry.Offset > FileSize) return false;
      Contents.Tables.push_back(std::move(entry));
    }
  } catch (const TBadHeader&) {
    return false;
  }
  return true;
}

bool LoadStoreFileHeader(TCVLStream& File, int32_t CharacterSet, const TCVLDigest& Signature, bool Update,
                         TCVLStoreFile& StoreFile) {
  return ReadStoreFileHeader(File, CharacterSet, Signature, Update, StoreFile, {}) == TCVLHeaderRead::hrRead;
}

// Entries comes back empty for a foreign or damaged file, even when some entries had been read
// before the damage was met.
TCVLHeaderRead ReadUpdateFileHeader(TCVLStream& File, int32_t CharacterSet, const TCVLDigest& Signature,
                                    TCVLStoreFile& Fields, std::vector<TCVLUpdateTableEntry>& Entries) {
  Entries.clear();
  TEntryTarget target;
  target.Entries = &Entries;
  return ReadStoreFileHeader(File, CharacterSet, Signature, true, Fields, target);
}

void TCVLLocalStoreManager::RefreshFiles(const std::u16string& Mask) {
  TCVLStoreFilesList& list = GetFilesList();
  list.Clear();
  TCVLStringsList names;
  FFileManager->GetFileNames(SafeJoinFileName(GetFullPath(), Mask), true, names);
  for (const std::u16string& name : names.GetStrings()) {
    auto storeFile = std::make_unique<TCVLStoreFile>();
    // The name must be set first, because LoadFileInformation takes the extension from it to
    // choose how to read the file.
    storeFile->SetName(name);
    try {
      std::unique_ptr<TCVLFileStream> file =
          FFileManager->OpenFile(ReadFileName(name), TCVLFileOptions{TCVLFileOption::foReadOnly});
      if (LoadFileInformation(*storeFile, *file)) list.AddStoreFile(std::move(storeFile));
    } catch (const std::exception&) {
      // A file that cannot be opened or read is left out of the listing.
    }
  }
}

bool TCVLLocalStoreManager::LoadFileInformation(TCVLStoreFile& StoreFile, TCVLFileStream& FileStream) {
  const std::u16string extension = ExtractFileExt(StoreFile.GetName());
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  const bool backup = SameString(extension, settings.GetBackupExtension());
  const bool update = !backup && SameString(extension, settings.GetUpdateExtension());
  bool loaded = false;
  if (backup || update) {
    try {
      loaded = LoadStoreFileHeader(FileStream, FSessionManager->GetCharacterSet(),
                                   settings.GetSignatureDigest(), update, StoreFile);
    } catch (const std::exception&) {
      loaded = false;
    }
  }
  if (loaded) {
    StoreFile.SetSize(FileStream.GetSize());
    StoreFile.SetModifiedOn(FileStream.GetModified());
    return true;
  }
  // Reached by files with another extension and by backup or update files whose header could not
  // be read. They stay in the listing as other files, with the creation time taken from the file
  // rather than from a header.
  StoreFile.SetFileType(kStoreFileOther);
  StoreFile.SetCreatedOn(FileStream.GetCreated());
  StoreFile.SetModifiedOn(FileStream.GetModified());
  StoreFile.SetSize(FileStream.GetSize());
  return true;
}

}  // namespace cvl
