// UTF-8 <-> UTF-16 conversion, the one codec between the engine's UTF-16 text
// and 8-bit text (UTF-8 bytes in std::string).
//
// Lone surrogates survive a round trip: UTF16ToUTF8 writes each one as its
// three-byte form and UTF8ToUTF16 reads that form back. Bytes that are not
// UTF-8 (stray continuation bytes, overlong forms, truncated sequences, code
// points above U+10FFFF) decode to U+FFFD, one per offending byte.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cvl {

std::string UTF16ToUTF8(std::u16string_view text);
std::u16string UTF8ToUTF16(std::string_view bytes);

/// Widens 7-bit text (digits, names, literals) code unit by code unit.
std::u16string ASCIIToUTF16(std::string_view ascii);

}  // namespace cvl
