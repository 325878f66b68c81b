// Cached updates of a local cursor: a dataset edits a private copy of its
// rows, and the edits reach the table only when they are applied, all at
// once, or are thrown away.
//
// Each session has one cached-updates manager (made by the cursors'
// object factory, opened on the session's first use). It runs a private
// in-memory session whose one database, "__Cursor__Cache", holds a cache
// table per cached cursor: a published temporary table with copies of the
// cursor's columns and indexes. The cached cursor's rows are copied into it
// through the cursor stream with publishing off; every later insert,
// update and delete through the cache cursor is logged as an update record,
// and applying loads those records into the real table by primary key.
//
// The local cursor's side (StartCachedUpdates, ApplyCachedUpdates,
// CancelCachedUpdates, LoadCachedUpdates and the free at its reset) is
// implemented in cvlcachedupdates_cursor.cpp.
//
// Thread-safety: none; used from the owning session's thread.
#pragma once

#include <memory>
#include <string>

#include "local/cvllocalsession.h"

namespace cvl {

class TCVLCursor;
class TCVLIndexedLocalCursor;
class TCVLLocalCursor;
class TCVLLocalDatabaseManager;
class TCVLStream;
class TCVLTableManager;

/// The private session of a cached-updates manager: its configuration in
/// memory, isolated, logging nothing; the System user current; its one
/// database the cache database, dropped when the session closes.
class TCVLCachedUpdatesSessionManager : public TCVLLocalSessionManager {
 public:
  explicit TCVLCachedUpdatesSessionManager(TCVLEngineManager* EngineManagerToUse);
  /// Closes the session (the cache database dropped).
  ~TCVLCachedUpdatesSessionManager() override;

  /// None: the private session caches nothing of its own.
  std::unique_ptr<TCVLSessionCachedUpdatesManager> CreateCachedUpdatesManager() override;
  /// The inherited opening, then the cache database set up and opened.
  void InternalOpen() override;
  /// The cache database closed and dropped, then the inherited closing.
  void InternalClose() override;

  void LoginSystemUser();
  void LogoutSystemUser();
  /// The definition's path: "<process>/<handle>/<session>/__Cursor__Cache".
  void CreateCacheDatabase();
  void OpenCacheDatabase();
  void CloseCacheDatabase();
  /// Its catalog and every file, under the System user.
  void DropCacheDatabase();

  TCVLLocalDatabaseManager* GetCacheDatabaseManager() const noexcept { return FCacheDatabaseManager; }
  bool GetCreatingCacheDatabase() const noexcept { return FCreatingCacheDatabase; }
  bool GetDroppingCacheDatabase() const noexcept { return FDroppingCacheDatabase; }

 private:
  TCVLLocalDatabaseManager* FCacheDatabaseManager = nullptr;
  bool FCreatingCacheDatabase = false;
  bool FDroppingCacheDatabase = false;
};

/// A session's cached-updates manager.
class TCVLCachedUpdatesManager : public TCVLSessionCachedUpdatesManager {
 public:
  /// Closed; the private session is made (not opened). It takes the
  /// owner's character set, password rules and object factory.
  TCVLCachedUpdatesManager(TCVLEngineManager* EngineManagerToUse,
                           TCVLLocalSessionManager* SessionManagerToUse);
  /// The same for an owner that is no local session (a remote session's
  /// cursors cache their updates here too).
  TCVLCachedUpdatesManager(TCVLEngineManager* EngineManagerToUse, int32_t CharacterSet,
                           const TCVLSecuritySettings& SecuritySettings,
                           std::shared_ptr<TCVLLocalObjectFactory> ObjectFactory);
  /// Closed, the private session freed.
  ~TCVLCachedUpdatesManager() override;

  /// The private session opened (once) with the owner's character set and
  /// object factory, process name "<computer>:<process ID>", session name
  /// "CacheManager", the System user current.
  void Open() override;
  /// Nothing when not open.
  void Close() override;
  bool GetOpened() const noexcept { return FOpened; }

  /// CacheError unless the cursor has a primary-key index (type 1) whose
  /// key is more than the row ID column alone.
  static void CheckForPrimaryKey(TCVLCursor& Cursor);
  /// Error 1307: "Error caching updates for the cursor <name> (<Message>)".
  [[noreturn]] static void CacheError(const TCVLCursor& Cursor, const std::u16string& Message);
  /// The manager of the session that holds Cursor's table (made and opened
  /// on first use); CacheError when that session makes none.
  static TCVLCachedUpdatesManager& ForCursor(TCVLLocalCursor& Cursor);

  /// A cache table for the cursor (its columns and indexes, published) and
  /// an indexed cursor on it with the cursor's column mapping and active
  /// index; the rows are not loaded. The cursor is the cache database's
  /// (FreeCacheCursor gives it back).
  TCVLIndexedLocalCursor* StartCachingCursor(TCVLCursor& CursorToCache);
  /// The cache table emptied and filled with the cursor's rows, logging
  /// none of it.
  void LoadCursor(TCVLCursor& CursorToCache, TCVLIndexedLocalCursor& CacheCursor);
  /// The logged update records of the cache table, after a total length
  /// with WriteSize.
  void GetUpdatesForCursor(TCVLIndexedLocalCursor& CacheCursor, TCVLStream& TargetStream, bool WriteSize);
  void DiscardUpdatesForCursor(TCVLIndexedLocalCursor& CacheCursor);
  /// The cache cursor freed and its cache table dropped (CacheCursor
  /// becomes null; nothing for null).
  void FreeCacheCursor(TCVLIndexedLocalCursor*& CacheCursor);

  TCVLCachedUpdatesSessionManager& GetCacheSessionManager() const noexcept { return *FCacheSessionManager; }

 private:
  TCVLLocalDatabaseManager& CacheDatabase() const;
  static TCVLTableManager& CacheTableManager(TCVLIndexedLocalCursor& CacheCursor);

  TCVLEngineManager* FEngineManager;
  int32_t FCharacterSet;
  TCVLSecuritySettings FSecuritySettings;
  std::shared_ptr<TCVLLocalObjectFactory> FObjectFactory;
  std::unique_ptr<TCVLCachedUpdatesSessionManager> FCacheSessionManager;
  bool FOpened = false;
};

}  // namespace cvl
