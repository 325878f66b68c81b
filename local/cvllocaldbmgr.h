// The local database manager: a database opened by a local session. It owns
// the database's catalog (held by the definition), its lock file, catalog
// file and redo journal, the session's managers of the database's tables,
// views and routines, and the caches of prepared statements and procedures.
//
// Opening creates a missing folder (logged), opens the lock file, the
// catalog file and the journal (replayed under the transaction lock before
// any table opens) and locks the database; opens are counted and the last
// close (or a forced one) rolls back a running transaction and closes
// everything. Transactions cover the whole database or a list of its tables;
// their commit writes every table in one journal commit, so that a crash
// leaves all of the transaction or none of it.
//
// The local cursors, the statement, procedure and script managers and the
// query layer lie above this area: the session makes them through its
// object factory (TCVLLocalObjectFactory); each prepared object it makes
// also derives from TCVLLocalPreparedObject. The cursors area supplies the
// factory. A cursor that OpenTable answers holds the use of the table or
// view manager that the open counted, and gives it back when it closes.
//
// Thread-safety: none; a database manager belongs to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/cvlset.h"
#include "foundation/cvlstringslist.h"
#include "local/cvldbfiles.h"
#include "local/cvllocalsession.h"
#include "tables/cvlschemaobjmgr.h"
#include "tables/cvlschemaobjmgrs.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

struct TCVLBackupContents;
class TCVLBaseTable;
class TCVLCatalog;
class TCVLCursor;
class TCVLExprToken;
class TCVLFileIntent;
class TCVLFileSystem;
struct TCVLFileIntentContent;
class TCVLFileStream;
class TCVLFunction;
class TCVLIndex;
class TCVLInformationSchema;
class TCVLLocalDatabaseManager;
class TCVLMemoryStream;
class TCVLObjectCache;
class TCVLProcedure;
class TCVLProcedureManager;
class TCVLRedoJournal;
class TCVLReferencedTables;
class TCVLSchema;
class TCVLScriptManager;
class TCVLStatementManager;
class TCVLStepRunner;
class TCVLStream;
class TCVLTableManager;
class TCVLTemporaryTables;
class TCVLSpillFileManager;
class TCVLTrigger;
class TCVLView;
class TCVLViewManager;
class TCVLViewQuery;
struct TCVLTextTransferOptions;
class TCVLVirtualTable;
enum class TCVLLoadUpdatesOption : uint8_t;

namespace local_detail {
template <typename TList>
class TRoutineDDL;
}  // namespace local_detail

/// The kinds of catalog objects on which privileges are granted.
enum class TCVLPrivilegedCatalogObjectType : uint8_t {
  otTable = 0,
  otView = 1,
  otProcedure = 2,
  otFunction = 3
};

/// What the database manager asks of the statement, procedure and script
/// managers that the session's factory makes.
class TCVLLocalPreparedObject {
 public:
  virtual ~TCVLLocalPreparedObject() = default;
  /// Prepares Text; StartLine and StartColumn place it in the caller's text
  /// (0 for a statement, procedure name or script of its own).
  virtual void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) = 0;
  /// Releases what the prepared object holds for a run (its result cursors).
  virtual void Reset() = 0;
  /// The text a trace lists: a statement's or script's text, a procedure's
  /// name.
  virtual std::u16string GetTraceText() const = 0;

  /// Set while a cache keeps the object.
  bool GetCached() const noexcept { return FCached; }
  void SetCached(bool Value) noexcept { FCached = Value; }

 private:
  bool FCached = false;
};

/// Makes the local cursors and prepared objects of a database, and the
/// query layer's parts that view and table managers ask the database for.
class TCVLLocalObjectFactory {
 public:
  virtual ~TCVLLocalObjectFactory() = default;
  /// Each made object also derives from TCVLLocalPreparedObject.
  virtual std::unique_ptr<TCVLStatementManager> CreateStatementManager(
      TCVLLocalDatabaseManager& Database) = 0;
  virtual std::unique_ptr<TCVLProcedureManager> CreateProcedureManager(
      TCVLLocalDatabaseManager& Database) = 0;
  virtual std::unique_ptr<TCVLScriptManager> CreateScriptManager(TCVLLocalDatabaseManager& Database) = 0;
  /// A cursor named Name over an open table or view manager; Indexed: the
  /// cursor is positioned on the table's primary-key index.
  virtual std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager& Database,
                                                   TCVLVirtualTableManager& Table, const std::u16string& Name,
                                                   bool ReadOnly, bool Exclusive, bool Indexed) = 0;
  /// The cursor's own reset.
  virtual void ResetCursor(TCVLCursor& Cursor) = 0;
  /// The query of a view; null (the default): views cannot be opened.
  virtual std::unique_ptr<TCVLViewQuery> CreateViewQueryManager(TCVLLocalDatabaseManager& Database,
                                                                TCVLViewManager& ViewManager);
  /// The manager of a query's temporary result table; null (the default):
  /// a plain table manager.
  virtual std::unique_ptr<TCVLTableManager> CreateQueryResultTableManager(TCVLLocalDatabaseManager& Database,
                                                                          TCVLBaseTable& Table);

  // ---- IMPORT TABLE and EXPORT TABLE -------------------------------------------
  //
  // The database manager opens the store, its file and the cursor and
  // reports the status; the cursor's text import and export do the rows.

  /// Reads rows from Stream (the store's open file) into Cursor, a cursor
  /// that OpenQueryTable answered; the options pass through unchanged.
  /// True when completed, false when stopped. The default raises 402 as a
  /// session without a factory does.
  /// FileName is the file's name in the store, for the error messages.
  virtual bool ImportFrom(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                          const std::u16string& FileName, const std::vector<std::u16string>& ColumnsToImport,
                          const TCVLTextTransferOptions& Options);
  /// Writes Cursor's rows (a cursor that OpenTable answered) to Stream; as
  /// ImportFrom otherwise.
  virtual bool ExportTo(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                        const std::u16string& FileName, const std::vector<std::u16string>& ColumnsToExport,
                        const TCVLTextTransferOptions& Options);
  /// The object an import's or export's status names: the last of the views
  /// through which Cursor reaches its table, otherwise that table. Null (the
  /// default): the table or view that the open found.
  virtual TCVLPrivilegedSchemaObject* GetTransferObject(TCVLCursor& Cursor);
  /// The session's cached-updates manager; null (the default): none.
  virtual std::unique_ptr<TCVLSessionCachedUpdatesManager> CreateCachedUpdatesManager(
      TCVLLocalSessionManager& Session);
};

/// A cache of prepared statements (or procedures) of one database, keyed by
/// the CRC-32 of their text. An entry is reused only for the same text.
class TCVLCachedStatementManagers : public TCVLBaseObject {
 public:
  TCVLCachedStatementManagers(TCVLLocalDatabaseManager* Owner, int32_t Capacity);
  ~TCVLCachedStatementManagers() override;

