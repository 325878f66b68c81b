/*
 * Tests how procedures and functions are built from their SQL definitions, written back as CREATE,
 * ALTER and DROP text, compared, saved, granted and locked, and how external ones use their
 * module. All tests but the last start from TRoutineDb, which holds a configuration with the Sales
 * catalog and creates routines in its Default schema. Module requests go through the configuration
 * to TFakeModuleServices, which logs checks, opens, closes and calls in order, so no library is
 * loaded. UseModules has to run before an external definition is built; until then its module is
 * refused as unknown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlmodules.h"
#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprslots.h"

namespace cvl::test {
namespace {

// The modules of a configuration as a fake: records what routines ask of
// them.
class TFakeModuleServices : public TCVLRoutineModuleServices {
 public:
  explicit TFakeModuleServices(TCVLConfigRoot* Root) : Modules(Root) {}

  TCVLModule& Add(const std::u16string& Name) {
    // GetCount is read before the add, so the first module takes lock slot 1 and the second slot
    // 2. The unique_ptr gives up the module only once Add has returned.
    std::unique_ptr<TCVLModule> module(static_cast<TCVLModule*>(Modules.GetNewObject()));
    module->SetName(Name);
    module->SetLockSlot(Modules.GetCount() + 1);
    Modules.Add(module.get());
    return *module.release();
  }
  // Lookups are not logged in Calls. The result is dereferenced at once, so FindByName itself has
  // to throw for an unknown name; the 401 expected for "Nope" relies on that.
  TCVLModule& FindModule(const std::u16string& Name) override {
    return *static_cast<TCVLModule*>(Modules.FindByName(Name, true));
  }
  void CheckModuleType(TCVLModule& Module, int32_t TypeOfModule) override {
    // Logged before the throw, so a refused check still appears in Calls.
    Calls.push_back("check " + U8(Module.GetName()) + " " + std::to_string(TypeOfModule));
    if (WrongType) throw ECVLException(202, u"The module is not a External Routines module");
  }
  uintptr_t OpenModule(TCVLModule& Module, int32_t TypeOfModule) override {
    Calls.push_back("open " + U8(Module.GetName()) + " " + std::to_string(TypeOfModule));
    // Each open gets a new number, 101 first and then 102, so the log shows which open a call or
    // close belongs to. Counting up from 100 also keeps clear of 0, the handle of a closed
    // routine.
    return ++LastHandle;
  }
  void CloseModule(TCVLModule& Module, uintptr_t& Handle) override {
    Calls.push_back("close " + U8(Module.GetName()) + " " + std::to_string(Handle));
    // Handle is the caller's own variable. Setting it to 0 marks the routine as closed, so a
    // second close has nothing left to do.
    Handle = 0;
  }
  void CallRoutine(TCVLModule& Module, uintptr_t Handle, const std::u16string& RoutineName,
                   TCVLParamValues& /*ParamValues*/) override {
    Calls.push_back("call " + U8(Module.GetName()) + " " + std::to_string(Handle) + " " + U8(RoutineName));
  }

  TCVLModules Modules;
  std::vector<std::string> Calls;
  bool WrongType = false;
  uintptr_t LastHandle = 100;
};

// The Sales catalog with a module "Ext" in the configuration.
struct TRoutineDb {
  TRoutineDb() { Services.Add(u"Ext"); }

  class TConfig : public TCatalogConfig {
   public:
    TCVLRoutineModuleServices* GetRoutineModuleServices() override { return Services; }
    // Null until UseModules runs; a null here means a configuration without module services.
    TCVLRoutineModuleServices* Services = nullptr;
  };

  // The order of these members matters: Catalog and Services are initialised from Config, and the
  // two lists from Catalog.
  TConfig Config;
  TCVLCatalog& Catalog = Config.Sales();
  TFakeModuleServices Services{&Config};
  TCVLProcedures& Procedures = Catalog.GetDefaultSchema().GetProcedures();
  TCVLFunctions& Functions = Catalog.GetDefaultSchema().GetFunctions();

  void UseModules() { Config.Services = &Services; }

  // A routine of the Default schema built from its compiled definition, as
  // CREATE does.
  TCVLProcedure& Procedure(const std::u16string& Name, const std::u16string& Definition) {
    return CreateRoutine<TCVLProcedure>(Catalog, Procedures, Name, Definition);
  }
  TCVLFunction& Function(const std::u16string& Name, const std::u16string& Definition) {
    return CreateRoutine<TCVLFunction>(Catalog, Functions, Name, Definition);
  }
};

const std::u16string kAddOrder =
    u"PROCEDURE \"AddOrder\" (IN \"Qty\" INTEGER DESCRIPTION 'How many', OUT \"Total\" DECIMAL(19,2), "
    u"INOUT \"Note\" VARCHAR(20))\r\nBEGIN\r\n  DECLARE \"X\" INTEGER;\r\nEND\r\n";

