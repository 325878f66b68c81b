// Inflating stored values and records (tables/internal/cvlstoredinflate.h).
#include "tables/internal/cvlstoredinflate.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcompressmgr.h"

namespace cvl {

// Replaces whatever Target held and leaves it at position 0, ready to read. An empty Packed skips
// the decompression and gives an empty Target.
void InflateStored(TCVLCompressionManager& Compression, TCVLMemoryStream& Packed, TCVLMemoryStream& Target,
                   int32_t MaxSize) {
  Target.SetSize(0);
  if (Packed.GetSize() > 0) {
    Packed.SetPosition(0);
    Compression.Decompress(Packed, Target, MaxSize);
  }
  Target.SetPosition(0);
}

}  // namespace cvl
