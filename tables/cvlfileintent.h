// The intent of a file swap: what a statement that replaces, renames or
// deletes whole files of a database folder (a table's rebuilt files put in
// place of its own, a table renamed or dropped, restored images) is about
// to do, written and forced to disk before its first rename, so that the
// next open of the database finishes the swap or undoes it when the
// statement's process died in the middle.
//
// One intent file per statement in progress, "<name>.CVLIntent" in the
// database's folder, named after what the statement changes. It is written
// whole as "<name>.CVLIntent.Tmp", forced to disk and renamed into place,
// and the folder is synced; a change of its state rewrites it the same way;
// it is deleted (the folder synced) when the statement is done. The file
// names the moves {Source, Target, Backup}, the files to delete after them,
// the files of the copy the statement builds, and the decision rule that
// tells a recovery whether the statement took place:
//   dUndo           — not decided: the copy's files are deleted;
//   dForward        — decided: the moves that are left and the deletes run;
//   dCatalogVersion — decided once the catalog's update counter has reached
//                     CatalogVersion (the catalog's write is the statement's
//                     decision), else undone;
//   dTableFiles     — decided once the files of Table carry the structure
//                     Structure after the journal's replay (and, when
//                     CounterFile is named, that file's header update
//                     counter is no longer CounterBefore: the commit
//                     rewrote it); else undone, the catalog going back to
//                     its backup copy (which the host does only when that
//                     copy holds the version before).
// A move is pending while its Source exists: performing it renames Target
// to Backup (when Backup is named and Target exists), then Source to Target.
// A move whose Source is missing is done only when Target is the file
// Source was (its recorded identity); else the intent cannot be completed
// and the recovery refuses (error 100) rather than go on over files that
// were lost.
// An undo puts back the moves made (known by their Source's identity: the
// file at Target is the one Source was), Target's former file coming back
// from Backup, before it deletes the copy's files and the files created: a statement decided by
// its table files may have begun its moves before that decision was made.
// Running a recovery twice does no harm.
//
// The writing process holds an exclusive byte-range lock on the intent file
// from its first write until it deletes it (an open file description lock,
// freed when the process dies); a rewrite locks the new file before it
// replaces the old one. A recovery tries the lock without waiting and
// leaves an intent whose lock is held alone: its statement is alive.
//
// Format: docs/formats/file-intent.md. Every count and length read is
// checked; a damaged intent refuses the recovery with error 100 naming the
// file, since the statement's outcome cannot be decided.
//
// Thread-safety: none; an object belongs to one statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvltype.h"

namespace cvl {

class TCVLFileManager;
class TCVLFileSystem;

/// How a recovery decides whether the statement of an intent took place.
enum class TCVLIntentDecision : uint8_t { dUndo = 0, dForward = 1, dCatalogVersion = 2, dTableFiles = 3 };

/// One file put in the place of another: names in the intent's folder.
struct TCVLFileMove {
  std::u16string Source;
  std::u16string Target;
  /// Where the file Target held goes first; empty: it is replaced.
  std::u16string Backup;
  /// The identity (inode) Source had when the intent was written; 0:
  /// unknown (an intent of the first layout). With it, a move whose Source
  /// is missing counts as done only while Target is that very file.
  uint64_t Identity = 0;
  /// The identity Target had then (0: none, or unknown). A pending move
  /// never replaces a Target that is another file by now (it changed after
  /// the intent was written), and an undo brings back from Backup only
  /// that file.
  uint64_t Former = 0;
  bool operator==(const TCVLFileMove&) const = default;
};

/// What an intent file holds.
struct TCVLFileIntentContent {
  /// The statement and its subject, for the log (e.g. "OPTIMIZE TABLE", "T").
  std::u16string Statement;
  std::u16string Subject;
  /// dTableFiles: the internal name of the table whose files decide.
  std::u16string Table;
  TCVLIntentDecision Decision = TCVLIntentDecision::dUndo;
  /// dCatalogVersion: the update counter the catalog's write gives it;
  /// dTableFiles: the same (its backup copy then holds one less).
  int32_t CatalogVersion = 0;
  /// dTableFiles: the structure (checksum) the table's files carry after.
  int64_t Structure = 0;
  /// dTableFiles, where the structure stays as it was (an index's direction
  /// turned): a file of the table that the deciding commit rewrites, and
  /// its header's update counter before that commit. Empty: the structure
  /// decides alone.
  std::u16string CounterFile;
  int32_t CounterBefore = 0;
  std::vector<TCVLFileMove> Moves;
  /// Deleted after the moves (former files not kept as backup copies).
  std::vector<std::u16string> Deletes;
  /// The copy's files, deleted when the statement is undone.
  std::vector<std::u16string> CopyFiles;
  /// Files the statement creates and keeps (a table's new published-update
  /// file): deleted when it is undone, left when it is completed.
  std::vector<std::u16string> Creates;
  bool operator==(const TCVLFileIntentContent&) const = default;
};

/// What a recovery asks of the database it runs for.
class TCVLFileIntentHost {
 public:
  virtual ~TCVLFileIntentHost() = default;
  /// The catalog's update counter as it is on disk.
  virtual int32_t IntentCatalogVersion() = 0;
  /// dTableFiles: whether the files of Intent.Table carry Intent.Structure
  /// (and Intent.CounterFile's counter moved past Intent.CounterBefore).
  virtual bool IntentTableFilesCarry(const TCVLFileIntentContent& Intent) = 0;
  /// dTableFiles, not decided: puts the catalog back to its backup copy
  /// when that copy holds the version before Intent.CatalogVersion; false
  /// when it cannot (the recovery then refuses with error 100).
  virtual bool IntentRestoreCatalog(const TCVLFileIntentContent& Intent) = 0;
  /// What a recovery completed or undid (a warning for the log).
  virtual void IntentWarning(const std::u16string& Text) = 0;
};

/// Encodes an intent's content as the file's bytes.
TCVLBytes EncodeFileIntent(const TCVLFileIntentContent& Content);
/// Takes an intent file's bytes apart; false (Content unspecified) when
/// they are cut short, damaged, or name a file outside the folder.
bool DecodeFileIntent(const uint8_t* Data, size_t Size, TCVLFileIntentContent& Content);

class TCVLFileIntent {
 public:
  /// The extension of an intent file.
  static constexpr std::u16string_view kIntentExtension = u".CVLIntent";
  /// The longest intent file a recovery reads.
  static constexpr int64_t kMaxIntentSize = 4 * 1024 * 1024;

