// The session and database components' Execute and ExecuteScript: they run
// their SQL through a query or script component, so they live with those
// components (the session and database units stay below them).
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlsession.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbstrings.h"
#include "foundation/cvlguard.h"

namespace cvl {

namespace {

// Runs SQL through Given, or through a temporary component that passes its
// messages to Owner's events (with Owner as Sender). Parameter values go in
// and come back by name; a script is prepared before its values go in,
// since its parameters come from the engine, and is unprepared again when
// it was not prepared before.
template <typename TRunner, typename TOwner>
void RunThrough(TRunner* Given, TOwner& Owner, const std::u16string& SessionName,
                const std::u16string& DatabaseName, const std::u16string& SQL, db::TParams* Params,
                const std::function<void(TRunner&)>& Run) {
  std::unique_ptr<TRunner> temporary;
  TRunner* runner = Given;
  if (runner == nullptr) {
    temporary = std::make_unique<TRunner>(nullptr);
    runner = temporary.get();
    if (Owner.OnProgress)
      runner->OnProgress = [&Owner](TRunner&, int32_t PercentDone, bool& Continue) {
        Owner.OnProgress(Owner, PercentDone, Continue);
      };
    if (Owner.OnStatusMessage)
      runner->OnStatusMessage = [&Owner](TRunner&, const std::u16string& Message) {
        Owner.OnStatusMessage(Owner, Message);
      };
    if (Owner.OnLogMessage)
      runner->OnLogMessage = [&Owner](TRunner&, const std::u16string& Message) {
        Owner.OnLogMessage(Owner, Message);
      };
  }
  runner->Close();
  runner->SetSessionName(SessionName);
  runner->SetDatabaseName(DatabaseName);
  db::TStrings text;
  text.SetText(SQL);
  runner->SetSQL(text);
  bool unprepare = false;
  if constexpr (std::is_same_v<TRunner, TCVLQuery>) {
    runner->SetRequestSensitive(true);
  } else {
    if (Params != nullptr && !runner->GetPrepared()) {
      runner->Prepare();
      unprepare = true;
    }
  }
  TCVLScopeExit unprepareAfter([&] {
    if (unprepare) runner->UnPrepare();
  });
  if (Params != nullptr) runner->SetParams(*Params);
  Run(*runner);
  if (Params != nullptr) Params->AssignValues(runner->GetParams());
}

}  // namespace

int32_t TCVLSession::Execute(const std::u16string& SQL, db::TParams* Params, TCVLQuery* Query) {
  Open();
  int32_t rows = 0;
  RunThrough<TCVLQuery>(Query, *this, GetSessionName(), u"Configuration", SQL, Params, [&](TCVLQuery& query) {
    query.ExecSQL();
    rows = query.GetRowsAffected();
  });
  return rows;
}

void TCVLSession::ExecuteScript(const std::u16string& SQL, db::TParams* Params, TCVLScript* Script) {
  Open();
  RunThrough<TCVLScript>(Script, *this, GetSessionName(), u"Configuration", SQL, Params,
                         [](TCVLScript& script) { script.ExecScript(); });
}

// The query or script takes the session this component is bound to (its
// SessionName names it, or the owner or default session when empty).
int32_t TCVLDatabase::Execute(const std::u16string& SQL, db::TParams* Params, TCVLQuery* Query) {
  Open();
  int32_t rows = 0;
  RunThrough<TCVLQuery>(Query, *this, GetSession()->GetSessionName(), GetDatabaseName(), SQL, Params,
                        [&](TCVLQuery& query) {
                          query.ExecSQL();
                          rows = query.GetRowsAffected();
                        });
  return rows;
}

void TCVLDatabase::ExecuteScript(const std::u16string& SQL, db::TParams* Params, TCVLScript* Script) {
  Open();
  RunThrough<TCVLScript>(Script, *this, GetSession()->GetSessionName(), GetDatabaseName(), SQL, Params,
                         [](TCVLScript& script) { script.ExecScript(); });
}

}  // namespace cvl
