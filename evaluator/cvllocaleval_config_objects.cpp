// The configuration statements of databases, stores, modules and the
// objects that use a module (text filters, word generators, migrators):
// create, alter, drop and rename. Each fills the definition the session
// manager hands out and lets it commit or cancel the change; an error
// reaches the session's HandleException with the statement's function
// code.
#include <algorithm>
#include <string>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvlstores.h"
#include "config/cvltextfilters.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlconfigargs.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlvalue.h"
#include "local/cvllocalsession.h"
#include "local/cvlstorestmts.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using evaluator::NameOf;
using evaluator::Present;

namespace {

/// A remote store's ping interval is never below this many seconds.
constexpr int32_t kMinimumPingInterval = 10;

/// A statement's arguments as the fill steps read them: the text, the
/// integer (a default without one) and the value (null without one) of a
/// slot.
struct TArgs {
  // The callbacks let FillDatabase and FillStore, which are free functions, read through the
  // evaluator's own argument readers. The handlers' lambdas capture Token by reference, so a TArgs
  // is good for the one fill call it is built for and must not be stored.
  std::function<std::u16string(int32_t)> Text;
  // Takes the slot first and the default second. FillStore passes its default constants here;
  // FillDatabase reads no integer.
  std::function<int32_t(int32_t, int32_t)> Integer;
  // Hands out a pointer, so that a slot without a value can be told from one holding False;
  // FillDatabase tests it before reading the boolean.
  std::function<const TCVLValue*(int32_t)> Value;
};

// Shared by the rename statements: the present name sits in slot kObjectName and the new one in
// the slot right after it. Change supplies the step that differs by object, so a further rename
// statement needs no slot reading of its own as long as its token keeps the two names side by side
// in this order.
void Rename(TCVLExprToken* Token,
            const std::function<void(const std::u16string&, const std::u16string&)>& Change) {
  Change(NameOf(Token, kObjectName), NameOf(Token, kObjectName + 1));
}

/// Refuses a path where no library is, or a library that is no module.
void CheckModuleLibrary(TCVLLocalSessionManager& Session, TCVLModule& Module) {
  // Two results are refused below and other types pass, because a module may be registered
  // whatever kind it is; whether the kind suits its use is tested later, by BindModule. Callers
  // set the path first, so that the result and the path quoted in the message belong to the
  // library the statement names.
  const int32_t type = Module.GetModuleType();
  if (type == kModuleTypeNone)
    Session.ModuleError(Module,
                        FormatString(u"The module %s is not a valid Corvalith module", {Module.GetPath()}));
  if (type == kModuleTypeNotLoaded)
    Session.ModuleError(Module, FormatString(u"The module %s does not exist", {Module.GetPath()}));
}

/// The configuration's module of that name bound to Client, checked to be
/// of ModuleType.
void BindModule(TCVLLocalSessionManager& Session, TCVLModuleClient& Client, const std::u16string& Name,
                int32_t ModuleType) {
  // The module is used below without a null test, so this depends on FindByName, called with true,
  // not returning null for an unknown name.
  TCVLModule* module = Session.GetConfig()->GetModules().FindByName(Name, true);
  Client.SetModule(module);
  // The check follows the binding, so a module of the wrong kind is already set on Client when the
  // error is raised. Callers therefore need their cancel guard in place before they call
  // BindModule.
  module->CheckModuleType(ModuleType);
}

}  // namespace

// ---- Databases ------------------------------------------------------------------------------------

