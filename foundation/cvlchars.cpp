/*
 * Keeps sets of UTF-16 code units as bitmaps and builds the engine's lower- and upper-case tables.
 * Code unit c is stored as bit c + 1, so code 0 has a bit of its own and 0 stays free as the start
 * of a walk. The accessors at the end return references into one shared object, which fills its
 * sets on first use. The case tables are computed at compile time from the same two range tests
 * that fill the lower- and upper-case sets.
 */
#include "foundation/cvlchars.h"

#include <initializer_list>

#include "foundation/cvlbitmap.h"

namespace cvl {
namespace {

// Membership of the two case classes below 256, shared by the character sets
// and the case maps so that both always agree.
constexpr bool IsUpperCaseCode(unsigned c) noexcept {
  // 215 is left out, as is its counterpart 247 below; each lower-case range is an upper-case range
  // moved up by 32, which LowerOf and UpperOf rely on.
  return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222);
}
constexpr bool IsLowerCaseCode(unsigned c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254);
}

// The lower-case form of a code below 256.
constexpr unsigned LowerOf(unsigned c) noexcept {
  if (IsUpperCaseCode(c)) return c + 32;
  // These pairs are not 32 apart (138 to 154 is 16, 159 to 255 is 96), so they are listed singly.
  // UpperOf must list the same pairs in reverse.
  switch (c) {
    case 138:
      return 154;
    case 140:
      return 156;
    case 142:
      return 158;
    case 159:
      return 255;
    default:
      return c;
  }
}

// The upper-case form of a code below 256.
constexpr unsigned UpperOf(unsigned c) noexcept {
  // Code 223 is in neither range nor in the switch, so it maps to itself in both directions.
  if (IsLowerCaseCode(c)) return c - 32;
  switch (c) {
    case 154:
      return 138;
    case 156:
      return 140;
    case 158:
      return 142;
    case 255:
      return 159;
    default:
      return c;
  }
}

template <unsigned (*Map)(unsigned)>
constexpr std::array<uint8_t, 256> BuildAnsiCharMap() {
  std::array<uint8_t, 256> m{};
  for (unsigned c = 0; c < 256; ++c) m[c] = static_cast<uint8_t>(Map(c));
  return m;
}

template <unsigned (*Map)(unsigned)>
constexpr std::array<char16_t, 65536> BuildCharMap() {
  std::array<char16_t, 65536> m{};
  // Codes from 256 up map to themselves. The counter is wider than char16_t so that it can reach
  // 65536 and end the loop.
  for (unsigned c = 0; c < 65536; ++c) m[c] = static_cast<char16_t>(c < 256 ? Map(c) : c);
  return m;
}

}  // namespace

// ---- TCVLCharSet ----

TCVLCharSet::TCVLCharSet() : FBitmap(std::make_unique<TCVLBitmap>()) {
  FBitmap->SetBitCount(256);
}

TCVLCharSet::~TCVLCharSet() = default;

void TCVLCharSet::AddChar(char16_t Value) {
  AddCharRange(Value, Value);
}

// Both ends are included. A reversed range adds no character, though the bitmap may still grow to
// hold ToValue.
void TCVLCharSet::AddCharRange(char16_t FromValue, char16_t ToValue) {
  // The highest bit used is ToValue + 1: 'A' (65) needs 66 bits, 65535 needs 65536. The bitmap is
  // only ever enlarged here.
  const int32_t needed = static_cast<int32_t>(ToValue) + 1;
  if (FBitmap->GetBitCount() < needed) FBitmap->SetBitCount(needed);
  // The int32_t counter lets a range ending at 65535 finish; a char16_t would wrap to 0 and loop
  // forever.
  for (int32_t c = FromValue; c <= ToValue; ++c) FBitmap->SetBit(c + 1);
}

void TCVLCharSet::RemoveChar(char16_t Value) noexcept {
  FBitmap->ClearBit(static_cast<int32_t>(Value) + 1);
}

bool TCVLCharSet::CharInSet(char16_t Value) const noexcept {
  return FBitmap->BitSet(static_cast<int32_t>(Value) + 1);
}

bool TCVLCharSet::CharInSet(char Value) const noexcept {
  // Going through unsigned char stops sign extension where char is signed: byte E4 hex is looked
  // up as 228, not as FFE4 hex.
  return CharInSet(static_cast<char16_t>(static_cast<unsigned char>(Value)));
}

std::u16string TCVLCharSet::GetAsString() const {
  std::u16string result;
  // Starts below the bit of code 0. NextBitSet moves bit on to each member, and subtracting 1
  // restores the code: bit 66 gives 'A'.
  int32_t bit = 0;
  while (FBitmap->NextBitSet(bit)) result += static_cast<char16_t>(bit - 1);
  return result;
}

// The size of the bitmap, not the number of characters in the set.
int32_t TCVLCharSet::GetBitCount() const noexcept {
  return FBitmap->GetBitCount();
}

// ---- Engine-wide character sets ----

namespace {

// A run of code units FromValue..ToValue, or a single one.
struct TCharRange {
  char16_t FromValue;
  char16_t ToValue;
};

constexpr TCharRange One(char16_t c) {
  return {c, c};
}

// 131, 138, 140, 142, 154, 156, 158, 159, 192-214, 216-246, 248-255.
constexpr TCharRange kLettersAbove127[] = {
    One(131), One(138), One(140),   One(142),   One(154),   One(156),
    One(158), One(159), {192, 214}, {216, 246}, {248, 255},
};

void AddRanges(TCVLCharSet& set, std::initializer_list<TCharRange> ranges) {
  for (const TCharRange& r : ranges) set.AddCharRange(r.FromValue, r.ToValue);
}

void AddLettersAbove127(TCVLCharSet& set) {
  for (const TCharRange& r : kLettersAbove127) set.AddCharRange(r.FromValue, r.ToValue);
}

// The eighteen engine-wide sets, built in this order.
struct TEngineCharSets {
  TCVLCharSet DateFormat, TimeFormat, AMPM, NonPrintable, Identifier, SecurityIdentifier, Alpha, LowerCase,
      UpperCase, Numeric, Word, WordSeparator, LineFeed, Exponent, Sign, FormatSpecifier, CommaText, XMLTag;

