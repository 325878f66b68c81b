// The configuration object's record: the full form and the CRC form, the
// identifier peek of the merging load, the CRC-32 of the defining content,
// the body version check and the trimming of catalog expressions.
#include <memory>

#include "config/cvlconfigobj.h"
#include "config/internal/cvlconfigread.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
constexpr int32_t kCRCStreamBlockSize = 16384;
constexpr int64_t kEngineVersionRaw = 20500;  // 2.05 as a currency value
}  // namespace

void TCVLConfigObject::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  if (!CRCOnly) Stream.WriteInteger(FID);
  if (GetNameRequired()) {
    Stream.WriteString(FName, 0, false, 0);
    if (!CRCOnly) Stream.WriteString(FDescription, 0, false, 0);
  }
  Stream.WriteBoolean(FHidden);
  if (!CRCOnly) Stream.WriteBoolean(FReadOnly);
}

void TCVLConfigObject::Load(TCVLMemoryStream& Stream) {
  FID = detail::ReadCheckedInteger(*this, Stream);
  if (GetNameRequired()) {
    FName = detail::ReadCheckedString(*this, Stream);
    FInternalName = FName;
    FDescription = detail::ReadCheckedString(*this, Stream);
  }
  FHidden = detail::ReadCheckedBoolean(*this, Stream);
  FReadOnly = detail::ReadCheckedBoolean(*this, Stream);
  ResetReferences();
  FLoaded = true;
}

int32_t TCVLConfigObject::PeekID(TCVLMemoryStream& Stream) const {
  const int32_t position = Stream.GetPosition32();
  const int32_t id = detail::ReadCheckedInteger(*this, Stream);
  Stream.SetPosition32(position);
  return id;
}

uint32_t TCVLConfigObject::GetCRC32() {
  auto stream = std::make_unique<TCVLMemoryStream>(GetConfigCharacterSet());
  stream->SetBlockSize(kCRCStreamBlockSize);
  Save(*stream, true);
  return stream->CalculateCRC32(0);
}

void TCVLConfigObject::CheckEngineVersion(Currency Version) const {
  if (Version.Raw() > kEngineVersionRaw)
    ValidateError(u"The object has been updated by a newer version of the engine", 0, 0);
}

std::u16string TCVLConfigObject::TrimCatalogExpression(const std::u16string& Value) {
  return RTrimString(RTrimString(Value, u' '), std::u16string_view(u"\r\n"));
}

}  // namespace cvl
