// The statements on rights, store files and the session's settings: GRANT
// and REVOKE of privileges, COPY, RENAME and DELETE FILE, the SET
// statements of stores, migrator and information collation, ENABLE and
// DISABLE of statement logging, triggers, defaults and generated columns,
// and the server-session controls. The slots of every configuration
// statement are registered here.
#include <string>

#include "config/cvlprivileges.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlconfigargs.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "local/cvlstorestmts.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using evaluator::ArgumentOf;
using evaluator::NameOf;
using evaluator::NamesOf;

namespace {

/// The settings of SET (the statement's TokenID).
constexpr int32_t kSetMigrator = 7;
// Each of these numbers is used twice: BuildConfigSlots registers EvaluateSETDYN under it in the
// dtSet table, and EvaluateSETDYN switches on it. A new setting needs an entry in both places.
constexpr int32_t kSetBackupsStore = 21;
constexpr int32_t kSetFilesStore = 22;
constexpr int32_t kSetUpdatesStore = 23;
constexpr int32_t kSetInformationCollation = 24;
/// RESET SERVER SESSION STATISTICS (RESET's TokenID).
constexpr int32_t kKindSessionStatistics = 18;

/// The privilege's number; an unknown name is refused.
int32_t PrivilegeNumber(const std::u16string& Name) {
  const int32_t number = GetPrivilegeNumber(Name);
  // Only a negative number means unknown; 0 passes as a valid privilege.
  if (number < 0) throw ECVLException(900, FormatString(u"The privilege %s does not exist", {Name}));
  return number;
}

/// Grants (revokes) each privilege of the statement on its object to
/// (from) each grantee: databases and stores through the session, the
/// current database's tables, views and routines through its manager.
void ChangePrivileges(TCVLLocalSessionManager& Session, TCVLLocalDatabaseManager& Database,
                      const TCVLExprToken* Token, bool Grant) {
  const TCVLExprToken* object = ArgumentOf(Token, kGrantObject);
  if (object == nullptr) return;
  const std::u16string objectName = object->GetName();
  // Read once in front of the loops, since the same grantees are walked again for each privilege.
  const std::vector<std::u16string> grantees = NamesOf(Token, kGrantGrantees);
  for (const std::u16string& name : NamesOf(Token, kGrantPrivileges)) {
    // Looked up before the grantee loop, so an unknown name raises its error before any grantee is
    // handled for it. Privileges earlier in the list have been through the loop by then.
    const int32_t privilege = PrivilegeNumber(name);
    for (const std::u16string& grantee : grantees) {
      // The object's token type decides who keeps the right: the session for databases and stores,
      // the database manager for the rest.
      switch (object->GetTokenType()) {
        case ttDATABASE:
        case ttSTORE: {
          // Databases and stores share one session call and differ only in this type, so the inner
          // test just tells the two case labels apart.
          const TCVLPrivilegedConfigObjectType type = object->GetTokenType() == ttDATABASE
                                                          ? TCVLPrivilegedConfigObjectType::otDatabase
                                                          : TCVLPrivilegedConfigObjectType::otStore;
          if (Grant)
            Session.GrantPrivilege(grantee, objectName, type, privilege);
          else
            Session.RevokePrivilege(grantee, objectName, type, privilege);
          break;
        }
        default: {
          // Table is the starting assumption and the three tests below replace it. A token type
          // that none of them names is therefore handled as a table, so a new kind of catalog
          // object needs its own test here.
          TCVLPrivilegedCatalogObjectType type = TCVLPrivilegedCatalogObjectType::otTable;
          if (object->GetTokenType() == ttVIEW) type = TCVLPrivilegedCatalogObjectType::otView;
          if (object->GetTokenType() == ttPROCEDURE) type = TCVLPrivilegedCatalogObjectType::otProcedure;
          if (object->GetTokenType() == ttFUNCTION) type = TCVLPrivilegedCatalogObjectType::otFunction;
          if (Grant)
            Database.GrantPrivilege(grantee, objectName, type, privilege);
          else
            Database.RevokePrivilege(grantee, objectName, type, privilege);
          break;
        }
      }
    }
  }
}

/// The file name of slot Index: a bare name inside the store (409 for a
/// name with a separator, "." or "..", or an empty one).
std::u16string StoreFileName(const TCVLExprToken* Token, int32_t Index) {
  std::u16string name = NameOf(Token, Index);
  // The check raises its error before the name is returned, so the file statements below never
  // hand an unchecked file name to a store function.
  CheckSafeFileNamePart(name);
  return name;
}

}  // namespace