  /// The intent Name (without extension) in Folder (ending in "/"); the
  /// moves and deletes go through Files, the intent file itself through
  /// Disk, the file system under Files.
  TCVLFileIntent(TCVLFileManager& Files, TCVLFileSystem& Disk, std::u16string_view Folder,
                 std::u16string_view Name);
  /// Closes the intent file (its lock goes) without deleting it: a
  /// statement that did not end its intent leaves it to the next recovery.
  ~TCVLFileIntent();
  TCVLFileIntent(const TCVLFileIntent&) = delete;
  TCVLFileIntent& operator=(const TCVLFileIntent&) = delete;

  /// The full name of the intent file.
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  TCVLFileIntentContent& GetContent() noexcept { return FContent; }
  /// True from the first Write until Delete.
  bool GetWritten() const noexcept { return FHandle >= 0; }

  /// Writes the content (whole, forced to disk, renamed into place, folder
  /// synced), taking the owner lock at the first write; records the
  /// identity of each move's Source that exists. Raises on failure;
  /// the intent file then stays as it was before.
  void Write();
  /// Sets the decision rule and writes the intent again, after forcing the
  /// copy's files that exist to disk and syncing the folder: what the
  /// decision puts in place is whole on disk, under its name, before it
  /// can be decided.
  void Decide(TCVLIntentDecision Decision);
  /// Runs the moves that are left and the deletes, then deletes the copy's
  /// files that are still there (the statement's own forward run).
  void Forward();
  /// Deletes the copy's files (the statement's own undo).
  void Undo();
  /// Deletes the intent file and frees its lock. The folder is synced
  /// first, so that the moves the statement made are durable before the
  /// intent that would finish them goes, and again after the unlink.
  void Delete();

  /// Recovers every intent in Folder whose statement died: decides it with
  /// Host, completes or undoes it, tells Host what it did and deletes it;
  /// an intent whose owner is alive is left alone. Raises error 100 naming
  /// the file for an intent it cannot decide. Answers how many it recovered.
  static int32_t RecoverFolder(TCVLFileManager& Files, TCVLFileSystem& Disk, std::u16string_view Folder,
                               TCVLFileIntentHost& Host);
  /// Whether the intent file Name (without extension) in Folder belongs to
  /// a statement that died and is not recovered yet: it exists and nobody
  /// holds its lock. Another process's use of the files it names must wait
  /// for the recovery (the next first open of the database).
  static bool Unresolved(TCVLFileSystem& Disk, std::u16string_view Folder, std::u16string_view Name);
  /// The full name of an intent file in Folder of a statement that died
  /// and whose outcome the catalog's version decides (or cannot be read);
  /// empty when there is none. Another process must not write the catalog
  /// meanwhile: its write would move the version the recovery reads.
  static std::u16string UnresolvedCatalogIntent(TCVLFileSystem& Disk, std::u16string_view Folder);
  /// Raises error 100 naming Subject when Unresolved answers true.
  static void CheckResolved(TCVLFileSystem& Disk, std::u16string_view Folder, std::u16string_view Name,
                            std::u16string_view Subject);

 private:
  // The moves, deletes and leftover copy files of Content in Folder.
  static void RunForward(TCVLFileManager& Files, TCVLFileSystem* Disk, const std::u16string& Folder,
                         const TCVLFileIntentContent& Content);
  static void RunUndo(TCVLFileManager& Files, TCVLFileSystem* Disk, const std::u16string& Folder,
                      const TCVLFileIntentContent& Content);
  // Recovers the intent file Name of Folder; true when it did.
  static bool RecoverOne(TCVLFileManager& Files, TCVLFileSystem& Disk, const std::u16string& Folder,
                         const std::string& Name, TCVLFileIntentHost& Host);

  TCVLFileManager& FFiles;
  TCVLFileSystem& FDisk;
  std::u16string FFolder;
  std::u16string FFileName;
  TCVLFileIntentContent FContent;
  int32_t FHandle = -1;
};

}  // namespace cvl
