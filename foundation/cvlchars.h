// Character classes and case maps of the engine.
//
// The engine classifies characters and folds case with its own tables, never
// with the platform's locale. The tables know only code units below 256:
// every code unit from U+0100 up belongs to no engine-wide set and maps to
// itself in both case maps. Besides ASCII and Latin-1 the case maps apply the
// four letter pairs of the Windows-1252 code page (138/154, 140/156, 142/158,
// 159/255) to the code units of those numbers, so upper-casing U+00FF gives
// U+009F and U+0178 is never touched.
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

class TCVLBitmap;

/// A set of 16-bit code units, kept as a bitmap whose bit c + 1 stands for
/// code unit c. The bit count starts at 256 and grows with the largest code
/// unit added; it never shrinks.
class TCVLCharSet : public TCVLBaseObject {
 public:
  /// An empty set with a bit count of 256.
  TCVLCharSet();
  ~TCVLCharSet() override;

  /// Grows the bit count to Value + 1 when it is smaller, then adds Value.
  void AddChar(char16_t Value);
  /// Grows the bit count to ToValue + 1 when it is smaller, then adds
  /// FromValue to ToValue (nothing when FromValue > ToValue).
  void AddCharRange(char16_t FromValue, char16_t ToValue);
  /// Removes Value; a code unit beyond the bit count changes nothing.
  void RemoveChar(char16_t Value) noexcept;
  /// False when Value is not below the bit count, else its membership.
  bool CharInSet(char16_t Value) const noexcept;
  /// The same for a single-byte character (taken as its unsigned code).
  bool CharInSet(char Value) const noexcept;
  /// The members in increasing code order as one text.
  std::u16string GetAsString() const;
  /// The number of code units the bitmap covers.
  int32_t GetBitCount() const noexcept;

 private:
  std::unique_ptr<TCVLBitmap> FBitmap;
};

// ---- Engine-wide character sets ----
// Built once, on first use of any of them, and read-only afterwards.

/// d D m M y Y: the date format letters.
const TCVLCharSet& DateFormatChars();
/// h H m M s S z Z n N: the time format letters.
const TCVLCharSet& TimeFormatChars();
/// a A m M p P: the letters of the 12-hour markers.
const TCVLCharSet& AMPMChars();
/// The code units 0 to 32: control characters and the blank.
const TCVLCharSet& NonPrintableChars();
/// Blank, "_", "-", "(", ")", "#", A-Z, a-z, 0-9 and the letters above 127.
const TCVLCharSet& IdentifierChars();
/// Blank, ".", "_", "-", "(", ")", A-Z, a-z, 0-9 and the letters above 127.
const TCVLCharSet& SecurityIdentifierChars();
/// "_", A-Z, a-z and the letters above 127.
const TCVLCharSet& AlphaChars();
/// a-z, 224 to 246, 248 to 254.
const TCVLCharSet& LowerCaseChars();
/// A-Z, 192 to 214, 216 to 222.
const TCVLCharSet& UpperCaseChars();
/// 0-9.
const TCVLCharSet& NumericChars();
/// A-Z, a-z and the letters above 127 (no "_", no digits).
const TCVLCharSet& WordChars();
/// Every code unit below 256 that is neither a digit nor a word character.
const TCVLCharSet& WordSeparatorChars();
/// LF and CR.
const TCVLCharSet& LineFeedChars();
/// E e.
const TCVLCharSet& ExponentChars();
/// + -.
const TCVLCharSet& SignChars();
/// s S: the letters of FormatString's placeholders.
const TCVLCharSet& FormatSpecifierChars();
/// The code units 0 to 32 and ",".
const TCVLCharSet& CommaTextChars();
/// < > /.
const TCVLCharSet& XMLTagChars();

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
