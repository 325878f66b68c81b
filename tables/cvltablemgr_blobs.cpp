// The table manager: BLOB values written to and read from the BLOB file,
// compressed at the column's level.
#include "config/cvlcolumns.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcompressmgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvltablemgr.h"
#include "tables/internal/cvlstoredinflate.h"

namespace cvl {

// Moves BLOB values between memory streams and the BLOB file, compressing and inflating them on
// the way. Both directions do nothing for a table without BLOB columns, and both work through the
// one FBlobCompressionBuffer, which is emptied before and after use, so calls must not overlap.
// The size handed back is the stored one, after compression.
void TCVLTableManager::WriteBlobStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& stream,
                                       int32_t blobCompression, int32_t& storedSize) {
  if (!FTable->GetColumns().GetHasBlobColumns()) return;
  if (stream.GetSize() > 0 && blobCompression > 0) {
    TCVLMemoryStream& buffer = *FBlobCompressionBuffer;
    buffer.SetSize(0);
    {
      TCVLScopeExit clearBufferOnExit([&] { buffer.SetSize(0); });
      TCVLCompressionManager& compression = GetTableCompressionManager();
      const int32_t level = compression.GetCompressionLevel();
      compression.SetCompressionLevel(blobCompression);
      {
        // The compression manager is shared, so its former level returns even when compressing
        // throws.
        TCVLScopeExit setCompressionLevelOnExit([&] { compression.SetCompressionLevel(level); });
        stream.SetPosition(0);
        compression.Compress(stream, buffer);
      }
      FBlobManager->WriteStream(rowVersion, blockNumber, buffer);
      storedSize = static_cast<int32_t>(buffer.GetSize());
    }
    return;
  }
  // An empty value is still written if it already has a block, so that the old content does not
  // stay. With neither, storedSize keeps the caller's value.
  if (stream.GetSize() > 0 || blockNumber > 0) {
    FBlobManager->WriteStream(rowVersion, blockNumber, stream);
    storedSize = static_cast<int32_t>(stream.GetSize());
  }
}

void TCVLTableManager::ReadBlobStream(int32_t rowVersion, int32_t blockNumber, TCVLMemoryStream& stream,
                                      bool decompress) {
  if (!FTable->GetColumns().GetHasBlobColumns()) return;
  // From here on the read lock is released on every path, also when inflating fails.
  TCVLScopeExit unlockReadOnExit([&] { UnlockObject(TCVLLockType::ltRead); });
  if (decompress) {
    TCVLMemoryStream& buffer = *FBlobCompressionBuffer;
    buffer.SetSize(0);
    TCVLScopeExit clearBufferOnExit([&] { buffer.SetSize(0); });
    FBlobManager->ReadStream(rowVersion, blockNumber, buffer);
    InflateStored(GetTableCompressionManager(), buffer, stream, kMaxInflatedSize);
  } else {
    FBlobManager->ReadStream(rowVersion, blockNumber, stream);
  }
}

}  // namespace cvl