TEST(Routines, AnSQLProcedureBuiltFromItsStatementWritesItsCreateText) {
  TRoutineDb db;
  TCVLProcedure& procedure = db.Procedure(u"AddOrder", kAddOrder);
  TCVLRoutineParams& params = procedure.GetParams();
  ASSERT_EQ(params.GetCount(), 3);
  EXPECT_EQ(params.GetParam(0)->GetParamType(), kParamInput);
  EXPECT_EQ(params.GetParam(0)->GetDescription(), u"How many");
  EXPECT_EQ(params.GetParam(1)->GetParamType(), kParamOutput);
  EXPECT_EQ(params.GetParam(1)->GetScale(), 2);
  EXPECT_EQ(params.GetParam(2)->GetParamType(), kParamInputOutput);
  EXPECT_EQ(params.GetParam(2)->GetLength(), 20);
  EXPECT_EQ(params.GetParam(2)->GetSize(), 22);  // 20 characters and the length prefix
  EXPECT_EQ(params.GetParam(2)->GetDataTypeName(), u"VarChar");
  // INOUT counts on both sides.
  EXPECT_EQ(procedure.GetNumInputParams(), 2);
  EXPECT_EQ(procedure.GetNumOutputParams(), 2);
  // A procedure has a result parameter object too; the type kParamNone says that it returns
  // nothing.
  EXPECT_EQ(procedure.GetResultParam().GetParamType(), kParamNone);
  EXPECT_EQ(procedure.GetImplementationType(), kRoutineSQL);

  // The two trailing blanks are expected to be gone from the DESCRIPTION clause below.
  procedure.SetDescription(u"Adds an order  ");
  procedure.SetAttributes(u"Owner=Sales");
  // Raw currency values have four decimal places, so 15000 is 1.5 and is written as VERSION 1.50.
  procedure.SetUserVersion(Currency::FromRaw(15000));
  // The header is written from the parameters and not copied from the definition: COLLATE "ANSI"
  // appears although kAddOrder names no collation. The body keeps its own line breaks, but the one
  // after END is not doubled before DESCRIPTION.
  EXPECT_EQ(U8(procedure.GetCreateSQL(false, false, false)),
            "CREATE PROCEDURE \"AddOrder\" (IN \"Qty\" INTEGER DESCRIPTION 'How many', OUT \"Total\" "
            "DECIMAL(19,2), INOUT \"Note\" VARCHAR(20) COLLATE \"ANSI\")\r\n"
            "BEGIN\r\n  DECLARE \"X\" INTEGER;\r\nEND\r\n"
            "DESCRIPTION 'Adds an order'\r\n"
            "VERSION 1.50\r\n"
            "ATTRIBUTES 'Owner=Sales'");
  EXPECT_EQ(procedure.GetDropSQL(false, false), u"DROP PROCEDURE \"AddOrder\"");
  // This one is never compiled and has no parameters, so the header is the name with empty
  // brackets. The empty description and attributes write no clause, while the version is written
  // even at its default of 1.00.
  TCVLProcedure plain(&db.Config, nullptr, &db.Catalog);
  plain.SetName(u"P");
  plain.GetDefinition().SetExpression(u"PROCEDURE P() BEGIN END");
  EXPECT_EQ(plain.GetCreateSQL(false, false, false),
            u"CREATE PROCEDURE \"P\" ()\r\nBEGIN END\r\nVERSION 1.00");
}

