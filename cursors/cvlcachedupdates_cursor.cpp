// The local cursor's cached updates: starting, applying and cancelling them,
// loading update records into its table, and freeing the cache cursor at
// its reset. They live with the cache, which stands above the cursor
// classes it makes.
#include <cstdint>
#include <limits>

#include "cursors/cvlcachedupdates.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

constexpr int32_t kStartCachedUpdatesFunction = 242;
constexpr int32_t kApplyCachedUpdatesFunction = 243;
constexpr int32_t kCancelCachedUpdatesFunction = 244;
// The first room of the stream that gathers the logged updates.
constexpr int32_t kUpdatesStreamCapacity = 65536;

// Each apply option is the load option of the same number.
TCVLLoadUpdatesOptions LoadOptionsFor(TCVLApplyUpdatesOptions ApplyOptions) {
  TCVLLoadUpdatesOptions options;
  if (ApplyOptions.Contains(TCVLApplyUpdatesOption::aoMergeDuplicateInserts))
    options.Include(TCVLLoadUpdatesOption::loMergeDuplicateInserts);
  if (ApplyOptions.Contains(TCVLApplyUpdatesOption::aoIgnoreMissingUpdates))
    options.Include(TCVLLoadUpdatesOption::loIgnoreMissingUpdates);
  if (ApplyOptions.Contains(TCVLApplyUpdatesOption::aoInsertMissingUpdates))
    options.Include(TCVLLoadUpdatesOption::loInsertMissingUpdates);
  return options;
}

}  // namespace

TCVLCursor* TCVLLocalCursor::StartCachedUpdates() {
  Run(kStartCachedUpdatesFunction, [this] {
    TCVLCachedUpdatesManager::CheckForPrimaryKey(*this);
    if (FCachedUpdatesCursor == nullptr) {
      TCVLCachedUpdatesManager& manager = TCVLCachedUpdatesManager::ForCursor(*this);
      FCachedUpdatesCursor = manager.StartCachingCursor(*this);
      FCachedUpdatesManager = &manager;
    }
    FCachedUpdatesManager->LoadCursor(*this, *FCachedUpdatesCursor);
  });
  return FCachedUpdatesCursor;
}

void TCVLLocalCursor::ApplyCachedUpdates(TCVLApplyUpdatesOptions ApplyOptions) {
  Run(kApplyCachedUpdatesFunction, [&] {
    if (FCachedUpdatesCursor == nullptr) return;
    TCVLMemoryStream updates(GetCharacterSet());
    updates.SetCapacity(kUpdatesStreamCapacity);
    FCachedUpdatesManager->GetUpdatesForCursor(*FCachedUpdatesCursor, updates, false);
    updates.SetPosition(0);
    // The cache table's save refuses more than an Integer's worth.
    const auto size = static_cast<int32_t>(updates.GetSize());
    InternalLoadCachedUpdates(updates, size, LoadOptionsFor(ApplyOptions), [this] {
      FCachedUpdatesManager->DiscardUpdatesForCursor(*FCachedUpdatesCursor);
    });
  });
}

void TCVLLocalCursor::CancelCachedUpdates() {
  Run(kCancelCachedUpdatesFunction, [this] {
    if (FCachedUpdatesCursor != nullptr)
      FCachedUpdatesManager->DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  });
}

void TCVLLocalCursor::LoadCachedUpdates(TCVLStream& SourceStream, int32_t UpdatesSize,
                                        TCVLLoadUpdatesOptions LoadOptions) {
  Run(kApplyCachedUpdatesFunction,
      [&] { InternalLoadCachedUpdates(SourceStream, UpdatesSize, LoadOptions, [] {}); });
}

// One batch of the table: a failure aborts it, so that no record of the
// load stays (inside a transaction of the session the records go with its
// rollback). Applied runs once the batch is written.
void TCVLLocalCursor::InternalLoadCachedUpdates(TCVLStream& SourceStream, int32_t UpdatesSize,
                                                TCVLLoadUpdatesOptions LoadOptions,
                                                const std::function<void()>& Applied) {
  auto* table = dynamic_cast<TCVLTableManager*>(FTableManager);
  if (table == nullptr)
    TCVLCachedUpdatesManager::CacheError(*this, u"The updates can only be loaded into a table");
  CheckUpdateable();
  table->BeginBatchUpdate();
  TCVLScopeExit abortOnFailure([&] {
    table->AbortBatchUpdate();
    InternalRefresh(false);
  });
  table->BeginLoadUpdates(false);
  {
    TCVLScopeExit endLoad([&] { table->EndLoadUpdates(false); });
    table->LoadUpdatesFromStream(SourceStream, UpdatesSize, LoadOptions);
    InternalRefresh(false);
    RepositionActiveRow();
    table->EndBatchUpdate();
    Applied();
  }
  abortOnFailure.Release();
}

void TCVLLocalCursor::FreeCachedUpdatesCursor() {
  TCVLCachedUpdatesManager* manager = FCachedUpdatesManager;
  FCachedUpdatesManager = nullptr;
  if (manager != nullptr) manager->FreeCacheCursor(FCachedUpdatesCursor);
  FCachedUpdatesCursor = nullptr;
}

}  // namespace cvl