// ---- Privileges ---------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateGRANTPRIVILEGES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  // CurrentDatabase() is called inside the lambda, so an error it raises is handled under this
  // statement's function code, like one from the grants themselves.
  RunHandled(session, kGrantPrivilegesFunction,
             [&] { ChangePrivileges(session, CurrentDatabase(), Token, true); });
}

void TCVLLocalExprEvaluator::EvaluateREVOKEPRIVILEGES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  // The final false is the only difference from GRANT: ChangePrivileges walks the same slots and
  // picks the Revoke calls.
  RunHandled(session, kRevokePrivilegesFunction,
             [&] { ChangePrivileges(session, CurrentDatabase(), Token, false); });
}

// ---- Files in stores ----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateCOPYFILE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCopyFileFunction, [&] {
    const std::u16string file = StoreFileName(Token, kFileName);
    // Both file names are checked before CopyStoreFile runs, so a refused target name means that
    // no copy has been started.
    const std::u16string target = StoreFileName(Token, kCopyFileTarget);
    CopyStoreFile(session, NameOf(Token, kFileStore), file, target, NameOf(Token, kCopyFileTargetStore));
  });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEFILE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameFileFunction, [&] {
    const std::u16string file = StoreFileName(Token, kFileName);
    const std::u16string newName = StoreFileName(Token, kRenameFileNewName);
    // RENAME FILE has a store slot of its own, where COPY and DELETE read kFileStore. There is one
    // store for both names, so a rename does not move a file between stores.
    RenameStoreFile(session, NameOf(Token, kRenameFileStore), file, newName);
  });
}

void TCVLLocalExprEvaluator::EvaluateDELETEFILE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDeleteFileFunction, [&] {
    // Checked inside the lambda, so that a refused name is reported with the function code of
    // DELETE FILE.
    const std::u16string file = StoreFileName(Token, kFileName);
    DeleteStoreFile(session, NameOf(Token, kFileStore), file);
  });
}

// ---- Settings -----------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateSETDYN(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  // All the settings keep their new value in the same slot, so it is read once before the switch.
  // Each case then runs under its own function code.
  const std::u16string name = NameOf(Token, kSetDynValue);
  switch (Token->GetTokenID()) {
    case kSetBackupsStore:
      RunHandled(session, kSetBackupsStoreFunction, [&] { SetBackupsStore(session, name); });
      break;
    case kSetUpdatesStore:
      RunHandled(session, kSetUpdatesStoreFunction, [&] { SetUpdatesStore(session, name); });
      break;
    case kSetFilesStore:
      RunHandled(session, kSetFilesStoreFunction, [&] { SetFilesStore(session, name); });
      break;
    case kSetMigrator:
      RunHandled(session, kSetMigratorFunction, [&] { session.SetMigrator(name); });
      break;
    case kSetInformationCollation:
      RunHandled(session, kSetInfoCollateFunction, [&] { session.SetInformationCollation(name); });
      break;
    default:
      // The cases match the kinds that BuildConfigSlots registers for this handler; this branch
      // answers for a kind that is registered without a case.
      RaiseNoHandler(Token);
  }
}

void TCVLLocalExprEvaluator::EvaluateENABLESTMTLOGGING(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kEnableStatementLoggingFunction, [&] {
    // C++ leaves open which of the two arguments is evaluated first, so neither expression may
    // depend on the other. Both are evaluated inside the lambda, which puts their errors under
    // this function code too.
    session.EnableStatementLogging(ArgumentInteger(Token, kLoggingMinimumExecution, -1),
                                   ArgumentInteger(Token, kLoggingMaximumLogged, -1));
  });
}

// The token is not needed, but the parameter must stay: the slot tables take only handlers of this
// one signature.
void TCVLLocalExprEvaluator::EvaluateDISABLESTMTLOGGING(TCVLExprToken* /*Token*/) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDisableStatementLoggingFunction, [&] { session.DisableStatementLogging(); });
}

void TCVLLocalExprEvaluator::EvaluateENABLETRIGGER(TCVLExprToken* Token) {
  // Fetched before RunHandled, unlike in the GRANT statements, so an error from CurrentDatabase()
  // itself does not pass through this statement's handling.
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(ConfigSession(), kEnableTriggerFunction, [&] {
    const std::u16string trigger = NameOf(Token, kObjectName);
    // An empty trigger name selects the plural call, which gets the table alone; otherwise table
    // and trigger are passed together.
    if (trigger.empty())
      database.EnableTriggers(NameOf(Token, kTriggerTable));
    else
      database.EnableTrigger(NameOf(Token, kTriggerTable), trigger);
  });
}

