// The local database manager: preparing statements, procedures and scripts,
// and the caches that keep prepared statements and procedures for the next
// user of the same text.
#include "config/cvldatabases.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlobjlist.h"
#include "local/cvllocaldbmgr.h"
#include "local/internal/cvlobjerrors.h"
#include "storage/cvlcursor.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

// ---- The caches -----------------------------------------------------------------------------------

TCVLCachedStatementManagers::TCVLCachedStatementManagers(TCVLLocalDatabaseManager* Owner, int32_t Capacity)
    : FDatabaseManager(Owner), FCache(std::make_unique<TCVLObjectCache>(Capacity)) {
  // A manager in use that a Clear detaches is freed by its user.
  FCache->SetOnRemove([this](TCVLBaseObject* Object) { Remove(Object); });
  // An idle manager the cache drops leaves the database's registry too.
  FCache->SetOnFree([this](TCVLBaseObject* Object) {
    // Every cached manager was kept by Add.
    TCVLHandleObject* manager = FKept.at(Object).Manager;
    // The manager pointer is read before this call because Remove erases the FKept entry it comes
    // from. Remove also takes the cached flag off, so the object no longer counts as cached when
    // it is freed.
    Remove(Object);
    FDatabaseManager->FreePreparedObject(GetManagers(), manager);
  });
}

// The managers stay registered with the database, which frees them.
TCVLCachedStatementManagers::~TCVLCachedStatementManagers() = default;

TCVLHandleObjects& TCVLCachedStatementManagers::GetManagers() const {
  return FDatabaseManager->GetStatementManagers();
}

// FreePreparedObject takes an object out of just the registry it is given, so procedure managers
// must be paired with this one and not with the statement registry.
TCVLHandleObjects& TCVLCachedProcedureManagers::GetManagers() const {
  return GetDatabaseManager()->GetProcedureManagers();
}

// The key stands for more than one text: the text decides.
TCVLHandleObject* TCVLCachedStatementManagers::Get(uint32_t Key, const std::u16string& Text) {
  // The cache finds candidates by the CRC32 key, and the match function turns down those whose
  // kept text differs. An object without an entry in FKept counts as no match, so after a Clear
  // nothing is found.
  TCVLBaseObject* found = FCache->Get(Key, [&](TCVLBaseObject* Object) {
    auto kept = FKept.find(Object);
    return kept != FKept.end() && kept->second.Text == Text;
  });
  // What is handed out is the pointer stored by Add, which spares a downcast from the cache's base
  // type.
  return found != nullptr ? FKept.at(found).Manager : nullptr;
}

void TCVLCachedStatementManagers::Add(uint32_t Key, TCVLHandleObject* Object, const std::u16string& Text) {
  // Looked up first because it can throw: at this point neither FKept nor the cache has changed.
  TCVLLocalPreparedObject& prepared = FDatabaseManager->PreparedOf(Object);
  // Keyed by the object and not by the text: two users of one text at the same time each have
  // their own manager, and both can be kept. The entry must exist before the cache takes the
  // object, since the cache's callbacks and the match in Get look it up here.
  FKept[Object] = TKept{Object, Text};
  TCVLScopeExit forgetTextOnFailure([&] { FKept.erase(Object); });
  FCache->Add(Key, Object);
  forgetTextOnFailure.Release();
  // Set last, once the cache holds the object: FreeCached goes by this flag when it chooses
  // between Put and freeing.
  prepared.SetCached(true);
}

// Must not throw: PrepareCached also calls it from a scope exit while another exception is under
// way.
void TCVLCachedStatementManagers::Put(TCVLHandleObject* Object) noexcept {
  FCache->Put(Object);
}

void TCVLCachedStatementManagers::Clear(bool FreeManagers) {
  if (!FreeManagers) {
    // Detached managers live on with their users. With the flag off, FreeCached later frees them
    // instead of putting them back into a cache that has let go of them.
    for (const auto& entry : FKept) FDatabaseManager->PreparedOf(entry.second.Manager).SetCached(false);
  }
  // The cache goes first: its free callback reads FKept.at, which would throw if the entries were
  // already gone.
  FCache->Clear(FreeManagers);
  FKept.clear();
}

