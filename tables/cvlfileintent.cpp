/*
 * Keeps a durable record of the file moves, deletes and creates of one statement, so that a
 * failure midway can be completed or undone. A statement writes its intent, decides it, runs the
 * moves forward or back and then deletes the intent, holding an exclusive lock on the file
 * meanwhile. Recovery lists a folder's intents, takes those whose lock is free, decodes them and
 * picks a direction from the recorded decision, if need be with the host's help. Both paths share
 * the same forward and undo steps, which compare inode numbers to tell a move already made from a
 * pending one.
 */
#include "tables/cvlfileintent.h"

#include <cerrno>
#include <initializer_list>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlosfilemgr.h"

namespace cvl {

namespace {

constexpr char kMagic[8] = {'C', 'V', 'L', 'I', 'n', 't', 'n', 't'};
// Layout 2 adds each move's identity, layout 3 the files the statement
// creates, layout 4 the file whose header counter decides; layouts 1 to 3
// are still read (identities unknown, no creates, no counter file).
constexpr int32_t kLayout = 4;
constexpr int32_t kFirstLayout = 1;
constexpr int32_t kIdentityLayout = 2;
constexpr int32_t kCreatesLayout = 3;
// Eight bytes of magic, four of layout and four of length.
constexpr size_t kHeaderSize = 16;
// This limit and the next count UTF-8 bytes, not UTF-16 units.
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxTextLength = 1024;
// Bounds each count read from a file before a vector is resized to it.
constexpr uint32_t kMaxEntries = 4096;
constexpr std::u16string_view kTemporaryExtension = u".Tmp";

template <typename T>
void Put(TCVLBytes& Out, T Value) {
  // The offset is kept rather than a pointer, because resize may move the storage.
  const size_t at = Out.size();
  Out.resize(at + sizeof(T));
  StoreLE<T>(Out.data() + at, Value);
}

// Writes a 16-bit byte count and then the UTF-8 bytes without a terminator. The cast would cut a
// longer count, so callers must pass text already limited or checked.
void PutText(TCVLBytes& Out, std::u16string_view Text) {
  const std::string bytes = UTF16ToUTF8(Text);
  Put<uint16_t>(Out, static_cast<uint16_t>(bytes.size()));
  Out.insert(Out.end(), bytes.begin(), bytes.end());
}

// A plain name in the intent's folder: no folder part, no "." or "..".
bool PlainName(const std::string& Name) {
  return !Name.empty() && Name.size() <= kMaxNameLength && Name != "." && Name != ".." &&
         Name.find('/') == std::string::npos && Name.find('\0') == std::string::npos;
}

// Reads the bytes front to back; every read is checked against what is left.
class TReader {
 public:
  TReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  size_t Position() const { return FPos; }
  void Skip(size_t Count) { FPos = Count < FSize - FPos ? FPos + Count : FSize; }
  template <typename T>
  bool Get(T& Value) {
    // FPos never exceeds FSize, so this subtraction cannot wrap, whereas adding a length to FPos
    // could.
    if (FSize - FPos < sizeof(T)) return false;
    Value = LoadLE<T>(FData + FPos);
    FPos += sizeof(T);
    return true;
  }
  bool Text(std::u16string& Value, size_t MaxLength) {
    uint16_t length = 0;
    if (!Get(length) || length > MaxLength || FSize - FPos < length) return false;
    const std::string bytes(reinterpret_cast<const char*>(FData + FPos), length);
    FPos += length;
    Value = UTF8ToUTF16(bytes);
    return true;
  }
  // Unlike Text, this refuses anything that is not a plain name, so a decoded name appended to the
  // folder cannot lead out of it. Empty passes only where the field is optional, such as a backup.
  bool Name(std::u16string& Value, bool MayBeEmpty) {
    uint16_t length = 0;
    if (!Get(length) || length > kMaxNameLength || FSize - FPos < length) return false;
    const std::string bytes(reinterpret_cast<const char*>(FData + FPos), length);
    FPos += length;
    if (!(MayBeEmpty && bytes.empty()) && !PlainName(bytes)) return false;
    Value = UTF8ToUTF16(bytes);
    return true;
  }
  bool Names(std::vector<std::u16string>& Values) {
    uint32_t count = 0;
    if (!Get(count) || count > kMaxEntries) return false;
    Values.resize(count);
    for (std::u16string& value : Values)
      if (!Name(value, false)) return false;
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// A name written into an intent must read back as a plain name.
void CheckName(std::u16string_view Name, bool MayBeEmpty) {
  // The test runs on the UTF-8 form, as the reader's does: 100 characters of three bytes each make
  // 300 bytes and are refused, though the name has only 100 units.
  if (MayBeEmpty && Name.empty()) return;
  if (!PlainName(UTF16ToUTF8(Name)))
    throw ECVLException(100, FormatString(u"The file name %s cannot be part of a file intent", {Name}));
}

std::string OnDisk(std::u16string_view Name) {
  return UTF16ToUTF8(Name);
}

bool Exists(TCVLFileManager& Files, const std::u16string& Name) {
  return Files.FileExists(Name, TCVLFileOptions());
}

// The folder of a full name, as the file system names it.
std::string FolderOf(const std::u16string& FileName) {
  const std::string name = OnDisk(FileName);
  const size_t slash = name.rfind('/');
  // "/data/x" gives "/data", "/x" gives "/" and a bare "x" gives ".".
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash == 0 ? 1 : slash);
}

// Deletes the files of Names in Folder that are there, then makes the
// deletes durable.
void DeleteExisting(TCVLFileManager& Files, const std::u16string& Folder,
                    std::initializer_list<const std::vector<std::u16string>*> Names) {
  // All names share one folder, so a single sync through the last deleted name covers every
  // delete; if nothing was deleted, there is no sync.
  std::u16string last;
  for (const std::vector<std::u16string>* names : Names)
    for (const std::u16string& name : *names) {
      // Files already gone are passed over, which lets an interrupted run be repeated.
      if (!Exists(Files, Folder + name)) continue;
      last = Folder + name;
      Files.DeleteFile(last);
    }
  if (!last.empty()) Files.SyncFolder(last, {});
}

const char16_t* DecisionText(TCVLIntentDecision Decision) {
  switch (Decision) {
    case TCVLIntentDecision::dUndo:
      return u"not decided";
    case TCVLIntentDecision::dForward:
      return u"decided";
    case TCVLIntentDecision::dCatalogVersion:
      return u"decided by the catalog's write";
    case TCVLIntentDecision::dTableFiles:
      return u"decided by the table files' commit";
  }
  return u"";
}

// A temporary intent file that no live statement holds (its writer died
// before it took the intent's name) goes.
void DropTemporary(TCVLFileSystem& Disk, const std::string& Path) {
  const int32_t handle = Disk.Open(Path, false, false);
  if (handle < 0) return;
  TCVLFileStatus opened;
  TCVLFileStatus named;
  // The writer may have renamed its file between the open and the lock. Comparing device and inode
  // makes sure that Path still names the file that was locked before it is unlinked.
  if (Disk.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive) == 0 && Disk.Stat(handle, opened) == 0 &&
      Disk.Stat(Path, true, named) == 0 && opened.Device == named.Device && opened.Inode == named.Inode)
    Disk.Unlink(Path);
  Disk.Close(handle);
}

// RecoverOne calls this before it moves or unlinks anything, so a damaged intent stays on disk
// with the files as they were.
[[noreturn]] void DamagedError(std::u16string_view FileName, std::u16string_view Reason) {
  throw ECVLException(100,
                      FormatString(u"The file intent %s cannot be used (%s): the outcome of its statement "
                                   u"cannot be decided",
                                   {FileName, Reason}));
}

}  // namespace

// ---- Format -------------------------------------------------------------------------------------

TCVLBytes EncodeFileIntent(const TCVLFileIntentContent& Content) {
  TCVLBytes out(kMagic, kMagic + sizeof kMagic);
  Put<int32_t>(out, kLayout);
  Put<uint32_t>(out, 0);  // the length, filled in below
  out.push_back(static_cast<uint8_t>(Content.Decision));
  Put<int32_t>(out, Content.CatalogVersion);
  Put<int64_t>(out, Content.Structure);
  // A UTF-16 unit takes at most three UTF-8 bytes, so 1024 / 3 = 341 units give at most 1023
  // bytes, and the decoder never refuses a statement text for its length.
  PutText(out, std::u16string_view(Content.Statement).substr(0, kMaxTextLength / 3));
  PutText(out, std::u16string_view(Content.Subject).substr(0, kMaxTextLength / 3));
  PutText(out, Content.Table);
  Put<uint32_t>(out, static_cast<uint32_t>(Content.Moves.size()));
  for (const TCVLFileMove& move : Content.Moves) {
    PutText(out, move.Source);
    PutText(out, move.Target);
    PutText(out, move.Backup);
    Put<uint64_t>(out, move.Identity);
    Put<uint64_t>(out, move.Former);
  }
  // The decoder reads the lists in this same order; a new field has to go at the end, under a new
  // layout number.
  for (const std::vector<std::u16string>* names : {&Content.Deletes, &Content.CopyFiles, &Content.Creates}) {
    Put<uint32_t>(out, static_cast<uint32_t>(names->size()));
    for (const std::u16string& name : *names) PutText(out, name);
  }
  PutText(out, Content.CounterFile);
  Put<int32_t>(out, Content.CounterBefore);
  // The length sits at offset 12, after magic and layout, and counts the four CRC bytes not yet
  // appended. It must be stored before the CRC is computed, since the CRC covers it.
  StoreLE<uint32_t>(out.data() + 12, static_cast<uint32_t>(out.size() + 4));
  Put<uint32_t>(out, UpdateCRC32(kCRC32Start, out.data(), out.size()));
  return out;
}

// Returns false for anything that does not fit the format. Content may be partly filled by then,
// so callers must use it only after true.
bool DecodeFileIntent(const uint8_t* Data, size_t Size, TCVLFileIntentContent& Content) {
  if (Size < kHeaderSize + 4 || std::string_view(reinterpret_cast<const char*>(Data), sizeof kMagic) !=
                                    std::string_view(kMagic, sizeof kMagic))
    return false;
  // The CRC-32 of everything before it comes last.
  TReader body(Data, Size - 4);
  body.Skip(sizeof kMagic);
  int32_t layout = 0;
  uint32_t length = 0;
  // The recorded length must match the size exactly, so a file cut short or with bytes added fails
  // before its fields are read.
  if (!body.Get(layout) || layout < kFirstLayout || layout > kLayout || !body.Get(length) || length != Size)
    return false;
  if (LoadLE<uint32_t>(Data + Size - 4) != UpdateCRC32(kCRC32Start, Data, Size - 4)) return false;
  uint8_t decision = 0;
  // The range is checked before the cast and takes dTableFiles as the highest value; a decision
  // added after it would be refused until this test is changed.
  if (!body.Get(decision) || decision > static_cast<uint8_t>(TCVLIntentDecision::dTableFiles)) return false;
  Content.Decision = static_cast<TCVLIntentDecision>(decision);
  uint32_t moves = 0;
  if (!body.Get(Content.CatalogVersion) || !body.Get(Content.Structure) ||
      !body.Text(Content.Statement, kMaxTextLength) || !body.Text(Content.Subject, kMaxTextLength) ||
      !body.Name(Content.Table, true) || !body.Get(moves) || moves > kMaxEntries)
    return false;
  Content.Moves.resize(moves);
  for (TCVLFileMove& move : Content.Moves)
    if (!body.Name(move.Source, false) || !body.Name(move.Target, false) || !body.Name(move.Backup, true) ||
        (layout != kFirstLayout && (!body.Get(move.Identity) || !body.Get(move.Former))))
      return false;
  // Older layouts lack these fields, so they are reset here lest a reused Content keep values from
  // an earlier decode.
  Content.Creates.clear();
  Content.CounterFile.clear();
  Content.CounterBefore = 0;
  // The short-circuit order is the order of the fields in the file. The last test refuses bytes
  // left over between the final field and the CRC.
  return body.Names(Content.Deletes) && body.Names(Content.CopyFiles) &&
         (layout <= kIdentityLayout || body.Names(Content.Creates)) &&
         (layout <= kCreatesLayout ||
          (body.Name(Content.CounterFile, true) && body.Get(Content.CounterBefore))) &&
         body.Position() == Size - 4;
}

// ---- The statement's intent ---------------------------------------------------------------------

TCVLFileIntent::TCVLFileIntent(TCVLFileManager& Files, TCVLFileSystem& Disk, std::u16string_view Folder,
                               std::u16string_view Name)
    : FFiles(Files),
      FDisk(Disk),
      FFolder(Folder),
      FFileName(std::u16string(Folder) + std::u16string(Name) + std::u16string(kIntentExtension)) {}

// Closes the handle but leaves the file, so an intent that was never deleted remains for recovery
// to settle.
TCVLFileIntent::~TCVLFileIntent() {
  if (FHandle >= 0) FDisk.Close(FHandle);
}

// Replaces the intent as a whole: the bytes go to a temporary file that is locked, synced and
// renamed over the name, so a reader finds either the previous intent or the new one. All names
// are checked first, so a bad one raises an error before the disk is touched.
void TCVLFileIntent::Write() {
  CheckName(FContent.Table, true);
  CheckName(FContent.CounterFile, true);
  for (const TCVLFileMove& move : FContent.Moves) {
    CheckName(move.Source, false);
    CheckName(move.Target, false);
    CheckName(move.Backup, true);
  }
  for (const std::vector<std::u16string>* names : {&FContent.Deletes, &FContent.CopyFiles, &FContent.Creates})
    for (const std::u16string& name : *names) CheckName(name, false);
  // A move not begun yet: the identities of its files as they are now.
  for (TCVLFileMove& move : FContent.Moves) {
    TCVLFileStatus status;
    // If Source is gone, the move may have been made already, and the recorded numbers must stay:
    // Target would now show the moved file instead of the former one.
    if (FDisk.Stat(OnDisk(FFolder + move.Source), true, status) != 0) continue;
    move.Identity = status.Inode;
    // With Source at inode 51 and Target at 40 this records Identity 51 and Former 40; without a
    // Target, Former is 0.
    move.Former = FDisk.Stat(OnDisk(FFolder + move.Target), true, status) == 0 ? status.Inode : 0;
  }
  const TCVLBytes bytes = EncodeFileIntent(FContent);
  const std::u16string temporary = FFileName + std::u16string(kTemporaryExtension);
  const std::string path = OnDisk(temporary);
  const int32_t handle = FDisk.Open(path, false, true);
  if (handle < 0) FFiles.CreateError(temporary, OSErrorText(handle));
  bool placed = false;
  // Closes the handle before raising the error, so the steps after each call rely on WriteError
  // not returning. Once the rename is done, the temporary name no longer exists and is not
  // unlinked.
  auto fail = [&](int32_t Result) {
    FDisk.Close(handle);
    if (!placed) FDisk.Unlink(path);
    FFiles.WriteError(temporary, OSErrorText(Result));
  };
  // The new file is locked before it takes the name: the name never
  // reaches an intent of a live statement that nobody holds.
  int32_t result = FDisk.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive);
  if (result < 0) fail(result);
  // A writer that died may have left a longer file under this name. It is cut only once the lock
  // is held, so the bytes of a live writer are not touched.
  result = FDisk.Truncate(handle, 0);
  if (result < 0) fail(result);
  const int64_t written = FDisk.PWrite(handle, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  // A short write brings no error code of its own, so it is reported as an I/O error.
  if (written != static_cast<int64_t>(bytes.size())) fail(written < 0 ? static_cast<int32_t>(written) : -EIO);
  // The contents must be durable before the rename; otherwise a crash could leave the intent's
  // name on a file with incomplete data.
  result = FDisk.Sync(handle);
  if (result < 0) fail(result);
  result = FDisk.Rename(path, OnDisk(FFileName));
  if (result < 0) fail(result);
  placed = true;
  result = FDisk.SyncFolder(FolderOf(FFileName));
  if (result < 0) fail(result);
  // The previous intent's handle is closed only now, so the statement holds a locked intent
  // throughout the rewrite.
  if (FHandle >= 0) FDisk.Close(FHandle);
  FHandle = handle;
}

// Makes the copied files durable first and then rewrites the intent with the decision. In the
// other order, a crash could leave a decision to go forward with files whose contents never
// reached the disk.
void TCVLFileIntent::Decide(TCVLIntentDecision Decision) {
  for (const std::u16string& name : FContent.CopyFiles) {
    const std::u16string fileName = FFolder + name;
    const int32_t handle = FDisk.Open(OnDisk(fileName), true, false);
    // A listed file need not exist, so there is nothing to sync for it.
    if (handle == -ENOENT) continue;
    if (handle < 0) FFiles.OpenError(fileName, OSErrorText(handle));
    const int32_t result = FDisk.Sync(handle);
    FDisk.Close(handle);
    if (result < 0) FFiles.FlushError(fileName, OSErrorText(result));
  }
  // The copy's creates are made durable before a decision can name them.
  const int32_t synced = FDisk.SyncFolder(FolderOf(FFileName));
  if (synced < 0) FFiles.FlushError(FFileName, OSErrorText(synced));
  FContent.Decision = Decision;
  Write();
}

// Works from the content in memory, with the identities Write recorded, so Write or Decide must
// have run before.
void TCVLFileIntent::Forward() {
  RunForward(FFiles, &FDisk, FFolder, FContent);
}

void TCVLFileIntent::Undo() {
  RunUndo(FFiles, &FDisk, FFolder, FContent);
}

void TCVLFileIntent::Delete() {
  if (FHandle < 0) return;
  // The moves and deletes made so far are durable before the intent that
  // would finish them goes: a folder's changes may reach the disk in any
  // order.
  int32_t result = FDisk.SyncFolder(FolderOf(FFileName));
  // The name goes while the lock is still held, so a recovery running at the same time cannot take
  // up an intent that is already carried out. A name that is already missing counts as deleted.
  if (result == 0) result = FDisk.Unlink(OnDisk(FFileName));
  if (result == 0 || result == -ENOENT) result = FDisk.SyncFolder(FolderOf(FFileName));
  // The handle is given up before any error is raised; a second call then returns at once.
  FDisk.Close(FHandle);
  FHandle = -1;
  if (result < 0) FFiles.DeleteError(FFileName, OSErrorText(result));
}

// ---- Moves ----------------------------------------------------------------------------------------

void TCVLFileIntent::RunForward(TCVLFileManager& Files, TCVLFileSystem* Disk, const std::u16string& Folder,
                                const TCVLFileIntentContent& Content) {
  // Can be run again after an interruption at any point, because each move is judged by what is on
  // disk. An exception leaves the later moves and all deletes undone.
  for (const TCVLFileMove& move : Content.Moves) {
    const std::u16string source = Folder + move.Source;
    const std::u16string target = Folder + move.Target;
    if (!Exists(Files, source)) {
      // Without a recorded identity or a file system to ask, a missing Source is simply taken as a
      // move already made.
      if (move.Identity == 0 || Disk == nullptr) continue;
      // Done only when its target is the file it moved.
      TCVLFileStatus status;
      // If Source had inode 51 and Target has 51 now, the rename took place before the
      // interruption.
      if (Disk->Stat(OnDisk(target), true, status) == 0 && status.Inode == move.Identity) continue;
      throw ECVLException(
          100, FormatString(u"The statement %s %s cannot be completed: the file %s that it puts in place of "
                            u"%s is missing, and %s is not that file",
                            {Content.Statement, Content.Subject, source, target, target}));
    }
    // Pending: the file at Target is still the one the intent saw, or it
    // was already moved to Backup.
    TCVLFileStatus status;
    // A missing Target passes this test: an earlier run may have moved it to Backup and stopped
    // before the second rename.
    if (move.Identity != 0 && Disk != nullptr && Disk->Stat(OnDisk(target), true, status) == 0 &&
        status.Inode != move.Former)
      throw ECVLException(
          100, FormatString(u"The statement %s %s cannot be completed: the file %s was replaced after its "
                            u"decision",
                            {Content.Statement, Content.Subject, target}));
    // On a repeated run Target is absent once it has been backed up, so the backup is not
    // overwritten.
    if (!move.Backup.empty() && Exists(Files, target)) {
      Files.ReplaceFile(target, Folder + move.Backup, {});
      // The backup's name is on disk before Source takes Target's.
      Files.SyncFolder(target, {});
    }
    Files.ReplaceFile(source, target, {});
  }
  // The deletes wait until every move is in place; the files in Creates stay, as they belong to
  // the finished statement.
  DeleteExisting(Files, Folder, {&Content.Deletes, &Content.CopyFiles});
}

// A move made is known by its identity: the file it moved is at Target.
// It goes back to Source, and Target's former file back from Backup; the
// copy's files then go. Moves of an intent of the first layout are not
// known and stay, and so does a move that replaced its Target without a
// backup (the former file is gone).
void TCVLFileIntent::RunUndo(TCVLFileManager& Files, TCVLFileSystem* Disk, const std::u16string& Folder,
                             const TCVLFileIntentContent& Content) {
  // Goes backwards because a later move may use a name that an earlier one freed: after A to B and
  // C to A, A must return to C before B can return to A.
  for (auto move = Content.Moves.rbegin(); Disk != nullptr && move != Content.Moves.rend(); ++move) {
    // A move that replaced its Target without a backup cannot go back.
    if (move->Identity == 0 || (move->Backup.empty() && move->Former != 0)) continue;
    const std::u16string source = Folder + move->Source;
    const std::u16string target = Folder + move->Target;
    TCVLFileStatus status;
    // A move never made still has its Source and is left alone; a Target with another inode is not
    // the moved file and stays too.
    if (!Exists(Files, source) && Disk->Stat(OnDisk(target), true, status) == 0 &&
        status.Inode == move->Identity)
      Files.ReplaceFile(target, source, {});
    // An occupied Target is not overwritten. It is either the former file, never displaced, or one
    // this intent does not know.
    if (move->Backup.empty() || move->Former == 0 || Exists(Files, target)) continue;
    const std::u16string backup = Folder + move->Backup;
    if (Disk->Stat(OnDisk(backup), true, status) == 0 && status.Inode == move->Former)
      Files.ReplaceFile(backup, target, {});
  }
  // Comes after the moves back, since a file returned to Source may itself be listed here. The
  // files in Deletes need no undoing, as only the forward run removes them, at its very end.
  DeleteExisting(Files, Folder, {&Content.CopyFiles, &Content.Creates});
}

// ---- Recovery -------------------------------------------------------------------------------------

int32_t TCVLFileIntent::RecoverFolder(TCVLFileManager& Files, TCVLFileSystem& Disk,
                                      std::u16string_view Folder, TCVLFileIntentHost& Host) {
  const std::u16string folder(Folder);
  std::vector<std::string> names;
  // The folder is a prefix ending in its separator, so a dummy name is added for FolderOf to cut
  // off: "/data/" becomes "/data/-" and then "/data". An empty prefix gives ".". A folder that
  // cannot be listed counts as having no intents.
  if (Disk.List(FolderOf(folder + u"-"), names) < 0) return 0;
  const std::string extension = UTF16ToUTF8(kIntentExtension);
  const std::string temporary = extension + UTF16ToUTF8(kTemporaryExtension);
  int32_t recovered = 0;
  for (const std::string& name : names) {
    // The size tests demand something before the extension, so a file named by the extension alone
    // is ignored.
    if (name.size() > temporary.size() && name.ends_with(temporary))
      DropTemporary(Disk, OnDisk(folder) + name);
    else if (name.size() > extension.size() && name.ends_with(extension) &&
             RecoverOne(Files, Disk, folder, name, Host))
      ++recovered;
  }
  return recovered;
}

// Returns true only if it settled the intent, and false if the statement is alive or the file is
// gone. Errors leave the intent on disk, so the next recovery tries again.
bool TCVLFileIntent::RecoverOne(TCVLFileManager& Files, TCVLFileSystem& Disk, const std::u16string& Folder,
                                const std::string& Name, TCVLFileIntentHost& Host) {
  const std::u16string fileName = Folder + UTF8ToUTF16(Name);
  const std::string path = OnDisk(fileName);
  const int32_t handle = Disk.Open(path, false, false);
  if (handle < 0) {
    // The intent was deleted between the listing and this open.
    if (handle == -ENOENT) return false;
    Files.OpenError(fileName, OSErrorText(handle));
  }
  // Closes the handle on every way out, exceptions included, so the lock lasts until the intent
  // has been unlinked.
  struct TClose {
    TCVLFileSystem& Disk;
    int32_t Handle;
    ~TClose() { Disk.Close(Handle); }
  } close{Disk, handle};
  // Held: the statement is alive. Taken, but the name reaches another file
  // by now: its statement rewrote or deleted it meanwhile, alive too.
  const int32_t locked = Disk.Lock(handle, 0, 1, TCVLRangeLockType::rlExclusive);
  if (RangeHeldElsewhere(locked)) return false;
  if (locked < 0) Files.OpenError(fileName, OSErrorText(locked));
  TCVLFileStatus opened;
  TCVLFileStatus named;
  if (Disk.Stat(handle, opened) < 0 || Disk.Stat(path, true, named) < 0 || opened.Device != named.Device ||
      opened.Inode != named.Inode)
    return false;
  // Checked before the buffer is allocated, so a damaged size cannot ask for an arbitrary amount
  // of memory.
  if (opened.Size > kMaxIntentSize) DamagedError(fileName, u"it is too long");
  TCVLBytes bytes(static_cast<size_t>(opened.Size));
  const int64_t read = Disk.PRead(handle, bytes.data(), opened.Size, 0);
  if (read < 0) Files.OpenError(fileName, OSErrorText(static_cast<int32_t>(read)));
  TCVLFileIntentContent content;
  if (read != opened.Size || !DecodeFileIntent(bytes.data(), bytes.size(), content))
    DamagedError(fileName, u"it is cut short or damaged");
  bool forward = false;
  switch (content.Decision) {
    case TCVLIntentDecision::dUndo:
      break;
    case TCVLIntentDecision::dForward:
      forward = true;
      break;
    case TCVLIntentDecision::dCatalogVersion:
      // If the intent records version 12, a catalog at 12 or later shows that the statement's
      // write arrived, and the moves go forward; at 11 they are undone.
      forward = Host.IntentCatalogVersion() >= content.CatalogVersion;
      break;
    case TCVLIntentDecision::dTableFiles:
      forward = Host.IntentTableFilesCarry(content);
      // The catalog is restored only if the table files do not carry the statement, and this must
      // succeed before any file is moved back; otherwise the error leaves the files untouched.
      if (!forward && !Host.IntentRestoreCatalog(content))
        throw ECVLException(
            100,
            FormatString(u"The statement %s %s of the file intent %s cannot be undone: the catalog's backup "
                         u"copy does not hold the version before it (the table needs a REPAIR)",
                         {content.Statement, content.Subject, fileName}));
      break;
  }
  if (forward)
    RunForward(Files, &Disk, Folder, content);
  else
    RunUndo(Files, &Disk, Folder, content);
  Host.IntentWarning(FormatString(
      forward
          ? u"The statement %s %s (%s) was ended by a failure after its decision and was completed from "
            u"its file intent"
          : u"The statement %s %s (%s) was ended by a failure before its decision and was undone from its "
            u"file intent",
      {content.Statement, content.Subject, DecisionText(content.Decision)}));
  // The intent goes only after its work is done. A crash before this point makes the next recovery
  // repeat the steps, which pass over what is already in place.
  int32_t result = Disk.Unlink(path);
  if (result == 0) result = Disk.SyncFolder(FolderOf(fileName));
  if (result < 0 && result != -ENOENT) Files.DeleteError(fileName, OSErrorText(result));
  return true;
}

// ---- Use by other processes ----------------------------------------------------------------------

// A statement alive holds the lock; a file taken with the lock whose name
// reaches another file by now was rewritten or deleted meanwhile.
bool TCVLFileIntent::Unresolved(TCVLFileSystem& Disk, std::u16string_view Folder, std::u16string_view Name) {
  const std::string path =
      OnDisk(std::u16string(Folder) + std::u16string(Name) + std::u16string(kIntentExtension));
  // A missing intent is the normal case and means there is nothing to resolve.
  const int32_t handle = Disk.Open(path, true, false);
  if (handle < 0) return false;
  bool unresolved = false;
  TCVLFileStatus opened;
  TCVLFileStatus named;
  // A shared lock is enough to find out whether a statement holds the file exclusively, and
  // several processes can ask at once. If the lock or either status fails, the answer is false.
  if (Disk.Lock(handle, 0, 1, TCVLRangeLockType::rlShared) == 0 && Disk.Stat(handle, opened) == 0 &&
      Disk.Stat(path, true, named) == 0)
    unresolved = opened.Device == named.Device && opened.Inode == named.Inode;
  Disk.Close(handle);
  return unresolved;
}

// Returns the full name of the first abandoned intent whose outcome depends on the catalog, or an
// empty string. Intents marked dUndo or dForward do not count, since their direction is fixed
// without the catalog.
std::u16string TCVLFileIntent::UnresolvedCatalogIntent(TCVLFileSystem& Disk, std::u16string_view Folder) {
  const std::u16string folder(Folder);
  std::vector<std::string> names;
  if (Disk.List(FolderOf(folder + u"-"), names) < 0) return {};
  const std::string extension = UTF16ToUTF8(kIntentExtension);
  for (const std::string& name : names) {
    if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
    const std::string path = OnDisk(folder) + name;
    const int32_t handle = Disk.Open(path, true, false);
    if (handle < 0) continue;
    bool dead = false;
    TCVLFileStatus opened;
    TCVLFileStatus named;
    if (Disk.Lock(handle, 0, 1, TCVLRangeLockType::rlShared) == 0 && Disk.Stat(handle, opened) == 0 &&
        Disk.Stat(path, true, named) == 0)
      dead = opened.Device == named.Device && opened.Inode == named.Inode;
    bool blocks = false;
    if (dead) {
      // What cannot be read cannot be decided either.
      blocks = true;
      if (opened.Size > 0 && opened.Size <= kMaxIntentSize) {
        TCVLBytes bytes(static_cast<size_t>(opened.Size));
        TCVLFileIntentContent content;
        if (Disk.PRead(handle, bytes.data(), opened.Size, 0) == opened.Size &&
            DecodeFileIntent(bytes.data(), bytes.size(), content))
          blocks = content.Decision == TCVLIntentDecision::dCatalogVersion ||
                   content.Decision == TCVLIntentDecision::dTableFiles;
      }
    }
    Disk.Close(handle);
    if (blocks) return folder + UTF8ToUTF16(name);
  }
  return {};
}

void TCVLFileIntent::CheckResolved(TCVLFileSystem& Disk, std::u16string_view Folder, std::u16string_view Name,
                                   std::u16string_view Subject) {
  // Returns quietly unless the intent is left over from a dead statement, so a table whose
  // statement is still running is not refused here.
  if (!Unresolved(Disk, Folder, Name)) return;
  throw ECVLException(
      100, FormatString(
               u"The table %s cannot be used: a statement that was putting files in place of its "
               u"own was ended by a failure, and its file intent %s is completed or undone at the "
               u"next first open of the database",
               {Subject, std::u16string(Folder) + std::u16string(Name) + std::u16string(kIntentExtension)}));
}

}  // namespace cvl
