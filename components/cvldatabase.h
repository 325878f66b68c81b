// The database component: opens one engine database through a session
// component and keeps its database manager for the datasets that name it.
// It binds to its session by name (the default session for an empty name),
// runs transactions and checks that no other database component of the
// session uses its DatabaseName.
//
// Thread-safety: none of its own; it belongs to the program's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "components/framework/dbconnection.h"

namespace cvl {

namespace db {
class TParams;
}

class TCVLDatabaseManager;
class TCVLSession;
class TCVLQuery;
class TCVLScript;

/// One element of StartTransaction's open array: text or any other kind.
using TCVLTransactionTableArg = std::variant<std::u16string, std::string, int64_t, double, bool>;

class TCVLDatabase : public db::TCustomConnection {
 public:
  using TProgressEvent = std::function<void(TCVLDatabase& Sender, int32_t PercentDone, bool& Continue)>;
  using TMessageEvent = std::function<void(TCVLDatabase& Sender, const std::u16string& Message)>;

  /// Binds to the owner when it is a session component, else to the
  /// default session.
  explicit TCVLDatabase(db::TComponent* Owner = nullptr);
  ~TCVLDatabase() override;

  // ---- Transactions ---------------------------------------------------------------------

  /// An empty list: every table of the database.
  virtual void StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout = -1);
  /// Each element must be text: another kind raises "Invalid table name
  /// passed to StartTransaction in position %s" (counted from 0).
  virtual void StartTransaction(std::initializer_list<TCVLTransactionTableArg> Tables, int32_t Timeout);
  /// A failure leaves the transaction active.
  virtual void Commit(bool ForceFlush = true);
  virtual void Rollback();
  bool GetInTransaction() const noexcept { return FInTransaction; }
  /// With a list: whether the name is in it; with an empty one: whether the
  /// table exists.
  bool TableInTransaction(const std::u16string& TableName);

  // ---- Statements and scripts --------------------------------------------------------------

  /// Opens the database, then runs SQL in it as the session's Execute does
  /// in the configuration; a temporary query passes its messages to this
  /// component's events.
  int32_t Execute(const std::u16string& SQL, db::TParams* Params = nullptr, TCVLQuery* Query = nullptr);
  void ExecuteScript(const std::u16string& SQL, db::TParams* Params = nullptr, TCVLScript* Script = nullptr);

  // ---- Names --------------------------------------------------------------------------

  /// Raises "Database name '%s' already exists" when another database
  /// component of the session has that name (an unheld temporary one is
  /// freed instead).
  void ValidateName(const std::u16string& Name);
  /// Tells the registered datasets to disconnect, last first.
  void CloseDataSets();

  // ---- Properties -------------------------------------------------------------------------

  TCVLDatabaseManager* GetHandle() const noexcept { return FHandle; }
  TCVLSession* GetSession() const noexcept { return FSession; }
  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  void SetDatabaseName(const std::u16string& Value);
  const std::u16string& GetDatabase() const noexcept { return FDatabase; }
  void SetDatabase(const std::u16string& Value);
  const std::u16string& GetSessionName() const noexcept { return FSessionName; }
  void SetSessionName(const std::u16string& Value);
  bool GetKeepConnection() const noexcept { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  bool GetTemporary() const noexcept { return FTemporary; }
  void SetTemporary(bool Value) noexcept { FTemporary = Value; }
  int32_t GetRefCount() const noexcept { return FRefCount; }
  void SetRefCount(int32_t Value) noexcept { FRefCount = Value; }
  /// "2.31 Build 11".
  std::u16string GetEngineVersion() const;

  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage, OnLogMessage;

 protected:
  bool GetConnected() override { return FHandle != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void Loaded() override;
  void Notification(db::TComponent* Component, db::TOperation Operation) override;

 private:
  void CheckOpen() const;
  void CheckClosed() const;
  void CheckSessionName(bool Required);
  void Bind(TCVLSession* Session);

  bool FKeepConnection = true;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  TCVLDatabaseManager* FHandle = nullptr;
  bool FInTransaction = false;
  std::vector<std::u16string> FTransactionTables;
  TCVLSession* FSession = nullptr;
  std::u16string FSessionName;
  std::u16string FDatabaseName;
  std::u16string FDatabase;
};

}  // namespace cvl
