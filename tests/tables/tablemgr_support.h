// Helpers of the table manager tests: one session's database on disk (its
// lock file, a catalog with the table "Orders" of an integer column, the
// session, an evaluator whose trigger runs the test scripts) and a file
// system that counts the files it creates and the syncs (and fails a
// file's writes on request).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "foundation/cvlerror.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlfilesystem.h"
#include "storage/lock_support.h"
#include "storage/session_support.h"
#include "storage/storage_support.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl::test {

/// The POSIX file system counting created table files and syncs; faults
/// are injected on request.
class TCountingFileSystem : public TFaultFileSystem {
 public:
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    if (create && path.find(".CVL") != std::string::npos && path.find(".CVLLck") == std::string::npos &&
        path.find(".CVLRdo") == std::string::npos && !Exists(path))
      ++Creates;
    const int32_t handle = TFaultFileSystem::Open(path, readOnly, create);
    if (handle >= 0) Paths[handle] = path;
    return handle;
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    if (!FailWritesTo.empty() && Paths[handle].find(FailWritesTo) != std::string::npos) return -EIO;
    return TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t Sync(int32_t handle) override {
    ++Syncs;
    return TFaultFileSystem::Sync(handle);
  }
  int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) override {
    if (offset == 0) ++HeaderReads;
    return FailReads ? -EIO : TFaultFileSystem::PRead(handle, buffer, count, offset);
  }
  static bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

  int32_t Creates = 0;
  int32_t Syncs = 0;
  /// Reads from the start of a file (where every table file keeps its
  /// header).
  int32_t HeaderReads = 0;
  /// Every read fails with EIO while set.
  bool FailReads = false;
  std::map<int32_t, std::string> Paths;
  /// Writes to files whose path holds FailWritesTo fail.
  std::string FailWritesTo;
};

/// An evaluator whose triggers run the action kept under their name.
class TTriggerEvaluator : public TCVLLocalEvaluator {
 public:
  TTriggerEvaluator() : TCVLLocalEvaluator(kCharacterSetUnicode) {}
  bool RunTrigger(TCVLEvaluatorContext&, TCVLTriggerRun& Run) override {
    const std::u16string name = Run.Trigger->GetName();
    Runs.push_back(name);
    if (CurrentUser != nullptr) Users.push_back(*CurrentUser);
    auto action = Actions.find(name);
    if (action != Actions.end()) action->second(Run);
    return true;
  }
  std::vector<std::u16string> Runs;
  std::vector<std::u16string> Users;
  std::map<std::u16string, std::function<void(TCVLTriggerRun&)>> Actions;
  const std::u16string* CurrentUser = nullptr;
};

/// One session's database with the table "Orders" (row ID, "Amount",
/// "Quantity").
class TTableDb : public TCVLTableDatabase {
 public:
  /// Clock: the environment whose Sleep the lock waits use (null: the
  /// process's).
  explicit TTableDb(const TScratchFolder& Folder, TCVLEnvironment* Clock = nullptr)
      : Files(&FileSystem),
        Locks(&DatabaseLock, &Files, Folder.Name("CVLDatabase.CVLLck"), Clock),
        Session(Engine),
        Config(kCharacterSetUnicode, Quick()),
        Catalog(&Config),
        Path(Folder.Name("")) {
    Locks.Open();
    Evaluator.CurrentUser = &User;
    auto table = std::make_unique<TCVLBaseTable>(&Config, nullptr, &Catalog);
    table->SetName(u"Orders");
    table->SetLockSlot(1);
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"Amount", kTypeInteger);
    table->GetColumns().AddColumn(u"Quantity", kTypeInteger);
    Catalog.GetDefaultSchema().GetTables().Add(table.get());
    Table = table.release();
    for (int32_t i = 0; i < Table->GetColumns().GetCount(); ++i)
      Table->GetColumns().GetColumn(i)->SetID(i + 1);
    Table->GetColumns().SetupColumnInformation();
  }

  static TCVLSecuritySettings Quick() {
    TCVLSecuritySettings settings;
    settings.PasswordIterations = 1000;
    return settings;
  }

  /// A trigger of Orders.
  TCVLTrigger& AddTrigger(const std::u16string& Name, int32_t Time, int32_t Type) {
    std::unique_ptr<TCVLTrigger> trigger(static_cast<TCVLTrigger*>(Table->GetTriggers().GetNewObject()));
    trigger->SetName(Name);
    trigger->SetActionTime(Time);
    trigger->SetActionType(Type);
    Table->GetTriggers().Add(trigger.get());
    return *trigger.release();
  }

  TCVLLockManager& GetLockManager() override { return Locks; }
  TCVLSessionManager& GetSessionManager() override { return Session; }
  TCVLLocalEvaluator& GetEvaluator() override { return Evaluator; }
  TCVLDatabaseManager* GetContextDatabaseManager() override { return nullptr; }
  void CheckPrivilege(TCVLPrivilegedConfigObject&, int32_t Privilege,
                      const std::u16string& Operation) override {
    if (Refused == Privilege) throw ECVLException(503, Operation);
  }
  void PushSystemUser() override {
    PushedUsers.push_back(User);
    User = u"System";
  }
  void PushOwnerUser(TCVLPrivilegedConfigObject& Object) override {
    PushedUsers.push_back(User);
    User = Object.GetOwnerName();
  }
  void PopUser() override {
    User = PushedUsers.back();
    PushedUsers.pop_back();
  }
  void HandleException(const std::exception&, int32_t FunctionCode) override {
    Handled.push_back(FunctionCode);
  }
  TCVLFileManager& GetFileManagerForSchema(TCVLBaseTable&) override { return Files; }
  std::u16string GetTablePath(TCVLBaseTable&) override { return Path; }
  TCVLRedoJournal* GetRedoJournal() override { return Journal; }
  const TCVLEngineManagerSettings& GetSessionSettings() const override { return Settings; }
  TCVLCompressionManager& GetTableCompressionManager() override { return Compression; }
  void LogEvent(int32_t, int32_t, int32_t, const std::u16string&) override {}
  bool CheckTableLoad(TCVLBaseTable&, bool) override { return false; }
  TCVLTableManager* GetConstraintTableManager(TCVLBaseTable& Linked) override {
    auto found = ConstraintManagers.find(&Linked);
    return found == ConstraintManagers.end() ? nullptr : found->second;
  }

  TCountingFileSystem FileSystem;
  TSharedFileManager Files;
  TFakeLockable DatabaseLock;
  TTestLockManager Locks;
  TCVLEngineManager Engine;
  TTestSession Session;
  TTriggerEvaluator Evaluator;
  TCVLConfig Config;
  TCVLCatalog Catalog;
  TCVLEngineManagerSettings Settings{nullptr};
  TCVLCompressionManager Compression;
  std::u16string Path;
  TCVLBaseTable* Table = nullptr;
  TCVLRedoJournal* Journal = nullptr;
  std::u16string User = u"Admin";
  std::vector<std::u16string> PushedUsers;
  std::vector<int32_t> Handled;
  int32_t Refused = -1;
  std::map<TCVLBaseTable*, TCVLTableManager*> ConstraintManagers;
};

