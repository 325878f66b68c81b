// The record layouts: each record's fields listed once, with their offsets,
// and the decoder and encoder that walk that list.
#include <cstring>
#include <type_traits>

#include "app/core/preferences.h"
#include "foundation/cvlendian.h"

namespace cvl::app {

namespace {

// ---- One field's bytes ---------------------------------------------------------------

template <class E>
constexpr uint8_t kOrdinals = 0;
// Each count is one past the highest ordinal accepted: with 2, bytes 0 and 1 are taken and 2
// upwards is refused. An enum without a specialization keeps 0, which the static_assert in
// ReadValue rejects at compile time. A new enumerator needs its count raised here, or its saved
// byte reads back as the default.
template <>
constexpr uint8_t kOrdinals<tFormalityOption> = 2;
template <>
constexpr uint8_t kOrdinals<tfpFirstNameOption> = 4;
template <>
constexpr uint8_t kOrdinals<tConEntryColor> = 7;
template <>
constexpr uint8_t kOrdinals<tHelpFileType> = 2;
template <>
constexpr uint8_t kOrdinals<tSpeedButtonState> = 3;
template <>
constexpr uint8_t kOrdinals<tStartUpFunction> = 18;
template <>
constexpr uint8_t kOrdinals<tEMailType> = 3;
template <>
constexpr uint8_t kOrdinals<tConAccDropDown> = 2;
template <>
constexpr uint8_t kOrdinals<tNonConUserWarning> = 2;
template <>
constexpr uint8_t kOrdinals<tFamilyNameHistoryList> = 2;

// bool is arithmetic too, but this plain overload wins over the template below when both match.
// Any nonzero byte is true, so 255 reads like 1.
void ReadValue(const uint8_t* p, bool& value) {
  value = *p != 0;
}
void WriteValue(uint8_t* p, bool value) {
  *p = value ? 1 : 0;
}

template <class T>
requires std::is_arithmetic_v<T>
void ReadValue(const uint8_t* p, T& value) {
  value = LoadLE<T>(p);
}
template <class T>
requires std::is_arithmetic_v<T>
void WriteValue(uint8_t* p, T value) {
  StoreLE<T>(p, value);
}

// An ordinal out of range leaves the value (the field's default) as it is.
template <class E>
requires std::is_enum_v<E>
void ReadValue(const uint8_t* p, E& value) {
  static_assert(kOrdinals<E> > 0);
  if (*p < kOrdinals<E>) value = static_cast<E>(*p);
}
template <class E>
requires std::is_enum_v<E>
void WriteValue(uint8_t* p, E value) {
  *p = static_cast<uint8_t>(value);
}

// Values compare by their bytes, so that a NaN read is written back as read.
template <class T>
bool Same(const T& a, const T& b) {
  // Comparing with == would also call 0.0 and -0.0 equal and lose that change; their bytes differ.
  if constexpr (std::is_floating_point_v<T>)
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  else
    return a == b;
}

// A length byte and Size characters of Latin-1; a length over Size reads as Size.
void ReadText(const uint8_t* p, size_t size, std::u16string& value) {
  // A length byte of 200 for a size of 30 gives 30 characters, so the loop stays inside the
  // field's size + 1 bytes.
  const size_t length = *p < size ? *p : size;
  value.assign(length, u' ');
  for (size_t i = 0; i < length; ++i) value[i] = static_cast<char16_t>(p[1 + i]);
}
// The characters past the new length are cleared.
void WriteText(uint8_t* p, size_t size, const std::u16string& value) {
  // size must fit the length byte; the largest in the layouts is 255. With size 30, "Abc" is
  // stored as 3, the three letters and 27 zeros. A text too long is cut, and a character above
  // 0xFF, such as the euro sign, becomes a question mark.
  const size_t length = value.size() < size ? value.size() : size;
  p[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < size; ++i)
    p[1 + i] = i >= length        ? 0
               : value[i] <= 0xFF ? static_cast<uint8_t>(value[i])
                                  : static_cast<uint8_t>('?');
}

// A font's name fills bytes 0 to 40 of its block, length byte included; 41 to 43 belong to no
// field.
constexpr size_t kFontNameSize = 40;
constexpr size_t kFontSizeOffset = 44;
constexpr size_t kFontStyleOffset = 48;
constexpr uint8_t kFontStyleMask = fsBold | fsItalic | fsUnderline | fsStrikeOut;

// ---- The walks over a record's fields ----------------------------------------------

template <class R>
class TDecoder {
 public:
  // Both arguments are kept by address and must outlive the walk, as they do in DecodeWith.
  TDecoder(const uint8_t* bytes, R& record) : FBytes(bytes), FRecord(record) {}
  template <class T>
  void operator()(T R::*field, size_t offset) {
    ReadValue(FBytes + offset, FRecord.*field);
  }
  void Text(std::u16string R::*field, size_t offset, size_t size) {
    ReadText(FBytes + offset, size, FRecord.*field);
  }
  // For fields held as a plain uint8_t, where the count comes from the walk instead of kOrdinals.
  // A byte at or over count leaves the default.
  void Ordinal(uint8_t R::*field, size_t offset, uint8_t count) {
    if (FBytes[offset] < count) FRecord.*field = FBytes[offset];
  }
  void Font(tQVDFont R::*field, size_t offset) {
    tQVDFont& font = FRecord.*field;
    ReadText(FBytes + offset, kFontNameSize, font.Name);
    ReadValue(FBytes + offset + kFontSizeOffset, font.Size);
    // Bits outside the mask are dropped from the value only; TEncoder::Font keeps them in the
    // bytes.
    font.Style = FBytes[offset + kFontStyleOffset] & kFontStyleMask;
  }