void TCVLLocalExprEvaluator::EvaluateDISABLETRIGGER(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(ConfigSession(), kDisableTriggerFunction, [&] {
    const std::u16string trigger = NameOf(Token, kObjectName);
    // The same choice as in EvaluateENABLETRIGGER; the two must agree on what an empty name means,
    // or one statement could not undo the other.
    if (trigger.empty())
      database.DisableTriggers(NameOf(Token, kTriggerTable));
    else
      database.DisableTrigger(NameOf(Token, kTriggerTable), trigger);
  });
}

void TCVLLocalExprEvaluator::EvaluateENABLEDEFAULTS(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  // The table name comes from kEnableTable, the slot that the four statements on defaults and
  // generated columns share.
  RunHandled(ConfigSession(), kEnableDefaultsFunction,
             [&] { database.EnableDefaults(NameOf(Token, kEnableTable)); });
}

void TCVLLocalExprEvaluator::EvaluateDISABLEDEFAULTS(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(ConfigSession(), kDisableDefaultsFunction,
             [&] { database.DisableDefaults(NameOf(Token, kEnableTable)); });
}

void TCVLLocalExprEvaluator::EvaluateENABLEGENERATED(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(ConfigSession(), kEnableGeneratedFunction,
             [&] { database.EnableGenerated(NameOf(Token, kEnableTable)); });
}

void TCVLLocalExprEvaluator::EvaluateDISABLEGENERATED(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(ConfigSession(), kDisableGeneratedFunction,
             [&] { database.DisableGenerated(NameOf(Token, kEnableTable)); });
}

// ---- Server sessions (no function code: the session's answer goes on as it is) --------------------

void TCVLLocalExprEvaluator::EvaluateDISCONNECTSESSION(TCVLExprToken* Token) {
  ConfigSession().DisconnectServerSession(ArgumentInteger(Token, kSessionValue, 0));
}

void TCVLLocalExprEvaluator::EvaluateREMOVESESSION(TCVLExprToken* Token) {
  ConfigSession().RemoveServerSession(ArgumentInteger(Token, kSessionValue, 0));
}

void TCVLLocalExprEvaluator::EvaluateRESETSESSIONSTATS(TCVLExprToken* Token) {
  // Reached through the dtReset table by its kind, whereas DISCONNECT and REMOVE are found by
  // their operator codes.
  ConfigSession().ResetServerSessionStatistics(ArgumentInteger(Token, kSessionValue, 0));
}

