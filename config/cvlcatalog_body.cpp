// The catalog body: version, last identifier and the schemas.
#include "config/cvlcatalog.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"

namespace cvl {

void TCVLCatalog::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FLastID);
  FSchemas->Save(Stream, CRCOnly);
  FModified = false;
}

void TCVLCatalog::Load(TCVLMemoryStream& Stream) {
  RequireBytes(Stream, 8);
  const Currency version = Stream.ReadCurrency();
  // Nothing of a newer engine's body is read.
  CheckEngineVersion(version);
  const int32_t lastID = ReadCheckedInteger(Stream);
  FVersion = version;
  FLastID = lastID;
  TCVLScopeExit refindOnFailure([&] { RefindDefaultSchema(); });
  FSchemas->Load(Stream);
  refindOnFailure.Release();
  if (!RefindDefaultSchema()) DamagedRecordError();
  FModified = false;
}

bool TCVLCatalog::RefindDefaultSchema() {
  FDefaultSchema = FSchemas->FindByName(u"Default", false);
  if (FDefaultSchema != nullptr) return true;
  CreateDefaultSchema();
  return false;
}

}  // namespace cvl