TEST(Routines, AnExternalFunctionNamesItsModule) {
  TRoutineDb db;
  db.UseModules();
  TCVLFunction& tax = db.Function(
      u"Tax", u"FUNCTION \"Tax\" (IN \"Amount\" DECIMAL(19,2)) RETURNS DECIMAL(19,2) EXTERNAL NAME \"ext\"");
  EXPECT_EQ(tax.GetImplementationType(), kRoutineExternal);
  EXPECT_EQ(tax.GetModuleName(), u"Ext");  // the module's own spelling
  EXPECT_EQ(&tax.GetModule(), db.Services.Modules.GetObject(0));
  // Building the routine checks the module's type once and opens nothing; opening waits for
  // OpenModule or a call.
  EXPECT_EQ(db.Services.Calls, (std::vector<std::string>{"check Ext 100"}));
  EXPECT_EQ(tax.GetResultParam().GetParamType(), kParamResult);
  // The definition gives the result no name, so building supplies this one.
  EXPECT_EQ(tax.GetResultParam().GetName(), u"Result");
  EXPECT_EQ(tax.GetResultParam().GetDataType(), kTypeDecimal);
  EXPECT_EQ(U8(tax.GetCreateSQL(false, false, false)),
            "CREATE FUNCTION \"Tax\" (IN \"Amount\" DECIMAL(19,2))\r\n"
            "RETURNS DECIMAL(19,2)\r\n"
            "EXTERNAL NAME \"Ext\"\r\n"
            "VERSION 1.00");
  EXPECT_EQ(tax.GetDropSQL(false, false), u"DROP FUNCTION \"Tax\"");

  // An ALTER without EXTERNAL NAME makes it an SQL function again.
  tax.GetDefinition().SetExpression(
      u"FUNCTION \"Tax\" (IN \"Amount\" INTEGER) RETURNS INTEGER BEGIN RETURN 1; END");
  tax.Compile();
  // BuildModule has to run again on the new tokens. Finding no EXTERNAL NAME there, it sets the
  // type back to SQL and clears the module name.
  tax.BuildModule(*tax.GetDefinition().GetTokens());
  EXPECT_EQ(tax.GetImplementationType(), kRoutineSQL);
  EXPECT_EQ(tax.GetModuleName(), u"");
}

TEST(Routines, UnknownModulesAndModulesOfAnotherTypeAreRefused) {
  TRoutineDb db;
  const std::u16string definition = u"FUNCTION \"F\" () RETURNS INTEGER EXTERNAL NAME \"Ext\"";
  // A configuration that hands out no modules knows none.
  ECVLException error = CatchCVL([&] { db.Function(u"F", definition); });
  EXPECT_EQ(error.GetErrorCode(), 401);
  EXPECT_EQ(error.GetErrorMsg(), u"The module Ext does not exist");
  db.UseModules();
  // Each attempt uses a new routine name, so a name clash, error 400, cannot take the place of the
  // error under test.
  error = CatchCVL([&] { db.Function(u"G", u"FUNCTION \"G\" () RETURNS INTEGER EXTERNAL NAME \"Nope\""); });
  EXPECT_EQ(error.GetErrorCode(), 401);
  db.Services.WrongType = true;
  error = CatchCVL([&] { db.Function(u"H", u"FUNCTION \"H\" () RETURNS INTEGER EXTERNAL NAME \"Ext\""); });
  EXPECT_EQ(error.GetErrorCode(), 202);
  // One entry for three attempts: F never reached the services, G stopped in FindModule, which
  // logs nothing, and H was logged before it was refused.
  EXPECT_EQ(db.Services.Calls, (std::vector<std::string>{"check Ext 100"}));
}

TEST(Routines, AnExternalRoutineOpensItsModuleOnceAndClosesIt) {
  TRoutineDb db;
  db.UseModules();
  TCVLParamValues values(0);
  {
    TCVLProcedure& sql = db.Procedure(u"S", u"PROCEDURE \"S\" () BEGIN END");
    // An SQL routine has no module to open, so this leaves the handle at 0.
    sql.OpenModule();
    EXPECT_EQ(sql.GetModuleHandle(), 0u);
    // Owned by the test and not added to the schema's list, so the test can choose when the
    // destructor runs.
    auto external = std::make_unique<TCVLProcedure>(&db.Config, nullptr, &db.Catalog);
    external->SetName(u"Ship");
    external->GetDefinition().SetExpression(u"PROCEDURE \"Ship\" () EXTERNAL NAME \"Ext\"");
    external->Compile();
    external->BuildModule(*external->GetDefinition().GetTokens());
    // Drops the type check logged by BuildModule, so the log starts with the first open.
    db.Services.Calls.clear();
    // A call opens the module when the object manager has not.
    external->CallExternalRoutine(values);
    // The module is already open from the call before, so this logs nothing and the next call
    // still uses handle 101.
    external->OpenModule();
    external->CallExternalRoutine(values);
    EXPECT_EQ(external->GetModuleHandle(), 101u);
    external->CloseModule();
    EXPECT_EQ(external->GetModuleHandle(), 0u);
    // With the handle at 0 the close is not passed on: the log holds a single close of 101.
    external->CloseModule();
    external->OpenModule();
    // The module is found again by name after the references were reset.
    external->ResetReferences();
    external.reset();  // closes
  }
  // Two calls share the first open. The second open gets 102, and its close comes from the
  // destructor, which still has to reach the right module after ResetReferences.
  EXPECT_EQ(db.Services.Calls,
            (std::vector<std::string>{"open Ext 100", "call Ext 101 Ship", "call Ext 101 Ship",
                                      "close Ext 101", "open Ext 100", "close Ext 102"}));
}

