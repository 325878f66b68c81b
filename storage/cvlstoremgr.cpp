// Store file entries, the listing and its stream form, the store manager's
// open flag.
#include "storage/cvlstoremgr.h"

#include <string>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "storage/internal/cvlcheckedread.h"

namespace cvl {

namespace {

// Both Load methods hand this text to their checked reader as the name of what is being read.
constexpr std::u16string_view kWhat = u"store file list";

// Save and Load both choose the optional fields through this test, so the two agree on which types
// carry the database fields and the table names.
bool IsDatabaseFile(int32_t Type) {
  return Type == kStoreFileBackup || Type == kStoreFileUpdate;
}

// The smallest stream form of an entry: its type and an empty name.
constexpr int32_t kMinimalEntrySize = 8;

}  // namespace

// ---- Entries ------------------------------------------------------------------------

void TCVLStoreFile::Assign(const TCVLStoreFile& Source) {
  if (&Source == this) return;
  // A field added to the class has to be copied here too, and one that travels needs the same
  // position in Save and Load.
  FType = Source.FType;
  FName = Source.FName;
  FDescription = Source.FDescription;
  FDatabaseName = Source.FDatabaseName;
  FDatabasePath = Source.FDatabasePath;
  FCreatedOn = Source.FCreatedOn;
  FCreatedBy = Source.FCreatedBy;
  FCompressionLevel = Source.FCompressionLevel;
  FSize = Source.FSize;
  FModifiedOn = Source.FModifiedOn;
  FIncludesCatalog = Source.FIncludesCatalog;
  FCatalogVersion = Source.FCatalogVersion;
  FTables = Source.FTables;
}

void TCVLStoreFile::SetNumTables(int32_t Value) {
  // The sign is tested before the cast because a negative number turned into size_t would ask for
  // a huge vector; -1 gives 0 names.
  FTables.resize(Value > 0 ? static_cast<size_t>(Value) : 0);
}

const std::u16string& TCVLStoreFile::GetTable(int32_t Index) const {
  // With 3 names, 0 to 2 pass. The reference returned points into FTables, so a later resize,
  // Assign or Load can invalidate it.
  if (Index < 0 || Index >= GetNumTables())
    throw EGeneralException(u"Table name index out of range (" + IntToString(Index) + u")");
  return FTables[static_cast<size_t>(Index)];
}

void TCVLStoreFile::SetTable(int32_t Index, const std::u16string& Value) {
  GetTable(Index);  // checks the index
  FTables[static_cast<size_t>(Index)] = Value;
}

void TCVLStoreFile::Save(TCVLMemoryStream& Stream) const {
  Stream.WriteInteger(FType);
  Stream.WriteString(FName, 0, false, 0);
  // Types other than 0, 1 and 2 end after the name. Load stops at the same point, which keeps the
  // next entry of a listing aligned.
  if (FType != kStoreFileOther && !IsDatabaseFile(FType)) return;
  const bool database = IsDatabaseFile(FType);
  if (database) {
    Stream.WriteString(FDatabaseName, 0, false, 0);
    Stream.WriteString(FDatabasePath, 0, false, 0);
  }
  // A type 0 entry is written as type, name, created, size, modified; the database fields sit
  // between these, so the order must match Load exactly.
  Stream.WriteLargeInt(FCreatedOn);
  if (database) {
    Stream.WriteString(FCreatedBy, 0, false, 0);
    Stream.WriteInteger(FCompressionLevel);
  }
  Stream.WriteLargeInt(FSize);
  Stream.WriteLargeInt(FModifiedOn);
  if (FType == kStoreFileBackup) {
    Stream.WriteBoolean(FIncludesCatalog);
    Stream.WriteCurrency(FCatalogVersion);
  }
  if (database) {
    Stream.WriteInteger(GetNumTables());
    for (const std::u16string& table : FTables) Stream.WriteString(table, 0, false, 0);
  }
}

void TCVLStoreFile::Load(TCVLMemoryStream& Stream) {
  storage_detail::TCVLCheckedReader reader(Stream, kWhat);
  FType = reader.ReadInteger();
  FName = reader.ReadString();
  if (FType != kStoreFileOther && !IsDatabaseFile(FType)) return;
  const bool database = IsDatabaseFile(FType);
  if (database) {
    FDatabaseName = reader.ReadString();
    FDatabasePath = reader.ReadString();
  }
  FCreatedOn = reader.ReadLargeInt();
  if (database) {
    FCreatedBy = reader.ReadString();
    FCompressionLevel = reader.ReadInteger();
  }
  FSize = reader.ReadLargeInt();
  FModifiedOn = reader.ReadLargeInt();
  if (FType == kStoreFileBackup) {
    FIncludesCatalog = reader.ReadBoolean();
    FCatalogVersion = reader.ReadCurrency();
  }
  if (database) {
    const int32_t count = reader.ReadInteger();
    // Every name takes at least its 4-byte count.
    reader.RequireItems(count, 4, u"the table count exceeds the stream");
    // The names gather in a local vector, so a read that raises midway leaves FTables as it was.
    std::vector<std::u16string> tables;
    tables.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) tables.push_back(reader.ReadString());
    FTables = std::move(tables);
  }
}