  /// An idle manager prepared for Text (lent out), or null.
  TCVLHandleObject* Get(uint32_t Key, const std::u16string& Text);
  /// Keeps a new manager prepared for Text, lent out to the caller; its
  /// cached flag is set.
  void Add(uint32_t Key, TCVLHandleObject* Object, const std::u16string& Text);
  /// Gives a lent-out manager back.
  void Put(TCVLHandleObject* Object) noexcept;
  /// With FreeManagers idle managers are freed and lent-out ones detached
  /// (their cached flag cleared); without, the cache forgets every entry.
  void Clear(bool FreeManagers);
  /// The cache let the manager go: its cached flag is cleared.
  void Remove(TCVLBaseObject* Object) noexcept;

  TCVLLocalDatabaseManager* GetDatabaseManager() const noexcept { return FDatabaseManager; }

 protected:
  /// The database's registry of the cached kind.
  virtual TCVLHandleObjects& GetManagers() const;

 private:
  TCVLLocalDatabaseManager* FDatabaseManager;
  std::unique_ptr<TCVLObjectCache> FCache;
  // Each kept manager as the cache holds it: the manager and the text it
  // was prepared for.
  struct TKept {
    TCVLHandleObject* Manager;
    std::u16string Text;
  };
  std::unordered_map<const TCVLBaseObject*, TKept> FKept;
};

/// The same structure for procedures.
class TCVLCachedProcedureManagers : public TCVLCachedStatementManagers {
 public:
  using TCVLCachedStatementManagers::TCVLCachedStatementManagers;

 protected:
  TCVLHandleObjects& GetManagers() const override;
};

