// Operations of the virtual table that the table manager answers in their
// plain form: a locked row stays visible, and published-update records are
// stored as they come (no compression). The row locks and the published
// records replace them with their full forms.
#include "foundation/cvlstream.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

void TCVLTableManager::CheckLockVisibility(int32_t /*LockedRowNumber*/, int32_t /*RowNumber*/) {}

void TCVLTableManager::ReadPublishedUpdatesStream(int32_t& BlockNumber,
                                                  TCVLMemoryStream& PublishedUpdatesStream,
                                                  bool /*Decompress*/) {
  if (!FPublishedUpdatesManager) return;  // only a published table has records
  FPublishedUpdatesManager->ReadStream(BlockNumber, PublishedUpdatesStream);
}

void TCVLTableManager::WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                                   int32_t /*PublishedUpdatesCompression*/) {
  if (!FPublishedUpdatesManager) return;  // only a published table has records
  FPublishedUpdatesManager->WriteStream(PublishedUpdatesStream);
}

}  // namespace cvl
