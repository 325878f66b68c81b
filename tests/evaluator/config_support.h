// The fixture of the configuration statements' tests: an administrator
// session of the local evaluator's engine on disk, and statements run from
// their SQL text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvljobs.h"
#include "config/cvlmodules.h"
#include "config/cvlstores.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstorestmts.h"
#include "local/local_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "storage/storage_support.h"

namespace cvl::test {

/// A session whose stores are local store managers over the disk.
class TStoreSession : public TTestLocalSession {
 public:
  using TTestLocalSession::TTestLocalSession;
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store) override {
    return TCVLLocalSessionManager::CreateStoreManager(Store);
  }
};

/// Parses Text as one statement and runs it through Session's evaluator in
/// Context; answers the error it raised (code 0 for none).
inline ECVLException RunIn(TCVLLocalSessionManager& Session, TCVLEvaluatorContext& Context,
                           const std::u16string& Text) {
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(Text);
  parser.Initialize(expr);
  TCVLTokenTreePtr statement = parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
  auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session.GetEvaluator());
  if (evaluator == nullptr) return ECVLException(900, u"no local evaluator");
  TCVLEvaluatorContextGuard bracket(*evaluator, Context);
  evaluator->InitializeTokens(statement.get());
  const ECVLException error = CatchCVL([&] { evaluator->EvaluateStatement(statement.get()); });
  evaluator->ResetTokens(statement.get());
  return error;
}

/// An administrator session of the local evaluator's engine on disk, in
/// the database "Main", with the local store "Backups".
class ConfigurationStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    Local.Engine.Open();
    Session = std::make_unique<TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    AddDatabase(*Session, u"Main", UTF8ToUTF16(Local.Folder.Bytes("Main")));
    TCVLStore* store = BeginCreateStore(*Session, u"Backups");
    store->SetStoreType(kStoreTypeLocal);
    store->SetPath(UTF8ToUTF16(StoreFolder()));
    EndCreateStore(*Session, *store);
    Context.SetDatabaseManager(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
  }

  ECVLException Run(const std::u16string& Text) { return RunIn(*Session, Context, Text); }
  /// Runs Text and fails the test when it raised.
  void Succeeds(const std::u16string& Text) {
    const ECVLException error = Run(Text);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
  }

  std::string StoreFolder() { return Local.Folder.Bytes("Store"); }
  TCVLConfig& Config() { return *Session->GetConfig(); }
  TCVLJob* Job(const std::u16string& Name) { return Config().GetJobs().FindByName(Name, false); }
  TCVLStore* Store(const std::u16string& Name) { return Config().GetStores().FindByName(Name, false); }
  TCVLModule* Module(const std::u16string& Name) { return Config().GetModules().FindByName(Name, false); }
  TCVLDatabaseContainer* Database(const std::u16string& Name) {
    return Config().GetDatabases().FindByName(Name, false);
  }
  /// Whether the session logged an error with FunctionCode.
  bool LoggedError(int32_t FunctionCode) {
    for (const TLogged& event : ReadLog(*Session))
      if (event.Category == kLogError && event.FunctionCode == FunctionCode) return true;
    return false;
  }

  TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<TStoreSession> Session;
  TCVLEvaluatorContext Context;
};

}  // namespace cvl::test
