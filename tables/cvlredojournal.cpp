#include "tables/cvlredojournal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

namespace {

// The layouts a journal may use: the former one has no guard record, and a
// journal without one is still written in it, byte for byte as before (a
// process of a build that reads only that layout replays it).
constexpr char kMagic1[8] = {'C', 'V', 'L', 'R', 'e', 'd', 'o', '1'};
constexpr char kMagic2[8] = {'C', 'V', 'L', 'R', 'e', 'd', 'o', '2'};
static_assert(kRedoJournalVersion == 2);
constexpr size_t kHeaderSize = 16;
constexpr uint8_t kCommitKind = 3;
constexpr uint8_t kGuardKind = 4;
constexpr size_t kMarkSize = 1 + 4 + 8 + 4;
constexpr size_t kMaxNameLength = 255;

template <typename T>
void Put(TCVLBytes& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  StoreLE<T>(out.data() + at, value);
}

void PutName(TCVLBytes& out, const std::string& name) {
  Put<uint16_t>(out, static_cast<uint16_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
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
  bool Peek(uint8_t& value) const {
    if (Left() == 0) return false;
    value = FData[FPos];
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

bool GetName(TReader& reader, std::string& name) {
  uint16_t length = 0;
  const uint8_t* bytes = nullptr;
  if (!reader.Get(length) || !reader.Take(length, bytes)) return false;
  name.assign(reinterpret_cast<const char*>(bytes), length);
  return PlainName(name);
}

bool DecodeEntry(TReader& reader, uint8_t kind, TCVLRedoEntry& entry) {
  if (kind != static_cast<uint8_t>(TCVLRedoEntry::TKind::rkWrite) &&
      kind != static_cast<uint8_t>(TCVLRedoEntry::TKind::rkSetSize))
    return false;
  entry.Kind = static_cast<TCVLRedoEntry::TKind>(kind);
  if (!GetName(reader, entry.FileName) || !reader.Get(entry.Offset) || entry.Offset < 0) return false;
  if (entry.Kind == TCVLRedoEntry::TKind::rkSetSize) return true;
  int32_t count = 0;
  const uint8_t* bytes = nullptr;
  if (!reader.Get(count) || count < 0 || !reader.Take(static_cast<size_t>(count), bytes)) return false;
  if (entry.Offset > INT64_MAX - count) return false;
  entry.Bytes.assign(bytes, bytes + count);
  return true;
}

// The guard record (its kind byte read): at least one guard, then the
// CRC-32 of the journal's bytes before the CRC.
bool DecodeGuards(TReader& reader, const uint8_t* data, std::vector<TCVLRedoGuard>& guards) {
  int32_t count = 0;
  if (!reader.Get(count) || count < 1) return false;
  for (int32_t i = 0; i < count; ++i) {
    TCVLRedoGuard guard;
    if (!GetName(reader, guard.FileName) || !reader.Get(guard.Size) || guard.Size < 0) return false;
    guards.push_back(std::move(guard));
  }
  const size_t crcAt = reader.Position();
  uint32_t crc = 0;
  return reader.Get(crc) && crc == UpdateCRC32(kCRC32Start, data, crcAt);
}

// The bytes of a write: its own, or its client's run made again (valid
// until the next run is made).
const uint8_t* BytesOf(const TCVLRedoEntry& entry) {
  if (entry.Run.Client == nullptr) return entry.Bytes.data();
  return entry.Run.Client->RunBytes(entry.Run.Number) + entry.Run.Start;
}

size_t EncodedSize(const std::vector<TCVLRedoEntry>& entries, const std::vector<TCVLRedoGuard>& guards) {
  size_t size = kHeaderSize + kMarkSize;
  if (!guards.empty()) size += 1 + 4 + 4;
  for (const TCVLRedoGuard& guard : guards) size += 2 + guard.FileName.size() + 8;
  for (const TCVLRedoEntry& entry : entries) {
    size += 1 + 2 + entry.FileName.size() + 8;
    if (entry.Kind == TCVLRedoEntry::TKind::rkWrite) size += 4 + static_cast<size_t>(entry.GetCount());
  }
  return size;
}

// Hands a journal to its sink front to back in pieces: the small fields and
// writes gathered, the bytes of a large write as they are. The guard record
// goes down with the header, before anything else of the commit is written.
// The commit mark's checksum covers everything before it. A journal cut
// short after any piece has no valid mark and is dropped.
class TEncoder {
 public:
  using TSink = std::function<void(const uint8_t*, size_t)>;

  TEncoder(TSink sink, bool guarded) : FSink(std::move(sink)) {
    const char* magic = guarded ? kMagic2 : kMagic1;
    FGathered.assign(magic, magic + sizeof(kMagic2));
    Put<int32_t>(FGathered, guarded ? kRedoJournalVersion : 1);
    Put<int32_t>(FGathered, 0);
  }
  // Passes the header and the guard record on; returns the journal's length.
  int64_t Guards(const std::vector<TCVLRedoGuard>& guards) {
    Put<uint8_t>(FGathered, kGuardKind);
    Put<int32_t>(FGathered, static_cast<int32_t>(guards.size()));
    for (const TCVLRedoGuard& guard : guards) {
      PutName(FGathered, guard.FileName);
      Put<int64_t>(FGathered, guard.Size);
    }
    Put<uint32_t>(FGathered, UpdateCRC32(FCrc, FGathered.data(), FGathered.size()));
    PassGathered();
    return FLength;
  }
  // bytes: the entry's bytes, wherever they are kept.
  void Entry(const TCVLRedoEntry& entry, const uint8_t* bytes) {
    Put<uint8_t>(FGathered, static_cast<uint8_t>(entry.Kind));
    PutName(FGathered, entry.FileName);
    Put<int64_t>(FGathered, entry.Offset);
    if (entry.Kind == TCVLRedoEntry::TKind::rkWrite) {
      const auto count = static_cast<size_t>(entry.GetCount());
      Put<int32_t>(FGathered, static_cast<int32_t>(count));
      if (count >= kGatheredBytes) {
        PassGathered();
        Pass(bytes, count);
      } else if (count > 0) {
        FGathered.insert(FGathered.end(), bytes, bytes + count);
      }
    }
    if (FGathered.size() >= kGatheredBytes) PassGathered();
  }
  // The rest of the body goes with the mark: a small commit is one piece.
  void Finish(int32_t entryCount) {
    FCrc = UpdateCRC32(FCrc, FGathered.data(), FGathered.size());
    FLength += static_cast<int64_t>(FGathered.size());
    Put<uint8_t>(FGathered, kCommitKind);
    Put<int32_t>(FGathered, entryCount);
    Put<int64_t>(FGathered, FLength);
    Put<uint32_t>(FGathered, FCrc);
    FSink(FGathered.data(), FGathered.size());
  }

 private:
  // The bytes of a write that are passed on as they are rather than gathered.
  static constexpr size_t kGatheredBytes = 64 * 1024;

  void Pass(const uint8_t* data, size_t size) {
    if (size == 0) return;
    FCrc = UpdateCRC32(FCrc, data, size);
    FLength += static_cast<int64_t>(size);
    FSink(data, size);
  }
  void PassGathered() {
    Pass(FGathered.data(), FGathered.size());
    FGathered.clear();
  }

  TSink FSink;
  TCVLBytes FGathered;
  uint32_t FCrc = kCRC32Start;
  int64_t FLength = 0;
};

// An error's own text, without the engine's error prefix.
std::u16string ReasonOf(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const ECVLException*>(&E)) return engine->GetErrorMsg();
  if (const auto* other = dynamic_cast<const Exception*>(&E)) return other->GetMessage();
  return UTF8ToUTF16(E.what());
}

// Cuts a file back to size; a file already no longer is left alone.
void CutFile(TCVLFileStream& stream, int64_t size) {
  if (stream.GetSize() > size) stream.SetSize(size);
}

}  // namespace

TCVLBytes EncodeRedoJournal(const std::vector<TCVLRedoEntry>& entries,
                            const std::vector<TCVLRedoGuard>& guards) {
  TCVLBytes out;
  out.reserve(EncodedSize(entries, guards));
  TEncoder encoder([&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); },
                   !guards.empty());
  if (!guards.empty()) encoder.Guards(guards);
  for (const TCVLRedoEntry& entry : entries) encoder.Entry(entry, BytesOf(entry));
  encoder.Finish(static_cast<int32_t>(entries.size()));
  return out;
}

TCVLRedoJournalImage DecodeRedoJournal(const uint8_t* data, size_t size) {
  TCVLRedoJournalImage image;
  if (size < kHeaderSize + kMarkSize) return image;
  const int32_t layout = std::memcmp(data, kMagic2, sizeof(kMagic2)) == 0   ? 2
                         : std::memcmp(data, kMagic1, sizeof(kMagic1)) == 0 ? 1
                                                                            : 0;
  TReader reader(data, size);
  const uint8_t* skipped = nullptr;
  int32_t version = 0;
  int32_t reserved = 0;
  reader.Take(sizeof(kMagic2), skipped);
  if (layout == 0 || !reader.Get(version) || version != layout || !reader.Get(reserved)) return image;
  image.Version = version;
  uint8_t kind = 0;
  if (version >= 2 && reader.Peek(kind) && kind == kGuardKind) {
    reader.Get(kind);
    if (!DecodeGuards(reader, data, image.Guards)) {
      image.Guards.clear();
      return image;
    }
  }
  std::vector<TCVLRedoEntry> entries;
  for (;;) {
    const size_t markAt = reader.Position();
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

namespace {

// The files of the journal's folder an open replays into or cuts back,
// opened once each.
class TFolderFiles {
 public:
  TFolderFiles(TCVLFileManager& files, const std::u16string& folder) : FFiles(files), FFolder(folder) {}
  // nullptr for a file dropped since the commit: it is not made again.
  TCVLFileStream* Get(const std::string& name) {
    for (auto& [fileName, stream] : FOpened)
      if (fileName == name) return stream.get();
    const std::u16string fullName = FFolder + UTF8ToUTF16(name);
    if (!FFiles.FileExists(fullName, {})) return nullptr;
    FOpened.emplace_back(name, FFiles.OpenFile(fullName, {TCVLFileOption::foLockable}));
    return FOpened.back().second.get();
  }
  void Flush() {
    for (auto& file : FOpened) file.second->Flush();
  }

 private:
  TCVLFileManager& FFiles;
  const std::u16string& FFolder;
  std::vector<std::pair<std::string, std::unique_ptr<TCVLFileStream>>> FOpened;
};

}  // namespace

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
  // On failure the journal stays as it is for the next open; closed, it
  // takes no commit meanwhile.
  TCVLScopeExit closeOnFailure([&] { FStream.reset(); });
  LockFile();
  bool replayed = false;
  {
    TCVLScopeExit unlockFileOnExit([&] { UnlockFile(); });
    replayed = ReplayOrDrop();
  }
  closeOnFailure.Release();
  DropLeftSpills();
  return replayed;
}

// A live owner holds its spill file open and unlinks the name itself at
// once: deleting the name first takes nothing from it.
void TCVLRedoJournal::DropLeftSpills() noexcept {
  try {
    TCVLStringsList names;
    FFileManager->GetFileNames(FFolder + u".*" + std::u16string(kSpillExtension), true, names);
    for (int32_t i = 0; i < names.GetCount(); ++i) {
      try {
        FFileManager->DeleteFile(FFolder + names.GetStrings()[static_cast<size_t>(i)]);
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the next open tries again
      }
    }
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): a listing that fails leaves the names
  }
}

bool TCVLRedoJournal::Settle() {
  // Empty, nothing is left: a commit writes the journal under the lock
  // (and the tables it changes under their write locks, which the caller's
  // read keeps out). Else a live commit holds the lock until it emptied the
  // journal, or the lock is free and the session that wrote it died, or
  // left it after a failure (this one too: its caches hold its commit, the
  // files must catch up before they are read).
  if (!GetOpen() || FCommitting) return false;
  if (FStream->GetSize() == 0) {
    // What this session held was finished by another one.
    FHeld = false;
    FCommitHeld = false;
    return false;
  }
  LockFile();
  TCVLScopeExit unlockFileOnExit([&] { UnlockFile(); });
  return FinishLeft();
}

bool TCVLRedoJournal::FinishLeft() {
  try {
    const bool replayed = ReplayOrDrop();
    FHeld = false;
    FCommitHeld = false;
    return replayed;
  } catch (const std::exception& E) {
    if (!FCommitHeld) throw;
    FFileManager->FileError(FormatString(
        u"The commit kept in the journal %s is not yet written to its table files, which are not read until "
        u"it is; it is written when the database is opened again (%s)",
        {FFileName, ReasonOf(E)}));
    RaiserReturnedError();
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
  if (image.Complete)
    Replay(image);
  else
    CutBack(image.Guards);
  Empty(true);
  return image.Complete;
}

void TCVLRedoJournal::Close() {
  DropGathered(true);
  FStream.reset();
}

void TCVLRedoJournal::Replay(const TCVLRedoJournalImage& image) {
  // The bytes a guard record stands for are in the files already.
  TFolderFiles files(*FFileManager, FFolder);
  for (const TCVLRedoEntry& entry : image.Entries) {
    TCVLFileStream* stream = files.Get(entry.FileName);
    if (stream != nullptr) ApplyEntry(*stream, entry);
  }
  files.Flush();
  ++FReplays;
}

void TCVLRedoJournal::CutBack(const std::vector<TCVLRedoGuard>& guards) {
  TFolderFiles files(*FFileManager, FFolder);
  for (const TCVLRedoGuard& guard : guards) {
    TCVLFileStream* stream = files.Get(guard.FileName);
    if (stream != nullptr) CutFile(*stream, guard.Size);
  }
  files.Flush();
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

void TCVLRedoJournal::Gather(TCVLRedoJournalClient* client, TCVLFileStream& file, TCVLRedoEntry entry) {
  if (!FCommitting) BeginCommit();
  entry.FileName = RelativeName(file);
  Remember(client, file, entry.FileName);
  FEntries.push_back(std::move(entry));
}

void TCVLRedoJournal::AddWrite(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t offset,
                               const uint8_t* bytes, int32_t count) {
  TCVLRedoEntry entry;
  entry.Offset = offset;
  entry.Bytes.assign(bytes, bytes + count);
  Gather(client, file, std::move(entry));
  FHeldBytes += count;
  NoteHeld(0);
}

void TCVLRedoJournal::AddRun(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t offset, int32_t run,
                             int32_t count) {
  TCVLRedoEntry entry;
  entry.Offset = offset;
  entry.Run = {client, run, 0, count};
  Gather(client, file, std::move(entry));
}

void TCVLRedoJournal::CopyRuns(TCVLRedoJournalClient* client) {
  for (TCVLRedoEntry& entry : FEntries)
    if (entry.Run.Client == client) {
      const uint8_t* bytes = GatheredBytes(entry);
      entry.Bytes.assign(bytes, bytes + entry.Run.Count);
      entry.Run = {};
      FHeldBytes += static_cast<int64_t>(entry.Bytes.size());
      NoteHeld(0);
    }
  client->RunsReleased();
}

void TCVLRedoJournal::AddSetSize(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t size) {
  TCVLRedoEntry entry;
  entry.Kind = TCVLRedoEntry::TKind::rkSetSize;
  entry.Offset = size;
  Gather(client, file, std::move(entry));
}

void TCVLRedoJournal::Commit(bool flush) {
  if (FEntries.empty()) {
    DropGathered(false);
    return;
  }
  if (!GetOpen()) {
    DropGathered(true);
    FFileManager->FileError(u"The journal " + FFileName + u" is not open");
  }
  {
    TCVLScopeExit dropGatheredOnFailure([&] { DropGathered(true); });
    LockFile();
    dropGatheredOnFailure.Release();
  }
  TCVLScopeExit unlockFileOnExit([&] { UnlockFile(); });
  CommitLocked(flush);
}

void TCVLRedoJournal::CommitLocked(bool flush) {
  // A journal left whole by a session that died while it wrote its files
  // is finished before anything is written over it; failing that, this
  // commit never happens.
  TCVLScopeExit dropGatheredOnFailure([&] { DropGathered(true); });
  if (FStream->GetSize() != 0) {
    FinishLeft();
  } else {
    FHeld = false;
    FCommitHeld = false;
  }
  std::vector<TCVLRedoEntry> appended;
  std::vector<TCVLRedoGuard> guards;
  int64_t guardEnd = 0;
  {
    TCVLScopeExit abandonOnFailure([&] { Abandon(guards, guardEnd); });
    TakeAppended(appended, guards, flush ? kDirectFlushedBytes : kDirectBytes);
    // Written as it is encoded: no second copy of the whole commit.
    if (EncodedSize(FEntries, guards) > static_cast<size_t>(INT32_MAX)) WriteError();
    FStream->SetPosition(0);
    TEncoder encoder(
        [&](const uint8_t* data, size_t size) {
          const int64_t at = FStream->GetPosition();
          if (FStream->Write(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size)) WriteError();
          if (flush) StartWriteBack(*FStream, at, static_cast<int64_t>(size));
        },
        !guards.empty());
    if (!guards.empty()) {
      guardEnd = encoder.Guards(guards);
      // Forced to disk, the guard record is there before any appended byte
      // can be, and the appended bytes before the commit mark can be: a
      // power loss before the mark leaves the files cut back by the next
      // open, one after it finds them whole.
      if (flush) FStream->Flush();
      for (const TCVLRedoEntry& entry : appended) ApplyGathered(entry, flush);
      if (flush) {
        std::vector<TCVLFileStream*> streams;
        for (const TCVLRedoGuard& guard : guards)
          if (TCVLFileStream* stream = TargetStream(guard.FileName); stream != nullptr)
            streams.push_back(stream);
        TCVLFileStream::FlushEach(streams);
      }
    }
    for (const TCVLRedoEntry& entry : FEntries) encoder.Entry(entry, GatheredBytes(entry));
    encoder.Finish(static_cast<int32_t>(FEntries.size()));
    if (flush) FStream->Flush();
    abandonOnFailure.Release();
  }
  dropGatheredOnFailure.Release();
  // From here the commit is decided: it is safe in the journal and the
  // caches hold it. A failure to write it in place leaves it there, with the
  // files perhaps half written, and the commit stands: before the files are
  // read or written again (by this session's next settle or commit, another
  // session's, or the next open) the journal is replayed into them.
  TCVLScopeExit dropGatheredOnExit([&] { DropGathered(false); });
  try {
    Apply(flush);
    Empty(flush);
  } catch (const std::exception& E) {
    FHeld = true;
    FCommitHeld = true;
    if (!FOnCommitHeld) return;
    try {
      FOnCommitHeld(FormatString(
          u"A commit could not be written to its table files (%s); it is kept in the journal %s and written "
          u"before the files are read again, or when the database is opened again",
          {ReasonOf(E), FFileName}));
    } catch (...) {  // NOLINT(bugprone-empty-catch): the commit stands whatever its report does
    }
  }
}

void TCVLRedoJournal::TakeAppended(std::vector<TCVLRedoEntry>& appended, std::vector<TCVLRedoGuard>& guards,
                                   int64_t threshold) {
  // Bytes of a write go to their file ahead of the journal only when they
  // lie wholly past the file's end, past every byte the journal keeps for
  // the file before them, and after no new size of the file: then writing
  // them first leaves the file as writing every image in order does. A
  // write that starts before that point keeps its head in the journal.
  struct TFile {
    int64_t Size;  // at the commit's start
    int64_t Kept;  // past the journal's images so far
    bool Sized = false;
    bool Appended = false;
  };
  std::vector<TFile> files;
  files.reserve(FTargets.size());
  for (const TTarget& target : FTargets) {
    // A table file always holds its header: a size of nothing is a new file
    // or a size that could not be read, and a guard of 0 would let a failed
    // commit cut the whole file away. Such a file keeps its bytes in the
    // journal (as after a new size).
    const int64_t size = target.Stream->GetSize();
    files.push_back({size, size, size <= 0});
  }
  auto fileOf = [&](const std::string& name) -> TFile& {
    size_t at = 0;
    while (FTargets[at].Name != name) ++at;
    return files[at];
  };
  // Per entry, the offset from which its bytes go ahead (-1: none).
  std::vector<int64_t> aheadFrom(FEntries.size(), -1);
  int64_t aheadBytes = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TCVLRedoEntry& entry = FEntries[i];
    TFile& file = fileOf(entry.FileName);
    const int64_t end = entry.Offset + entry.GetCount();
    if (entry.Kind == TCVLRedoEntry::TKind::rkSetSize) {
      file.Sized = true;
    } else if (file.Sized || end <= file.Kept) {
      file.Kept = std::max(file.Kept, end);
    } else {
      aheadFrom[i] = std::max(entry.Offset, file.Kept);
      aheadBytes += end - aheadFrom[i];
      file.Appended = true;
    }
  }
  if (aheadBytes < threshold) return;
  for (size_t at = 0; at < files.size(); ++at)
    if (files[at].Appended) guards.push_back({FTargets[at].Name, files[at].Size});
  std::vector<TCVLRedoEntry> kept;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TCVLRedoEntry& entry = FEntries[i];
    const int64_t from = aheadFrom[i];
    if (from < 0) {
      kept.push_back(std::move(entry));
    } else if (from == entry.Offset) {
      appended.push_back(std::move(entry));
    } else {
      const auto head = static_cast<int32_t>(from - entry.Offset);
      TCVLRedoEntry tail{TCVLRedoEntry::TKind::rkWrite, entry.FileName, from, {}, entry.Run};
      if (entry.Run.Client != nullptr) {
        tail.Run.Start += head;
        tail.Run.Count -= head;
        entry.Run.Count = head;
      } else {
        tail.Bytes.assign(entry.Bytes.begin() + head, entry.Bytes.end());
        entry.Bytes.resize(static_cast<size_t>(head));
      }
      kept.push_back(std::move(entry));
      appended.push_back(std::move(tail));
    }
  }
  FEntries = std::move(kept);
}

void TCVLRedoJournal::Abandon(const std::vector<TCVLRedoGuard>& guards, int64_t guardEnd) {
  try {
    if (guardEnd > 0) {
      // Files were written ahead: only the guard record stays while they
      // are cut back, so that what is left can never pass for a whole
      // commit, and the next open cuts them back should this fail.
      FStream->SetSize(guardEnd);
      for (const TCVLRedoGuard& guard : guards)
        if (TCVLFileStream* stream = TargetStream(guard.FileName); stream != nullptr)
          CutFile(*stream, guard.Size);
    }
    FStream->SetSize(0);
  } catch (...) {
    // What is left may even be whole: the next open replays or drops it
    // (cutting the files back), and no later commit is written over it
    // (its mark would no longer end the file).
    FHeld = true;
  }
}

TCVLFileStream* TCVLRedoJournal::TargetStream(const std::string& name) const {
  for (const TTarget& target : FTargets)
    if (target.Name == name) return target.Stream;
  return nullptr;
}

// The files' forced writes run at once where the file system allows it:
// each waits for the disk, which serves them together.
void TCVLRedoJournal::Apply(bool flush) {
  for (const TCVLRedoEntry& entry : FEntries) ApplyGathered(entry, flush);
  if (!flush) return;
  std::vector<TCVLFileStream*> streams;
  streams.reserve(FTargets.size());
  for (const TTarget& target : FTargets) streams.push_back(target.Stream);
  TCVLFileStream::FlushEach(streams);
}

void TCVLRedoJournal::ApplyGathered(const TCVLRedoEntry& entry, bool flush) {
  TCVLFileStream* stream = TargetStream(entry.FileName);
  if (stream == nullptr) return;
  ApplyEntry(*stream, entry);
  if (flush && entry.Kind == TCVLRedoEntry::TKind::rkWrite)
    StartWriteBack(*stream, entry.Offset, entry.GetCount());
}

// The disk writes a large piece while the next ones are made and written:
// the flush that follows waits for the last pieces only, not for all of
// them (a commit of many megabytes waited about as long as it took to
// write them). Small pieces are left to the flush.
void TCVLRedoJournal::StartWriteBack(TCVLFileStream& stream, int64_t offset, int64_t count) {
  if (count >= kWriteBackBytes) stream.StartFlush(offset, count);
}

void TCVLRedoJournal::ApplyEntry(TCVLFileStream& stream, const TCVLRedoEntry& entry) {
  if (entry.Kind == TCVLRedoEntry::TKind::rkSetSize) {
    stream.SetSize(entry.Offset);
    return;
  }
  stream.SetPosition(entry.Offset);
  const auto count = static_cast<int32_t>(entry.GetCount());
  if (count > 0 && stream.Write(GatheredBytes(entry), count) != count) FFileManager->WriteError(stream);
}

const uint8_t* TCVLRedoJournal::GatheredBytes(const TCVLRedoEntry& entry) {
  // A run is made whole, also for its part an entry holds.
  if (entry.Run.Client != nullptr) NoteHeld(static_cast<int64_t>(entry.Run.Start) + entry.Run.Count);
  return BytesOf(entry);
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
  FHeldBytes = 0;
  FTargets.clear();
  FCommitting = false;
  FShared = false;
  for (TCVLRedoJournalClient* client : clients) client->RunsReleased();
  if (tellClients)
    for (TCVLRedoJournalClient* client : clients) client->JournalDropped();
}

void TCVLRedoJournal::WriteError() {
  FFileManager->WriteError(*FStream);
}

}  // namespace cvl