TEST(Routines, GrantingAllPrivilegesGrantsOnlyExecute) {
  TRoutineDb db;
  TCVLProcedure& procedure = db.Procedure(u"P", u"PROCEDURE \"P\" () BEGIN END");
  TCVLUser& clerk = db.Config.AddUser(u"Clerk");
  procedure.GrantAllPrivileges(nullptr, &clerk);
  TCVLUser& auditor = db.Config.AddUser(u"Auditor");
  procedure.GrantRestrictedPrivileges(nullptr, &auditor);
  for (TCVLUser* user : {&clerk, &auditor}) {
    SCOPED_TRACE(U8(user->GetName()));
    // The whole mask is compared, so a privilege beyond execute would fail the test, whichever of
    // the two grants it came from.
    EXPECT_EQ(procedure.GetEffectivePrivileges(user), 1 << kPrivilegeExecute);
    // Execute alone is enough to make the routine visible to the user.
    EXPECT_TRUE(procedure.ObjectVisible(user));
  }
}

TEST(Routines, TheBodyStartsAtBeginAndComparesWithoutRegardToCase) {
  TRoutineDb db;
  struct TCase {
    std::u16string Definition, Body;
  };
  // In the second case "begin" stands inside a quoted name and inside a string before the real
  // keyword, and neither may start the body. The blanks and line breaks after END are cut.
  const TCase cases[] = {
      {u"PROCEDURE P() BEGIN END", u"BEGIN END"},
      {u"PROCEDURE P (IN \"BeginAt\" INTEGER DESCRIPTION 'begin here')\r\nbegin\r\nEND\r\n  ",
       u"begin\r\nEND"},
      {u"PROCEDURE P() SELECT 1", u"PROCEDURE P() SELECT 1"},  // no BEGIN: the whole text
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Definition));
    // Neither compiled nor added to a schema: the body is found from the expression alone. As no
    // parameters were built, GetSQL writes empty brackets even for the case that declares
    // "BeginAt".
    TCVLProcedure procedure(&db.Config, nullptr, &db.Catalog);
    procedure.SetName(u"P");
    procedure.GetDefinition().SetExpression(c.Definition);
    EXPECT_EQ(procedure.GetRoutineBody(), c.Body);
    EXPECT_EQ(procedure.GetSQL(false), u"PROCEDURE \"P\" ()\r\n" + c.Body);
  }

  TCVLProcedure a(&db.Config, nullptr, &db.Catalog), b(&db.Config, nullptr, &db.Catalog);
  for (TCVLProcedure* p : {&a, &b}) p->SetName(u"P");
  a.GetDefinition().SetExpression(u"PROCEDURE P() BEGIN DECLARE x INTEGER; END");
  b.GetDefinition().SetExpression(u"PROCEDURE \"P\" () begin declare X integer; end");
  // The headers differ in quotes and spacing and the bodies in case, yet the two routines compare
  // as equal.
  EXPECT_TRUE(a.Compare(b, false));
  b.GetDefinition().SetExpression(u"PROCEDURE \"P\" () SELECT 1");
  EXPECT_FALSE(a.Compare(b, false));
  // Gives both the same text, so that only the security type can make the next comparison fail.
  b.GetDefinition().SetExpression(a.GetDefinition().GetExpression());
  b.SetSecurityType(1);
  EXPECT_FALSE(a.Compare(b, false));
  // Takes that difference away again, leaving only the added parameter. The parameter list counts
  // by itself, although neither definition text mentions "A".
  b.SetSecurityType(0);
  b.GetParams().AddParam(u"A", kTypeInteger);
  EXPECT_FALSE(a.Compare(b, false));
}

TEST(Routines, DifferenceTextsCreateAlterAndDrop) {
  TRoutineDb db;
  TCVLProcedure& old = db.Procedure(u"P", u"PROCEDURE \"P\" () BEGIN END");
  TCVLProcedure changed(&db.Config, nullptr, &db.Catalog);
  changed.Assign(old, false);
  EXPECT_TRUE(old.Compare(changed, true));
  // With no difference the text stays empty; no bare ALTER is written.
  old.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
  EXPECT_EQ(old.GetAlterSQL(), u"");

  // Descriptions that differ only in case differ.
  old.SetDescription(u"daily");
  changed.SetDescription(u"Daily");
  changed.SetUserVersion(Currency::FromInt(2));
  // Description and version are written because they changed. The body is written too, although it
  // is the same in both.
  old.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
  EXPECT_EQ(old.GetAlterSQL(),
            u"ALTER PROCEDURE \"P\" ()\r\nBEGIN END\r\nDESCRIPTION 'Daily'\r\nVERSION 2.00");
  // Description and version go back to the values of old, "daily" and 1.00, so neither clause may
  // appear in the next text.
  changed.SetDescription(u"daily");
  changed.SetUserVersion(Currency::FromInt(1));
  changed.SetAttributes(u"A=1");
  changed.GetDefinition().SetExpression(u"PROCEDURE \"P\" () BEGIN DECLARE X INTEGER; END");
  old.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &changed, u';');
  EXPECT_EQ(old.GetAlterSQL(),
            u"ALTER PROCEDURE \"P\" ()\r\nBEGIN DECLARE X INTEGER; END\r\nATTRIBUTES 'A=1'");
  // Create and drop describe old itself, so no changed routine is passed. Each BuildAlterSQL
  // replaces the text left by the one before.
  old.BuildAlterSQL(TCVLConfigChangeKind::ckCreate, nullptr, u';');
  EXPECT_EQ(old.GetAlterSQL(), old.GetCreateSQL(false, false, false));
  old.BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, u';');
  EXPECT_EQ(old.GetAlterSQL(), u"DROP PROCEDURE \"P\"");
}

