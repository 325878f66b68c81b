// The session component's store-file transfers and stream CRC.
#include <utility>

#include "components/cvlcomperrors.h"
#include "components/cvlsession.h"
#include "components/cvlstreamwrapper.h"
#include "foundation/cvlguard.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

// The manager's callbacks are tied to this component's events for just the one call of Operation.
// The connection check comes first because FHandle is dereferenced right after it.
template <typename F>
void TCVLSession::RunReporting(F&& Operation) {
  CheckConnected();
  TCVLSessionManager& manager = *FHandle;
  // Declared before any handler is set, so both are cleared on every way out, also when Operation
  // throws; the lambdas capture this and must not stay behind in the manager.
  TCVLScopeExit clearHandlers([&] {
    manager.SetOnProgress(nullptr);
    manager.SetOnStatusMessage(nullptr);
  });
  manager.SetWantProgress(static_cast<bool>(OnProgress));
  if (OnProgress)
    manager.SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  manager.SetWantStatusMessages(static_cast<bool>(OnStatusMessage));
  if (OnStatusMessage)
    manager.SetOnStatusMessage(
        [this](const std::u16string& StatusMessage) { DoStatusMessage(StatusMessage); });
  manager.SetWantLogMessages(false);
  CVLCall(std::forward<F>(Operation));
}

void TCVLSession::SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                        db::TStream& DestStream) {
  // The wrapper is made inside the operation and so lives for the whole transfer; DestStream stays
  // the caller's and is not repositioned here.
  RunReporting([&] {
    TCVLStreamWrapper destination(DestStream);
    FHandle->SaveStoreFileToStream(StoreName, FileName, destination);
  });
}

void TCVLSession::SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                        db::TStream& SourceStream) {
  RunReporting([&] {
    TCVLStreamWrapper source(SourceStream);
    FHandle->SaveStreamToStoreFile(StoreName, FileName, source);
  });
}

uint32_t TCVLSession::CalculateCRC32ForStream(db::TStream& Stream) {
  CheckConnected();
  // Goes without RunReporting, so no progress or status handler is attached for the calculation.
  return CVLCall([&] {
    TCVLStreamWrapper wrapper(Stream);
    return wrapper.CalculateCRC32(0);
  });
}

}  // namespace cvl
