#include "tables/cvlredojournal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

namespace {

constexpr char kMagic[8] = {'C', 'V', 'L', 'R', 'e', 'd', 'o', '1'};
constexpr int32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr uint8_t kCommitKind = 3;
constexpr size_t kMarkSize = 1 + 4 + 8 + 4;
constexpr size_t kMaxNameLength = 255;

template <typename T>
void Put(TCVLBytes& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  StoreLE<T>(out.data() + at, value);
}

// Reads the journal's bytes front to back; every read is checked against
// what is left.
class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Position() const { return FPos; }
  size_t Left() const { return FSize - FPos; }
  template <typename T>
  bool Get(T& value) {
    if (Left() < sizeof(T)) return false;
    value = LoadLE<T>(FData + FPos);
    FPos += sizeof(T);
    return true;
  }
  bool Take(size_t count, const uint8_t*& bytes) {
    if (Left() < count) return false;
    bytes = FData + FPos;
    FPos += count;
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// A plain name in the journal's folder: no folder part, no "." or "..".
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameLength && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool DecodeEntry(TReader& reader, uint8_t kind, TCVLRedoEntry& entry) {
  if (kind != static_cast<uint8_t>(TCVLRedoEntry::TKind::rkWrite) &&
      kind != static_cast<uint8_t>(TCVLRedoEntry::TKind::rkSetSize))
    return false;
  entry.Kind = static_cast<TCVLRedoEntry::TKind>(kind);
  uint16_t nameLength = 0;
  const uint8_t* name = nullptr;
  if (!reader.Get(nameLength) || !reader.Take(nameLength, name)) return false;
  entry.FileName.assign(reinterpret_cast<const char*>(name), nameLength);
  if (!PlainName(entry.FileName) || !reader.Get(entry.Offset) || entry.Offset < 0) return false;
  if (entry.Kind == TCVLRedoEntry::TKind::rkSetSize) return true;
  int32_t count = 0;
  const uint8_t* bytes = nullptr;
  if (!reader.Get(count) || count < 0 || !reader.Take(static_cast<size_t>(count), bytes)) return false;
  if (entry.Offset > INT64_MAX - count) return false;
  entry.Bytes.assign(bytes, bytes + count);
  return true;
}

}  // namespace

namespace {

// The bytes of a write that are passed on as they are rather than gathered.
constexpr size_t kGatheredBytes = 64 * 1024;

size_t EncodedSize(const std::vector<TCVLRedoEntry>& entries) {
  size_t size = kHeaderSize + kMarkSize;
  for (const TCVLRedoEntry& entry : entries) {
    size += 1 + 2 + entry.FileName.size() + 8;
    if (entry.Kind == TCVLRedoEntry::TKind::rkWrite) size += 4 + entry.Bytes.size();
  }
  return size;
}

// Hands the journal of entries to Sink front to back in pieces: the small
// fields and writes gathered, the bytes of a large write as they are. The
// commit mark's checksum covers everything before it. A journal cut short
// after any piece has no valid mark and is dropped.
void EncodeRedoJournalTo(const std::vector<TCVLRedoEntry>& entries,
                         const std::function<void(const uint8_t*, size_t)>& Sink) {
  TCVLBytes gathered(kMagic, kMagic + sizeof(kMagic));
  Put<int32_t>(gathered, kVersion);
  Put<int32_t>(gathered, 0);
  uint32_t crc = kCRC32Start;
  int64_t bodyLength = 0;
  auto pass = [&](const uint8_t* data, size_t size) {
    if (size == 0) return;
    crc = UpdateCRC32(crc, data, size);
    bodyLength += static_cast<int64_t>(size);
    Sink(data, size);
  };
  auto passGathered = [&] {
    pass(gathered.data(), gathered.size());
    gathered.clear();
  };
  for (const TCVLRedoEntry& entry : entries) {
    Put<uint8_t>(gathered, static_cast<uint8_t>(entry.Kind));
    Put<uint16_t>(gathered, static_cast<uint16_t>(entry.FileName.size()));
    gathered.insert(gathered.end(), entry.FileName.begin(), entry.FileName.end());
    Put<int64_t>(gathered, entry.Offset);
    if (entry.Kind == TCVLRedoEntry::TKind::rkWrite) {
      Put<int32_t>(gathered, static_cast<int32_t>(entry.Bytes.size()));
      if (entry.Bytes.size() >= kGatheredBytes) {
        passGathered();
        pass(entry.Bytes.data(), entry.Bytes.size());
      } else {
        gathered.insert(gathered.end(), entry.Bytes.begin(), entry.Bytes.end());
      }
    }
    if (gathered.size() >= kGatheredBytes) passGathered();
  }
  // The rest of the body goes with the mark: a small commit is one piece.
  crc = UpdateCRC32(crc, gathered.data(), gathered.size());
  bodyLength += static_cast<int64_t>(gathered.size());
  Put<uint8_t>(gathered, kCommitKind);
  Put<int32_t>(gathered, static_cast<int32_t>(entries.size()));
  Put<int64_t>(gathered, bodyLength);
  Put<uint32_t>(gathered, crc);
  Sink(gathered.data(), gathered.size());
}

}  // namespace

TCVLBytes EncodeRedoJournal(const std::vector<TCVLRedoEntry>& entries) {
  TCVLBytes out;
  out.reserve(EncodedSize(entries));
  EncodeRedoJournalTo(entries,
                      [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
  return out;
}

TCVLRedoJournalImage DecodeRedoJournal(const uint8_t* data, size_t size) {
  TCVLRedoJournalImage image;
  if (size < kHeaderSize + kMarkSize || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) return image;
  TReader reader(data, size);
  const uint8_t* skipped = nullptr;
  int32_t version = 0;
  int32_t reserved = 0;
  reader.Take(sizeof(kMagic), skipped);
  if (!reader.Get(version) || version != kVersion || !reader.Get(reserved)) return image;
  std::vector<TCVLRedoEntry> entries;
  for (;;) {
    const size_t markAt = reader.Position();
    uint8_t kind = 0;
    if (!reader.Get(kind)) return image;
    if (kind == kCommitKind) {
      int32_t count = 0;
      int64_t bodyLength = 0;
      uint32_t crc = 0;
      if (!reader.Get(count) || !reader.Get(bodyLength) || !reader.Get(crc) || reader.Left() != 0)
        return image;
      if (static_cast<size_t>(count) != entries.size() || bodyLength != static_cast<int64_t>(markAt) ||
          crc != UpdateCRC32(kCRC32Start, data, markAt))
        return image;
      image.Complete = true;
      image.Entries = std::move(entries);
      return image;
    }
    TCVLRedoEntry entry;
    if (!DecodeEntry(reader, kind, entry)) return image;
    entries.push_back(std::move(entry));
  }
}

// ---- The journal file --------------------------------------------------------

TCVLRedoJournal::TCVLRedoJournal(TCVLFileManager* fileManager, std::u16string_view fullFileName)
    : FFileManager(fileManager), FFileName(fullFileName) {
  const size_t slash = FFileName.rfind(u'/');
  FFolder = slash == std::u16string::npos ? std::u16string() : FFileName.substr(0, slash + 1);
}

TCVLRedoJournal::~TCVLRedoJournal() = default;

bool TCVLRedoJournal::Open() {
  if (GetOpen()) return false;
  const TCVLFileOptions options{TCVLFileOption::foHidden};
  FStream = FFileManager->FileExists(FFileName, options) ? FFileManager->OpenFile(FFileName, options)
                                                         : FFileManager->CreateFile(FFileName, options);
  FHeld = false;
  FCommitHeld = false;
  try {
    LockFile();
    bool replayed = false;
    try {
      replayed = ReplayOrDrop();
    } catch (...) {
      UnlockFile();
      throw;
    }
    UnlockFile();
    return replayed;
  } catch (...) {
    // The journal stays as it is for the next open; closed, it takes no
    // commit meanwhile.
    FStream.reset();
    throw;
  }
}

bool TCVLRedoJournal::ReplayOrDrop() {
  const int64_t size = FStream->GetSize();
  if (size == 0) return false;
  if (size > INT32_MAX) {
    Empty(true);
    return false;
  }
  TCVLBytes bytes(static_cast<size_t>(size));
  FStream->SetPosition(0);
  const int32_t read = FStream->Read(bytes.data(), static_cast<int32_t>(size));
  if (read < 0) FFileManager->FileError(u"Cannot read the file " + FFileName);
  const TCVLRedoJournalImage image = DecodeRedoJournal(bytes.data(), static_cast<size_t>(read));
  if (image.Complete) Replay(image);
  Empty(true);
  return image.Complete;
}

void TCVLRedoJournal::Close() {
  DropGathered(true);
  FStream.reset();
}

void TCVLRedoJournal::Replay(const TCVLRedoJournalImage& image) {
  std::vector<std::pair<std::string, std::unique_ptr<TCVLFileStream>>> files;
  auto streamOf = [&](const std::string& name) -> TCVLFileStream* {
    for (auto& [fileName, stream] : files)
      if (fileName == name) return stream.get();
    const std::u16string fullName = FFolder + UTF8ToUTF16(name);
    // A file dropped since the commit is not made again.
    if (!FFileManager->FileExists(fullName, {})) return nullptr;
    files.emplace_back(name, FFileManager->OpenFile(fullName, {TCVLFileOption::foLockable}));
    return files.back().second.get();
  };
  for (const TCVLRedoEntry& entry : image.Entries) {
    TCVLFileStream* stream = streamOf(entry.FileName);
    if (stream != nullptr) ApplyEntry(*stream, entry);
  }
  for (auto& file : files) file.second->Flush();
  ++FReplays;
}

// ---- Commits -------------------------------------------------------------------

void TCVLRedoJournal::BeginCommit() {
  DropGathered(true);
  FCommitting = true;
}

void TCVLRedoJournal::BeginSharedCommit() {
  BeginCommit();
  FShared = true;
}

std::string TCVLRedoJournal::RelativeName(const TCVLFileStream& file) const {
  const std::u16string& name = file.GetFileName();
  if (name.size() <= FFolder.size() || name.compare(0, FFolder.size(), FFolder) != 0 ||
      name.find(u'/', FFolder.size()) != std::u16string::npos)
    FFileManager->FileError(u"The file " + name + u" lies outside the folder of the journal " + FFileName);
  return UTF16ToUTF8(name.substr(FFolder.size()));
}

void TCVLRedoJournal::Remember(TCVLRedoJournalClient* client, TCVLFileStream& file, const std::string& name) {
  if (client != nullptr && std::find(FClients.begin(), FClients.end(), client) == FClients.end())
    FClients.push_back(client);
  for (const TTarget& target : FTargets)
    if (target.Stream == &file) return;
  FTargets.push_back({name, &file});
}

void TCVLRedoJournal::AddWrite(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t offset,
                               const uint8_t* bytes, int32_t count) {
  if (!FCommitting) BeginCommit();
  TCVLRedoEntry entry;
  entry.FileName = RelativeName(file);
  entry.Offset = offset;
  entry.Bytes.assign(bytes, bytes + count);
  Remember(client, file, entry.FileName);
  FEntries.push_back(std::move(entry));
}

void TCVLRedoJournal::AddSetSize(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t size) {
  if (!FCommitting) BeginCommit();
  TCVLRedoEntry entry;
  entry.Kind = TCVLRedoEntry::TKind::rkSetSize;
  entry.FileName = RelativeName(file);
  entry.Offset = size;
  Remember(client, file, entry.FileName);
  FEntries.push_back(std::move(entry));
}

void TCVLRedoJournal::Commit(bool flush) {
  if (FEntries.empty()) {
    DropGathered(false);
    return;
  }
  if (!GetOpen() || FHeld) {
    // Nothing may be written over a journal that only the next open can
    // deal with: the commit never happens.
    DropGathered(true);
    if (!GetOpen()) FFileManager->FileError(u"The journal " + FFileName + u" is not open");
    FFileManager->FileError(u"The journal " + FFileName +
                            u" holds an earlier commit that is replayed when the database is opened again");
  }
  try {
    LockFile();
  } catch (...) {
    DropGathered(true);
    throw;
  }
  try {
    CommitLocked(flush);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
}

void TCVLRedoJournal::CommitLocked(bool flush) {
  // A journal left whole by a session that died while it wrote its files
  // is finished before anything is written over it; failing that, this
  // commit never happens.
  try {
    if (FStream->GetSize() != 0) ReplayOrDrop();
  } catch (...) {
    DropGathered(true);
    throw;
  }
  try {
    // Written as it is encoded: no second copy of the whole commit.
    if (EncodedSize(FEntries) > static_cast<size_t>(INT32_MAX)) WriteError();
    FStream->SetPosition(0);
    EncodeRedoJournalTo(FEntries, [&](const uint8_t* data, size_t size) {
      if (FStream->Write(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size)) WriteError();
    });
    if (flush) FStream->Flush();
  } catch (...) {
    // The journal is not whole: the commit never happened.
    try {
      FStream->SetSize(0);
    } catch (...) {
      // What is left may even be whole: the next open replays or drops it,
      // and no later commit is written over it (its mark would no longer
      // end the file).
      FHeld = true;
    }
    DropGathered(true);
    throw;
  }
  // From here the commit is safe in the journal; a failure leaves it for the
  // next open, with the files perhaps half written: nothing more is written
  // over them until then. The caches hold the commit, as the replay will.
  try {
    Apply(flush);
    Empty(flush);
  } catch (...) {
    FHeld = true;
    FCommitHeld = true;
    DropGathered(false);
    throw;
  }
  DropGathered(false);
}

void TCVLRedoJournal::Apply(bool flush) {
  for (const TCVLRedoEntry& entry : FEntries) {
    TCVLFileStream* stream = nullptr;
    for (const TTarget& target : FTargets)
      if (target.Name == entry.FileName) stream = target.Stream;
    if (stream != nullptr) ApplyEntry(*stream, entry);
  }
  if (flush)
    for (const TTarget& target : FTargets) target.Stream->Flush();
}

void TCVLRedoJournal::ApplyEntry(TCVLFileStream& stream, const TCVLRedoEntry& entry) {
  if (entry.Kind == TCVLRedoEntry::TKind::rkSetSize) {
    stream.SetSize(entry.Offset);
    return;
  }
  stream.SetPosition(entry.Offset);
  const auto count = static_cast<int32_t>(entry.Bytes.size());
  if (count > 0 && stream.Write(entry.Bytes.data(), count) != count)
    FFileManager->FileError(u"Cannot write to the file " + stream.GetFileName());
}

// Retries every few milliseconds; the holder only writes the journal and
// its files, and a process that dies loses its lock.
void TCVLRedoJournal::LockFile() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWait);
  int32_t pause = 1;
  while (!FStream->LockRegion(0, 1)) {
    if (std::chrono::steady_clock::now() >= limit)
      FFileManager->FileError(u"The journal " + FFileName + u" is locked by another session");
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, 10);
  }
}

void TCVLRedoJournal::UnlockFile() {
  FStream->UnlockRegion(0, 1);
}

void TCVLRedoJournal::Empty(bool flush) {
  FStream->SetSize(0);
  if (flush) FStream->Flush();
}

void TCVLRedoJournal::Cancel() {
  DropGathered(true);
}

void TCVLRedoJournal::DropGathered(bool tellClients) {
  std::vector<TCVLRedoJournalClient*> clients;
  clients.swap(FClients);
  FEntries.clear();
  FTargets.clear();
  FCommitting = false;
  FShared = false;
  if (tellClients)
    for (TCVLRedoJournalClient* client : clients) client->JournalDropped();
}

void TCVLRedoJournal::WriteError() {
  FFileManager->FileError(u"Cannot write to the file " + FFileName);
  RaiserReturnedError();
}

}  // namespace cvl
