// A statement killed at each change it makes to the disk, checked from a
// fresh open: the database Main on disk in a scratch folder, reached only
// through engines of their own (a new engine, session and open of Main for
// each look), so that nothing of a killed run's memory helps the check.
//
// TKillRig keeps the folder as the statement found it, runs the statement
// in a child process whose file system stops it before its n-th change
// (tests/storage/storage_support.h, TKillFileSystem: the child ends there
// as a SIGKILL would end it), puts the folder back before each run, and
// reads what a fresh open finds: the rows of every table (CLOB values
// included), the answers of the probe queries that search the indexes,
// the verify of every table and the names of the files in Main's folder.
// Each kill must leave exactly the state before the statement or exactly
// the state after it; a state whose open or read is refused counts as
// refused, and REPAIR TABLE of every table must then bring one of them
// back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/result_rows.h"
#include "evaluator/config_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl::test {

/// An administrator's session of an engine of its own on the configuration
/// in ConfigFolder, with Main open (shared), and SQL run through it.
class TSqlSession {
 public:
  /// TempFolder, when given, is the engine's folder of temporary tables.
  TSqlSession(const std::string& ConfigFolder, std::unique_ptr<TCVLFileSystem> Disk = nullptr,
              const std::string& TempFolder = std::string())
      : FEngine(TLocalEngine::MakeEnvironment(), std::move(Disk)) {
    FEngine.GetSettings().SetConfigPath(UTF8ToUTF16(ConfigFolder));
    if (!TempFolder.empty()) FEngine.GetSettings().SetTempTablesPath(UTF8ToUTF16(TempFolder));
    FEngine.SetEvaluatorFactory(CursorEvaluatorFactory());
    FEngine.Open();
    FSession = std::make_unique<TStoreSession>(FEngine);
    FSession->SetOnLogMessage([this](const std::u16string& Text) { Told.push_back(Text); });
    FSession->Open(u"Tests", u"Main", u"");
    FSession->Login(u"Administrator", u"Admin pw");
    FSession->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  }
  ~TSqlSession() {
    if (Main == nullptr) return;
    TCVLDatabaseManager* closing = Main;
    Main = nullptr;
    FSession->CloseDatabase(closing);
  }
  TSqlSession(const TSqlSession&) = delete;
  TSqlSession& operator=(const TSqlSession&) = delete;

  TStoreSession& Session() { return *FSession; }
  /// Opens Main; its error (code 0: opened).
  ECVLException OpenMain() {
    return CatchCVL([&] {
      Main = static_cast<TCVLLocalDatabaseManager*>(FSession->OpenDatabase(u"Main", TCVLLockType::ltShared));
    });
  }
  /// Runs Text in Main; its error (code 0: none).
  ECVLException Run(const std::u16string& Text) {
    TCVLStatementManager* statement = nullptr;
    const ECVLException error = CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      if (TCVLCursor* result = statement->Execute()) Main->FreePreparedObject(Main->GetCursors(), result);
    });
    if (statement != nullptr) Main->FreeStatementManager(statement);
    return error;
  }
  void Succeeds(const std::u16string& Text) {
    const ECVLException error = Run(Text);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
  }
  /// The rows of a query as text; Error gets its error (code 0: none).
  /// Live: a live result where the query allows one (an ORDER BY then
  /// walks a matching index of the table).
  std::vector<std::string> Query(const std::u16string& Text, ECVLException& Error, bool Live = false) {
    std::vector<std::string> rows;
    TCVLStatementManager* statement = nullptr;
    Error = CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      statement->SetWantLiveResult(Live);
      if (TCVLCursor* result = statement->Execute()) {
        rows = ResultRows(*result);
        Main->FreePreparedObject(Main->GetCursors(), result);
      }
    });
    if (statement != nullptr) Main->FreeStatementManager(statement);
    return rows;
  }
  /// The names of Main's tables in the catalog.
  std::vector<std::u16string> TableNames() {
    std::vector<std::u16string> names;
    TCVLBaseTables& tables = Main->GetCatalog().GetDefaultSchema().GetTables();
    for (int32_t i = 0; i < tables.GetCount(); ++i) names.push_back(tables.GetTable(i)->GetName());
    return names;
  }
  /// The first column of each index of the table Name that is not a text
  /// index.
  std::vector<std::u16string> IndexedColumns(const std::u16string& Name) {
    std::vector<std::u16string> columns;
    TCVLBaseTable* table = Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, false);
    if (table == nullptr) return columns;
    TCVLIndexes& indexes = table->GetIndexes();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      if (index.GetIndexType() == kIndexTypeText || index.GetColumns().GetCount() == 0) continue;
      columns.push_back(index.GetColumns().GetIndexColumn(0)->GetName());
    }
    return columns;
  }

  /// Each index of the table Name as the catalog defines it: its name and
  /// its columns, each with its direction.
  std::vector<std::string> IndexDefinitions(const std::u16string& Name) {
    std::vector<std::string> lines;
    TCVLBaseTable* table = Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, false);
    if (table == nullptr) return lines;
    TCVLIndexes& indexes = table->GetIndexes();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      std::string line = "index " + U8(index.GetName()) + ":";
      for (int32_t c = 0; c < index.GetColumns().GetCount(); ++c) {
        const TCVLIndexColumn& column = *index.GetColumns().GetIndexColumn(c);
        line += " " + U8(column.GetName()) + (column.GetDescending() ? " DESC" : "");
      }
      lines.push_back(line);
    }
    return lines;
  }

  TCVLLocalDatabaseManager* Main = nullptr;
  /// The session's log messages.
  std::vector<std::u16string> Told;

 private:
  TCVLLocalEngineManager FEngine;
  std::unique_ptr<TStoreSession> FSession;
};