namespace {

// Serves both CREATE and ALTER DATABASE and writes to the definition it is given, committing
// nothing. Encryption, description and attributes are touched only when their slot is present, so
// an ALTER keeps what it copied; the path and the in-memory flag are written either way.
void FillDatabase(TCVLDatabaseContainer& Database, TCVLExprToken* Token, const TArgs& Args) {
  const auto& Text = Args.Text;
  const auto& Value = Args.Value;
  // The presence of a path decides where the database lives. Both branches write both fields, so a
  // definition that began as a copy cannot end up with an old path beside a set in-memory flag.
  if (Present(Token, kDatabasePath)) {
    Database.SetInMemory(false);
    Database.SetPath(Text(kDatabasePath));
  } else {
    Database.SetInMemory(true);
    Database.SetPath(std::u16string());
  }
  // Three outcomes: without the slot the flag stays as it was, a slot without a value object turns
  // it off, and otherwise the boolean decides. The clause can thus switch the setting off as well
  // as on.
  if (Present(Token, kDatabaseEncrypted)) {
    const TCVLValue* encrypted = Value(kDatabaseEncrypted);
    Database.SetEncryptedCatalog(encrypted != nullptr && encrypted->GetAsBoolean());
  }
  // An absent clause is not the same as an empty text: the first leaves the description alone, the
  // second replaces it.
  if (Present(Token, kDatabaseDescription)) Database.SetDescription(Text(kDatabaseDescription));
  if (Present(Token, kDatabaseAttributes)) Database.SetAttributes(Text(kDatabaseAttributes));
}

}  // namespace

// Shows the order the CREATE and ALTER handlers share: Begin hands out a definition, a guard is
// armed to cancel it, the arguments are filled in, End commits, and the guard is released last.
// Moving one of these steps changes what a failure leaves behind.
void TCVLLocalExprEvaluator::EvaluateCREATEDB(TCVLExprToken* Token) {
  // Fetched outside RunHandled, which needs the session to report to; an error from ConfigSession
  // itself is therefore not reported under this statement's function code.
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateDatabaseFunction, [&] {
    TCVLDatabaseContainer* database = session.BeginCreateDatabase(NameOf(Token, kObjectName));
    // Armed right after Begin, so that an exception while an argument is evaluated, or from End,
    // still cancels. When Begin itself throws there is no definition yet and no guard.
    TCVLScopeExit cancel([&] { session.CancelCreateDatabase(database); });
    FillDatabase(*database, Token,
                 TArgs{[&](int32_t Index) { return ArgumentText(Token, Index); },
                       [&](int32_t Index, int32_t Default) { return ArgumentInteger(Token, Index, Default); },
                       [&](int32_t Index) -> const TCVLValue* { return ArgumentValue(Token, Index); }});
    session.EndCreateDatabase(*database);
    // Reached only once End has returned. Releasing earlier would leave a failed End without its
    // cancel; not releasing would cancel a definition already committed.
    cancel.Release();
  });
}

// Unlike the other ALTER handlers here, this one works with two definitions: the existing one
// stays unwritten while a separate copy takes the changes, and End receives both.
void TCVLLocalExprEvaluator::EvaluateALTERDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterDatabaseFunction, [&] {
    TCVLDatabaseContainer* existing = session.BeginAlterDatabase(NameOf(Token, kObjectName));
    // Declared before the guard, which captures it by reference and so passes on the value it has
    // when the failure happens: null if CreateObject throws, the new object if a later step does.
    TCVLDatabaseContainer* wanted = nullptr;
    TCVLScopeExit cancel([&] { session.CancelAlterDatabase(existing, wanted); });
    // The wanted definition starts as a copy of the existing one, so that
    // what the statement does not name stays.
    wanted = static_cast<TCVLDatabaseContainer*>(session.GetConfig()->GetDatabases().CreateObject());
    // Has to come before FillDatabase; copied afterwards, the existing settings would overwrite
    // those of the statement.
    wanted->Assign(*existing, true);
    FillDatabase(*wanted, Token,
                 TArgs{[&](int32_t Index) { return ArgumentText(Token, Index); },
                       [&](int32_t Index, int32_t Default) { return ArgumentInteger(Token, Index, Default); },
                       [&](int32_t Index) -> const TCVLValue* { return ArgumentValue(Token, Index); }});
    // Here the two definitions meet. Up to this call the handler has only read from the existing
    // one, so an error in an argument costs no more than the copy.
    session.EndAlterDatabase(*existing, wanted);
    cancel.Release();
  });
}

// A drop is a single session call with no Begin and End pair, hence no guard. The keep-contents
// clause counts by its presence alone.
void TCVLLocalExprEvaluator::EvaluateDROPDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropDatabaseFunction,
             [&] { session.DropDatabase(NameOf(Token, kObjectName), Present(Token, kDropKeepContents)); });
}

