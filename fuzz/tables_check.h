// The checks that the table storage fuzzers and their regression test run
// on one input: the readers of table file bytes (those of the BLOB and
// published-update files are in fuzz/chainfile_check.h). The row file
// manager opens the bytes as a row file (header, slots, free list) and
// verifies them, the redo journal's decoder takes them apart, and a table
// file restores them as a backup image. Each reader works on a memory file that holds the
// input.
//
// An input is an option byte, then the bytes read. A reader that refuses
// its bytes with its documented engine error (100 for a header that does not
// match, 407 for a row file whose row IDs ran out while a repair needed a
// new one, 601 for a damaged file, 1011 for a damaged row, 1301 for a damaged
// image) is a normal outcome. Any other exception, or a broken promise, is a
// failure: a row file repaired by a verify must verify clean afterwards; a
// complete journal must encode back to the same bytes; a restored image must
// back up and restore to the same file.
//
// Header-only so that the fuzzers and the test binary share it; the makers
// at the end write the valid files the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "fuzz/standin_table.h"
#include "fuzz/storage_check.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlmemfilemgr.h"
#include "tables/cvlredojournal.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablefile.h"
#include "tables/internal/cvlstoredinflate.h"

namespace cvl::tablescheck {

using storagecheck::Failure;
using storagecheck::Guarded;
using storagecheck::OutcomeName;
using storagecheck::TOutcome;
using storagecheck::TResult;

/// A table of three columns (row ID, a text of 12, an identity integer) on
/// memory files.
class TFuzzTable : public TStandInTable, public TCVLRowsetRowOwner {
 public:
  TFuzzTable(TCVLFileManager& Files, int32_t CharacterSet, bool Encrypt)
      : TStandInTable(Files, CharacterSet, u"T", u"/fuzz/") {
    Encrypted = Encrypt;
    Columns->AddColumn(u"__RowID", kTypeInteger);
    Columns->AddColumn(u"Name", kTypeChar, kSubTypeNone, 12);
    Columns->AddColumn(u"Counter", kTypeInteger);
    Columns->GetColumn(2)->SetIdentity(true);
    for (int32_t i = 0; i < Columns->GetCount(); ++i) Columns->GetColumn(i)->SetID(i + 1);
    Columns->SetupColumnInformation();
  }

  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream& Stream, bool) override { Stream.SetSize(0); }
  void WriteBlobStream(int32_t, int32_t& BlockNumber, TCVLMemoryStream&, int32_t,
                       int32_t& StoredSize) override {
    BlockNumber = 0;
    StoredSize = 0;
  }
  void EvaluateRow(TCVLRowValues&, TCVLExprToken*, TCVLValue&) override {}
};

inline const std::u16string kRowFileName = u"/fuzz/T.CVLTbl";

/// Memory files with one file that holds bytes.
inline std::unique_ptr<TCVLMemoryFileManager> FilesWith(const std::u16string& Name, std::string_view Bytes) {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  auto stream = files->CreateFile(Name, {});
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return files;
}

/// The bytes of a file.
inline std::string FileBytes(TCVLFileManager& Files, const std::u16string& Name) {
  auto stream = Files.OpenFile(Name, {});
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

/// The most bytes the checks let a stored value or record inflate to (the
/// engine allows what a memory stream holds, more than a fuzzer's memory).
inline constexpr int32_t kInflateCap = 65536;

/// Inflates Packed into Target as the table's readers do (InflateStored),
/// capped at kInflateCap; false when the bytes are refused (1201). Broken
/// tells a broken promise: what inflates holds at most the cap, and a
/// stream that holds more is refused before Target grew past the cap (its
/// capacity shows how far it grew) and leaves it empty.
inline bool InflateCapped(TCVLMemoryStream& Packed, TCVLMemoryStream& Target, std::string& Broken) {
  TCVLCompressionManager compression;
  Target.SetCapacity(0);
  try {
    InflateStored(compression, Packed, Target, kInflateCap);
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() != 1201) throw;
    if (Target.GetSize() != 0) Broken = "a refused inflate left bytes in its output";
    if (Target.GetCapacity() > kInflateCap + 1 + Target.GetBlockSize())
      Broken = "a refused inflate grew its output to " + std::to_string(Target.GetCapacity()) + " bytes";
    return false;
  }
  if (Target.GetSize() > kInflateCap)
    Broken = "an inflate gave " + std::to_string(Target.GetSize()) + " bytes, more than its cap";
  return true;
}

// Reads every slot and every value the navigator reaches.
inline void WalkRows(TCVLRowsetManager& Rows, TFuzzTable& Table) {
  TCVLRowsetNavigator navigator(&Rows, &Table);
  bool changes = false;
  int32_t steps = 0;
  for (bool on = navigator.First(changes); on && steps <= Rows.GetLastNumber();
       on = navigator.Next(changes)) {
    ++steps;
    for (int32_t i = 0; i < navigator.GetRowValues().GetCount(); ++i)
      (void)navigator.GetRowValues().GetItem(i)->GetAsString();
  }
}

/// Option bit 0: Unicode; bit 1: encrypted; bit 2: open in repair and
/// repair what verify finds.
inline TResult CheckRowFile(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  auto files = FilesWith(kRowFileName, Input.substr(1));
  TFuzzTable table(*files, option & 1, (option & 2) != 0);
  const bool repair = (option & 4) != 0;
  if (repair) table.States.Include(TCVLObjectState::osInRepair);
  return Guarded(
      [&]() -> TResult {
        {
          TCVLRowsetManager rows(&table);
          rows.Open();
          bool found = false;
          rows.Verify(found, repair);
          if (!repair) {
            WalkRows(rows, table);
            return {};
          }
          rows.Write(false);
        }
        TCVLRowsetManager again(&table);
        again.Open();
        table.Messages = 0;
        bool found = false;
        again.Verify(found, false);
        if (found || table.Messages != 0) return Failure("a repaired row file does not verify clean");
        WalkRows(again, table);
        return {};
      },
      {100, 407, 601, 1011});
}