TEST(Routines, TheCompiledBodyListsTheOtherRoutinesItCalls) {
  TRoutineDb db;
  TCVLFunction& g =
      db.Function(u"G", u"FUNCTION \"G\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN A; END");
  TCVLFunction& f = db.Function(
      u"F", u"FUNCTION \"F\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN G(A) + F(A - 1) + G(2); END");
  // Itself not, the other once.
  EXPECT_EQ(Names(f.GetReferencedFunctions()), (std::vector<std::u16string>{u"G"}));
  EXPECT_EQ(f.GetReferencedFunctions().GetFunction(0), &g);
  // The references come from the compiled form and go with it.
  f.Decompile();
  EXPECT_EQ(f.GetReferencedFunctions().GetCount(), 0);

  TCVLProcedure& p = db.Procedure(u"P", u"PROCEDURE \"P\" () BEGIN END");
  TCVLExprToken call;
  // A token with nothing but a name is enough for ProcedureFound, which ignores case: "p" finds
  // the procedure P.
  call.SetName(u"p");
  f.ProcedureFound(&call);  // itself for a procedure is another routine
  call.SetName(u"Nope");
  EXPECT_EQ(CatchCVL([&] { f.ProcedureFound(&call); }).GetErrorCode(), 401);
  // The failed lookup of "Nope" leaves nothing behind that comes before P in the list read next.
  f.SetupExpressionReferences();
  EXPECT_EQ(f.GetReferencedProcedures().GetProcedure(0), &p);

  // A call of a function that does not exist fails the compilation.
  TCVLFunction& h = AddRoutine<TCVLFunction>(db.Catalog, db.Functions, u"H");
  // The definition is set after the routine was added, so the test runs Compile itself and catches
  // its error.
  h.GetDefinition().SetExpression(u"FUNCTION \"H\" () RETURNS INTEGER BEGIN RETURN Missing(1); END");
  const ECVLException error = CatchCVL([&] { h.Compile(); });
  EXPECT_EQ(error.GetErrorCode(), 700);
  EXPECT_NE(error.GetErrorMsg().find(u"Missing"), std::u16string::npos) << U8(error.GetErrorMsg());
}

TEST(Routines, CallersDependOnACalledFunctionAndFollowItsRename) {
  TRoutineDb db;
  // G calls itself, which must not make it its own dependent, and K below calls nothing. Only F
  // may turn up among the dependencies.
  TCVLFunction& g =
      db.Function(u"G", u"FUNCTION \"G\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN G(A); END");
  TCVLFunction& f =
      db.Function(u"F", u"FUNCTION \"F\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN G(A) * 2; END");
  db.Function(u"K", u"FUNCTION \"K\" () RETURNS INTEGER BEGIN RETURN 1; END");
  // The check throws as long as another routine calls G, and the message names that caller. The
  // dependencies it found can still be read afterwards.
  const ECVLException error = CatchCVL([&] { g.CheckDependencies(u"dropped"); });
  EXPECT_EQ(error.GetErrorCode(), 201);
  EXPECT_NE(error.GetErrorMsg().find(u"F"), std::u16string::npos) << U8(error.GetErrorMsg());
  EXPECT_EQ(Names(g.GetDependencies()), (std::vector<std::u16string>{u"F"}));

  // Cleared first, so that the flag seen below must have been set by AlterDependencies.
  db.Catalog.SetModified(false);
  // Changes only the calls inside the definitions. The header of G keeps its old name, since this
  // step is given the new name but does not rename G itself.
  g.AlterDependencies(u"Growth");
  EXPECT_EQ(f.GetDefinition().GetExpression(),
            u"FUNCTION \"F\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN Growth(A) * 2; END");
  // Its own recursive call too.
  EXPECT_EQ(g.GetDefinition().GetExpression(),
            u"FUNCTION \"G\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN Growth(A); END");
  EXPECT_TRUE(db.Catalog.GetModified());

  // A module's rename reaches the routines that name it.
  db.UseModules();
  TCVLFunction& e = db.Function(u"E", u"FUNCTION \"E\" () RETURNS INTEGER EXTERNAL NAME \"Ext\"");
  TCVLModule& module = e.GetModule();
  // Called on the user, not on the module: the routine enters itself in the dependencies of the
  // module it names.
  e.AddDependenciesToObject(module);
  EXPECT_EQ(Names(module.GetDependencies()), (std::vector<std::u16string>{u"E"}));
  e.RenameDependenciesToObject(module, u"Ext2");
  EXPECT_EQ(e.GetModuleName(), u"Ext2");
}