 private:
  const uint8_t* FBytes;
  R& FRecord;
};

// Writes the fields of Record that differ from Old, which was decoded from
// the same bytes.
template <class R>
class TEncoder {
 public:
  // old is what the bytes meant before editing. A field equal to it is skipped, so a byte that the
  // decoded value cannot express survives a save: a flag stored as 255 stays 255, and an ordinal
  // out of range stays until its field is changed.
  TEncoder(uint8_t* bytes, const R& record, const R& old) : FBytes(bytes), FRecord(record), FOld(old) {}
  template <class T>
  void operator()(T R::*field, size_t offset) {
    if (!Same(FRecord.*field, FOld.*field)) WriteValue(FBytes + offset, FRecord.*field);
  }
  void Text(std::u16string R::*field, size_t offset, size_t size) {
    if (FRecord.*field != FOld.*field) WriteText(FBytes + offset, size, FRecord.*field);
  }
  void Ordinal(uint8_t R::*field, size_t offset, uint8_t /*count*/) {
    if (FRecord.*field != FOld.*field) FBytes[offset] = FRecord.*field;
  }
  void Font(tQVDFont R::*field, size_t offset) {
    const tQVDFont& font = FRecord.*field;
    const tQVDFont& old = FOld.*field;
    // The three parts are compared one by one, so a new size does not rewrite the name's bytes.
    if (font.Name != old.Name) WriteText(FBytes + offset, kFontNameSize, font.Name);
    if (font.Size != old.Size) WriteValue(FBytes + offset + kFontSizeOffset, font.Size);
    if (font.Style != old.Style) {
      // The bits outside the set stay as read.
      uint8_t& style = FBytes[offset + kFontStyleOffset];
      style = static_cast<uint8_t>((style & ~kFontStyleMask) | (font.Style & kFontStyleMask));
    }
  }

 private:
  uint8_t* FBytes;
  const R& FRecord;
  const R& FOld;
};

// Writes every field of Record.
template <class R>
class TWriter {
 public:
  // Needs no earlier bytes to compare with. It has no Ordinal or Font, so it fits only a walk that
  // calls neither, such as WalkLocalPrefs.
  TWriter(uint8_t* bytes, const R& record) : FBytes(bytes), FRecord(record) {}
  template <class T>
  void operator()(T R::*field, size_t offset) {
    WriteValue(FBytes + offset, FRecord.*field);
  }
  void Text(std::u16string R::*field, size_t offset, size_t size) {
    WriteText(FBytes + offset, size, FRecord.*field);
  }

