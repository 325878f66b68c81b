// The configuration object's record: the full form and the CRC form, the
// identifier peek of the merging load, the CRC-32 of the defining content,
// the body version check and the trimming of catalog expressions.
#include <memory>

#include "config/cvlconfigobj.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
constexpr int32_t kCRCStreamBlockSize = 16384;
constexpr int64_t kEngineVersionRaw = 20500;  // 2.05 as a currency value
}  // namespace

// ---- Checked readers ------------------------------------------------------------

void TCVLConfigObject::DamagedRecordError() const {
  ValidateError(u"The stored record is truncated or inconsistent", 0, 0);
}

// Count is 64 bits wide so that callers can pass a product of a stored length without overflow; a
// negative count is treated as damage.
void TCVLConfigObject::RequireBytes(const TCVLMemoryStream& Stream, int64_t Count) const {
  if (Count < 0 || Stream.GetAvailable() < Count) DamagedRecordError();
}

int32_t TCVLConfigObject::ReadCheckedInteger(TCVLMemoryStream& Stream) const {
  RequireBytes(Stream, 4);
  return Stream.ReadInteger();
}

bool TCVLConfigObject::ReadCheckedBoolean(TCVLMemoryStream& Stream) const {
  RequireBytes(Stream, 1);
  return Stream.ReadBoolean();
}

std::u16string TCVLConfigObject::ReadCheckedString(TCVLMemoryStream& Stream) const {
  std::u16string value;
  // Bytes per character in the stream: 2 for character set 1, 1 for character set 0. For any other
  // set nothing is read and the position does not move.
  const int32_t unitSize = Stream.GetCharacterSet() == 1 ? 2 : Stream.GetCharacterSet() == 0 ? 1 : 0;
  if (unitSize == 0) return value;  // a byte-only stream holds no text
  const int32_t start = Stream.GetPosition32();
  const int32_t count = ReadCheckedInteger(Stream);
  if (count < 0) DamagedRecordError();
  // The length is checked before ReadString sees it. In a two-byte stream a length of 5 needs 10
  // more bytes after the 4 of the length itself.
  RequireBytes(Stream, static_cast<int64_t>(count) * unitSize);
  // ReadString reads the length again, so the stream goes back to where the string starts.
  Stream.SetPosition32(start);
  Stream.ReadString(value, false, 0);
  return value;
}

// ---- The record ------------------------------------------------------------------

void TCVLConfigObject::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // The CRC form leaves out the identifier, description and read-only flag, so changing these does
  // not alter the CRC. Load expects the full form in exactly this order.
  if (!CRCOnly) Stream.WriteInteger(FID);
  if (GetNameRequired()) {
    Stream.WriteString(FName, 0, false, 0);
    if (!CRCOnly) Stream.WriteString(FDescription, 0, false, 0);
  }
  Stream.WriteBoolean(FHidden);
  if (!CRCOnly) Stream.WriteBoolean(FReadOnly);
}

void TCVLConfigObject::Load(TCVLMemoryStream& Stream) {
  FID = ReadCheckedInteger(Stream);
  if (GetNameRequired()) {
    FName = ReadCheckedString(Stream);
    // The record holds no separate internal name, so it follows the loaded one.
    FInternalName = FName;
    FDescription = ReadCheckedString(Stream);
  }
  FHidden = ReadCheckedBoolean(Stream);
  FReadOnly = ReadCheckedBoolean(Stream);
  ResetReferences();
  // MergeLoad clears this flag beforehand and then deletes the non-system members in which it is
  // still clear.
  FLoaded = true;
}

// Relies on Save writing the identifier first. The position is restored so that Load can read the
// whole record afterwards.
int32_t TCVLConfigObject::PeekID(TCVLMemoryStream& Stream) const {
  const int32_t position = Stream.GetPosition32();
  const int32_t id = ReadCheckedInteger(Stream);
  Stream.SetPosition32(position);
  return id;
}

uint32_t TCVLConfigObject::GetCRC32() {
  auto stream = std::make_unique<TCVLMemoryStream>(GetConfigCharacterSet());
  stream->SetBlockSize(kCRCStreamBlockSize);
  // Save is virtual, so what a descendant adds to its CRC form is included. Text is written in the
  // configuration's character set, on which the CRC therefore depends.
  Save(*stream, true);
  return stream->CalculateCRC32(0);
}

void TCVLConfigObject::CheckEngineVersion(Currency Version) const {
  // Raw values are compared as integers: 2.05 (20500) passes, 2.06 (20600) is refused.
  if (Version.Raw() > kEngineVersionRaw)
    ValidateError(u"The object has been updated by a newer version of the engine", 0, 0);
}

std::u16string TCVLConfigObject::TrimCatalogExpression(const std::u16string& Value) {
  // Spaces go first to expose a line break in front of them: "x", CR LF and two spaces become "x".
  return RTrimString(RTrimString(Value, u' '), std::u16string_view(u"\r\n"));
}

}  // namespace cvl