/// The redo journal's decoder (the option byte is ignored).
inline TResult CheckRedoJournal(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const std::string_view bytes = Input.substr(1);
  return Guarded(
      [&]() -> TResult {
        const TCVLRedoJournalImage image =
            DecodeRedoJournal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const TCVLBytes again = EncodeRedoJournal(image.Entries, image.Guards);
        const TCVLRedoJournalImage reread = DecodeRedoJournal(again.data(), again.size());
        if (!reread.Complete || reread.Entries != image.Entries || reread.Guards != image.Guards)
          return Failure("a journal's images do not survive encoding");
        if (!image.Complete) {
          if (!image.Entries.empty()) return Failure("an incomplete journal kept entries");
          return {TOutcome::Refused, "incomplete"};
        }
        // A journal is written in the former layout unless it has a guard
        // record: one of the newer layout without one is read, never written.
        if (image.Version == (image.Guards.empty() ? 1 : kRedoJournalVersion) &&
            std::string_view(reinterpret_cast<const char*>(again.data()), again.size()) != bytes)
          return Failure("a complete journal does not encode to its own bytes");
        return {};
      },
      {});
}

/// Option bit 0: the image's pieces are compressed (level 6).
inline TResult CheckTableImage(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const int32_t level = (static_cast<uint8_t>(Input[0]) & 1) != 0 ? 6 : 0;
  auto files = FilesWith(u"/fuzz/image", Input.substr(1));
  TFuzzTable table(*files, 1, false);
  return Guarded(
      [&]() -> TResult {
        // The manager restores into its own open file.
        TCVLRowsetManager rows(&table);
        rows.CreateAndOpen();
        auto image = files->OpenFile(u"/fuzz/image", {});
        int64_t current = 0;
        rows.Restore(*image, image->GetSize(), current, level);
        const std::string restored = FileBytes(*files, kRowFileName);
        auto copy = files->CreateFile(u"/fuzz/copy", {});
        current = 0;
        rows.Backup(*copy, static_cast<int64_t>(restored.size()), current, level, false);
        copy->SetPosition(0);
        current = 0;
        rows.Restore(*copy, static_cast<int64_t>(restored.size()), current, level);
        if (FileBytes(*files, kRowFileName) != restored)
          return Failure("backup and restore changed the file");
        return {};
      },
      {100, 601, 1301});
}

// ---- Makers of valid inputs ----------------------------------------------------------------

/// A row file with rows (their names "Row n", identity n × 10), the rows in
/// deleted removed again, as its option byte and bytes.
inline std::string MakeRowFile(int32_t CharacterSet, bool Encrypted, int32_t Rows,
                               const std::vector<int32_t>& Deleted) {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  TFuzzTable table(*files, CharacterSet, Encrypted);
  {
    TCVLRowsetManager rows(&table);
    rows.CreateAndOpen();
    TCVLRowsetNavigator navigator(&rows, &table);
    TCVLRowsetRowValues values(CharacterSet, table.GetTableColumns(), &table);
    const std::unique_ptr<TCVLRowsetRow> buffer = TCVLRowsetRow::Create(&rows);
    values.SetRow(buffer.get());
    for (int32_t n = 1; n <= Rows; ++n) {
      values.Clear();
      values.GetItem(0)->SetAsInteger(rows.GetLastRowID());
      values.GetItem(1)->SetAsString(u"Row " + UTF8ToUTF16(std::to_string(n)));
      values.GetItem(2)->SetAsInteger(n * 10);
      int32_t number = 0;
      int32_t counter = 0;
      navigator.Insert(rows.GetLastVersion(), values, number, counter);
    }
    for (const int32_t number : Deleted) {
      int32_t counter = 0;
      navigator.Delete(values, number, counter);
    }
    rows.Write(false);
  }
  const uint8_t option = static_cast<uint8_t>((CharacterSet & 1) | (Encrypted ? 2 : 0));
  return std::string(1, static_cast<char>(option)) + FileBytes(*files, kRowFileName);
}

/// A whole journal of entries (behind a guard record when Guards is not
/// empty), as its option byte and bytes.
inline std::string MakeRedoJournal(const std::vector<TCVLRedoEntry>& Entries,
                                   const std::vector<TCVLRedoGuard>& Guards = {}) {
  const TCVLBytes bytes = EncodeRedoJournal(Entries, Guards);
  return std::string(1, '\0') + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// The backup image of a row file's bytes at level 0 or 6.
inline std::string MakeTableImage(const std::string& RowFileInput, int32_t Level) {
  auto files = FilesWith(kRowFileName, std::string_view(RowFileInput).substr(1));
  TFuzzTable table(*files, 1, false);
  TCVLRowsetManager rows(&table);
  rows.Open();
  auto image = files->CreateFile(u"/fuzz/image", {});
  int64_t current = 0;
  rows.Backup(*image, 1, current, Level, false);
  return std::string(1, static_cast<char>(Level > 0 ? 1 : 0)) + FileBytes(*files, u"/fuzz/image");
}

}  // namespace cvl::tablescheck