// ---- The listing ----------------------------------------------------------------------

TCVLStoreFilesList::~TCVLStoreFilesList() {
  Clear();
}

// Popping from the back fixes the order of destruction, which the vector's own clear does not
// promise.
void TCVLStoreFilesList::Clear() noexcept {
  while (!FStoreFiles.empty()) FStoreFiles.pop_back();
}

void TCVLStoreFilesList::SetStoreFilesCapacity(int32_t Value) {
  if (Value <= FStoreFilesCapacity) return;
  // A Value of 65 gives 128.
  FStoreFilesCapacity = BlockOffset(Value, kCapacityStep);
  FStoreFiles.reserve(static_cast<size_t>(FStoreFilesCapacity));
}

void TCVLStoreFilesList::AddStoreFile(std::unique_ptr<TCVLStoreFile> StoreFile) {
  // Refusing null here lets Save, Assign and GetStoreFile dereference entries without a test.
  if (!StoreFile) throw EGeneralException(u"No store file to add");
  // The first entry raises the capacity from 0 to 64, the 65th to 128. Entries are held by
  // pointer, so references to them survive the growth.
  if (GetNumStoreFiles() >= FStoreFilesCapacity) SetStoreFilesCapacity(FStoreFilesCapacity + kCapacityStep);
  FStoreFiles.push_back(std::move(StoreFile));
}

TCVLStoreFile& TCVLStoreFilesList::GetStoreFile(int32_t Index) const {
  if (Index < 0 || Index >= GetNumStoreFiles())
    throw EGeneralException(u"Store file index out of range (" + IntToString(Index) + u")");
  return *FStoreFiles[static_cast<size_t>(Index)];
}

void TCVLStoreFilesList::Assign(const TCVLStoreFilesList& Source) {
  // Without this test, assigning a list to itself would clear the source before it was copied.
  if (&Source == this) return;
  Clear();
  for (const auto& entry : Source.FStoreFiles) {
    auto copy = std::make_unique<TCVLStoreFile>();
    copy->Assign(*entry);
    AddStoreFile(std::move(copy));
  }
}

void TCVLStoreFilesList::Save(TCVLMemoryStream& Stream) const {
  Stream.WriteInteger(GetNumStoreFiles());
  for (const auto& entry : FStoreFiles) entry->Save(Stream);
}

void TCVLStoreFilesList::Load(TCVLMemoryStream& Stream) {
  Clear();
  storage_detail::TCVLCheckedReader reader(Stream, kWhat);
  const int32_t count = reader.ReadInteger();
  // Checked before the loop, so a count of 1000 with 40 bytes left is refused at once instead of
  // after several entries.
  reader.RequireItems(count, kMinimalEntrySize, u"the entry count exceeds the stream");
  for (int32_t i = 0; i < count; ++i) {
    // A new object for each entry means that fields its type does not carry hold their defaults.
    auto entry = std::make_unique<TCVLStoreFile>();
    entry->Load(Stream);
    // Added only once fully read: an entry whose Load raises is freed and never listed.
    AddStoreFile(std::move(entry));
  }
}

// ---- The store manager ------------------------------------------------------------------

TCVLStoreManager::TCVLStoreManager() : FFilesList(std::make_unique<TCVLStoreFilesList>()) {}

TCVLStoreManager::~TCVLStoreManager() = default;

// The base ignores the lock type and only sets the flag, so a repeated call changes nothing.
void TCVLStoreManager::Open(TCVLLockType) {
  FOpened = true;
}

// The files list is left untouched and can still be read after closing.
void TCVLStoreManager::Close(bool) {
  FOpened = false;
}

}  // namespace cvl