TEST(Routines, RecordsRoundTripAndOlderCatalogsReadTheirLayout) {
  // Raw 20300 is 2.03 and 20500 is 2.05, one on each side of 2.04, where the record layout
  // changes.
  for (const int64_t version : {20300, 20500}) {
    SCOPED_TRACE(version);
    TRoutineDb db;
    // Set before the routine is created, because a new routine takes over the catalog's version.
    db.Catalog.SetVersion(Currency::FromRaw(version));
    TCVLProcedure& saved = db.Procedure(u"AddOrder", kAddOrder);
    saved.SetUserVersion(Currency::FromRaw(25000));
    saved.SetSecurityType(3);
    EXPECT_EQ(saved.GetRoutineVersion(), Currency::FromRaw(version));
    // 2.04 differs from the newer catalog's 2.05, so a load that took the catalog's version and
    // not the stored one would show.
    saved.SetRoutineVersion(Currency::FromRaw(20400));
    TCVLMemoryStream stream(0);
    saved.Save(stream, false);
    std::vector<uint8_t> bytes = StreamBytes(stream);
    if (version < 20400) {
      // Before 2.04 a record holds neither the attributes (empty: a count
      // of 0) nor the user and routine versions.
      TCVLMemoryStream base(0), privileged(0);
      // Saving just the base class parts gives their lengths, which are the offsets of the fields
      // that follow: the attributes after the first part, the user version after the second.
      saved.TCVLConfigObject::Save(base, false);
      saved.TCVLPrivilegedCatalogObject::Save(privileged, false);
      // Cut from the back to the front, so the offsets measured on the full record still hold. The
      // record ends with the routine version in 8 bytes and the lock slot in 4. With the user
      // version's 8 and the attribute count's 4, the older record is 20 bytes shorter.
      bytes.erase(bytes.end() - 12, bytes.end() - 4);
      const auto userVersion = bytes.begin() + static_cast<std::ptrdiff_t>(privileged.GetSize());
      bytes.erase(userVersion, userVersion + 8);
      const auto attributes = bytes.begin() + static_cast<std::ptrdiff_t>(base.GetSize());
      bytes.erase(attributes, attributes + 4);
    }
    std::unique_ptr<TCVLMemoryStream> record = StreamOf(bytes);
    TCVLProcedure loaded(&db.Config, nullptr, &db.Catalog);
    loaded.SetParent(&db.Procedures);
    loaded.Load(*record);
    // Nothing may be left over: the load has to read exactly the layout of its version.
    EXPECT_EQ(record->GetPosition(), record->GetSize());
    EXPECT_EQ(loaded.GetName(), u"AddOrder");
    EXPECT_EQ(loaded.GetParams().GetCount(), 3);
    EXPECT_EQ(loaded.GetParams().GetParam(2)->GetSize(), 22);
    EXPECT_EQ(loaded.GetSecurityType(), 3);
    EXPECT_EQ(loaded.GetLockSlot(), saved.GetLockSlot());
    EXPECT_EQ(loaded.GetDefinition().GetExpression(), kAddOrder);
    // The older record has no user version, so the 2.50 is lost and the default 1.00 takes its
    // place.
    EXPECT_EQ(loaded.GetUserVersion(), Currency::FromRaw(version < 20400 ? 10000 : 25000));
    // An older catalog's routine takes that catalog's version and its rules.
    EXPECT_EQ(loaded.GetRoutineVersion(), Currency::FromRaw(version < 20400 ? version : 20400));
    EXPECT_EQ(loaded.GetDefinition().GetParseOptions().Contains(poConvertDynamic), version < 20400);
    // Left out for the older record, whose user version came back as 1.00 and not as the 2.50 that
    // was saved.
    if (version >= 20400) {
      EXPECT_TRUE(loaded.Compare(saved, true));
    }
    // loaded was never added to the list, so it is detached before it is destroyed.
    loaded.SetParent(nullptr);

    // Every cut of the record is refused as damaged.
    for (size_t size : {bytes.size() - 1, bytes.size() - 5, bytes.size() / 2}) {
      std::unique_ptr<TCVLMemoryStream> cut =
          StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size));
      TCVLProcedure damaged(&db.Config, nullptr, &db.Catalog);
      EXPECT_EQ(CatchCVL([&] { damaged.Load(*cut); }).GetErrorCode(), 100) << size;
    }
    // So is a lock slot outside the lock file's routine space.
    for (const int32_t slot : {-1, kMaxLockSlots + 1}) {
      std::vector<uint8_t> bad = bytes;
      // The lock slot is the last four bytes, lowest byte first, so -1 becomes four bytes of FF.
      // The cast to unsigned makes the shift work on the plain bit pattern.
      for (size_t i = 0; i < 4; ++i)
        bad[bad.size() - 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(slot) >> (8 * i));
      std::unique_ptr<TCVLMemoryStream> badRecord = StreamOf(bad);
      TCVLProcedure damaged(&db.Config, nullptr, &db.Catalog);
      EXPECT_EQ(CatchCVL([&] { damaged.Load(*badRecord); }).GetErrorCode(), 100) << slot;
    }
  }
}