// Rename reads the two names and the lambda forwards them. Since Rename runs inside RunHandled, a
// failure to read a name is reported under the same function code as a failed rename.
void TCVLLocalExprEvaluator::EvaluateRENAMEDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameDatabaseFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      session.RenameDatabase(Name, NewName);
    });
  });
}

// ---- Stores ---------------------------------------------------------------------------------------

namespace {

/// What CREATE and ALTER STORE set: a local store's path, or a remote
/// store's connection, each setting absent from the statement taking its
/// default.
void FillStore(TCVLLocalSessionManager& Session, TCVLStore& Store, TCVLExprToken* Token, const TArgs& Eval) {
  // A path makes the store local, and the connection clauses are then not looked at. Without one
  // the store is remote, and the whole connection is written again below, on ALTER as well as on
  // CREATE.
  if (Present(Token, kStorePath)) {
    Store.SetStoreType(kStoreTypeLocal);
    Store.SetInMemory(false);
    Store.SetPath(Eval.Text(kStorePath));
  } else {
    Store.SetStoreType(kStoreTypeRemote);
    // Address and host name exclude each other: the one used is set and the other emptied, so an
    // altered store does not keep both. If a statement held both, the address would win and the
    // host would go unread.
    if (Present(Token, kStoreAddress)) {
      Store.SetAddress(Eval.Text(kStoreAddress));
      Store.SetHostName(std::u16string());
    } else {
      Store.SetHostName(Eval.Text(kStoreHost));
      Store.SetAddress(std::u16string());
    }
    // Port and service follow the same rule. With port 12005 the service becomes empty; without a
    // port the service text is taken and the port becomes 0.
    if (Present(Token, kStorePort)) {
      Store.SetPort(Eval.Integer(kStorePort, 0));
      Store.SetService(std::u16string());
    } else {
      Store.SetService(Eval.Text(kStoreService));
      Store.SetPort(0);
    }
    // The signature and the encryption password fall back on the configuration's security settings
    // as they stand when the statement runs. The values are set on the store, which is why a later
    // change of those defaults does not pass through this code again.
    const TCVLSecuritySettings& defaults = Session.GetConfig()->GetSecuritySettings();
    Store.SetSignature(Present(Token, kStoreSignature) ? Eval.Text(kStoreSignature)
                                                       : defaults.DefaultSignature);
    // Presence alone switches encryption on; the slot's value is not read, unlike that of the
    // database's encrypted clause.
    Store.SetEncrypted(Present(Token, kStoreEncrypted));
    Store.SetEncryptionPassword(Present(Token, kStoreEncryptionPassword)
                                    ? Eval.Text(kStoreEncryptionPassword)
                                    : defaults.DefaultEncryptionPassword);
    // An ALTER that leaves out compression or timeout puts the default constant back and does not
    // keep the store's earlier number.
    Store.SetCompression(Eval.Integer(kStoreCompression, kDefaultStoreCompression));
    Store.SetTimeout(Eval.Integer(kStoreTimeout, kDefaultStoreTimeout));
    if (Present(Token, kStorePing)) {
      Store.SetPing(true);
      // The minimum serves twice, as the default for a clause without a number and as the lower
      // bound: 3 becomes 10, no number gives 10, and 45 stays 45.
      Store.SetPingInterval(std::max(Eval.Integer(kStorePing, kMinimumPingInterval), kMinimumPingInterval));
    } else {
      Store.SetPing(false);
      // The interval is reset even though pinging is off, so that no earlier interval stays behind
      // in the definition.
      Store.SetPingInterval(kDefaultStorePingInterval);
    }
    // User and remote store are read as names, the password as an evaluated text. None of the
    // three is tested for presence, so on ALTER a missing clause still overwrites the stored
    // setting.
    Store.SetUserName(NameOf(Token, kStoreUser));
    Store.SetPassword(Eval.Text(kStorePassword));
    Store.SetRemoteStore(NameOf(Token, kStoreRemoteStore));
  }
  // Description and attributes apply to local and remote stores alike and are the exception to the
  // defaults above: when absent they keep what the store has.
  if (Present(Token, kStoreDescription)) Store.SetDescription(Eval.Text(kStoreDescription));
  if (Present(Token, kStoreAttributes)) Store.SetAttributes(Eval.Text(kStoreAttributes));
}

}  // namespace

