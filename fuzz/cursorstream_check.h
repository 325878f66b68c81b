// The check that the cursor-stream fuzzer and the cursors regression test run
// on one input: the input is a cursor stream (cursors/cvllocalcursor.h,
// SaveToStream without the size), loaded into an empty table of a local
// session through a local cursor.
//
// The table Fuzz has a column of each kind of saved value: id Integer, name
// Char(20), flag Boolean, small SmallInt, big BigInt, amount Decimal(2),
// ratio Float, born Date, at Time, stamp Timestamp, raw Bytes(8) and note
// BLOB. A stream refused with 1003 (damaged data), with the column list's
// not-found error (a name the table lacks) or with a column's value error
// 1011 (a well-formed value the column cannot take, such as a text longer
// than the column: the insert fails and aborts the batch) is a normal
// outcome, but it must leave the table empty. A loaded stream must keep its promise: the rows
// saved again and loaded into the emptied table save to the same bytes.
// Anything else is a failure.
//
// The engine, its session and the table are made once for the process (in a
// scratch folder, kept for the process's life: the fuzzer runs many inputs)
// and the table is emptied before each input.
// Header-only so that the fuzzer and the test binary share it.
// Thread-safety: one input at a time.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvltables.h"
#include "cursors/cvllocalcursor.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlstream.h"
#include "fuzz/storage_check.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "tables/cvlvtablemgr.h"

namespace cvl::cursorcheck {

using storagecheck::Failure;
using storagecheck::Guarded;
using storagecheck::OutcomeName;
using storagecheck::TOutcome;
using storagecheck::TResult;

/// The session, the table and a cursor on it.
class TStreamTable {
 public:
  TStreamTable() {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlcursorstreamXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FEngine.GetSettings().SetConfigPath(UTF8ToUTF16(folder));
    FEngine.Open();
    FSession = std::make_unique<TCVLLocalSessionManager>(&FEngine, false, true);
    TCVLSecuritySettings security;
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Fuzz pw";
    FSession->SetSecuritySettings(security);
    FSession->Open(u"Fuzz", u"Fuzz", u"");
    FSession->Login(u"Administrator", u"Fuzz pw");
    AddDatabase(UTF8ToUTF16(folder + "/data"));
    std::filesystem::create_directories(folder + "/data");
    auto* database =
        static_cast<TCVLLocalDatabaseManager*>(FSession->OpenDatabase(u"Data", TCVLLockType::ltShared));
    TCVLBaseTable* table = database->BeginCreateTable(u"Fuzz");
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    columns.AddColumn(u"id", kTypeInteger);
    columns.AddColumn(u"name", kTypeChar, 0, 20);
    columns.AddColumn(u"flag", kTypeBoolean);
    columns.AddColumn(u"small", kTypeSmallInt);
    columns.AddColumn(u"big", kTypeBigInt);
    columns.AddColumn(u"amount", kTypeDecimal, 0, 0, 2);
    columns.AddColumn(u"ratio", kTypeFloat);
    columns.AddColumn(u"born", kTypeDate);
    columns.AddColumn(u"at", kTypeTime);
    columns.AddColumn(u"stamp", kTypeTimeStamp);
    columns.AddColumn(u"raw", kTypeBytes, 0, 8);
    columns.AddColumn(u"note", kTypeBlob);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    database->EndCreateTable(*table);
    TCVLVirtualTableManager& manager = database->OpenTableManager(u"", u"Fuzz", false);
    FCursor = std::make_unique<TCVLLocalCursor>(manager, u"Fuzz", false, false);
  }

  TCVLLocalCursor& Cursor() { return *FCursor; }

  /// The process's one table (never freed: the fuzzer runs until it exits).
  static TStreamTable& Get() {
    static TStreamTable* const table = new TStreamTable();
    return *table;
  }

 private:
  void AddDatabase(const std::u16string& Path) {
    FSession->GetConfigManager()->BeginUpdate();
    std::unique_ptr<TCVLConfigObject> made(
        FSession->GetConfig()->GetDatabases().GetNewObject(FSession->GetCurrentUser()));
    auto& database = static_cast<TCVLDatabaseContainer&>(*made);
    database.SetName(u"Data");
    database.SetPath(Path);
    database.GrantAllPrivileges(FSession->GetConfig()->GetSystemUser(), FSession->GetCurrentUser());
    FSession->GetConfig()->GetDatabases().Add(made.release());
    FSession->GetConfigManager()->EndUpdate();
  }

  TCVLLocalEngineManager FEngine;
  std::unique_ptr<TCVLLocalSessionManager> FSession;
  std::unique_ptr<TCVLLocalCursor> FCursor;
};

/// The bytes SaveToStream writes (without the size).
inline std::string SavedStream(TCVLLocalCursor& Cursor) {
  TCVLMemoryStream stream(0);
  Cursor.SaveToStream(stream, false);
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

inline void LoadStream(TCVLLocalCursor& Cursor, std::string_view Bytes) {
  TCVLMemoryStream stream(0);
  if (!Bytes.empty()) stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  stream.SetPosition(0);
  Cursor.LoadFromStream(stream, 0);
}

/// The not-found error of a column list (a name the table lacks).
inline constexpr int32_t kColumnNotFound = 401;
/// A column's value error (a value the column cannot take).
inline constexpr int32_t kColumnValue = 1011;

inline TResult CheckCursorStream(std::string_view Input) {
  TCVLLocalCursor& cursor = TStreamTable::Get().Cursor();
  cursor.Empty(false);
  const TResult loaded = Guarded(
      [&]() -> TResult {
        LoadStream(cursor, Input);
        return {};
      },
      {1003, kColumnNotFound, kColumnValue});
  const int32_t rows = cursor.GetRowCount();
  if (loaded.Outcome == TOutcome::Refused) {
    if (rows != 0)
      return Failure("a refused stream kept " + std::to_string(rows) + " rows: " + loaded.Detail);
    return loaded;
  }
  if (loaded.Outcome == TOutcome::Failed) return loaded;
  return Guarded(
      [&]() -> TResult {
        const std::string first = SavedStream(cursor);
        cursor.Empty(false);
        LoadStream(cursor, first);
        if (cursor.GetRowCount() != rows)
          return Failure("reloaded " + std::to_string(cursor.GetRowCount()) + " of " + std::to_string(rows));
        if (SavedStream(cursor) != first) return Failure("the rows saved again differ");
        return {};
      },
      {});
}

}  // namespace cvl::cursorcheck
