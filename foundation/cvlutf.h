// UTF-8 <-> UTF-16 conversion, the one codec between the engine's UTF-16 text
// and 8-bit text (UTF-8 bytes in std::string).
//
// Lone surrogates survive a round trip: UTF16ToUTF8 writes each one as its
// three-byte form and UTF8ToUTF16 reads that form back. Bytes that are not
// UTF-8 (stray continuation bytes, overlong forms, truncated sequences, code
// points above U+10FFFF) decode to U+FFFD, one per offending byte.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvl {

std::string UTF16ToUTF8(std::u16string_view text);
std::u16string UTF8ToUTF16(std::string_view bytes);

/// Widens 7-bit text (digits, names, literals) code unit by code unit.
std::u16string ASCIIToUTF16(std::string_view ascii);

/// Units UTF-16 code units stored little-endian at Bytes.
std::u16string DecodeUTF16LE(const uint8_t* Bytes, int32_t Units);
/// Text as little-endian UTF-16 code units at Out (2 bytes a unit).
void EncodeUTF16LE(uint8_t* Out, std::u16string_view Text);
/// The Units little-endian UTF-16 code units at Chars in place when they
/// are aligned for char16_t; otherwise decoded into Buffer, whose data is
/// returned (valid until Buffer next changes).
const char16_t* AlignedUTF16(const uint8_t* Chars, int32_t Units, std::u16string& Buffer);

/// The length of the longest start of UTF-8 text that has at most Limit
/// bytes and ends at a sequence boundary (bytes that are not UTF-8 are cut
/// where asked).
size_t CutUTF8(std::string_view Bytes, size_t Limit);

/// At most Limit bytes of UTF-8 text as a stored column keeps it, not
/// splitting a character (a run of bytes that are not UTF-8 is cut before
/// its first continuation byte). Unlike CutUTF8, never checks the text.
size_t CutStoredUTF8(std::string_view Text, size_t Limit);

}  // namespace cvl
