/*
 * Decides from the variant's kind tag alone and leaves the bytes untouched.
 */
#include "foundation/cvlvariant.h"

namespace cvl {

bool VarIsByteArray(const Variant& V) noexcept {
  return V.Kind() == TCVLVariantKind::vkBytes;
}

}  // namespace cvl