// Follows the order of EvaluateCREATEDB, but through free functions that take the session as an
// argument.
void TCVLLocalExprEvaluator::EvaluateCREATESTORE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateStoreFunction, [&] {
    TCVLStore* store = BeginCreateStore(session, NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { CancelCreateStore(session, store); });
    FillStore(session, *store, Token,
              TArgs{[&](int32_t Index) { return ArgumentText(Token, Index); },
                    [&](int32_t Index, int32_t Default) { return ArgumentInteger(Token, Index, Default); },
                    [&](int32_t Index) -> const TCVLValue* { return ArgumentValue(Token, Index); }});
    EndCreateStore(session, *store);
    cancel.Release();
  });
}

// The object BeginAlterStore hands out is filled directly, with no copy made here as for
// databases, so what an abandoned change leaves behind depends on CancelAlterStore.
void TCVLLocalExprEvaluator::EvaluateALTERSTORE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterStoreFunction, [&] {
    TCVLStore* store = BeginAlterStore(session, NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { CancelAlterStore(session, store); });
    FillStore(session, *store, Token,
              TArgs{[&](int32_t Index) { return ArgumentText(Token, Index); },
                    [&](int32_t Index, int32_t Default) { return ArgumentInteger(Token, Index, Default); },
                    [&](int32_t Index) -> const TCVLValue* { return ArgumentValue(Token, Index); }});
    EndAlterStore(session, *store);
    cancel.Release();
  });
}

// As for databases, the presence of the keep-contents clause is passed on as a flag.
void TCVLLocalExprEvaluator::EvaluateDROPSTORE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropStoreFunction,
             [&] { DropStore(session, NameOf(Token, kObjectName), Present(Token, kDropKeepContents)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMESTORE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameStoreFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      RenameStore(session, Name, NewName);
    });
  });
}

// ---- Modules --------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateCREATEMODULE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateModuleFunction, [&] {
    // Begin makes the administrator check: no one else gets as far as
    // loading the library.
    TCVLModule* module = session.BeginCreateModule(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelCreateModule(module); });
    // Set without a Present test, unlike the description: a module has no use without its library,
    // and the check below works on this path.
    module->SetPath(ArgumentText(Token, kModulePath));
    if (Present(Token, kModuleDescription)) module->SetDescription(ArgumentText(Token, kModuleDescription));
    // Runs before End, so a path with no usable library is refused while the guard can still
    // cancel and no such module gets committed.
    CheckModuleLibrary(session, *module);
    session.EndCreateModule(*module);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateALTERMODULE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterModuleFunction, [&] {
    TCVLModule* module = session.BeginAlterModule(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelAlterModule(module); });
    // A library kept loaded (cached) for the old path is let go; a load
    // that an open text filter or migrator of this session holds stays its.
    if (module->GetModuleInstanceCount() == 0) module->UnloadModuleInstance(true);
    // Changed only after the unload above, which must still act on the library of the old path;
    // the other way round it would meet the new path.
    module->SetPath(ArgumentText(Token, kModulePath));
    if (Present(Token, kModuleDescription)) module->SetDescription(ArgumentText(Token, kModuleDescription));
    // The altered path gets the same test as a new one, even when the statement repeats the old
    // path.
    CheckModuleLibrary(session, *module);
    session.EndAlterModule(*module);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPMODULE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropModuleFunction, [&] { session.DropModule(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEMODULE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameModuleFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      session.RenameModule(Name, NewName);
    });
  });
}

// ---- Text filters, word generators and migrators ----------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateCREATETEXTFILTER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateTextFilterFunction, [&] {
    TCVLTextFilter* filter = session.BeginCreateTextFilter(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelCreateTextFilter(filter); });
    // The filter type is stored as given; nothing in this handler compares it with what the module
    // supports.
    filter->SetFilterType(ArgumentText(Token, kTextFilterType));
    // The kind is checked here, at creation. A module of another kind, such as a migrator, fails
    // before End and the new filter is cancelled.
    BindModule(session, *filter, NameOf(Token, kTextFilterModule), kModuleTypeTextFilter);
    if (Present(Token, kTextFilterDescription))
      filter->SetDescription(ArgumentText(Token, kTextFilterDescription));
    session.EndCreateTextFilter(*filter);
    cancel.Release();
  });
}