using TCell = std::optional<int32_t>;

/// A row of a manager's table: a new one, or a copy of a stored one.
struct TRow {
  explicit TRow(TCVLTableManager& Manager)
      : Row(Manager.CreateNewRow()), Values(kCharacterSetUnicode, Manager.GetColumns(), &Manager) {
    Values.SetRow(Row.get());
  }
  TRow(TCVLTableManager& Manager, int32_t RowNumber) : TRow(Manager) {
    TCVLRowsetRow* stored = Manager.GetRow(RowNumber, 0);
    Row->Assign(*stored);
    Version = stored->GetVersion();
    Counter = stored->GetUpdateCounter();
    Manager.PutRow(stored);
    Number = RowNumber;
    Values.SetRow(Row.get());
    Values.SetModified(false);
  }
  void Set(int32_t Column, TCell Value) {
    if (Value)
      Values.GetItem(Column)->SetAsInteger(*Value);
    else
      Values.GetItem(Column)->SetAsNull(true);
    Values.GetRowValue(Column).SetModified(true);
  }
  int32_t RowID() { return Values.GetItem(0)->GetAsInteger(); }

  std::unique_ptr<TCVLRowsetRow> Row;
  TCVLRowsetRowValues Values;
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t Counter = 0;
};

/// A key or foreign key of Table on the column at Position, with its
/// enforcing index.
inline TCVLConstraint& AddKeyConstraint(TCVLBaseTable& Table, const std::u16string& Name, int32_t Type,
                                        int32_t Position) {
  std::unique_ptr<TCVLConstraint> constraint = Table.GetConstraints().NewConstraint(Name, Type);
  constraint->GetConstraintColumns()->AddConstraintColumn(Table.GetColumns().GetColumn(Position));
  Table.GetConstraints().Add(constraint.get());
  std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(Name, Type);
  index->GetColumns().AddIndexColumn(Table.GetColumns().GetColumn(Position), false);
  index->SetOwnerConstraintID(constraint->GetID());
  Table.GetIndexes().Add(index.get());
  constraint->SetEnforcingIndex(index.release());
  return *constraint.release();
}

/// A foreign key of Table on the column at Position that refers to
/// TargetKey (on TargetPosition) of Target.
inline TCVLConstraint& AddForeignKeyConstraint(TCVLBaseTable& Table, const std::u16string& Name,
                                               int32_t Position, TCVLBaseTable& Target,
                                               TCVLConstraint& TargetKey, int32_t TargetPosition) {
  TCVLConstraint& fk = AddKeyConstraint(Table, Name, kConstraintTypeForeignKey, Position);
  fk.SetTargetTable(&Target);
  fk.GetTargetTableColumns()->AddConstraintColumn(Target.GetColumns().GetColumn(TargetPosition));
  fk.SetTargetTableConstraint(&TargetKey);
  TargetKey.AddSourceConstraint(&Table, &fk);
  return fk;
}

}  // namespace cvl::test
