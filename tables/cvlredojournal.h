// The redo journal of a database folder: makes a commit that changes
// several table files (or several places of one) all-or-nothing across a
// crash, without changing any table file's format.
//
// A commit gathers the images it is about to write (bytes at an offset of a
// file, or a file's new size), writes them to the journal followed by a
// commit mark that carries the journal's length and CRC-32, then writes the
// images in place and empties the journal. A large commit writes the bytes
// it appends beyond the ends of its files straight to them before the rest
// of its journal: no reader looks past the counts in a file's header, and
// the header goes through the journal. A guard record
// at the journal's start keeps the sizes the files had, so a commit that
// dies before its journal is whole is cut back off them. Opening the journal
// (under its lock, before any table is opened) replays a complete journal
// and drops an incomplete one (cutting the files its guard record names back
// to their sizes). Replaying is idempotent, so a crash during the replay is
// replayed again. The journal is forced to disk
// before the files are written, and the files before the journal is
// emptied, when the commit asks for it (the engine's FlushWrites); then the
// guard record too is forced before the bytes written ahead, and those
// before the rest of the journal. A killed process is covered either way, a
// power loss only with the flushes.
//
// Format: docs/formats/redo-journal.md.
//
// Every session and process of the folder commits through the one journal
// file: a byte-range lock on it is held from a commit's journal write until
// the journal is emptied, and while an open or a settle replays. A journal
// that holds anything while nobody holds its lock was left by a session that
// died, perhaps half written into the files: whoever comes next finishes it
// first, before it reads a table file (Settle) or writes its own commit.
//
// Thread-safety: none; an object belongs to one session.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLFileManager;
class TCVLFileStream;

/// A user of the journal whose cache believes gathered images written.
class TCVLRedoJournalClient {
 public:
  virtual ~TCVLRedoJournalClient() = default;
  /// The commit failed before its images were safe in the journal: what the
  /// client handed over is lost, and its cache must forget it.
  virtual void JournalDropped() = 0;
  /// The bytes of a run the client handed over with AddRun, made again from
  /// what it holds; valid until the next call.
  virtual const uint8_t* RunBytes(int32_t run) = 0;
  /// The journal needs none of the client's runs any more: its commit ended
  /// (written or dropped), or it copied their bytes.
  virtual void RunsReleased() noexcept = 0;
};

/// One change of a commit.
struct TCVLRedoEntry {
  enum class TKind : uint8_t { rkWrite = 1, rkSetSize = 2 };
  /// Where a gathered write's bytes are when not in Bytes: Count bytes from
  /// Start of a client's run.
  struct TRun {
    TCVLRedoJournalClient* Client = nullptr;  ///< null: the bytes are in Bytes
    int32_t Number = 0;
    int32_t Start = 0;
    int32_t Count = 0;
    bool operator==(const TRun&) const = default;
  };
  TKind Kind = TKind::rkWrite;
  std::string FileName;  ///< UTF-8, a name in the journal's folder
  int64_t Offset = 0;    ///< rkWrite: where the bytes go; rkSetSize: the size
  TCVLBytes Bytes;       ///< rkWrite only
  TRun Run;              ///< rkWrite gathered by AddRun only
  /// rkWrite: how many bytes it writes.
  int64_t GetCount() const noexcept {
    return Run.Client != nullptr ? Run.Count : static_cast<int64_t>(Bytes.size());
  }
  bool operator==(const TCVLRedoEntry&) const = default;
};

/// A file a commit extends before its journal is whole, and the size it
/// had before.
struct TCVLRedoGuard {
  std::string FileName;  ///< UTF-8, a name in the journal's folder
  int64_t Size = 0;
  bool operator==(const TCVLRedoGuard&) const = default;
};

/// The journal's bytes taken apart.
struct TCVLRedoJournalImage {
  /// True when the bytes hold a whole journal with a valid commit mark.
  bool Complete = false;
  /// The layout the bytes use (0: none).
  int32_t Version = 0;
  std::vector<TCVLRedoEntry> Entries;
  /// The guard record, when it is whole (even in an incomplete journal).
  std::vector<TCVLRedoGuard> Guards;
};

/// The layout EncodeRedoJournal writes with a guard record; without one it
/// writes layout 1, as before guard records.
constexpr int32_t kRedoJournalVersion = 2;

/// Encodes entries as a whole journal with its commit mark, behind a guard
/// record when guards is not empty.
TCVLBytes EncodeRedoJournal(const std::vector<TCVLRedoEntry>& entries,
                            const std::vector<TCVLRedoGuard>& guards = {});