// Changes the description and nothing else: the filter type and the module stay as created, so
// BindModule is not needed. Without a description the change still runs through Begin and End.
void TCVLLocalExprEvaluator::EvaluateALTERTEXTFILTER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterTextFilterFunction, [&] {
    TCVLTextFilter* filter = session.BeginAlterTextFilter(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelAlterTextFilter(filter); });
    if (Present(Token, kTextFilterDescription))
      filter->SetDescription(ArgumentText(Token, kTextFilterDescription));
    session.EndAlterTextFilter(*filter);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPTEXTFILTER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropTextFilterFunction, [&] { session.DropTextFilter(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMETEXTFILTER(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameTextFilterFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      session.RenameTextFilter(Name, NewName);
    });
  });
}

void TCVLLocalExprEvaluator::EvaluateCREATEWORDGEN(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateWordGeneratorFunction, [&] {
    TCVLWordGenerator* generator = session.BeginCreateWordGenerator(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelCreateWordGenerator(generator); });
    // Word generators and migrators share the kModuleObject slots and differ in the module type
    // they demand; text filters have slots of their own because they also carry a filter type.
    BindModule(session, *generator, NameOf(Token, kModuleObjectModule), kModuleTypeWordGenerator);
    if (Present(Token, kModuleObjectDescription))
      generator->SetDescription(ArgumentText(Token, kModuleObjectDescription));
    session.EndCreateWordGenerator(*generator);
    cancel.Release();
  });
}

// As with text filters, the module binding is fixed at creation and the description is what can be
// altered.
void TCVLLocalExprEvaluator::EvaluateALTERWORDGEN(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterWordGeneratorFunction, [&] {
    TCVLWordGenerator* generator = session.BeginAlterWordGenerator(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelAlterWordGenerator(generator); });
    if (Present(Token, kModuleObjectDescription))
      generator->SetDescription(ArgumentText(Token, kModuleObjectDescription));
    session.EndAlterWordGenerator(*generator);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPWORDGEN(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropWordGeneratorFunction,
             [&] { session.DropWordGenerator(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEWORDGEN(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameWordGeneratorFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      session.RenameWordGenerator(Name, NewName);
    });
  });
}

void TCVLLocalExprEvaluator::EvaluateCREATEMIGRATOR(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateMigratorFunction, [&] {
    TCVLMigrator* migrator = session.BeginCreateMigrator(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelCreateMigrator(migrator); });
    // Differs from the word generator's call only in the type constant; the wrong constant would
    // accept modules of the other kind.
    BindModule(session, *migrator, NameOf(Token, kModuleObjectModule), kModuleTypeMigrator);
    if (Present(Token, kModuleObjectDescription))
      migrator->SetDescription(ArgumentText(Token, kModuleObjectDescription));
    session.EndCreateMigrator(*migrator);
    cancel.Release();
  });
}

// Leaves the module alone too; to use another module, a migrator has to be dropped and created
// again.
void TCVLLocalExprEvaluator::EvaluateALTERMIGRATOR(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterMigratorFunction, [&] {
    TCVLMigrator* migrator = session.BeginAlterMigrator(NameOf(Token, kObjectName));
    TCVLScopeExit cancel([&] { session.CancelAlterMigrator(migrator); });
    if (Present(Token, kModuleObjectDescription))
      migrator->SetDescription(ArgumentText(Token, kModuleObjectDescription));
    session.EndAlterMigrator(*migrator);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPMIGRATOR(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropMigratorFunction, [&] { session.DropMigrator(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEMIGRATOR(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameMigratorFunction, [&] {
    Rename(Token, [&](const std::u16string& Name, const std::u16string& NewName) {
      session.RenameMigrator(Name, NewName);
    });
  });
}

}  // namespace cvl