 private:
  uint8_t* FBytes;
  const R& FRecord;
};

// ---- The layouts ---------------------------------------------------------------------

template <class V>
void WalkLocalPrefs(V&& v) {
  using R = TLocalPrefsRecord;
  // A text of 30 characters takes 31 bytes with its length byte, which gives the steps 0, 31, 62
  // and so on up to 186. The offsets are the file format: moving one makes existing files read
  // wrongly.
  v.Text(&R::MemStatDefault, 0, 30);
  v.Text(&R::SSDefault, 31, 30);
  v.Text(&R::MarStatDefault, 62, 30);
  v.Text(&R::GenderDefault, 93, 30);
  v.Text(&R::User4Default, 124, 30);
  v.Text(&R::AffiliationDefault, 155, 30);
  v(&R::MemberHouseholdDefault, 186);
  v(&R::IncFamInDirDefault, 187);
  v(&R::FrontDeskDefault, 188);
  v(&R::IncIndInDirDefault, 189);
  v(&R::GetsNewsDefaultH, 190);
  v(&R::GetsNewsDefaultW, 191);
  v(&R::GetsNewsDefaultSA, 192);
  v(&R::GetsNewsDefaultSP, 193);
  v(&R::GetsNewsDefaultMC, 194);
  v(&R::GetsNewsDefaultAC, 195);
  v(&R::GetsNewsDefaultOD, 196);
  v(&R::GetsNewsDefaultP, 197);
  v(&R::RegAttDefault, 198);
  v(&R::nfMiddle, 199);
  v(&R::nfSuffix, 200);
  v(&R::nfLabels, 201);
  v(&R::nfPostcards, 202);
  v(&R::nfEnvelopes, 203);
  v(&R::nfNameAddPhone, 204);
  v(&R::nfOffices, 205);
  v(&R::nfVisits, 206);
  v(&R::nfContrib, 207);
  v(&R::nfFamilyVisits, 208);
  v(&R::fpFirstName, 209);
  v(&R::LabelLeftOffset, 212);
  v(&R::LabelTopOffset, 220);
  v(&R::nfNameOnly, 228);
  v(&R::nfOtherForms, 229);
  v(&R::ConEntryColor, 230);
  v(&R::HelpFileType, 231);
  v(&R::SpeedButtonState, 232);
  v(&R::StartUpFunction, 233);
  v(&R::LineShade, 234);
  v.Text(&R::DefaultMergePath, 236, 60);
  v.Text(&R::AutoBackupPath, 297, 60);
  v.Text(&R::UserBackupPath, 358, 60);
  // UserBackupPath ends at byte 418, so 419 belongs to no field. EncodeInto leaves such bytes as
  // read, and Encode writes them as 0.
  v(&R::FirstDateToQuery, 420);
  v(&R::BirthFlagEnd, 422);
  v(&R::AnnivFlagEnd, 424);
  v(&R::BaptismFlagEnd, 426);
  v(&R::JoiningFlagEnd, 428);
  v(&R::UD1FlagEnd, 430);
  v(&R::UD2FlagEnd, 432);
  v(&R::UD3FlagEnd, 434);
  v(&R::UD4FlagEnd, 436);
  v(&R::EMailType, 438);
  v(&R::ConAccDropDown, 439);
  v(&R::NonConUserWarning, 440);
  v(&R::FamilyNameHistoryList, 441);
  v(&R::EMDHeight, 444);
  v(&R::EMDWidth, 448);
  v(&R::EMDScale, 452);
  v(&R::IntHeight, 456);
  v(&R::IntWidth, 460);
  v(&R::IntScale, 464);
  v(&R::ConHeight, 468);
  v(&R::ConWidth, 472);
  v(&R::ConScale, 476);
  v(&R::PNHeight, 480);
  v(&R::PNWidth, 484);
  v(&R::PNScale, 488);
  v(&R::CLHeight, 492);
  v(&R::CLWidth, 496);
  v(&R::CLScale, 500);
}

template <class V>
void WalkEnvDef(V&& v) {
  using R = TEnvDefRec;
  // The length byte and 255 characters fill bytes 0 to 255 exactly.
  v.Text(&R::PrinterName, 0, 255);
  v.Ordinal(&R::FeedPosition, 256, 3);
  v.Ordinal(&R::EnvOrientation, 257, 2);
  v(&R::PrintRetAdd, 258);
  v(&R::PrinterTray, 260);
  v(&R::PrintBarCode, 264);
  v(&R::ReturnTop, 268);
  v(&R::ReturnLeft, 276);
  // A font block is allotted 52 bytes, here from 284 up to the next block at 336.
  v.Font(&R::ReturnNameFont, 284);
  v.Font(&R::ReturnAddFont, 336);
  v(&R::DeliveryTop, 388);
  v(&R::DeliveryLeft, 396);
  v.Font(&R::DeliveryFont, 404);
}

template <class V>
void WalkDymo(V&& v) {
  using R = tDymoRec;
  v.Text(&R::DymoPrinterName, 0, 40);
  v(&R::ntNameToPrint, 42);
  v(&R::ntUseTitle, 44);
  v(&R::ntPrintBorder, 45);
  v(&R::ntLabelSize, 46);
  v(&R::ntLabelSource, 48);
  v(&R::ntGeneralUse, 50);
  v(&R::ntVaryFontSize, 52);
  // This block runs from 56 up to the next field at 108, again 52 bytes.
  v.Font(&R::ntFont, 56);
  v(&R::bcLabelSize, 108);
  v(&R::bcLabelSource, 110);
  v(&R::alLabelSize, 112);
  v(&R::alLabelSource, 114);
  v(&R::slLabelSize, 116);
  v(&R::slLabelSource, 118);
}

template <class R, size_t N, class W>
R DecodeWith(const std::array<uint8_t, N>& bytes, W walk) {
  // Starts from the record's defaults, which remain wherever the decoder refuses an ordinal.
  R record;
  walk(TDecoder<R>(bytes.data(), record));
  return record;
}

template <class R, size_t N, class W>
void EncodeWith(const R& record, std::array<uint8_t, N>& bytes, W walk) {
  // old must be decoded before the walk below starts to overwrite the same bytes.
  const R old = DecodeWith<R>(bytes, walk);
  walk(TEncoder<R>(bytes.data(), record, old));
}

}  // namespace

TLocalPrefsRecord TLocalPrefsRecord::Decode(const std::array<uint8_t, kSize>& bytes) {
  // The lambda wraps the walk because the name of a function template cannot itself be passed for
  // W to be deduced.
  return DecodeWith<TLocalPrefsRecord>(bytes, [](auto&& v) { WalkLocalPrefs(v); });
}

void TLocalPrefsRecord::EncodeInto(std::array<uint8_t, kSize>& bytes) const {
  // A record not changed since Decode leaves the bytes exactly as they were.
  EncodeWith(*this, bytes, [](auto&& v) { WalkLocalPrefs(v); });
}

std::array<uint8_t, TLocalPrefsRecord::kSize> TLocalPrefsRecord::Encode() const {
  // Zeroed first, since TWriter touches only the bytes of listed fields.
  std::array<uint8_t, kSize> bytes{};
  WalkLocalPrefs(TWriter<TLocalPrefsRecord>(bytes.data(), *this));
  return bytes;
}

TEnvDefRec TEnvDefRec::Decode(const std::array<uint8_t, kSize>& bytes) {
  return DecodeWith<TEnvDefRec>(bytes, [](auto&& v) { WalkEnvDef(v); });
}

void TEnvDefRec::EncodeInto(std::array<uint8_t, kSize>& bytes) const {
  EncodeWith(*this, bytes, [](auto&& v) { WalkEnvDef(v); });
}

tDymoRec tDymoRec::Decode(const std::array<uint8_t, kSize>& bytes) {
  return DecodeWith<tDymoRec>(bytes, [](auto&& v) { WalkDymo(v); });
}

void tDymoRec::EncodeInto(std::array<uint8_t, kSize>& bytes) const {
  EncodeWith(*this, bytes, [](auto&& v) { WalkDymo(v); });
}

}  // namespace cvl::app