/// A database opened by a local session.
class TCVLLocalDatabaseManager : public TCVLSessionDatabaseManager,
                                 public TCVLTableDatabase,
                                 public TCVLDatabaseFilesOwner {
 public:
  /// Function codes of the session's error handling.
  static constexpr int32_t kOpenDatabaseFunction = 33;
  static constexpr int32_t kCloseDatabaseFunction = 34;
  static constexpr int32_t kStartTransactionFunction = 40;
  static constexpr int32_t kCommitFunction = 41;
  static constexpr int32_t kRollbackFunction = 42;
  static constexpr int32_t kDropTableFunction = 122;
  static constexpr int32_t kOpenTableFunction = 123;
  static constexpr int32_t kPrepareStatementFunction = 250;
  static constexpr int32_t kPrepareProcedureFunction = 260;
  static constexpr int32_t kPrepareScriptFunction = 360;

  TCVLLocalDatabaseManager(TCVLLocalSessionManager* SessionManagerToUse, TCVLDatabaseContainer* DatabaseToUse,
                           TCVLFileManager* FileManagerToUse, bool CreateSchemaInformation = false);
  /// A forced close first.
  ~TCVLLocalDatabaseManager() override;

  // ---- The database -------------------------------------------------------------

  /// LockType: none, shared or exclusive.
  void Open(TCVLLockType DatabaseLockType) override;
  void Close(bool ForceClose) override;
  void Reset() override;
  /// Deletes every table, view and routine and the database's files and
  /// folder; nothing with KeepContents or when the folder is missing.
  virtual void Drop(bool KeepContents);
  /// Drop with the configuration's write (Decide, which unregisters the
  /// database) as its decision: a mark naming the database's files is made
  /// durable in the configuration's folder first, the files are deleted
  /// after the write, and a session's open completes a drop that died after
  /// it (see local/cvldropmarker.h).
  void DropDecided(bool KeepContents, const std::function<void()>& Decide);
  /// Gives the catalog the new name.
  virtual void Rename(const std::u16string& NewName);
  /// False for ltNone or when no lock was needed.
  bool LockDatabase(TCVLLockType DatabaseLockType);
  void UnlockDatabase(TCVLLockType DatabaseLockType);
  /// Whether this session holds the database's shared or exclusive lock.
  bool HoldsDatabaseLock() const;
  std::u16string GetFullPath() override;
  /// Default (or empty): the database's file manager; Information: the
  /// engine's memory file manager; any other: null.
  TCVLFileManager* GetFileManagerForSchema(const std::u16string& SchemaName);
  /// The catalog's version (0 when it cannot be read).
  Currency GetCatalogVersion();
  /// The catalog file's character set (0 when it cannot be read).
  int32_t GetCatalogCharacterSet();
  /// The database's prepared objects, cursors and temporary objects.
  std::u16string GetTraceData();
  void CatalogChanged() override;
  /// The catalog is about to be written: it takes the engine's version.
  void SaveCatalog();
  void RemoveSchemaObjectManager(TCVLConfigObject& Object) override;

  // ---- Error raisers and checks ----------------------------------------------------

  [[noreturn]] virtual void NotOpenError(const std::u16string& Operation);
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Operation);
  [[noreturn]] virtual void PathError(const std::u16string& Path);
  [[noreturn]] virtual void TransactionError(const std::u16string& Text);
  /// 404 with the operation's text.
  [[noreturn]] virtual void InTransactionError(const std::u16string& Operation);
  [[noreturn]] virtual void NotInTransactionError(const std::u16string& Operation);
  void CheckOpened(const std::u16string& Operation);
  void CheckNotReadOnly(const std::u16string& Operation);
  void CheckNotInTransaction(const std::u16string& Operation);
  void CheckInTransaction(const std::u16string& Operation);
  bool GetInTransaction() const override;

  // ---- Tables, views and routines --------------------------------------------------------

  /// The named schema, or the Default schema for an empty name.
  TCVLSchema& GetSchema(const std::u16string& SchemaName);
  /// The opened manager of a table or view (a use counted). With
  /// ReadLockHeld, the read lock that the open of a base table took to read
  /// its file headers may stay held: answered there, and then the caller's
  /// to give back once it has read the table.
  TCVLVirtualTableManager& OpenTableManager(const std::u16string& SchemaName, const std::u16string& TableName,
                                            bool OpenExclusive, bool* ReadLockHeld = nullptr);
  TCVLCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly,
                        bool OpenExclusive) override;
  /// With ReadLocked, for a caller that reads the cursor's rows at once:
  /// answers the table's manager when its read lock stayed held from the
  /// open (see OpenTableManager), for the caller to give back, else null.
  TCVLCursor* OpenQueryTable(const std::u16string& SchemaName, const std::u16string& TableName,
                             bool OpenReadOnly, TCVLVirtualTableManager** ReadLocked = nullptr);
  TCVLSchemaObjectManager& OpenRoutine(const std::u16string& SchemaName, const std::u16string& RoutineName);

  // ---- Table DDL (cvllocaldbmgr_ddltable.cpp, _ddl.cpp, _grant.cpp) ------------------------
  //
  // A statement that builds or changes a definition is Begin, the caller's
  // work on the returned object, then End; when anything raises after Begin
  // returned (End included) the caller calls Cancel with the same object
  // and raises again. Begin and End or Cancel hold the catalog's update
  // bracket between them.

  /// A new table in no list yet, inside the catalog's update bracket.
  TCVLBaseTable* BeginCreateTable(const std::u16string& NewTableName);
  /// Adds the table and moves files left under its name aside as backup
  /// copies; the table's own files are made at its first open.
  void EndCreateTable(TCVLBaseTable& NewTable);
  /// Frees a table in no list (NewTable becomes null).
  void CancelCreateTable(TCVLBaseTable*& NewTable);
  /// SessionScope: a user's CREATE TEMPORARY TABLE (checked, reported);
  /// otherwise an internal result or cache table named TableName followed
  /// by the lowest free number (the internal name without a TableName).
  TCVLBaseTable* BeginCreateTemporaryTable(const std::u16string& TableName, bool SessionScope);
  void EndCreateTemporaryTable(TCVLBaseTable& NewTable);
  void CancelCreateTemporaryTable(TCVLBaseTable*& NewTable);
  /// Takes the temporary table out of its list and frees it (Table becomes
  /// null; nothing for null).
  void RemoveTemporaryTable(TCVLBaseTable*& ExistingTable);
  /// Drops the temporary table's files and frees it (Table becomes null;
  /// nothing for null); the table must not be in use.
  void DropTemporaryTable(TCVLBaseTable*& ExistingTable);
  /// Every temporary table with its files, last first (the close's step).
  void DropAllTemporaryTables();
  /// The existing table, inside the catalog's update bracket; closes the
  /// bracket itself when it fails.
  TCVLBaseTable* BeginAlterTable(const std::u16string& ExistingTableName);
  /// NewTable: the maintenance copy that the caller changed, with its alter
  /// states set; freed here (null afterwards) when the change is committed.
  void EndAlterTable(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable);
  void CancelAlterTable(TCVLBaseTable* ExistingTable, TCVLBaseTable*& NewTable);
  void DropTable(const std::u16string& TableName);
  void RenameTable(const std::u16string& ExistingTableName, const std::u16string& NewTableName);
  void EmptyTable(const std::u16string& ExistingTableName, bool IgnoreConstraints);
  /// Privilege 11 grants (revokes) every privilege.
  void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                      TCVLPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToGrant);
  void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       TCVLPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToRevoke);
  /// The table that the last successful CREATE TABLE made.
  TCVLBaseTable* GetLastCreatedTable() const noexcept { return FLastCreatedTable; }

  // ---- Function and procedure DDL (cvllocaldbmgr_ddlroutine.cpp) ------------------------
  //
  // The Begin/End/Cancel calling order of the table DDL. ALTER holds the
  // routine's exclusive lock from Begin to End or Cancel; DROP and RENAME
  // hold it around their change. The two kinds differ only in their list
  // and texts.

  /// A new function in no list yet, inside the catalog's update bracket.
  TCVLFunction* BeginCreateFunction(const std::u16string& NewFunctionName);
  void EndCreateFunction(TCVLFunction& NewFunction);
  /// Frees a function in no list; NewFunction becomes null.
  void CancelCreateFunction(TCVLFunction*& NewFunction);
  /// The existing function, exclusively locked inside the catalog's update
  /// bracket; closes the bracket itself when it fails.
  TCVLFunction* BeginAlterFunction(const std::u16string& ExistingFunctionName);
  void EndAlterFunction(TCVLFunction& ExistingFunction);
  /// ExistingFunction may be null.
  void CancelAlterFunction(TCVLFunction* ExistingFunction);
  void DropFunction(const std::u16string& FunctionName);
  void RenameFunction(const std::u16string& ExistingFunctionName, const std::u16string& NewFunctionName);
  TCVLProcedure* BeginCreateProcedure(const std::u16string& NewProcedureName);
  void EndCreateProcedure(TCVLProcedure& NewProcedure);
  void CancelCreateProcedure(TCVLProcedure*& NewProcedure);
  TCVLProcedure* BeginAlterProcedure(const std::u16string& ExistingProcedureName);
  void EndAlterProcedure(TCVLProcedure& ExistingProcedure);
  void CancelAlterProcedure(TCVLProcedure* ExistingProcedure);
  void DropProcedure(const std::u16string& ProcedureName);
  void RenameProcedure(const std::u16string& ExistingProcedureName, const std::u16string& NewProcedureName);

  // ---- Import and export (cvllocaldbmgr_impexp.cpp) ---------------------------------------
  //
  // The file is one name inside the store's folder (409 otherwise, before
  // any file is opened). Neither checks for a running transaction.

  /// Reads rows from the file ImportFile of the local store StoreName into
  /// the table or view through the factory's ImportFrom: 403 for a
  /// read-only table and, unless the current user is System, 200 for a
  /// system object, before anything is read. The file is only closed
  /// whatever happens.
  void ImportTable(const std::u16string& SchemaName, const std::u16string& TableName,
                   const std::u16string& ImportFile, const std::u16string& StoreName,
                   const std::vector<std::u16string>& ColumnsToImport,
                   const TCVLTextTransferOptions& Options);
  /// Writes the table's rows in primary-key order to the file ExportFile
  /// (made or replaced) through the factory's ExportTo; an export that did
  /// not complete or failed leaves no file of that name.
  void ExportTable(const std::u16string& SchemaName, const std::u16string& TableName,
                   const std::u16string& ExportFile, const std::u16string& StoreName,
                   const std::vector<std::u16string>& ColumnsToExport,
                   const TCVLTextTransferOptions& Options);

  // ---- Index DDL (cvllocaldbmgr_ddlindex.cpp) --------------------------------------------
  //
  // The Begin, End and Cancel calls follow the table DDL's order. Begin
  // gives back the table or view through ExistingTable as soon as it is
  // found (null before). A table's index file is changed under its
  // exclusive open lock in End (DROP and RENAME: in the one call) and its
  // backup copy is kept only with BackupFile. On a temporary table the
  // catalog's update bracket is left at once: nothing of it is in the
  // catalog file.

  /// A new index in no list yet (no owner, no lock slot).
  TCVLIndex* BeginCreateIndex(const std::u16string& TableName, TCVLVirtualTable*& ExistingTable,
                              const std::u16string& NewIndexName);
  /// Adds the index and, on a table, builds it in the index file.
  void EndCreateIndex(TCVLVirtualTable& ExistingTable, TCVLIndex& NewIndex, bool BackupFile);
  /// Frees an index in no list; the catalog is read again.
  void CancelCreateIndex(TCVLVirtualTable* ExistingTable, TCVLIndex* NewIndex);
  /// The existing index of a table; the caller builds the changed copy.
  TCVLIndex* BeginAlterIndex(const std::u16string& TableName, TCVLVirtualTable*& ExistingTable,
                             const std::u16string& ExistingIndexName);
  /// The existing index takes over NewIndex (freed, null afterwards); the
  /// index file is rebuilt only when NewIndex's alter states ask for it.
  void EndAlterIndex(TCVLVirtualTable& ExistingTable, TCVLIndex& ExistingIndex, TCVLIndex*& NewIndex,
                     bool BackupFile);
  void CancelAlterIndex(TCVLVirtualTable* ExistingTable, TCVLIndex* ExistingIndex, TCVLIndex*& NewIndex);
  void DropIndex(const std::u16string& TableName, const std::u16string& IndexName, bool BackupFile);
  void RenameIndex(const std::u16string& TableName, const std::u16string& ExistingIndexName,
                   const std::u16string& NewIndexName);

  // ---- Table maintenance (cvllocaldbmgr_maint.cpp) --------------------------------------
  //
  // VERIFY, REPAIR and OPTIMIZE TABLE on a base table of the default schema
  // (temporary tables are not found): not in a read-only database, not
  // inside a transaction, with the Maintain privilege on the database, and
  // a system table only for the System user. Each runs inside the
  // catalog's read bracket and reports through the verify or optimize
  // status.

  /// Checks the table under its shared open lock and its read lock; true
  /// when problems were found. Nothing is changed.
  bool VerifyTable(const std::u16string& TableName, bool StructureOnly);
  /// Checks and repairs the table under its exclusive open lock, the table
  /// marked in repair so that files whose last write did not complete
  /// still open; true when problems were found.
  bool RepairTable(const std::u16string& TableName, bool StructureOnly);
  /// Rewrites the table's files through a maintenance copy, the rows in the
  /// order of IndexName (empty: the primary key's index); the former files
  /// stay as backup copies with BackupFiles. A cancelled or failed run
  /// leaves the table's files as they were and deletes the copy's.
  void OptimizeTable(const std::u16string& TableName, const std::u16string& IndexName, bool BackupFiles);
  /// A session-private copy of ExistingTable's definition with a unique
  /// internal name, added to the default schema's temporary-table list
  /// (which owns it); ExistingTable is marked maintaining.
  TCVLBaseTable* CreateMaintenanceTable(TCVLBaseTable& ExistingTable);

  // ---- View and trigger DDL, enable and disable (cvllocaldbmgr_ddlview.cpp, _ddltrigger.cpp) ----
  //
  // The same Begin, End and Cancel course as the table DDL. ALTER VIEW
  // holds the view's exclusive open lock, CREATE and ALTER TRIGGER their
  // table's, from Begin to End or Cancel. Enable and disable change only
  // this session's catalog objects, under the catalog's read lock.

  /// A new view in no list yet, inside the catalog's update bracket.
  TCVLView* BeginCreateView(const std::u16string& NewViewName);
  void EndCreateView(TCVLView& NewView);
  /// Frees a view in no list (NewView becomes null).
  void CancelCreateView(TCVLView*& NewView);
  /// The view (found whoever may see it), locked exclusively, inside the
  /// catalog's update bracket; closes the bracket itself when it fails.
  TCVLView* BeginAlterView(const std::u16string& ExistingViewName);
  void EndAlterView(TCVLView& ExistingView);
  /// ExistingView: null when Begin failed before the view was found.
  void CancelAlterView(TCVLView* ExistingView);
  void DropView(const std::u16string& ViewName);
  /// Views that refer to the renamed view keep their text.
  void RenameView(const std::u16string& ExistingViewName, const std::u16string& NewViewName);
  /// The catalog's handler of a derived table just made.
  void AddTemporaryView(TCVLView& NewView);
  /// The catalog's handler of a derived table let go: it goes (View becomes
  /// null) unless its manager is in use.
  void RemoveTemporaryView(TCVLView*& ExistingView);
  void RemoveTemporaryViewFromCatalog(TCVLView& ExistingView);
  /// Every temporary view, last first (the close's step).
  void DropAllTemporaryViews();

  /// A new trigger of the table (ExistingTable, null until found), in no
  /// list yet; the table is locked exclusively. Closes the bracket itself
  /// when it fails.
  TCVLTrigger* BeginCreateTrigger(const std::u16string& TableName, TCVLBaseTable*& ExistingTable,
                                  const std::u16string& NewTriggerName);
  /// Puts the trigger at its position when one was given (appended when it
  /// lies past the end), else last.
  void EndCreateTrigger(TCVLBaseTable& ExistingTable, TCVLTrigger& NewTrigger);
  /// Frees a trigger in no list (NewTrigger becomes null).
  void CancelCreateTrigger(TCVLBaseTable* ExistingTable, TCVLTrigger*& NewTrigger);
  TCVLTrigger* BeginAlterTrigger(const std::u16string& TableName, TCVLBaseTable*& ExistingTable,
                                 const std::u16string& ExistingTriggerName);
  /// Moves the trigger from its old position when a new one was given.
  void EndAlterTrigger(TCVLBaseTable& ExistingTable, TCVLTrigger& ExistingTrigger);
  void CancelAlterTrigger(TCVLBaseTable* ExistingTable, TCVLTrigger* ExistingTrigger);
  void DropTrigger(const std::u16string& TableName, const std::u16string& TriggerName);
  void RenameTrigger(const std::u16string& TableName, const std::u16string& ExistingTriggerName,
                     const std::u16string& NewTriggerName);
  void EnableTrigger(const std::u16string& TableName, const std::u16string& TriggerName);
  void DisableTrigger(const std::u16string& TableName, const std::u16string& TriggerName);
  void EnableTriggers(const std::u16string& TableName);
  void DisableTriggers(const std::u16string& TableName);
  void EnableDefaults(const std::u16string& TableName);
  void DisableDefaults(const std::u16string& TableName);
  void EnableGenerated(const std::u16string& TableName);
  void DisableGenerated(const std::u16string& TableName);

  // ---- Statements, procedures and scripts ------------------------------------------------

  TCVLStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) override;
  virtual TCVLStatementManager* PrepareStatement(const std::u16string& StatementToPrepare, int32_t StartLine,
                                                 int32_t StartColumn);
  TCVLProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) override;
  TCVLScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) override;
  void FreeStatementManager(TCVLStatementManager*& StatementManager) override;
  void FreeProcedureManager(TCVLProcedureManager*& ProcedureManager) override;
  void FreeScriptManager(TCVLScriptManager*& ScriptManager) override;
  void ClearCachedStatementManagers(bool FreeManagers);
  void ClearCachedProcedureManagers(bool FreeManagers);
  void ClearCachedManagers(bool FreeManagers) override;
  /// Unregisters a prepared object (or a cursor) from Registry and frees
  /// it (the caches' way of freeing); a cursor that its maker takes back
  /// (TCVLCursor::HandBack) is not freed.
  void FreePreparedObject(TCVLHandleObjects& Registry, TCVLHandleObject* Object);

  // ---- Compare and migrate (cvllocaldbmgr_compare.cpp, cvllocaldbmgr_migrate.cpp) --------

  /// Opens both databases shared, lets the Default schema rebuild its
  /// difference from this database's objects to TargetDatabaseManager's
  /// and marks the "SchemaDifference" Information table for reloading.
  /// Checks no privilege and writes nothing; True.
  bool Compare(TCVLLocalDatabaseManager& TargetDatabaseManager, char16_t StatementTerminator);
  /// MIGRATE FROM MigratorName: builds this database from the statements
  /// and rows the migrator's module hands out (the order is the one
  /// config/cvlmigrators.h records). Parameters: the statement's list of
  /// name = value pairs, or null. A non-empty StartTableName resumes at
  /// that table. A progress handler that answers false stops the copying
  /// and the passes after it; the failure is then reported without an
  /// error.
  void Migrate(const std::u16string& MigratorName, TCVLExprToken* Parameters, bool MigrateData,
               const std::u16string& StartTableName);
  /// Prepares SQL as a statement of this database, executes it and frees it.
  void ExecuteMigrateStatement(const std::u16string& SQL);

  // ---- Transactions ---------------------------------------------------------------

  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  void Commit(bool FlushAfterCommit, bool KeepTransactionLocks) override;
  void Rollback() override;

  // ---- Backup (cvllocaldbmgr_backup.cpp) ---------------------------------------------------

  /// Writes the backup file BackupName plus the backup extension into the
  /// local store StoreName: the header, then the image of each chosen table
  /// (every table of the default schema when TablesToBackup is empty) in
  /// identifier order. The file is written as BackupName plus ".Tmp" and
  /// renamed when complete; a file of the final name is replaced only then.
  /// False (no new file, nothing left behind) when a progress handler
  /// stopped it.
  bool Backup(const std::u16string& BackupName, const std::u16string& StoreName,
              const TCVLStringsArray& TablesToBackup, const std::u16string& BackupDescription,
              int32_t BackupCompression, bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates);
  /// The default schema's batch tables: the named ones (401 for an unknown
  /// name), or every table for none, in identifier order, each once, with
  /// their batch fields cleared.
  void SetupBatchTables(const TCVLStringsArray& TablesToUse);
  /// Clears the batch fields of every batch table and empties the list.
  void ClearBatchTables();
  /// 1300 "Error backing up the %s %s (%s)".
  [[noreturn]] virtual void BackupError(const std::u16string& Msg);

  // ---- Publishing and update files (cvllocaldbmgr_publish.cpp, cvllocaldbmgr_updates.cpp) --

  /// Each chosen table that is not yet published logs its changes from now
  /// on as records of type PublishBy; the catalog is written at the end (left
  /// as it was when a table fails). True.
  bool Publish(const TCVLStringsArray& TablesToPublish, int32_t PublishBy);
  /// Each chosen published table stops logging; its records are dropped.
  bool Unpublish(const TCVLStringsArray& TablesToUnpublish);
  /// Writes the records of the chosen tables into the update file UpdatesName
  /// plus the update extension in the local store StoreName (written as
  /// ".Tmp", renamed when complete). With RemoveUpdates the tables' records
  /// are emptied once the file has its final name. With OnlyIfNotEmpty and
  /// no record no file is made. False (no file) when a progress handler
  /// stopped it.
  bool SaveUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                   const TCVLStringsArray& TablesToSave, bool RemoveUpdates,
                   const std::u16string& UpdatesDescription, int32_t UpdatesCompression, bool OnlyIfNotEmpty);
  /// Applies the records of the chosen tables in the update file, all
  /// tables' records in time-stamp order, in one transaction: an error or a
  /// stop by a progress handler rolls every record back (false for a stop).
  bool LoadUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                   const TCVLStringsArray& TablesToLoad, TCVLSet<TCVLLoadUpdatesOption> LoadOptions);
  /// One row of TableToUse per record of the chosen tables in the update
  /// file, in time-stamp order.
  void LoadUpdatesIntoTable(const std::u16string& UpdatesName, const std::u16string& StoreName,
                            const TCVLStringsArray& TablesToLoad, TCVLBaseTable& TableToUse);
  /// The same for the records the chosen tables hold now.
  void LoadPublishedUpdatesIntoTable(const TCVLStringsArray& TablesToLoad, TCVLBaseTable& TableToUse);
  /// 1302 "Error publishing the %s %s (%s)".
  [[noreturn]] virtual void PublishError(const std::u16string& Msg);
  /// 1303 "Error unpublishing the %s %s (%s)".
  [[noreturn]] virtual void UnpublishError(const std::u16string& Msg);
  /// 1304 "Error saving updates for the %s %s (%s)".
  [[noreturn]] virtual void SaveUpdatesError(const std::u16string& Msg);
  /// 1305 "Error loading the updates for the %s %s (%s)".
  [[noreturn]] virtual void LoadUpdatesError(const std::u16string& Msg);

  // ---- Restore (cvllocaldbmgr_restore.cpp) ---------------------------------------------

  /// Restores the database from the backup file BackupName plus the backup
  /// extension in the local store StoreName: the catalog (RestoreCatalog),
  /// then the image of each chosen table (every table for an empty list;
  /// none with RestoreCatalogOnly) in identifier order, each table's former
  /// files kept as its backup copies. The header is read and checked before
  /// the database is opened exclusively. Every image is written under a
  /// name of its own and forced to disk before any file is put in place,
  /// from an intent that the next open completes or undoes after a kill;
  /// a failure before then changes nothing (the catalog neither). False
  /// when a progress handler stopped it: the tables before the stopped one
  /// are restored.
  bool Restore(const std::u16string& BackupName, const std::u16string& StoreName,
               const TCVLStringsArray& TablesToRestore, bool RestoreCatalog, bool RestoreCatalogOnly,
               bool ResetPublishedTables);
  /// 1301 "Error restoring the %s %s (%s)".
  [[noreturn]] virtual void RestoreError(const std::u16string& Msg);

  // ---- Properties -------------------------------------------------------------------

  TCVLLocalSessionManager& GetLocalSessionManager() const noexcept { return *FSessionManager; }
  TCVLCatalog& GetCatalog() const noexcept { return *FCatalog; }
  TCVLDatabaseLockManager& GetDatabaseLockManager() { return *FLockManager; }
  TCVLCatalogManager& GetCatalogManager() override { return *FCatalogManager; }
  TCVLTableManagers& GetTableManagers() const noexcept { return *FTableManagers; }
  TCVLViewManagers& GetViewManagers() const noexcept { return *FViewManagers; }
  TCVLRoutineManagers& GetRoutineManagers() const noexcept { return *FRoutineManagers; }
  TCVLCachedStatementManagers* GetCachedStatementManagers() const noexcept {
    return FCachedStatementManagers.get();
  }
  TCVLCachedProcedureManagers* GetCachedProcedureManagers() const noexcept {
    return FCachedProcedureManagers.get();
  }
  int64_t GetCachedStatementHits() const noexcept { return FCachedStatementHits; }
  int64_t GetCachedStatementMisses() const noexcept { return FCachedStatementMisses; }
  int64_t GetCachedProcedureHits() const noexcept { return FCachedProcedureHits; }
  int64_t GetCachedProcedureMisses() const noexcept { return FCachedProcedureMisses; }
  int32_t GetUseCount() const noexcept { return FUseCount; }
  bool GetCreateSchemaInformation() const noexcept { return FCreateSchemaInformation; }
  /// The database's Information schema (its tables exist once the manager
  /// was first opened, unless CreateSchemaInformation is off).
  TCVLInformationSchema& GetInformationSchema() const noexcept { return *FInformationSchema; }
  bool GetInformationSchemaCreated() const;

  // ---- The database files' view ----

  TCVLDatabaseContainer& GetDatabase() const override { return *FDatabase; }
  TCVLFileManager& GetFileManager() const override { return *FFileManager; }
  const TCVLEngineManagerSettings& GetSessionSettings() const override;
  std::u16string GetSessionMemoryPath() const override;
  TCVLEnvironment* GetEnvironment() const override;
  /// The configuration lock file's, unless the configuration is in memory
  /// and shared by the sessions of the process.
  bool GetSessionSlot(int32_t& Slot, bool& Checked) const override;
  void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                const std::u16string& Text) override;
  void Warning(int32_t FunctionCode, const std::u16string& Text) override;

  // ---- The schema object managers' view ----

  TCVLLockManager& GetLockManager() override;
  TCVLSessionManager& GetSessionManager() override;
  TCVLLocalEvaluator& GetEvaluator() override;
  TCVLDatabaseManager* GetContextDatabaseManager() override { return this; }
  /// The session's CheckPrivilege.
  void CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                      const std::u16string& Operation) override;

  // ---- The table managers' view ----

  /// Pushes the current user and makes the configuration's System user current.
  void PushSystemUser() override;
  void PushOwnerUser(TCVLPrivilegedConfigObject& Object) override;
  void PopUser() override;
  void HandleException(const std::exception& E, int32_t FunctionCode) override;
  /// The file manager of the table's schema.
  TCVLFileManager& GetFileManagerForSchema(TCVLBaseTable& Table) override;
  /// The database's folder; for a table of the Information schema the
  /// session's memory path, the database's name and "Information", each
  /// followed by "/".
  std::u16string GetTablePath(TCVLBaseTable& Table) override;
  /// The database's journal while it is open; null otherwise.
  TCVLRedoJournal* GetRedoJournal() override;
  TCVLCompressionManager& GetTableCompressionManager() override;
  /// A table of the Information schema: its change check, the catalog
  /// re-read under the catalog's read bracket; a table of the session's
  /// Configuration database: the session's CheckConfigLoad with the table's
  /// manager. False for other tables.
  bool CheckTableLoad(TCVLBaseTable& Table, bool ManualRefresh) override;
  /// The session's table manager of a linked table, made when needed.
  TCVLTableManager* GetConstraintTableManager(TCVLBaseTable& Table) override;
  /// The step of an alteration as the table's alter status.
  void AlterStatus(TCVLBaseTable& Table, const std::u16string& Step) override;
  /// From the session's factory.
  std::unique_ptr<TCVLViewQuery> CreateViewQueryManager(TCVLViewManager& ViewManager) override;
  std::unique_ptr<TCVLTableManager> CreateQueryResultTableManager(TCVLBaseTable& Table) override;

 protected:
  /// The session's factory of cursors and prepared objects; raises 402
  /// when the session has none.
  TCVLLocalObjectFactory& GetObjectFactory();

 private:
  // Open: the files, the lock and, on the first open, the manager itself.
  void OpenFiles(TCVLLockType DatabaseLockType);
  void CloseFiles();
  void OpenJournal();
  // The first open, after the journal's replay: the swaps of statements
  // that died are completed or undone from their intents, and a catalog
  // write's temporary file that nobody writes goes.
  void RecoverFileIntents();
  // An intent for a file swap of this database's folder, named Name
  // (without extension); null where the files reach no disk (a database in
  // memory), which no kill can leave half swapped.
  std::unique_ptr<TCVLFileIntent> NewFileIntent(const std::u16string& Name);
  // What a recovery of an index statement's intent asks: whether the
  // table's files carry its new structure, and putting the catalog back to
  // its backup copy. Neither is answered here (the open refuses).
  bool IntentTableFilesCarry(const TCVLFileIntentContent& Intent);
  bool IntentRestoreCatalog(const TCVLFileIntentContent& Intent);
  // The first kTableHeaderStart bytes of the header of the table file Name
  // (in Table's folder) as the disk holds them, deciphered, from the
  // start; false when the file is missing or shorter.
  static constexpr int32_t kTableHeaderStart = 48;
  bool ReadTableFileHeader(TCVLBaseTable& Table, const std::u16string& Name, TCVLMemoryStream& Header);
  // The header update counter of the table file Name as the disk holds it.
  bool ReadTableFileCounter(TCVLBaseTable& Table, const std::u16string& Name, int32_t& Counter);
  void InternalCloseDatabase(bool ForceClose);
  void DropTemporaryObjects();
  /// List: a typed list of schema objects (views, procedures, functions).
  template <typename TList>
  void DropListObjects(TList& List, TCVLSchemaObjectManagers& Managers);
  // Table DDL: the table by name as the current user sees it (temporary
  // ones included), raising when missing.
  TCVLBaseTable& FindDefaultTable(const std::u16string& TableName);
  // The object checks of DROP, RENAME and EMPTY TABLE and of ALTER TABLE.
  void CheckTableStatement(TCVLBaseTable& Table, int32_t Privilege, const std::u16string& Operation);
  // Runs Body under the table's exclusive open lock (its manager closed
  // first when unused but kept open), released on every path.
  void WithTableLocked(TCVLBaseTable& Table, const std::function<void(TCVLTableManager&)>& Body);
  // A name for a temporary table's files unique across sessions and
  // processes: the computer, process, thread, tick count and database,
  // then List's next free number; one whose files lie in the temporary
  // folder begins with the engine's owner mark (storage/cvltempowner.h).
  std::u16string UniqueTemporaryInternalName(TCVLTemporaryTables& List, bool InTemporaryFolder);
  // The entry steps of VERIFY, REPAIR and OPTIMIZE TABLE (Statement holds
  // "%s" for the name): checks, cached managers dropped, then Body with the
  // table (and, with ChooseIndex, the index named IndexName or the primary
  // key's, null when there is none) inside the catalog's read bracket.
  void WithMaintainedTable(std::u16string_view Statement, const std::u16string& TableName,
                           const std::u16string* IndexName,
                           const std::function<void(TCVLBaseTable&, TCVLIndex*)>& Body);
  // The optimized copy's files in place of the table's (Optimized) or
  // deleted; the copy leaves the session either way.
  // With an intent (written before the copy's files were made), the swap
  // is decided in it first and a kill leaves it to the next open.
  void FinishOptimize(bool Optimized, bool BackupFiles, TCVLTableManager* Existing, TCVLTableManager* Copy,
                      TCVLBaseTable*& CopyTable, TCVLFileIntent* Intent);
  // The intent of a swap of Table's files, made when they lie in the
  // database's folder (null otherwise): named after the files' base name
  // Name, for Statement, with the files of the copy CopyTable; written.
  std::unique_ptr<TCVLFileIntent> NewSwapIntent(TCVLBaseTable& Table, const std::u16string& Name,
                                                std::u16string_view Statement, TCVLBaseTable& CopyTable);

  // The function and procedure statements share the locks and checks below.
  template <typename TList>
  friend class local_detail::TRoutineDDL;

  // The object's exclusive open lock from its manager in Managers (made
  // when needed); a kept-open manager that nobody uses is closed, as the
  // lock took its shared lock. Unlocking releases it when held.
  TCVLSchemaObjectManager& LockExclusive(TCVLSchemaObjectManagers& Managers,
                                         TCVLPrivilegedSchemaObject& Object);
  void UnlockExclusive(TCVLSchemaObjectManagers& Managers, TCVLPrivilegedSchemaObject& Object);
  void WithObjectLocked(TCVLSchemaObjectManagers& Managers, TCVLPrivilegedSchemaObject& Object,
                        const std::function<void()>& Body);
  // The entry checks of the view and trigger statements: opened, not
  // read-only, no transaction.
  void CheckCatalogStatement(const std::u16string& Operation);
  // View and trigger DDL: a view (as the current user sees it, or as
  // anyone does) and a base table of the table list, raising when missing.
  TCVLView& FindDefaultView(const std::u16string& ViewName, bool AsCurrentUser);
  TCVLBaseTable& FindBaseTable(const std::u16string& TableName);
  // The course of ENABLE and DISABLE: the table's checks and Change under
  // the catalog's read lock.
  void SwitchTableFeature(const std::u16string& Operation, const std::u16string& TableName,
                          const std::function<void(TCVLBaseTable&)>& Change);
  void SwitchTrigger(bool Enable, const std::u16string& TableName, const std::u16string& TriggerName);
  void SwitchTriggers(bool Enable, const std::u16string& TableName);
  void SwitchColumns(bool Enable, bool Generated, const std::u16string& TableName);
  void ConnectTemporaryViewEvents();
  void DisconnectTemporaryViewEvents();
  // Logs a Warning event for each file of the table that is still on disk.
  void LogOrphanFiles(TCVLBaseTable& Table);
  // The names (without folder) of the files a table of the catalog may
  // have under Name: rows, indexes, BLOBs and published updates.
  std::vector<std::u16string> TableFileNames(const std::u16string& Name);
  // RENAME TABLE (NewName) or DROP TABLE (NewName empty) of a table whose
  // catalog entry is written: the intent, decided by the catalog's write,
  // to rename its files to NewName or to delete them; null where there is
  // no catalog entry or the files reach no disk.
  std::unique_ptr<TCVLFileIntent> BeginTableIntent(TCVLBaseTable& Table, const std::u16string& Statement,
                                                   const std::u16string& NewName);
  // Index DDL: the table or view by name as the current user sees it
  // (temporary ones included), raising when missing; the update bracket is
  // left at once for a temporary one.
  TCVLVirtualTable& FindIndexTable(const std::u16string& TableName);
  // The object checks of the index statements that a session temporary
  // table skips: no transaction, then Privilege on the table or view.
  void CheckIndexTableStatement(TCVLVirtualTable& Table, int32_t Privilege, const std::u16string& Operation);
  // Whether a table commit failed once it was whole in the journal (the
  // next open replays it, so its change stands).
  bool JournalHoldsCommit();
  // The backup copy of the index file that an index statement made: none
  // (RENAME), or one that goes or stays once the change is written.
  enum class TIndexFileCopy { icNone, icDrop, icKeep };
  static TIndexFileCopy AfterWrite(bool BackupFile) {
    return BackupFile ? TIndexFileCopy::icKeep : TIndexFileCopy::icDrop;
  }
  // The index change made durable: Change (the catalog's side, may be
  // empty), the table's checksum, the catalog and then the table's files
  // written. On an error Revert (may be empty) puts the index list back as
  // the index file's copy has it, the index file and a catalog file this
  // wrote come back from their copies, the files' marks and the checksum
  // go back and the error goes on. A table write that the journal holds
  // for the next open's replay is not undone.
  // Intent (may be null) is decided by the table's files before the
  // catalog is written.
  void WriteIndexChange(TCVLBaseTable& Table, TCVLTableManager& Manager, TIndexFileCopy Copy,
                        TCVLFileIntent* Intent, const std::function<void()>& Change,
                        const std::function<void()>& Revert);
  // An index statement's intent, written before the table's files change,
  // for a table whose catalog entry the statement writes (else null): not
  // decided until WriteIndexChange decides it. The index file's copy that
  // the statement drops at its end (Copy icDrop) goes at a recovery: either
  // way when the statement makes it (CopyMade), else with the change.
  std::unique_ptr<TCVLFileIntent> BeginIndexIntent(TCVLBaseTable& Table, const std::u16string& Statement,
                                                   TIndexFileCopy Copy, bool CopyMade);
  // Deletes an intent that a statement ends with, on every path: a failure
  // that is not a kill was undone in the process (or the journal holds the
  // change), so nothing is left for a recovery. An error is dropped.
  static void EndIntent(std::unique_ptr<TCVLFileIntent>& Intent) noexcept;
  // The grant and revoke statements' common course.
  void ChangePrivilege(bool Grant, const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       TCVLPrivilegedCatalogObjectType ObjectType, int32_t Privilege);
  // The rebuilds and checks of ALTER TABLE under the table's exclusive lock
  // (Existing is the table's manager), then the new definition committed.
  void AlterTableFiles(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable, TCVLTableManager& Existing);
  // The table's files rebuilt into the new definition's and swapped in;
  // BackedUp tells whether the old files were moved to backup copies.
  // With an intent (Intent, written before the new files are made), the
  // rebuilt files are not swapped in here: the intent names their moves,
  // which follow the catalog's write.
  bool RebuildTableFiles(TCVLBaseTable& ExistingTable, TCVLBaseTable& NewTable, TCVLTableManager& Existing,
                         bool& BackedUp, std::unique_ptr<TCVLFileIntent>& Intent);
  // The existing rows checked in place (nothing is written).
  bool AlterTableInPlace(TCVLBaseTable& NewTable, TCVLTableManager& Existing);
  // The new definition becomes the table's, the catalog is written, then
  // the files take the identity restarts and the new checksum. A failure
  // puts the catalog file, the rebuilt files and a temporary table's
  // definition back, unless the journal holds the files' commit (the
  // alteration then stands).
  // With an intent, the catalog's write decides the swap (the intent
  // waits for its version) and the moves follow it; a failure before it
  // deletes the rebuilt files, one after it leaves the alteration standing
  // (the intent, when its moves failed, to the next open).
  void CommitAlteredTable(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable, TCVLTableManager& Existing,
                          bool BackedUp, TCVLFileIntent* Intent);
  // Runs Action with the lock and catalog files open and the database
  // locked exclusively (Drop, Rename); closes them whatever happens.
  template <typename F>
  void WithExclusiveFiles(F&& Action);
  template <typename T>
  T ReadCatalogFact(T (TCVLLocalDatabaseManager::*Read)());
  Currency ReadCatalogVersion();
  int32_t ReadCatalogCharacterSet();
  void DropSchemaObjects();
  std::vector<std::u16string> OwnedFileNames(TCVLFileSystem& Disk);
  TCVLVirtualTableManager& OpenBaseTableManager(TCVLBaseTable& Table, bool OpenExclusive);
  // Opened (when given) answers the table or view manager whose use the
  // cursor holds.
  TCVLCursor* OpenCursor(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly,
                         bool OpenExclusive, bool Indexed, TCVLVirtualTableManager** Opened = nullptr,
                         bool* ReadLockHeld = nullptr);
  // IMPORT TABLE (Import) and EXPORT TABLE: the store, then TransferFile
  // with the store open.
  void TransferTable(bool Import, const std::u16string& SchemaName, const std::u16string& TableName,
                     const std::u16string& FileName, const std::u16string& StoreName,
                     const std::vector<std::u16string>& Columns, const TCVLTextTransferOptions& Options);
  void TransferFile(bool Import, const std::u16string& SchemaName, const std::u16string& TableName,
                    const std::u16string& FileName, TCVLStoreManager& Store, const std::u16string& StoreName,
                    const std::vector<std::u16string>& Columns, const TCVLTextTransferOptions& Options);

 public:
  /// The prepared object's local side (402 when the factory made one
  /// without it).
  TCVLLocalPreparedObject& PreparedOf(TCVLHandleObject* Object) const;

 private:
  template <typename TManager>
  TManager* PrepareCached(
      TCVLCachedStatementManagers* Cache, int64_t& Hits, int64_t& Misses, const std::u16string& Text,
      int32_t StartLine, int32_t StartColumn,
      std::unique_ptr<TManager> (TCVLLocalObjectFactory::*Create)(TCVLLocalDatabaseManager&),
      TCVLHandleObjects& Registry);
  // Clears the caller's reference, then gives the manager back to Cache or
  // frees it.
  template <typename TManager>
  void FreeCached(TCVLCachedStatementManagers* Cache, TManager*& Manager, TCVLHandleObjects& Registry);
  // Backup once the database is open: locks, batch tables, store, file.
  bool BackupOpened(const std::u16string& BackupName, const std::u16string& StoreName,
                    const TCVLStringsArray& TablesToBackup, const std::u16string& BackupDescription,
                    int32_t BackupCompression, bool BackupCatalog, bool BackupCatalogOnly,
                    bool BackupUpdates);
  // Publish and Unpublish: each chosen table under its exclusive lock, in
  // one catalog update.
  void ChangePublishing(const TCVLStringsArray& Tables, const std::u16string& Operation, bool Publishing,
                        int32_t PublishBy);
  // The tables' definitions, the catalog's write and the tables' headers in
  // one journal commit, under the intents of the tables (see the file).
  void ChangePublishedTables(const std::vector<TCVLBaseTable*>& Tables, bool Publishing, int32_t PublishBy);
  // Runs Run under transaction locks on Tables (other sessions may read
  // them, not write them), with the batch tables set up from them when
  // SetupBatch (else empty); all undone whatever happens.
  bool RunOnLockedTables(const TCVLStringsArray& Tables, bool SetupBatch, const std::function<bool()>& Run);
  // Empties List, then adds the named tables of the default schema (401 for
  // an unknown name), or all of them for none.
  void SelectSchemaTables(TCVLReferencedTables& List, const std::vector<std::u16string>& TableNames);
  // Restore once the header is read and the database open exclusively.
  bool RestoreOpened(TCVLFileStream& File, TCVLMemoryStream& Header, const TCVLBackupContents& Contents,
                     const TCVLStringsArray& TablesToRestore, bool RestoreCatalog, bool RestoreCatalogOnly,
                     bool ResetPublishedTables);
  // The catalog from the backup's image, inside the caller's update
  // bracket.
  void LoadCatalogImage(TCVLMemoryStream& Header, const TCVLBackupContents& Contents,
                        bool ResetPublishedTables);
  // The images of the chosen tables that the backup holds, each written
  // under a name of its own and then put in place of the table's files;
  // WriteCatalog (when given) writes the restored catalog as the decision.
  bool RestoreBatchTables(TCVLFileStream& File, const TCVLBackupContents& Contents,
                          const TCVLStringsArray& TablesToRestore, const std::function<void()>& WriteCatalog);
  // Deletes the redo journal and opens a new one: a commit that failed
  // after the journal was whole would otherwise be replayed at the next
  // open over files that a failed restore deleted.
  void DiscardJournal();
  void SetupTransactionTables(const std::vector<std::u16string>& TableNames);
  void ClearTransactionTables();
  void LockTransactionTables(TCVLLockType LockType, int32_t LockTimeout);
  void UnlockTransactionTables(TCVLLockType LockType);
  void EndTransactionMarks();
  // The end of a transaction: marks, transaction locks, unused tables, list.
  void EndTransaction(TCVLStepRunner& Steps);
  void CommitTableManagers(bool Flush);

  TCVLLocalSessionManager* FSessionManager;
  TCVLDatabaseContainer* FDatabase;
  TCVLCatalog* FCatalog = nullptr;
  bool FOwnsCatalog = false;  // made here (the definition holds it)
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FResetting = false;
  bool FCreateSchemaInformation;
  TCVLFileManager* FFileManager;
  // The files of query result tables (made on first use; goes last).
  std::unique_ptr<TCVLSpillFileManager> FResultFileManager;
  std::unique_ptr<TCVLDatabaseLockManager> FLockManager;
  std::unique_ptr<TCVLCatalogManager> FCatalogManager;
  std::unique_ptr<TCVLRedoJournal> FRedoJournal;
  std::unique_ptr<TCVLTableManagers> FTableManagers;
  std::unique_ptr<TCVLViewManagers> FViewManagers;
  std::unique_ptr<TCVLRoutineManagers> FRoutineManagers;
  std::unique_ptr<TCVLInformationSchema> FInformationSchema;
  std::unique_ptr<TCVLCachedStatementManagers> FCachedStatementManagers;
  std::unique_ptr<TCVLCachedProcedureManagers> FCachedProcedureManagers;
  int64_t FCachedStatementHits = 0;
  int64_t FCachedStatementMisses = 0;
  int64_t FCachedProcedureHits = 0;
  int64_t FCachedProcedureMisses = 0;
  TCVLBaseTable* FLastCreatedTable = nullptr;
};

}  // namespace cvl