TEST(Routines, AChangeRenewsTheRoutineVersion) {
  TRoutineDb db;
  db.Catalog.SetVersion(Currency::FromRaw(20300));
  TCVLProcedure& procedure = db.Procedure(u"P", u"PROCEDURE \"P\" () BEGIN END");
  EXPECT_EQ(procedure.GetRoutineVersion(), Currency::FromRaw(20300));
  db.Catalog.SetVersion(Currency::FromRaw(20500));
  // The change stamps the routine with the catalog's version of that moment: it was created under
  // 2.03 and now gets 2.05.
  procedure.SetSecurityType(1);
  EXPECT_EQ(procedure.GetRoutineVersion(), Currency::FromRaw(20500));
}

TEST(Routines, AProcedureAndAFunctionOfASchemaNeverShareAName) {
  TRoutineDb db;
  db.Procedure(u"Ship", u"PROCEDURE \"Ship\" () BEGIN END");
  db.Function(u"Rate", u"FUNCTION \"Rate\" () RETURNS INTEGER BEGIN RETURN 1; END");
  for (TCVLConfigObjects* list :
       {static_cast<TCVLConfigObjects*>(&db.Procedures), static_cast<TCVLConfigObjects*>(&db.Functions)}) {
    // Two names against two lists give four clashes, two within a kind and two across, each
    // spelled in another case than the name in use.
    for (const char16_t* name : {u"SHIP", u"rate"}) {
      SCOPED_TRACE(U8(list->GetTypeName() + u" " + name));
      std::unique_ptr<TCVLConfigObject> routine(list->GetNewObject());
      routine->SetName(name);
      // The routine needs a real slot, or the refusal could be the 405 for a missing one that is
      // tested below. As Add throws, the unique_ptr remains the owner.
      static_cast<TCVLRoutine*>(routine.get())->SetLockSlot(db.Catalog.GetNewRoutineLockSlot());
      EXPECT_EQ(CatchCVL([&] { list->Add(routine.get()); }).GetErrorCode(), 400);
    }
  }
  // A routine without a lock slot (none was free) is refused.
  std::unique_ptr<TCVLConfigObject> unslotted(db.Procedures.GetNewObject());
  unslotted->SetName(u"Late");
  EXPECT_EQ(CatchCVL([&] { db.Procedures.Add(unslotted.get()); }).GetErrorCode(), 405);

  // The schema's combined list follows both (the functions first), and
  // sorts by lock slot.
  TCVLRoutines& routines = db.Catalog.GetDefaultSchema().GetRoutines();
  EXPECT_EQ(Names(routines), (std::vector<std::u16string>{u"Rate", u"Ship"}));
  // Puts Rate behind Ship, whose slot is lower, so the sort has to swap the two.
  db.Functions.GetFunction(0)->SetLockSlot(9);
  routines.SortByLockSlot();
  EXPECT_EQ(Names(routines), (std::vector<std::u16string>{u"Ship", u"Rate"}));
  EXPECT_EQ(RoutineCompareLockSlot(routines.GetRoutine(0), routines.GetRoutine(1)), -1);
  EXPECT_EQ(RoutineCompareLockSlot(routines.GetRoutine(1), routines.GetRoutine(0)), 1);
  // The routines belong to the lists of procedures and functions; if this list owned them as well,
  // they would be deleted twice.
  EXPECT_FALSE(routines.GetListOwnsObjects());
}

