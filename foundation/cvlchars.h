// Character classes and case maps of the engine.
//
// The engine classifies characters and folds case with its own tables, never
// with the platform's locale. The tables know only code units below 256:
// every code unit from U+0100 up belongs to no engine-wide set and maps to
// itself in both case maps. Besides ASCII and Latin-1 the case maps apply the
// four letter pairs of the Windows-1252 code page that lie in 128..159
// (138/154, 140/156, 142/158, 159/255), so upper-casing U+00FF gives U+009F.
//
// The four case maps are constant tables, complete before any code runs. The
// engine-wide character sets are built on first use (thread-safe) and are
// read-only afterwards. A TCVLCharSet that a caller creates for its own use is
// not safe for concurrent change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"

namespace cvl {

// ---- Case maps (indexed by the character's code) ----

/// Lower-case forms of single-byte characters.
extern const std::array<uint8_t, 256> LowerAnsiCharMap;
/// Lower-case forms of UTF-16 code units.
extern const std::array<char16_t, 65536> LowerCharMap;
/// Upper-case forms of single-byte characters.
extern const std::array<uint8_t, 256> UpperAnsiCharMap;
/// Upper-case forms of UTF-16 code units.
extern const std::array<char16_t, 65536> UpperCharMap;

}  // namespace cvl