/// Takes a journal's bytes apart; never raises. A journal that is cut
/// short, damaged, or names a file outside its folder is not complete and
/// has no entries; its guard record is kept when that part is whole.
TCVLRedoJournalImage DecodeRedoJournal(const uint8_t* data, size_t size);

class TCVLRedoJournal : public TCVLBaseObject {
 public:
  /// The journal's file extension; the file is hidden, named after the
  /// database beside its lock file.
  static constexpr std::u16string_view kRedoExtension = u".CVLRdo";
  /// The extension of a table file's spill file (hidden, in the folder,
  /// unlinked as soon as it is made): a name left by a process that died
  /// in between goes at the journal's next open.
  static constexpr std::u16string_view kSpillExtension = u".CVLSpl";

  /// fullFileName: the journal in the database's folder.
  TCVLRedoJournal(TCVLFileManager* fileManager, std::u16string_view fullFileName);
  ~TCVLRedoJournal() override;

  const std::u16string& GetFileName() const noexcept { return FFileName; }
  /// The folder of the journal, ending in "/".
  const std::u16string& GetFolder() const noexcept { return FFolder; }
  bool GetOpen() const noexcept { return FStream != nullptr; }
  /// True between BeginCommit and Commit or Cancel.
  bool GetCommitting() const noexcept { return FCommitting; }
  int32_t GetEntryCount() const noexcept { return static_cast<int32_t>(FEntries.size()); }
  /// True when a commit's files could not be written: it is whole in the
  /// journal and stands; the next settle or commit (of any session) or the
  /// next open writes it.
  bool GetCommitHeld() const noexcept { return FCommitHeld; }
  /// Called with a warning's text when a commit is kept in the journal
  /// because its files could not be written.
  void SetOnCommitHeld(std::function<void(const std::u16string&)> value) { FOnCommitHeld = std::move(value); }
  /// How many opens found a complete journal and replayed it.
  int32_t GetReplays() const noexcept { return FReplays; }
  /// The most bytes of a commit's images held in memory at once since the
  /// journal was made or ClearPeakHeldBytes: the bytes gathered as copies
  /// and the run made for writing at that moment.
  int64_t GetPeakHeldBytes() const noexcept { return FPeakHeldBytes; }
  void ClearPeakHeldBytes() noexcept { FPeakHeldBytes = 0; }

  /// Opens (creates) the journal; replays a complete one, drops an
  /// incomplete one. True when a journal was replayed; waits for a commit of
  /// another session to end first.
  bool Open();
  void Close();
  /// Before the session reads table files of the folder: a commit left in
  /// the journal by a session that died, or kept there after its files could
  /// not be written, may be written in part into the files, so when the
  /// journal holds anything this waits for its lock and replays a whole
  /// commit (drops an incomplete one) as Open does. True when it replayed.
  /// A commit of this session's own that still cannot be written raises
  /// 600 saying so. Does nothing while this journal gathers a commit.
  bool Settle();

  /// Starts gathering one commit's images.
  void BeginCommit();
  /// Starts a commit that spans several tables: a table's own commit joins
  /// it (gathers into it) instead of committing alone, until Commit or
  /// Cancel ends it.
  void BeginSharedCommit();
  /// True between BeginSharedCommit and the end of that commit.
  bool GetSharedCommit() const noexcept { return FShared; }
  /// Gathers bytes for a file of the journal's folder (an open stream).
  void AddWrite(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t offset, const uint8_t* bytes,
                int32_t count);
  /// Gathers count bytes for a file that client makes again when they are
  /// written (RunBytes(run)), instead of copying them now. The client keeps
  /// what they are made from unchanged until RunsReleased, or calls CopyRuns
  /// before it changes it; like the file, it outlives the commit.
  void AddRun(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t offset, int32_t run,
              int32_t count);
  /// Copies the bytes of client's runs into the journal, then releases them
  /// (RunsReleased).
  void CopyRuns(TCVLRedoJournalClient* client);
  /// Gathers a new size for a file.
  void AddSetSize(TCVLRedoJournalClient* client, TCVLFileStream& file, int64_t size);
  /// Writes the journal, then the files, then empties the journal; forces
  /// each step to disk when flush is set. A journal left by another commit
  /// is finished first (Settle). A commit that appends at least
  /// kDirectBytes (kDirectFlushedBytes when flush is set) beyond the ends of
  /// its files writes those bytes to the files first, behind the journal's
  /// guard record; flushing, it forces the guard record to disk before them
  /// and them before the rest of the journal. A failure
  /// before the journal is whole drops the commit (its clients are told) and
  /// raises. A failure after it is decided (the journal whole) keeps it in
  /// the journal for the next settle, commit or open and does not raise:
  /// the commit stands (GetCommitHeld, the OnCommitHeld warning).
  void Commit(bool flush);
  /// Drops the gathered images (the clients are told).
  void Cancel();