/// What a fresh open of Main finds.
struct TDatabaseState {
  /// Empty when every open and read succeeded, else the first refusal.
  std::string Refused;
  /// Per table in the catalog (by name): its rows, then each probe's rows.
  std::vector<std::string> Content;
  /// The names of the files in Main's folder, sorted.
  std::vector<std::string> Files;
  bool operator==(const TDatabaseState& Other) const {
    return Refused == Other.Refused && Content == Other.Content && Files == Other.Files;
  }
};

/// Makes the kill tests' table T: an integer key, a code, a name, two CLOB
/// columns and three indexes (the key's, ByCode, ByName), with Rows rows
/// whose codes run modulo CodeModulo and whose notes are 100 to
/// 100 + NotesSpread - 1 characters long.
inline void MakeKillTable(TSqlSession& Session, int32_t Rows, int32_t CodeModulo, int32_t NotesSpread) {
  Session.Succeeds(
      u"CREATE TABLE T (ID INTEGER NOT NULL, Code INTEGER, Name VARCHAR(30), Notes CLOB, Memo CLOB, "
      u"PRIMARY KEY (ID))");
  Session.Succeeds(u"CREATE INDEX ByCode ON T (Code) NO BACKUP FILES");
  Session.Succeeds(u"CREATE INDEX ByName ON T (Name) NO BACKUP FILES");
  constexpr int32_t kBatch = 50;
  for (int32_t first = 1; first <= Rows; first += kBatch) {
    std::u16string insert = u"INSERT INTO T (ID, Code, Name, Notes, Memo) VALUES ";
    for (int32_t id = first; id < first + kBatch && id <= Rows; ++id) {
      const std::u16string n = UTF8ToUTF16(std::to_string(id));
      if (id > first) insert += u", ";
      insert += u"(" + n + u", " + UTF8ToUTF16(std::to_string(id % CodeModulo)) + u", 'name " + n + u"', '" +
                std::u16string(100 + id % NotesSpread, u'a' + static_cast<char16_t>(id % 26)) + u" " + n +
                u"', 'memo " + n + u"')";
    }
    Session.Succeeds(insert);
  }
}