// Uses its own cast instead of PreparedOf, whose error must not leave a noexcept function. Erasing
// an object that has no entry does nothing.
void TCVLCachedStatementManagers::Remove(TCVLBaseObject* Object) noexcept {
  FKept.erase(Object);
  if (auto* prepared = dynamic_cast<TCVLLocalPreparedObject*>(Object)) prepared->SetCached(false);
}

// ---- Preparing --------------------------------------------------------------------------------------

TCVLLocalPreparedObject& TCVLLocalDatabaseManager::PreparedOf(TCVLHandleObject* Object) const {
  // A cast across the class hierarchy, checked at run time; a null Object gives null as well and
  // ends in the error.
  auto* prepared = dynamic_cast<TCVLLocalPreparedObject*>(Object);
  if (prepared == nullptr) local_detail::NotOpenableError(*FDatabase);
  return *prepared;
}

void TCVLLocalDatabaseManager::FreePreparedObject(TCVLHandleObjects& Registry, TCVLHandleObject* Object) {
  // The handle alone is not enough: the entry is removed only if it is this very object, so
  // another object found under the same handle stays registered.
  if (Registry.FindObject(Object->GetHandle()) == Object) Registry.RemoveObject(Object, false);
  // A query's result cursor may go back to its query for the next execution.
  if (auto* cursor = dynamic_cast<TCVLCursor*>(Object); cursor != nullptr && cursor->HandBack()) return;
  delete Object;
}

// A cached manager not in use for the same text is a hit; otherwise a new
// manager is prepared (and kept by the cache when there is one).
template <typename TManager>
TManager* TCVLLocalDatabaseManager::PrepareCached(
    TCVLCachedStatementManagers* Cache, int64_t& Hits, int64_t& Misses, const std::u16string& Text,
    int32_t StartLine, int32_t StartColumn,
    std::unique_ptr<TManager> (TCVLLocalObjectFactory::*Create)(TCVLLocalDatabaseManager&),
    TCVLHandleObjects& Registry) {
  // Rights granted or revoked elsewhere since hold from here on.
  FSessionManager->RefreshConfig();
  // Stays 0 and unused when there is no cache, as for scripts.
  uint32_t key = 0;
  if (Cache != nullptr) {
    key = CalculateCRC32(Text);
    if (TCVLHandleObject* found = Cache->Get(key, Text)) {
      // Lent out again, it starts afresh: what its earlier use left (runtime
      // values, result cursors still held) goes first.
      TCVLScopeExit giveBackOnFailure([&] { Cache->Put(found); });
      // If the reset throws, the manager goes back to the cache and no hit is counted.
      PreparedOf(found).Reset();
      giveBackOnFailure.Release();
      ++Hits;
      // The lookup compares text and not type, so this cast holds only while each cache is used
      // with a single TManager.
      return static_cast<TManager*>(found);
    }
  }
  std::unique_ptr<TManager> manager = (GetObjectFactory().*Create)(*this);
  // Until the release below the unique_ptr owns the manager, so a failure here or while
  // registering deletes it.
  PreparedOf(manager.get()).Prepare(Text, StartLine, StartColumn);
  Registry.AddObject(manager.get(), false);
  TManager* result = manager.release();
  if (Cache != nullptr) {
    // Counted only with a cache, and only after preparing succeeded. Example: the first use of a
    // text adds 1 to Misses; once it is freed and still cached, the next use of that text adds 1
    // to Hits.
    ++Misses;
    // The unique_ptr has let go by now, so a failed Add needs this guard to unregister and free
    // the manager.
    TCVLScopeExit freeOnFailure([&] { FreePreparedObject(Registry, result); });
    Cache->Add(key, result, Text);
    freeOnFailure.Release();
  }
  return result;
}

TCVLStatementManager* TCVLLocalDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare) {
  return PrepareStatement(StatementToPrepare, 0, 0);
}

