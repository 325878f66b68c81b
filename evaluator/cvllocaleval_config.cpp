// The configuration statements of users and roles: create, alter, drop and
// rename them, and grant or revoke roles. The session manager of the current
// database performs each change with its own login, privilege and read-only
// checks; an error reaches the session's HandleException with the
// statement's function code.
#include "config/cvlusers.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlconfigargs.h"
#include "foundation/cvlguard.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using evaluator::NameOf;
using evaluator::NamesOf;
using evaluator::Present;

// Evaluates the argument in slot Index and folds three cases into one null result: no argument, an
// argument without a value, and a value that is SQL NULL. A caller therefore needs a single
// pointer test. The pointer returned is the argument token's own value, so the caller must not
// free it.
TCVLValue* TCVLLocalExprEvaluator::ArgumentValue(TCVLExprToken* Token, int32_t Index) {
  TCVLExprToken* argument = evaluator::ArgumentOf(Token, Index);
  if (argument == nullptr) return nullptr;
  EvaluateNextToken(argument);
  TCVLValue* value = argument->GetValue();
  // The pointer test has to stay in front of GetNull(), which would otherwise be called through a
  // null pointer.
  return value == nullptr || value->GetNull() ? nullptr : value;
}

void TCVLLocalExprEvaluator::EvaluateALTERUSER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterUserFunction, [&] {
    TCVLUser* user = session.BeginAlterUser(NameOf(Token, kObjectName));
    // From here on every way out of the lambda cancels the edit, be it an argument that fails to
    // evaluate or an error from EndAlterUser.
    TCVLScopeExit cancel([&] { session.CancelAlterUser(user); });
    user->SetPassword(ArgumentText(Token, kUserPassword));
    // A clause that was left out skips its setter, so the user keeps the description or attributes
    // that BeginAlterUser handed over.
    if (Present(Token, kUserDescription)) user->SetDescription(ArgumentText(Token, kUserDescription));
    if (Present(Token, kUserAttributes)) user->SetAttributes(ArgumentText(Token, kUserAttributes));
    session.EndAlterUser(*user);
    // Only after EndAlterUser has returned: released earlier, the guard would no longer cancel an
    // edit whose end failed.
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPUSER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropUserFunction, [&] { session.DropUser(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEUSER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  // The old name is in slot kObjectName and the new one in the slot right after it;
  // EvaluateRENAMEROLE relies on the same layout.
  RunHandled(session, kRenameUserFunction,
             [&] { session.RenameUser(NameOf(Token, kObjectName), NameOf(Token, kObjectName + 1)); });
}

void TCVLLocalExprEvaluator::EvaluateCREATEROLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateRoleFunction, [&] {
    TCVLRole* role = session.BeginCreateRole(NameOf(Token, kObjectName));
    // Takes back the half-made role when a setter or EndCreateRole throws; Release() below disarms
    // it once the role is complete.
    TCVLScopeExit cancel([&] { session.CancelCreateRole(role); });
    if (Present(Token, kRoleDescription)) role->SetDescription(ArgumentText(Token, kRoleDescription));
    if (Present(Token, kRoleAttributes)) role->SetAttributes(ArgumentText(Token, kRoleAttributes));
    session.EndCreateRole(*role);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateALTERROLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterRoleFunction, [&] {
    TCVLRole* role = session.BeginAlterRole(NameOf(Token, kObjectName));
    // Same bracket as in EvaluateALTERUSER: cancelled on an error, kept once EndAlterRole has
    // returned.
    TCVLScopeExit cancel([&] { session.CancelAlterRole(role); });
    if (Present(Token, kRoleDescription)) role->SetDescription(ArgumentText(Token, kRoleDescription));
    if (Present(Token, kRoleAttributes)) role->SetAttributes(ArgumentText(Token, kRoleAttributes));
    session.EndAlterRole(*role);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPROLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropRoleFunction, [&] { session.DropRole(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEROLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameRoleFunction,
             [&] { session.RenameRole(NameOf(Token, kObjectName), NameOf(Token, kObjectName + 1)); });
}

void TCVLLocalExprEvaluator::EvaluateGRANTROLES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kGrantRolesFunction, [&] {
    // Every role is paired with every user, role by role: 2 roles and 3 users make 6 GrantRole
    // calls. An error ends both loops at that pair.
    for (const std::u16string& role : NamesOf(Token, kGrantRoles))
      for (const std::u16string& user : NamesOf(Token, kGrantUsers)) session.GrantRole(user, role);
  });
}

void TCVLLocalExprEvaluator::EvaluateREVOKEROLES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRevokeRolesFunction, [&] {
    // Reads the same two slots as GRANT, so both statements must keep one slot layout.
    for (const std::u16string& role : NamesOf(Token, kGrantRoles))
      for (const std::u16string& user : NamesOf(Token, kGrantUsers)) session.RevokeRole(user, role);
  });
}

}  // namespace cvl
