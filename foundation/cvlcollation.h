// Collations and the engine's comparison of character data.
//
// A collation is a 32-bit identifier: a locale identifier with four flag bits
// (20 case-, 21 accent-, 22 kana-, 23 width-insensitive). Only locale 0
// exists; its name is "ANSI" under character set 0 and "UNI" under character
// set 1, and a collation's text form is that name followed by "_CI", "_AI",
// "_KI", "_WI" for the flags that are set, in that order.
//
// Every ordering and equality test of character data ends in
// CompareStringsOrdinal: ordinal by code unit (by byte for 8-bit text), case
// folded through the engine's upper-case map when asked, trailing blanks
// ignored in a full comparison. The collation argument of CompareStrings never
// changes a result; the caller decides case-insensitivity (normally bit 20 of
// the governing collation). Only the case bit changes how text compares.
//
// Nothing here raises an error or allocates while comparing. Pure functions;
// safe from any thread. TCVLLocale objects belong to one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

// ---- Collation flag bits ----

/// Bit numbers of the collation flags.
inline constexpr int32_t kCaseInsensitiveFlag = 20;
inline constexpr int32_t kAccentInsensitiveFlag = 21;
inline constexpr int32_t kKanaInsensitiveFlag = 22;
inline constexpr int32_t kWidthInsensitiveFlag = 23;

/// True when bit Flag (0..31) of Locale is set; False for any other Flag.
bool GetLocaleFlag(int32_t Locale, int32_t Flag) noexcept;
/// Sets bit Flag of Locale (nothing for a Flag outside 0..31).
void SetLocaleFlag(int32_t& Locale, int32_t Flag) noexcept;
/// Clears bit Flag of Locale (nothing for a Flag outside 0..31).
void ClearLocaleFlag(int32_t& Locale, int32_t Flag) noexcept;
/// Clears bits 20 to 23, leaving the locale identifier.
void ClearLocaleFlags(int32_t& Locale) noexcept;
/// Sets in Dest each of bits 20 to 23 that is set in Source; clears none.
void CopyLocaleFlags(int32_t Source, int32_t& Dest) noexcept;

// ---- Locales ----

/// A locale beyond the built-in locale 0 (the list of them is empty in this
/// system, but the look-ups below consult it after locale 0).
class TCVLLocale : public TCVLBaseObject {
 public:
  TCVLLocale(int32_t ID, std::u16string Name, std::u16string ShortName)
      : FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

  int32_t GetID() const noexcept { return FID; }
  const std::u16string& GetName() const noexcept { return FName; }
  const std::u16string& GetShortName() const noexcept { return FShortName; }

 private:
  int32_t FID;
  std::u16string FName;
  std::u16string FShortName;
};

/// The list of further locales that the environment object keeps.
using TCVLLocaleList = std::vector<std::unique_ptr<TCVLLocale>>;

// The locale look-ups of the environment object, over its locale list.
// CharacterSet is 0 (ANSI) or 1 (Unicode); any other value has no built-in
// locale name.

/// True for 0, else True when a listed locale has that ID.
bool ValidLocale(const TCVLLocaleList& Locales, int32_t LocaleID);
/// True for the built-in name of the character set or the name of a listed
/// locale, compared as SameString does (case and trailing blanks ignored).
bool ValidLocaleName(const TCVLLocaleList& Locales, std::u16string_view LocaleName, int32_t CharacterSet);
/// 0 for the built-in name, else the ID of the first listed locale of that
/// name; 0 when nothing matches.
int32_t ConvertLocaleNameToID(const TCVLLocaleList& Locales, std::u16string_view LocaleName,
                              int32_t CharacterSet);
/// The built-in name for 0, else the name of the first listed locale with
/// that ID; empty when none.
std::u16string ConvertIDToLocaleName(const TCVLLocaleList& Locales, int32_t LocaleID, int32_t CharacterSet);
/// The built-in name for the character set (when it has one) followed by the
/// names of the listed locales.
void GetLocaleNames(const TCVLLocaleList& Locales, std::vector<std::u16string>& List, int32_t CharacterSet);
/// The text form of a collation: locale name and flag suffixes («UNI_CI_AI»).
std::u16string GetCollationName(const TCVLLocaleList& Locales, int32_t ID, int32_t CharacterSet);

/// Splits a collation name into its locale name (not checked) and its four
/// flags. Suffixes are found in any order, in any case and anywhere.
void ParseCollation(std::u16string_view Collation, std::u16string& LocaleName, bool& CaseInsensitive,
                    bool& AccentInsensitive, bool& KanaInsensitive, bool& WidthInsensitive);

// ---- Comparison ----

// Results are -1, 0 or 1. Lengths count bytes (8-bit text) or code units
// (UTF-16); a negative length counts as 0. PartialLength 0 compares the whole
// texts without their trailing blanks (U+0020 or byte 32 only); otherwise at
// most PartialLength units count and trailing blanks are significant.

int32_t CompareStringsOrdinal(const uint8_t* S1, int32_t Length1, const uint8_t* S2, int32_t Length2,
                              int32_t PartialLength, bool CaseInsensitive) noexcept;
int32_t CompareStringsOrdinal(const char16_t* S1, int32_t Length1, const char16_t* S2, int32_t Length2,
                              int32_t PartialLength, bool CaseInsensitive) noexcept;
int32_t CompareStringsOrdinal(std::u16string_view S1, std::u16string_view S2, int32_t PartialLength,
                              bool CaseInsensitive) noexcept;

// The same, with a collation argument that is ignored.

int32_t CompareStrings(int32_t Collation, const uint8_t* S1, int32_t Length1, const uint8_t* S2,
                       int32_t Length2, int32_t PartialLength, bool CaseInsensitive) noexcept;
int32_t CompareStrings(int32_t Collation, const char16_t* S1, int32_t Length1, const char16_t* S2,
                       int32_t Length2, int32_t PartialLength, bool CaseInsensitive) noexcept;
int32_t CompareStrings(int32_t Collation, std::u16string_view S1, std::u16string_view S2,
                       int32_t PartialLength, bool CaseInsensitive) noexcept;

// ---- Case mapping ----

/// S through the engine's upper-case map; only units below 256 change.
std::u16string UpperStringOrdinal(std::u16string_view S);
/// S through the engine's lower-case map; only units below 256 change.
std::u16string LowerStringOrdinal(std::u16string_view S);
/// UpperStringOrdinal for every collation (only locale 0 exists).
std::u16string UpperString(int32_t Collation, std::u16string_view S);
/// LowerStringOrdinal for every collation (only locale 0 exists).
std::u16string LowerString(int32_t Collation, std::u16string_view S);

// ---- Character sets of text ----

/// Bytes per character: 1 for 0 (ANSI), 2 for 1 (Unicode), 0 otherwise.
int32_t CharSize(int32_t CharacterSet) noexcept;

}  // namespace cvl