  TEngineCharSets() {
    AddRanges(DateFormat, {One('d'), One('D'), One('m'), One('M'), One('y'), One('Y')});
    AddRanges(TimeFormat, {One('h'), One('H'), One('m'), One('M'), One('s'), One('S'), One('z'), One('Z'),
                           One('n'), One('N')});
    AddRanges(AMPM, {One('a'), One('A'), One('m'), One('M'), One('p'), One('P')});
    AddRanges(NonPrintable, {{0, 32}});
    AddRanges(
        Identifier,
        {One(' '), One('_'), One('-'), One('('), One(')'), One('#'), {'A', 'Z'}, {'a', 'z'}, {'0', '9'}});
    AddLettersAbove127(Identifier);
    AddRanges(
        SecurityIdentifier,
        {One(' '), One('.'), One('_'), One('-'), One('('), One(')'), {'A', 'Z'}, {'a', 'z'}, {'0', '9'}});
    AddLettersAbove127(SecurityIdentifier);
    AddRanges(Alpha, {One('_'), {'A', 'Z'}, {'a', 'z'}});
    AddLettersAbove127(Alpha);
    // Codes such as 223 and 255, which pass neither test, go into neither set.
    for (unsigned c = 0; c < 256; ++c) {
      if (IsLowerCaseCode(c)) LowerCase.AddChar(static_cast<char16_t>(c));
      if (IsUpperCaseCode(c)) UpperCase.AddChar(static_cast<char16_t>(c));
    }
    AddRanges(Numeric, {{'0', '9'}});
    AddRanges(Word, {{'A', 'Z'}, {'a', 'z'}});
    AddLettersAbove127(Word);
    // Exactly the codes below 256 that are not digits, A-Z, a-z or in kLettersAbove127, so a
    // change to that table needs a matching one here. The underscore (95) counts as a separator
    // although Alpha contains it.
    AddRanges(WordSeparator, {{0, 47},
                              {58, 64},
                              {91, 96},
                              {123, 130},
                              {132, 137},
                              One(139),
                              One(141),
                              {143, 153},
                              One(155),
                              One(157),
                              {160, 191},
                              One(215),
                              One(247)});
    AddRanges(LineFeed, {One(10), One(13)});
    AddRanges(Exponent, {One('E'), One('e')});
    AddRanges(Sign, {One('+'), One('-')});
    AddRanges(FormatSpecifier, {One('s'), One('S')});
    AddRanges(CommaText, {{0, 32}, One(',')});
    AddRanges(XMLTag, {One('<'), One('>'), One('/')});
  }
};

const TEngineCharSets& EngineCharSets() {
  // A local static is built once, on the first call, even with several threads calling, so
  // start-up code in other units can use the sets too.
  static const TEngineCharSets sets;
  return sets;
}

}  // namespace

const TCVLCharSet& DateFormatChars() {
  return EngineCharSets().DateFormat;
}
const TCVLCharSet& TimeFormatChars() {
  return EngineCharSets().TimeFormat;
}
const TCVLCharSet& AMPMChars() {
  return EngineCharSets().AMPM;
}
const TCVLCharSet& NonPrintableChars() {
  return EngineCharSets().NonPrintable;
}
const TCVLCharSet& IdentifierChars() {
  return EngineCharSets().Identifier;
}
const TCVLCharSet& SecurityIdentifierChars() {
  return EngineCharSets().SecurityIdentifier;
}
const TCVLCharSet& AlphaChars() {
  return EngineCharSets().Alpha;
}
const TCVLCharSet& LowerCaseChars() {
  return EngineCharSets().LowerCase;
}
const TCVLCharSet& UpperCaseChars() {
  return EngineCharSets().UpperCase;
}
const TCVLCharSet& NumericChars() {
  return EngineCharSets().Numeric;
}
const TCVLCharSet& WordChars() {
  return EngineCharSets().Word;
}
const TCVLCharSet& WordSeparatorChars() {
  return EngineCharSets().WordSeparator;
}
const TCVLCharSet& LineFeedChars() {
  return EngineCharSets().LineFeed;
}
const TCVLCharSet& ExponentChars() {
  return EngineCharSets().Exponent;
}
const TCVLCharSet& SignChars() {
  return EngineCharSets().Sign;
}
const TCVLCharSet& FormatSpecifierChars() {
  return EngineCharSets().FormatSpecifier;
}
const TCVLCharSet& CommaTextChars() {
  return EngineCharSets().CommaText;
}
const TCVLCharSet& XMLTagChars() {
  return EngineCharSets().XMLTag;
}

// ---- Case maps ----

// Constant-initialised: usable from any other unit's start-up code.
constinit const std::array<uint8_t, 256> LowerAnsiCharMap = BuildAnsiCharMap<LowerOf>();
// With 65536 entries, any char16_t is a valid index without a range check.
constinit const std::array<char16_t, 65536> LowerCharMap = BuildCharMap<LowerOf>();
constinit const std::array<uint8_t, 256> UpperAnsiCharMap = BuildAnsiCharMap<UpperOf>();
constinit const std::array<char16_t, 65536> UpperCharMap = BuildCharMap<UpperOf>();

}  // namespace cvl