TEST(Routines, LockSpaceOfTheSlot) {
  TRoutineDb db;
  TCVLProcedure procedure(&db.Config, nullptr, &db.Catalog);
  for (const int32_t slot : {1, 4096}) {
    procedure.SetLockSlot(slot);
    // Slots lie 4096 apart, as wide as the range below, so they never overlap. Slot 1 starts at
    // 33570817, slot 2 at 33574913 and slot 4096 at 33570817 + 4095 * 4096 = 50343937.
    EXPECT_EQ(procedure.GetLockSpaceOffset(TCVLLockType::ltExclusive), 33570817 + (slot - 1) * 4096);
    EXPECT_EQ(procedure.GetLockSpaceRange(TCVLLockType::ltShared), 4096);
    // Indexes follow the slots without gaps: 12291 for slot 1 and 12291 + 4095 = 16386 for slot
    // 4096.
    EXPECT_EQ(procedure.GetLockIndex(TCVLLockType::ltShared), 12291 + slot - 1);
    // Write and read locks have no place in the routine space; a range of 0 and an index of -1 say
    // so.
    EXPECT_EQ(procedure.GetLockSpaceRange(TCVLLockType::ltWrite), 0);
    EXPECT_EQ(procedure.GetLockIndex(TCVLLockType::ltRead), -1);
  }
}

TEST(Routines, InformationTables) {
  const auto names = [](const TCVLInformationTableStructure& Table) {
    std::vector<std::u16string> result;
    for (const TCVLInformationColumn& column : Table.Columns) result.emplace_back(column.Name);
    return result;
  };
  // Both tables begin with these eight columns. Functions add five for the result's type before
  // CreateSQL and DropSQL, so the order of the columns is checked as well.
  const std::vector<std::u16string> leading{u"Name",           u"Description", u"Attributes", u"Version",
                                            u"Implementation", u"Definition",  u"ModuleName", u"NumParams"};
  std::vector<std::u16string> procedures = leading;
  procedures.insert(procedures.end(), {u"CreateSQL", u"DropSQL"});
  EXPECT_EQ(names(TCVLProcedures::GetTableStructure()), procedures);
  std::vector<std::u16string> functions = leading;
  functions.insert(functions.end(),
                   {u"Type", u"Collation", u"Length", u"Precision", u"Scale", u"CreateSQL", u"DropSQL"});
  EXPECT_EQ(names(TCVLFunctions::GetTableStructure()), functions);
  const TCVLInformationTableStructure& version = TCVLFunctions::GetTableStructure();
  // Positions in Columns count from 0: 3 is Version, 6 is ModuleName, and 13 is CreateSQL, after
  // the eight leading columns and the five for the result.
  EXPECT_EQ(version.Columns[3].DataType, kTypeDecimal);
  EXPECT_EQ(version.Columns[3].Scale, 2);
  EXPECT_EQ(version.Columns[6].Length, 60);
  EXPECT_TRUE(version.Columns[13].IgnoreCase);  // CreateSQL
  EXPECT_EQ(version.IndexedColumns, (std::vector<int32_t>{1}));

  const std::vector<std::u16string> param{u"Name",   u"Description", u"Mode",  u"Type",      u"Collation",
                                          u"Length", u"Precision",   u"Scale", u"OrdinalPos"};
  std::vector<std::u16string> procedureParams{u"ProcedureName"};
  // The routine's name goes in front of the nine shared columns, which makes ten for both
  // parameter tables.
  procedureParams.insert(procedureParams.end(), param.begin(), param.end());
  EXPECT_EQ(names(TCVLProcedureParams::GetTableStructure()), procedureParams);
  std::vector<std::u16string> functionParams{u"FunctionName"};
  functionParams.insert(functionParams.end(), param.begin(), param.end());
  EXPECT_EQ(names(TCVLFunctionParams::GetTableStructure()), functionParams);
  EXPECT_EQ(TCVLFunctionParams::GetTableStructure().IndexedColumns, (std::vector<int32_t>{1, 2}));

  for (const TCVLInformationTableStructure* privileges :
       {&TCVLProcedurePrivileges::GetTableStructure(), &TCVLFunctionPrivileges::GetTableStructure()}) {
    EXPECT_EQ(names(*privileges),
              (std::vector<std::u16string>{u"Name", u"Privilege", u"GrantedTo", u"GrantedBy"}));
    EXPECT_EQ(privileges->IndexedColumns, (std::vector<int32_t>{1, 3}));
  }
  // The table name does not depend on an owner, so null is enough to ask for it.
  TCVLProcedurePrivileges list(nullptr);
  EXPECT_EQ(list.GetTableName(), u"ProcedurePrivileges");
  TCVLFunctionParams params(nullptr, nullptr);
  EXPECT_EQ(params.GetTableName(), u"FunctionParams");
}

}  // namespace
}  // namespace cvl::test