TCVLStatementManager* TCVLLocalDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare,
                                                                 int32_t StartLine, int32_t StartColumn) {
  try {
    if (!GetOpened()) NotOpenError(FormatString(u"PREPARE STATEMENT %s", {StatementToPrepare}));
    return PrepareCached<TCVLStatementManager>(
        FCachedStatementManagers.get(), FCachedStatementHits, FCachedStatementMisses, StatementToPrepare,
        StartLine, StartColumn, &TCVLLocalObjectFactory::CreateStatementManager, GetStatementManagers());
  } catch (const std::exception& E) {
    // The session's handler sees the error first; if it returns, the same exception goes on to the
    // caller.
    FSessionManager->HandleException(E, kPrepareStatementFunction, StatementToPrepare);
    throw;
  }
}

TCVLProcedureManager* TCVLLocalDatabaseManager::PrepareProcedure(const std::u16string& ProcedureToPrepare) {
  try {
    CheckOpened(FormatString(u"PREPARE PROCEDURE %s", {ProcedureToPrepare}));
    return PrepareCached<TCVLProcedureManager>(
        FCachedProcedureManagers.get(), FCachedProcedureHits, FCachedProcedureMisses, ProcedureToPrepare, 0,
        0, &TCVLLocalObjectFactory::CreateProcedureManager, GetProcedureManagers());
  } catch (const std::exception& E) {
    HandleException(E, kPrepareProcedureFunction);
    throw;
  }
}

TCVLScriptManager* TCVLLocalDatabaseManager::PrepareScript(const std::u16string& ScriptToPrepare) {
  try {
    CheckOpened(FormatString(u"PREPARE SCRIPT %s", {ScriptToPrepare}));
    // Without a cache each call prepares a new manager. The statement counters only fill the
    // reference parameters and are left unchanged.
    return PrepareCached<TCVLScriptManager>(
        nullptr, FCachedStatementHits, FCachedStatementMisses, ScriptToPrepare, 0, 0,
        &TCVLLocalObjectFactory::CreateScriptManager, GetScriptManagers());
  } catch (const std::exception& E) {
    FSessionManager->HandleException(E, kPrepareScriptFunction, ScriptToPrepare);
    throw;
  }
}

// ---- Freeing ------------------------------------------------------------------------------------------

template <typename TManager>
void TCVLLocalDatabaseManager::FreeCached(TCVLCachedStatementManagers* Cache, TManager*& Manager,
                                          TCVLHandleObjects& Registry) {
  TCVLHandleObject* object = Manager;
  // The caller's pointer is cleared before anything can throw, so it never refers to a manager
  // already given back or freed. Passing a null pointer is harmless.
  Manager = nullptr;
  if (object == nullptr) return;
  // The flag is read now, not remembered from preparing: a manager lent out from the cache and
  // then detached by Clear(false) has it off and is freed here.
  if (Cache != nullptr && PreparedOf(object).GetCached()) {
    Cache->Put(object);
  } else {
    FreePreparedObject(Registry, object);
  }
}

void TCVLLocalDatabaseManager::FreeStatementManager(TCVLStatementManager*& StatementManager) {
  FreeCached(FCachedStatementManagers.get(), StatementManager, GetStatementManagers());
}

void TCVLLocalDatabaseManager::FreeProcedureManager(TCVLProcedureManager*& ProcedureManager) {
  FreeCached(FCachedProcedureManagers.get(), ProcedureManager, GetProcedureManagers());
}

void TCVLLocalDatabaseManager::FreeScriptManager(TCVLScriptManager*& ScriptManager) {
  // Scripts are never cached, so this always ends in FreePreparedObject.
  FreeCached(nullptr, ScriptManager, GetScriptManagers());
}

void TCVLLocalDatabaseManager::ClearCachedStatementManagers(bool FreeManagers) {
  if (FCachedStatementManagers) FCachedStatementManagers->Clear(FreeManagers);
}

void TCVLLocalDatabaseManager::ClearCachedProcedureManagers(bool FreeManagers) {
  if (FCachedProcedureManagers) FCachedProcedureManagers->Clear(FreeManagers);
}

// RestoreBatchTables calls this with true on its way out, after success and failure alike, so a
// text prepared before the restore is prepared anew afterwards.
void TCVLLocalDatabaseManager::ClearCachedManagers(bool FreeManagers) {
  ClearCachedStatementManagers(FreeManagers);
  ClearCachedProcedureManagers(FreeManagers);
}

}  // namespace cvl