// ---- Slots --------------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::BuildConfigSlots() {
  // Wraps a member function as a slot. The closure keeps the evaluator's plain this pointer, so a
  // slot must not be called after this evaluator is gone, and one copied to another evaluator
  // would still run on this one.
  const auto bind = [this](void (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    // Handler is captured by value because the closure outlives the call to bind.
    return [this, Handler](TCVLExprToken* Token) { (this->*Handler)(Token); };
  };
  // The enumerator's numeric value is the index into FDDLTables, so the order of TCVLDDLTable and
  // the layout of that array belong together.
  const auto table = [this](TCVLDDLTable Table) -> TCVLDDLStatementsTable& {
    return FDDLTables[static_cast<size_t>(Table)];
  };
  const auto byKind = [&](TCVLDDLTable Table, int32_t Kind,
                          void (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    // Kinds count from 1 and slots from 0: kSetMigrator, 7, lands in slot 6 and
    // kSetInformationCollation, 24, in slot 23. A table must thus have at least as many slots as
    // its highest kind. Kind 0 would wrap to a huge index, which at() refuses.
    table(Table).at(static_cast<size_t>(Kind - 1)) = bind(Handler);
  };
  const auto statement = [&](TCVLTokenOperator Code,
                             void (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    // Operator codes are shifted so that kFirstStatementOperator itself takes slot 0; a code below
    // it has no slot.
    FStatementsTable.at(static_cast<size_t>(Code - kFirstStatementOperator)) = bind(Handler);
  };
  using E = TCVLLocalExprEvaluator;
  using T = TCVLDDLTable;
  // One row per kind of object that has all four statements. The rows are filled by position and
  // the four members have the same type, so two swapped handlers would still compile; keep the
  // order create, alter, drop, rename.
  struct TKindSlots {
    int32_t Kind;
    void (E::*Create)(TCVLExprToken*);
    void (E::*Alter)(TCVLExprToken*);
    void (E::*Drop)(TCVLExprToken*);
    void (E::*Rename)(TCVLExprToken*);
  };
  for (const TKindSlots& kind : {
           TKindSlots{kKindDatabase, &E::EvaluateCREATEDB, &E::EvaluateALTERDB, &E::EvaluateDROPDB,
                      &E::EvaluateRENAMEDB},
           TKindSlots{kKindStore, &E::EvaluateCREATESTORE, &E::EvaluateALTERSTORE, &E::EvaluateDROPSTORE,
                      &E::EvaluateRENAMESTORE},
           TKindSlots{kKindJob, &E::EvaluateCREATEJOB, &E::EvaluateALTERJOB, &E::EvaluateDROPJOB,
                      &E::EvaluateRENAMEJOB},
           TKindSlots{kKindModule, &E::EvaluateCREATEMODULE, &E::EvaluateALTERMODULE, &E::EvaluateDROPMODULE,
                      &E::EvaluateRENAMEMODULE},
           TKindSlots{kKindTextFilter, &E::EvaluateCREATETEXTFILTER, &E::EvaluateALTERTEXTFILTER,
                      &E::EvaluateDROPTEXTFILTER, &E::EvaluateRENAMETEXTFILTER},
           TKindSlots{kKindWordGenerator, &E::EvaluateCREATEWORDGEN, &E::EvaluateALTERWORDGEN,
                      &E::EvaluateDROPWORDGEN, &E::EvaluateRENAMEWORDGEN},
           TKindSlots{kKindMigrator, &E::EvaluateCREATEMIGRATOR, &E::EvaluateALTERMIGRATOR,
                      &E::EvaluateDROPMIGRATOR, &E::EvaluateRENAMEMIGRATOR},
       }) {
    // The same kind number goes into four tables without a clash, because the verb selects the
    // table and the kind only the slot within it.
    byKind(T::dtCreate, kind.Kind, kind.Create);
    byKind(T::dtAlter, kind.Kind, kind.Alter);
    byKind(T::dtDrop, kind.Kind, kind.Drop);
    byKind(T::dtRename, kind.Kind, kind.Rename);
  }
  // Verbs that only some kinds know are bound one by one. Jobs have the most: with ENABLE, DISABLE
  // and RESET they fill a slot in seven tables.
  byKind(T::dtEnable, kKindJob, &E::EvaluateENABLEJOB);
  byKind(T::dtDisable, kKindJob, &E::EvaluateDISABLEJOB);
  byKind(T::dtEnable, kKindTrigger, &E::EvaluateENABLETRIGGER);
  byKind(T::dtDisable, kKindTrigger, &E::EvaluateDISABLETRIGGER);
  byKind(T::dtEnable, kKindDefaults, &E::EvaluateENABLEDEFAULTS);
  byKind(T::dtDisable, kKindDefaults, &E::EvaluateDISABLEDEFAULTS);
  byKind(T::dtEnable, kKindGenerated, &E::EvaluateENABLEGENERATED);
  byKind(T::dtDisable, kKindGenerated, &E::EvaluateDISABLEGENERATED);
  byKind(T::dtEnable, kKindStatementLogging, &E::EvaluateENABLESTMTLOGGING);
  byKind(T::dtDisable, kKindStatementLogging, &E::EvaluateDISABLESTMTLOGGING);
  byKind(T::dtReset, kKindJob, &E::EvaluateRESETJOB);
  // Kind 18 in the RESET table, which is slot 17.
  byKind(T::dtReset, kKindSessionStatistics, &E::EvaluateRESETSESSIONSTATS);
  // One handler serves every setting; it reads the TokenID again to find out which one is meant.
  for (int32_t setting :
       {kSetMigrator, kSetBackupsStore, kSetFilesStore, kSetUpdatesStore, kSetInformationCollation})
    byKind(T::dtSet, setting, &E::EvaluateSETDYN);
  // These statements have no kind to choose by, so they go straight into the statement table under
  // their operator codes.
  statement(toGRANTPRIVILEGES, &E::EvaluateGRANTPRIVILEGES);
  statement(toREVOKEPRIVILEGES, &E::EvaluateREVOKEPRIVILEGES);
  statement(toCOPYFILE, &E::EvaluateCOPYFILE);
  statement(toRENAMEFILE, &E::EvaluateRENAMEFILE);
  statement(toDELETEFILE, &E::EvaluateDELETEFILE);
  statement(toDISCONNECTSESSION, &E::EvaluateDISCONNECTSESSION);
  statement(toREMOVESESSION, &E::EvaluateREMOVESESSION);
}

}  // namespace cvl