/// Whether the long forms of the kill tests run (CVL_SOAK=1, scripts/soak.sh).
inline bool KillSoak() {
  const char* value = std::getenv("CVL_SOAK");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

/// The kill points tried of a statement's Changes changes, in order. Under
/// CVL_SOAK=1 every one; else at most kSuiteKillPoints, spread evenly over
/// the changes, the first two and the last two always among them (where a
/// statement starts and where it commits).
constexpr int32_t kSuiteKillPoints = 24;
inline std::vector<int32_t> KillPoints(int32_t Changes) {
  std::vector<int32_t> points;
  if (KillSoak() || Changes <= kSuiteKillPoints) {
    for (int32_t n = 1; n <= Changes; ++n) points.push_back(n);
    return points;
  }
  for (int32_t n : {1, 2, Changes - 1, Changes}) points.push_back(n);
  const int32_t spread = kSuiteKillPoints - 4;
  for (int32_t i = 1; i <= spread; ++i)
    points.push_back(2 + static_cast<int32_t>(static_cast<int64_t>(i) * (Changes - 3) / (spread + 1)));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

/// How a killed statement's folder came out of a fresh open.
enum class TKillOutcome { koBefore, koAfter, koRepairedBefore, koRepairedAfter, koNeither };

/// The counts of one statement's kills.
struct TKillFigures {
  int32_t Kills = 0;
  int32_t Before = 0;
  int32_t After = 0;
  int32_t Repaired = 0;
  int32_t Neither = 0;
  std::string Text() const {
    return std::to_string(Kills) + " kill points: " + std::to_string(Before) + " before, " +
           std::to_string(After) + " after, " + std::to_string(Repaired) + " refused then repaired, " +
           std::to_string(Neither) + " neither";
  }
};

class TKillRig {
 public:
  /// The values of an indexed column searched for: at most this many,
  /// spread over the column's distinct values.
  static constexpr size_t kSearchesPerIndex = 3;

  /// The folder of the configuration, with Main below it (a relative path,
  /// so that a copy of the folder is a database of its own).
  TKillRig() : FBase(FScratch.Path() + "/base"), FKept(FScratch.Path() + "/kept") {
    std::filesystem::create_directories(FBase);
    TSqlSession first(FBase);
    AddDatabase(first.Session(), u"Main", u"Main");
  }

  const std::string& Folder() const { return FBase; }
  static std::string MainFolder(const std::string& Folder) { return Folder + "/Main"; }
  /// Kill points tried at once, each in a folder of its own.
  void SetJobs(int32_t Jobs) { FJobs = std::max(1, Jobs); }
  /// A query read with a live result after every table, its rows kept in
  /// the order read: an ORDER BY that an index answers shows whether the
  /// index file's order is the one the catalog describes.
  void AddOrderedProbe(std::u16string Query) { FOrderedProbes.push_back(std::move(Query)); }
  /// The state holds each table's index definitions from the catalog as
  /// well (a change of an index's direction alone then tells the state
  /// after from the one before).
  void ShowIndexDefinitions() { FIndexDefinitions = true; }

  /// Runs Body with a fresh session that has Main open.
  void WithMain(const std::function<void(TSqlSession&)>& Body) {
    TSqlSession session(FBase);
    const ECVLException error = session.OpenMain();
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(error.GetMessage());
    Body(session);
  }

  /// Keeps the folder as it is now; PutBack makes a folder so again.
  void Keep() { CopyFolder(FBase, FKept); }
  void PutBack(const std::string& Folder) { CopyFolder(FKept, Folder); }

  /// What a fresh open of the configuration in Folder finds; with Repair,
  /// after REPAIR TABLE of every table. Disk, when given, makes the file
  /// system of the engine that looks.
  TDatabaseState Read(const std::string& Folder, bool Repair = false,
                      const std::function<std::unique_ptr<TCVLFileSystem>()>& Disk = {}) {
    TDatabaseState state;
    {
      TSqlSession session(Folder, Disk ? Disk() : nullptr);
      const ECVLException opened = session.OpenMain();
      if (opened.GetErrorCode() != 0) {
        state.Refused = std::to_string(opened.GetErrorCode()) + " " + U8(opened.GetMessage());
      } else {
        ReadContent(session, state, Repair);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(MainFolder(Folder))) {
      const std::string name = entry.path().filename().string();
      // The lock file and the journal's hidden file belong to every state.
      if (name.ends_with(".CVLLck") || name.starts_with(".")) continue;
      state.Files.push_back(name);
    }
    std::sort(state.Files.begin(), state.Files.end());
    return state;
  }
  TDatabaseState Read() { return Read(FBase); }

  /// Runs Statement on the configuration in Folder in a child whose file
  /// system stops it before its Change-th change (0: never); answers
  /// whether it was stopped. When it ran to its end, Changes is the count
  /// of its changes and Error its error code.
  static bool RunStopped(const std::string& Folder, const std::u16string& Statement, int32_t Change,
                         int32_t& Changes, int32_t& Error) {
    Changes = 0;
    Error = 0;
    TChild child([&](TChild& Self) {
      auto disk = std::make_unique<TKillFileSystem>();
      TKillFileSystem& kill = *disk;
      TSqlSession session(Folder, std::move(disk));
      if (session.OpenMain().GetErrorCode() != 0) std::_Exit(3);
      kill.StopAt(Change);
      const int32_t before = kill.GetChanges();
      const ECVLException error = session.Run(Statement);
      Self.ReportNumber(kill.GetChanges() - before);
      Self.ReportNumber(error.GetErrorCode());
      std::_Exit(0);  // gone where it stands, as a killed process
    });
    const bool reported = child.AwaitNumber(Changes) && child.AwaitNumber(Error);
    const int status = child.Join();
    if (reported) return false;
    if (status != TKillFileSystem::kKilledExitCode) Error = -status;
    return true;
  }

  /// Runs Statement in Folder in a child and sends it SIGKILL after Delay;
  /// true when the kill came before the statement ended.
  static bool RunKilledAfter(const std::string& Folder, const std::u16string& Statement,
                             std::chrono::microseconds Delay) {
    TChild child([&](TChild& Self) {
      TSqlSession session(Folder);
      if (session.OpenMain().GetErrorCode() != 0) std::_Exit(3);
      Self.Report('S');
      session.Run(Statement);
      Self.Report('E');
      std::_Exit(0);
    });
    if (child.AwaitReport() != 'S') return false;
    std::this_thread::sleep_for(Delay);
    child.Kill();
    const bool ended = child.AwaitReport() == 'E';
    child.Join();
    return !ended;
  }

  /// How the folder came out of a fresh open: the state before or after,
  /// or (refused) the state REPAIR TABLE brings back. Found describes any
  /// other state.
  TKillOutcome Classify(const std::string& Folder, const TDatabaseState& Before, const TDatabaseState& After,
                        std::string& Found) {
    TDatabaseState state = Read(Folder);
    if (state == Before) return TKillOutcome::koBefore;
    if (state == After) return TKillOutcome::koAfter;
    Found = Describe(state);
    if (state.Refused.empty()) return TKillOutcome::koNeither;
    // A repair that refuses raises.
    const ECVLException error = CatchCVL([&] { state = Read(Folder, true); });
    if (error.GetErrorCode() == 0 && state == Before) return TKillOutcome::koRepairedBefore;
    if (error.GetErrorCode() == 0 && state == After) return TKillOutcome::koRepairedAfter;
    Found += "\n/ after a repair: " + (error.GetErrorCode() != 0 ? U8(error.GetMessage()) : Describe(state));
    return TKillOutcome::koNeither;
  }

  /// Kills Statement before each of its changes in turn, each time from
  /// the folder as it is now; every kill must leave the state before or
  /// after it. Kill points run at once in folders of their own (SetJobs),
  /// each in a worker process that reports its outcome.
  TKillFigures KillAtEachChange(const std::u16string& Statement) {
    TKillFigures figures;
    const TDatabaseState before = Read();
    EXPECT_EQ(before.Refused, "");
    Keep();
    const std::string first = Slot(0);
    PutBack(first);
    int32_t changes = 0;
    int32_t error = 0;
    EXPECT_FALSE(RunStopped(first, Statement, 0, changes, error));
    EXPECT_EQ(error, 0) << "the statement fails unkilled";
    const TDatabaseState after = Read(first);
    EXPECT_EQ(after.Refused, "");
    EXPECT_NE(Describe(before), Describe(after)) << "the statement changes nothing";
    struct TWorker {
      int32_t Change;
      std::unique_ptr<TChild> Child;
    };
    std::vector<TWorker> running;
    auto take = [&](TWorker& Worker) {
      int32_t outcome = -1;
      std::string found;
      if (!Worker.Child->AwaitNumber(outcome) || !Worker.Child->AwaitText(found)) {
        outcome = -1;
        found = "the worker ended without a report";
      }
      Worker.Child->Join();
      if (outcome == kNotReached) {
        ADD_FAILURE() << "change " << Worker.Change << " of " << changes << " was never reached";
        return;
      }
      ++figures.Kills;
      switch (static_cast<TKillOutcome>(outcome)) {
        case TKillOutcome::koBefore:
          ++figures.Before;
          return;
        case TKillOutcome::koAfter:
          ++figures.After;
          return;
        case TKillOutcome::koRepairedBefore:
        case TKillOutcome::koRepairedAfter:
          ++figures.Repaired;
          return;
        default:
          break;
      }
      ++figures.Neither;
      ADD_FAILURE() << U8(Statement) << " killed before change " << Worker.Change << " of " << changes
                    << " leaves neither state: " << found << "\nbefore: " << Describe(before)
                    << "\nafter: " << Describe(after);
    };
    // A worker's folder is its place among the points (the points need not
    // follow one another): the jobs running at once never share one.
    int32_t workers = 0;
    for (const int32_t n : KillPoints(changes)) {
      if (figures.Neither >= 3) break;
      if (static_cast<int32_t>(running.size()) == FJobs) {
        take(running.front());
        running.erase(running.begin());
      }
      const std::string slot = Slot((workers++) % FJobs);
      running.push_back({n, std::make_unique<TChild>([&, n, slot](TChild& Self) {
                           PutBack(slot);
                           int32_t done = 0;
                           int32_t failed = 0;
                           std::string found;
                           int32_t outcome = kNotReached;
                           if (RunStopped(slot, Statement, n, done, failed)) {
                             outcome = static_cast<int32_t>(Classify(slot, before, after, found));
                             if (failed != 0)
                               found = "the child ended with " + std::to_string(-failed) + "; " + found;
                           }
                           Self.ReportNumber(outcome);
                           Self.ReportText(found.substr(0, 16384));
                           std::_Exit(0);
                         })});
    }
    for (TWorker& worker : running) take(worker);
    return figures;
  }

  /// Kills Statement Kills times at random moments within its unkilled
  /// time, each from the folder as it is now.
  TKillFigures KillAtRandom(const std::u16string& Statement, int32_t Kills) {
    TKillFigures figures;
    const TDatabaseState before = Read();
    Keep();
    const std::string slot = Slot(0);
    PutBack(slot);
    // The statement's own time: a child killed after a delay waits out the
    // whole delay, whenever the statement ends.
    std::chrono::microseconds took{0};
    {
      TSqlSession session(slot);
      EXPECT_EQ(session.OpenMain().GetErrorCode(), 0);
      const auto started = std::chrono::steady_clock::now();
      session.Succeeds(Statement);
      took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    const TDatabaseState after = Read(slot);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> delay(0, took.count());
    for (int32_t k = 0; k < Kills; ++k) {
      PutBack(slot);
      if (!RunKilledAfter(slot, Statement, std::chrono::microseconds(delay(random)))) continue;
      ++figures.Kills;
      std::string found;
      switch (Classify(slot, before, after, found)) {
        case TKillOutcome::koBefore:
          ++figures.Before;
          break;
        case TKillOutcome::koAfter:
          ++figures.After;
          break;
        case TKillOutcome::koRepairedBefore:
        case TKillOutcome::koRepairedAfter:
          ++figures.Repaired;
          break;
        case TKillOutcome::koNeither:
          ++figures.Neither;
          ADD_FAILURE() << U8(Statement) << " killed at random leaves neither state: " << found;
          break;
      }
    }
    return figures;
  }

  static std::string Describe(const TDatabaseState& State) {
    std::string text = State.Refused.empty() ? std::string() : "refused: " + State.Refused + "; ";
    for (const std::string& line : State.Content) text += line.substr(0, 120) + "\n";
    text += "files:";
    for (const std::string& name : State.Files) text += " " + name;
    return text;
  }

 private:
  static constexpr int32_t kNotReached = 100;

  std::string Slot(int32_t Number) const { return FScratch.Path() + "/slot" + std::to_string(Number); }
  static void CopyFolder(const std::string& From, const std::string& To) {
    std::filesystem::remove_all(To);
    std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
  }

  void ReadContent(TSqlSession& Session, TDatabaseState& State, bool Repair) {
    std::vector<std::u16string> names = Session.TableNames();
    std::sort(names.begin(), names.end());
    for (const std::u16string& name : names) {
      if (Repair) Session.Main->RepairTable(name, false);
      State.Content.push_back("table " + U8(name));
      if (FIndexDefinitions)
        for (std::string& line : Session.IndexDefinitions(name)) State.Content.push_back(std::move(line));
      if (!ReadQuery(Session, State, u"SELECT * FROM " + name)) return;
      // Searches through each index for values the table holds.
      for (const std::u16string& column : Session.IndexedColumns(name)) {
        ECVLException error(0, u"");
        std::vector<std::string> values =
            Session.Query(u"SELECT DISTINCT " + column + u" FROM " + name, error);
        std::sort(values.begin(), values.end());
        values.erase(std::remove(values.begin(), values.end(), "NULL"), values.end());
        const size_t step = std::max<size_t>(1, values.size() / kSearchesPerIndex);
        for (size_t i = 0; i < values.size(); i += step)
          if (!ReadQuery(Session, State,
                         u"SELECT * FROM " + name + u" WHERE " + column + u" = " + Literal(values[i])))
            return;
      }
      bool verifyErrors = false;
      const ECVLException verified = CatchCVL([&] { verifyErrors = Session.Main->VerifyTable(name, false); });
      if (verified.GetErrorCode() != 0 || verifyErrors) {
        State.Refused = "VERIFY TABLE " + U8(name) + ": " + std::to_string(verified.GetErrorCode()) + " " +
                        U8(verified.GetMessage()) + (verifyErrors ? " (problems found)" : "");
        return;
      }
    }
    for (const std::u16string& probe : FOrderedProbes)
      if (!ReadQuery(Session, State, probe, true)) return;
  }

  // The query's rows into the state, sorted unless Ordered (read from a
  // live result then); false (the state refused) on an error.
  static bool ReadQuery(TSqlSession& Session, TDatabaseState& State, const std::u16string& Query,
                        bool Ordered = false) {
    ECVLException error(0, u"");
    std::vector<std::string> rows = Session.Query(Query, error, Ordered);
    if (error.GetErrorCode() != 0) {
      State.Refused = U8(Query) + ": " + std::to_string(error.GetErrorCode()) + " " + U8(error.GetMessage());
      return false;
    }
    if (!Ordered) std::sort(rows.begin(), rows.end());
    State.Content.push_back(U8(Query) + ":");
    for (std::string& row : rows) State.Content.push_back(std::move(row));
    return true;
  }
  // A value as read back, as an SQL literal: a number as it is, else quoted.
  static std::u16string Literal(const std::string& Value) {
    const bool number = !Value.empty() && Value.find_first_not_of("-0123456789") == std::string::npos;
    if (number) return UTF8ToUTF16(Value);
    std::u16string quoted = u"'";
    for (const char16_t c : UTF8ToUTF16(Value)) {
      if (c == u'\'') quoted += u'\'';
      quoted += c;
    }
    return quoted + u"'";
  }

  TScratchFolder FScratch;
  std::string FBase;
  std::string FKept;
  int32_t FJobs = 3;
  std::vector<std::u16string> FOrderedProbes;
  bool FIndexDefinitions = false;
};

}  // namespace cvl::test
