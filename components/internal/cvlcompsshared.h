// What the query, script and stored-procedure components share: pointing
// the session manager's progress, status-message and log-message handlers
// at a component for the length of a call that runs engine statements (and
// the prepared object's wishes that go with them), routing them to the
// component's own handlers, freeing a result cursor,
// trimming a text and the engine version text they show.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlprepared.h"
#include "storage/cvlsessionmgr.h"

namespace cvl::components_detail {

/// Each handler that is set is wanted from Prepared (when given) and
/// installed on Session; each empty one is neither.
inline void PointMessageHandlers(TCVLSessionManager& Session, TCVLPreparedObject* Prepared,
                                 TCVLProgressEvent Progress, TCVLStatusMessageEvent StatusMessage,
                                 TCVLLogMessageEvent LogMessage) {
  if (Prepared != nullptr) {
    Prepared->SetWantProgress(static_cast<bool>(Progress));
    Prepared->SetWantStatusMessages(static_cast<bool>(StatusMessage));
    Prepared->SetWantLogMessages(static_cast<bool>(LogMessage));
  }
  Session.SetOnProgress(std::move(Progress));
  Session.SetOnStatusMessage(std::move(StatusMessage));
  Session.SetOnLogMessage(std::move(LogMessage));
}

inline void ClearMessageHandlers(TCVLSessionManager& Session) noexcept {
  Session.SetOnProgress(nullptr);
  Session.SetOnStatusMessage(nullptr);
  Session.SetOnLogMessage(nullptr);
}

/// The session manager's messages routed to a query, script or stored
/// procedure component (a friend of each, for their DoProgress,
/// DoStatusMessage and DoLogMessage).
struct TMessageRouting {
  /// Runs Call with the progress, status-message and log-message handlers
  /// of Component's session pointed at Component; they are cleared
  /// afterwards, also on failure. With Prepared (an engine object about to
  /// run) only the handlers whose event is assigned, and Prepared is asked
  /// for just those messages; without it all three.
  template <typename T>
  static void Run(T& Component, TCVLPreparedObject* Prepared, const std::function<void()>& Call) {
    TCVLSessionManager& session = Component.GetDBSession().GetHandle();
    const bool all = Prepared == nullptr;
    TCVLScopeExit clearHandlers([&] { ClearMessageHandlers(session); });
    PointMessageHandlers(
        session, Prepared,
        all || Component.OnProgress ? TCVLProgressEvent([&Component](int32_t PercentDone, bool& Continue) {
          Component.DoProgress(PercentDone, Continue);
        })
                                    : nullptr,
        all || Component.OnStatusMessage ? TCVLStatusMessageEvent([&Component](const std::u16string& Text) {
          Component.DoStatusMessage(Text);
        })
                                         : nullptr,
        all || Component.OnLogMessage
            ? TCVLLogMessageEvent([&Component](const std::u16string& Text) { Component.DoLogMessage(Text); })
            : nullptr);
    Call();
  }
};

/// Frees a result cursor, first taking it out of the database's cursor
/// list when it is registered there.
inline void FreeResultCursor(TCVLDatabaseManager* Database, TCVLCursor* Cursor) {
  if (Cursor == nullptr) return;
  if (Database != nullptr && Database->GetCursors().FindObject(Cursor->GetHandle()) == Cursor)
    Database->GetCursors().RemoveObject(Cursor, false);
  delete Cursor;
}

/// S without the blanks (code units 0 to 32) at either end.
inline std::u16string TrimBlanks(std::u16string_view S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && S[first] <= u' ') ++first;
  while (last > first && S[last - 1] <= u' ') --last;
  return std::u16string(S.substr(first, last - first));
}

/// "2.31 Build 11".
inline std::u16string EngineVersionText() {
  return DecimalToString(kEngineVersion) + u" Build " + IntToString(kEngineBuild);
}

}  // namespace cvl::components_detail
