// A server engine on a scratch configuration, listening on 127.0.0.1 at a
// port the system picks, that records its session events; remote clients
// of it; and SQL run on a session of the server's own process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlserver_engine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexprparser.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl::test {

/// One session event as the server reported it.
struct TSessionEvent {
  TCVLServerSessionManagerEventType Type;
  int32_t Handle = 0;
  std::u16string SessionName;
  std::u16string UserName;
  bool JobSession = false;
};

/// What a new configuration's administrator logs in with here.
inline constexpr char16_t kAdminUser[] = u"Administrator";
inline constexpr char16_t kAdminPassword[] = u"Admin pw";

class TTestServerEngine {
 public:
  TTestServerEngine() {
    Engine.GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Path()));
    TCVLSecuritySettings security;
    security.PasswordIterations = 1000;
    security.AdminPassword = kAdminPassword;
    Engine.SetSecuritySettings(security);
    Engine.SetAddress(u"127.0.0.1");
    Engine.SetPort(0);
    Engine.GetAuthorizedAddresses().Add(u"*");
    Engine.SetOnSessionManagerEvent(
        [this](TCVLServerSessionManagerEventType Type, TCVLServerSessionManager& Session) {
          TSessionEvent event{Type, Session.GetHandle(), Session.GetName(), Session.GetCurrentUserName(),
                              dynamic_cast<TCVLServerJobSessionManager*>(&Session) != nullptr};
          std::lock_guard<std::mutex> lock(FMutex);
          FEvents.push_back(std::move(event));
        });
  }

  /// The events so far of the sessions named Name.
  std::vector<TSessionEvent> EventsOf(const std::u16string& Name) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TSessionEvent> events;
    for (const TSessionEvent& event : FEvents)
      if (event.SessionName == Name) events.push_back(event);
    return events;
  }
  /// Their types.
  std::vector<TCVLServerSessionManagerEventType> TypesOf(const std::u16string& Name) {
    std::vector<TCVLServerSessionManagerEventType> types;
    for (const TSessionEvent& event : EventsOf(Name)) types.push_back(event.Type);
    return types;
  }

  // Before the engine: it reports while it closes.
 private:
  std::mutex FMutex;
  std::vector<TSessionEvent> FEvents;

 public:
  TScratchFolder Folder;
  TCVLServerEngineManager Engine;
};

/// A remote session of a client engine of its own; it does not ping unless
/// asked to.
struct TEngineClient {
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};
  explicit TEngineClient(int32_t Port, bool Ping = false) {
    Session.SetPort(Port);
    Session.SetPing(Ping);
  }
  void Open(const std::u16string& Name) { Session.Open(u"Client:1", Name, u"Remote " + Name); }
  void OpenAndLogin(const std::u16string& Name) {
    Open(Name);
    Session.Login(kAdminUser, kAdminPassword);
  }
};

/// Waits (up to a minute: the server's threads do the work) until Done.
inline bool WaitUntil(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// Runs one SQL statement on a local session of the server's process;
/// the error it raised (code 0: none).
inline ECVLException RunSQL(TCVLLocalSessionManager& Session, const std::u16string& Text) {
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(Text);
  parser.Initialize(expr);
  TCVLTokenTreePtr statement = parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
  auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session.GetEvaluator());
  if (evaluator == nullptr) return ECVLException(900, u"no local evaluator");
  std::unique_ptr<TCVLEvaluatorContext> context = evaluator->CreateContext();
  context->SetDatabaseManager(Session.GetConfigDatabaseManager());
  TCVLEvaluatorContextGuard bracket(*evaluator, *context);
  evaluator->InitializeTokens(statement.get());
  const ECVLException error = CatchCVL([&] { evaluator->EvaluateStatement(statement.get()); });
  evaluator->ResetTokens(statement.get());
  return error;
}

}  // namespace cvl::test