  /// The appended bytes from which a commit writes them straight to its
  /// files: below, the journal's copy costs less than the guard record's
  /// extra write and the sizes it asks for.
  static constexpr int64_t kDirectBytes = 64 * 1024;
  /// The same for a commit forced to disk: its guard record costs a forced
  /// write of the journal and one of each appended file more, which pays
  /// once the appended bytes would take longer to write and force twice.
  static constexpr int64_t kDirectFlushedBytes = 256 * 1024;
  /// The bytes of one write from which a flushed commit asks the system to
  /// start writing them to the disk at once (TCVLFileStream::StartFlush).
  static constexpr int64_t kWriteBackBytes = 64 * 1024;

 private:
  struct TTarget {
    std::string Name;
    TCVLFileStream* Stream;
  };
  std::string RelativeName(const TCVLFileStream& file) const;
  void Remember(TCVLRedoJournalClient* client, TCVLFileStream& file, const std::string& name);
  // Adds an entry for file (its name filled in), starting a commit when none
  // is gathering.
  void Gather(TCVLRedoJournalClient* client, TCVLFileStream& file, TCVLRedoEntry entry);
  void DropGathered(bool tellClients);
  void CommitLocked(bool flush);
  TCVLFileStream* TargetStream(const std::string& name) const;
  // Moves the bytes of FEntries that are appended past their files' ends
  // into appended, with a guard per file, when they come to threshold.
  void TakeAppended(std::vector<TCVLRedoEntry>& appended, std::vector<TCVLRedoGuard>& guards,
                    int64_t threshold);
  // The journal did not become whole: the commit never happened.
  void Abandon(const std::vector<TCVLRedoGuard>& guards, int64_t guardEnd);
  // Waits up to kLockWait milliseconds for the journal's lock, then raises.
  void LockFile();
  void UnlockFile();
  void Apply(bool flush);
  // Writes a gathered image to its file; with flush, a large one starts
  // its way to the disk (StartWriteBack).
  void ApplyGathered(const TCVLRedoEntry& entry, bool flush);
  // Starts the write-back of count bytes at offset of stream when they come
  // to kWriteBackBytes.
  static void StartWriteBack(TCVLFileStream& stream, int64_t offset, int64_t count);
  void ApplyEntry(TCVLFileStream& stream, const TCVLRedoEntry& entry);
  // The bytes of a gathered write (its own, or its run made again), noted
  // in the peak of the bytes held.
  const uint8_t* GatheredBytes(const TCVLRedoEntry& entry);
  void NoteHeld(int64_t made) noexcept { FPeakHeldBytes = std::max(FPeakHeldBytes, FHeldBytes + made); }
  // The journal just opened: replays it when complete, then empties it.
  bool ReplayOrDrop();
  // Deletes the spill files' names left in the folder.
  void DropLeftSpills() noexcept;
  // ReplayOrDrop under the lock, for what another session or this one left;
  // ends the hold. A commit of this session's that still cannot be written
  // raises 600 saying so.
  bool FinishLeft();
  void Replay(const TCVLRedoJournalImage& image);
  // Cuts the files of an incomplete journal's guard record back.
  void CutBack(const std::vector<TCVLRedoGuard>& guards);
  void Empty(bool flush);
  [[noreturn]] void WriteError();

  static constexpr int32_t kLockWait = 30000;

  TCVLFileManager* FFileManager;
  std::u16string FFileName;
  std::u16string FFolder;
  std::unique_ptr<TCVLFileStream> FStream;
  bool FCommitting = false;
  bool FShared = false;
  // The file holds what this session left: a commit that failed while its
  // files were written, or the rest of a failed journal write that could
  // not be cut off. The next settle or commit replays or drops it first.
  bool FHeld = false;
  // FHeld by a commit that is whole in the journal.
  bool FCommitHeld = false;
  int32_t FReplays = 0;
  // The bytes the gathered entries hold as copies, and the most held at
  // once with a run made.
  int64_t FHeldBytes = 0;
  int64_t FPeakHeldBytes = 0;
  std::vector<TCVLRedoEntry> FEntries;
  std::vector<TTarget> FTargets;
  std::vector<TCVLRedoJournalClient*> FClients;
  std::function<void(const std::u16string&)> FOnCommitHeld;
};

}  // namespace cvl
