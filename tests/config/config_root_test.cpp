// The configuration root: system objects, identifiers and lock slots, the
// body with its version gates, Save and Load into a fresh root, lock
// spaces, administrators, renaming and dropping users whose references
// cannot be carried into a catalog, and modules and word generators that
// objects of a catalog name.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "config/cvlindexes.h"
#include "config/cvlmodules.h"
#include "config/cvlroutines.h"
#include "config/cvltextfilters.h"
#include "config_support.h"
#include "config_support_root.h"
#include "foundation/cvlstream.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::StreamOf;
using test::TTestConfig;

std::vector<uint8_t> Body(TCVLConfig& Root) {
  TCVLMemoryStream stream(Root.GetCharacterSet());
  Root.Save(stream, false);
  return test::StreamBytes(stream);
}

TEST(ConfigRoot, ANewRootMakesItsSystemObjectsInOrder) {
  TTestConfig root;
  struct TCase {
    TCVLConfigObject* Object;
    const char16_t* Name;
    const char16_t* Description;
    bool System;
  };
  const TCase cases[] = {
      {root.GetDefaultWordGenerator(), u"Default", u"Default Word Generator", true},
      {root.GetSystemUser(), u"System", u"System User", true},
      {root.GetAdminRole(), u"Administrators", u"Administrators Role", true},
      {root.GetPublicRole(), u"Public", u"Public Role", true},
      {root.GetAdminUser(), u"Administrator", u"Administrator User", false},
      {root.GetConfigDatabase(), u"Configuration", u"Configuration Database", true},
      {root.GetCacheDatabase(), u"__Cursor__Cache", u"Cached Cursors Database", true},
      {root.GetTemporaryStore(), u"__Temp_Files", u"Temporary Files Store", true},
  };
  int32_t id = 2;  // identifiers rise in the order of creation (grants take some between)
  for (const TCase& c : cases) {
    ASSERT_NE(c.Object, nullptr);
    SCOPED_TRACE(test::U8(c.Name));
    EXPECT_EQ(c.Object->GetName(), c.Name);
    EXPECT_EQ(c.Object->GetDescription(), c.Description);
    EXPECT_EQ(c.Object->GetSystemObject(), c.System);
    // Identifiers follow the order of creation; the temporary store takes
    // its list's own.
    if (c.Object != root.GetTemporaryStore()) {
      EXPECT_GT(c.Object->GetID(), id);
      id = c.Object->GetID();
    }
  }
  EXPECT_EQ(root.GetID(), 1);
  EXPECT_EQ(root.GetLastID(), root.GetDefaultWordGenerator()->GetID() + 31);  // objects and their grants
  EXPECT_FALSE(root.GetModified());
  EXPECT_TRUE(root.GetTemporaryStore()->GetTemporary());
  EXPECT_TRUE(root.GetConfigDatabase()->GetReadOnly());
  EXPECT_TRUE(root.GetConfigDatabase()->GetSessionIsolation());
  EXPECT_TRUE(root.GetCacheDatabase()->GetSessionIsolation());
  EXPECT_TRUE(root.GetAdminUser()->HasBeenGrantedRole(root.GetAdminRole()));
  EXPECT_TRUE(root.GetAdminUser()->Login(u"XKPStandby"));
  EXPECT_EQ(root.GetAuthorizations().GetCount(), 4);
  // Public may read the Configuration database and do anything with the
  // cursor cache.
  TCVLUser& clerk = root.AddUser(u"Clerk");
  clerk.GrantRole(root.GetSystemUser(), root.GetPublicRole());
  EXPECT_EQ(root.GetConfigDatabase()->GetEffectivePrivileges(&clerk), 1 << kPrivilegeSelect);
  EXPECT_TRUE(root.GetCacheDatabase()->CheckPrivilege(&clerk, kPrivilegeRestore));
}

TEST(ConfigRoot, LockSlotsAreTheLowestFreeOnes) {
  TTestConfig root;
  EXPECT_EQ(root.GetSystemUser()->GetLockSlot(), 1);
  EXPECT_EQ(root.GetAdminUser()->GetLockSlot(), 2);
  EXPECT_EQ(root.GetNewUserLockSlot(), 3);
  EXPECT_EQ(root.GetNewJobLockSlot(), 1);
  EXPECT_EQ(root.GetNewModuleLockSlot(), 1);
  // The temporary store holds no slot; a gap is filled first.
  EXPECT_EQ(root.AddStore(u"A").GetLockSlot(), 1);
  TCVLStore& b = root.AddStore(u"B");
  root.AddStore(u"C");
  b.SetLockSlot(0);
  EXPECT_EQ(root.GetNewStoreLockSlot(), 2);
  // Slots outside the range are ignored.
  auto module = std::make_unique<TCVLModule>(&root);
  module->SetName(u"M");
  module->SetLockSlot(kMaxModuleLockSlots + 1);
  root.GetModules().Add(module.release());
  EXPECT_EQ(root.GetNewModuleLockSlot(), 1);
}

TEST(ConfigRoot, GetNextIDWrapsAndMarksTheRootModified) {
  TTestConfig root;
  const int32_t last = root.GetLastID();
  EXPECT_EQ(root.GetNextID(), last + 1);
  EXPECT_TRUE(root.GetModified());
  TCVLMemoryStream stream(kCharacterSetUnicode);
  stream.WriteCurrency(kConfigVersion);
  stream.WriteInteger(std::numeric_limits<int32_t>::max());
  for (int i = 0; i < 9; ++i) stream.WriteInteger(0);
  stream.SetPosition(0);
  root.Load(stream);
  EXPECT_FALSE(root.GetModified());
  EXPECT_EQ(root.GetNextID(), 1);
}

TEST(ConfigRoot, ANewRootWritesOnlyTheAdministrator) {
  TTestConfig root;
  root.SetVersion(Currency::FromRaw(21000));  // an engine's own version is never written
  const std::vector<uint8_t> body = Body(root);
  auto stream = StreamOf(body, kCharacterSetUnicode);
  EXPECT_EQ(stream->ReadCurrency().Raw(), 20500);
  EXPECT_EQ(root.GetVersion(), kConfigVersion);
  EXPECT_FALSE(root.GetModified());
  EXPECT_EQ(stream->ReadInteger(), root.GetLastID());
  EXPECT_EQ(stream->ReadInteger(), 0);  // text filters
  EXPECT_EQ(stream->ReadInteger(), 0);  // word generators ("Default" is a system object)
  EXPECT_EQ(stream->ReadInteger(), 0);  // migrators
  EXPECT_EQ(stream->ReadInteger(), 1);  // users: Administrator
  TCVLUser administrator(&root);
  administrator.Load(*stream);
  EXPECT_EQ(administrator.GetName(), u"Administrator");
  for (const char* list : {"roles", "databases", "jobs", "stores", "modules"})
    EXPECT_EQ(stream->ReadInteger(), 0) << list;
  EXPECT_EQ(stream->GetAvailable(), 0);
  // What was written loads back.
  TTestConfig again;
  again.Load(*StreamOf(body, kCharacterSetUnicode));
  EXPECT_EQ(Body(again), body);
}

/// A root holding one member of every kind beside the system objects.
void Populate(TTestConfig& Root) {
  TCVLUser& ann = Root.AddUser(u"Ann");
  auto role = std::make_unique<TCVLRole>(&Root);
  role->SetName(u"Clerks");
  Root.GetRoles()->Add(role.get());
  ann.GrantRole(Root.GetSystemUser(), role.release());
  TCVLDatabaseContainer& sales = Root.AddDatabase(u"Sales", &ann);
  sales.SetPath(u"/data/sales");
  sales.SetDefaultCollation(1032);
  sales.GrantDefaultPrivileges();
  TCVLStore& backups = Root.AddStore(u"Backups", &ann);
  backups.SetStoreType(kStoreTypeRemote);
  backups.SetPassword(u"s3cret");
  for (TCVLConfigObjects* list :
       std::initializer_list<TCVLConfigObjects*>{&Root.GetTextFilters(), &Root.GetWordGenerators(),
                                                 &Root.GetMigrators(), &Root.GetJobs(), &Root.GetModules()}) {
    std::unique_ptr<TCVLConfigObject> object(list->GetNewObject());
    object->SetName(u"Item");
    list->Add(object.release());
  }
  Root.GetJobs().GetJob(0)->SetLockSlot(Root.GetNewJobLockSlot());
  Root.GetModules().GetModule(0)->SetLockSlot(Root.GetNewModuleLockSlot());
}

/// Name and identifier of every member of a list, system members marked.
std::vector<std::string> Members(const TCVLConfigObjects& List) {
  std::vector<std::string> members;
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    const TCVLConfigObject* member = List.GetObject(i);
    members.push_back(test::U8(member->GetName()) + "#" + std::to_string(member->GetID()) +
                      (member->GetSystemObject() ? " system" : ""));
  }
  return members;
}

TEST(ConfigRoot, SaveAndLoadIntoAFreshRootKeepEveryMemberWithItsIdentifier) {
  TTestConfig root;
  Populate(root);
  const std::vector<uint8_t> body = Body(root);
  TTestConfig fresh;
  std::vector<int32_t> removed;
  fresh.SetOnObjectRemoved([&](TCVLConfigObject& Object) { removed.push_back(Object.GetID()); });
  fresh.Load(*StreamOf(body, kCharacterSetUnicode));
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(fresh.GetLastID(), root.GetLastID());
  for (auto [from, to] : std::initializer_list<std::pair<TCVLConfigObjects*, TCVLConfigObjects*>>{
           {root.GetUsers(), fresh.GetUsers()},
           {root.GetRoles(), fresh.GetRoles()},
           {&root.GetDatabases(), &fresh.GetDatabases()},
           {&root.GetStores(), &fresh.GetStores()},
           {&root.GetJobs(), &fresh.GetJobs()},
           {&root.GetModules(), &fresh.GetModules()},
           {&root.GetTextFilters(), &fresh.GetTextFilters()},
           {&root.GetWordGenerators(), &fresh.GetWordGenerators()},
           {&root.GetMigrators(), &fresh.GetMigrators()}})
    EXPECT_EQ(Members(*to), Members(*from)) << test::U8(from->GetTypeName());
  EXPECT_EQ(fresh.GetDatabases().GetDatabase(2)->GetPath(), u"/data/sales");
  EXPECT_EQ(fresh.GetDatabases().GetDatabase(2)->GetOwnerName(), u"Ann");
  EXPECT_EQ(fresh.GetStores().GetStore(1)->GetPassword(), u"s3cret");
  EXPECT_TRUE(fresh.GetUsers()->GetUser(2)->HasBeenGrantedRole(fresh.GetRoles()->GetRole(2)));
  EXPECT_EQ(fresh.GetAuthorizations().GetCount(), 6);
  EXPECT_EQ(Body(fresh), body);
  // A member the body lacks is dropped and reported.
  fresh.Load(*StreamOf(Body(*std::make_unique<TTestConfig>()), kCharacterSetUnicode));
  EXPECT_EQ(fresh.GetDatabases().GetCount(), 2);
  EXPECT_FALSE(removed.empty());
}

/// A body of the version with every list empty, holding the lists that
/// version has.
std::vector<uint8_t> EmptyBody(int64_t VersionRaw, int32_t Lists) {
  TCVLMemoryStream stream(kCharacterSetUnicode);
  stream.WriteCurrency(Currency::FromRaw(VersionRaw));
  stream.WriteInteger(40);
  for (int32_t i = 0; i < Lists; ++i) stream.WriteInteger(0);
  return test::StreamBytes(stream);
}

TEST(ConfigRoot, LoadReadsTheListsEachVersionHas) {
  // 1.02: no migrators, stores or modules; 2.00 adds migrators and stores;
  // 2.04 and 2.05 have all nine lists. A trailing word is left unread.
  const struct {
    int64_t Version;
    int32_t Lists;
  } cases[] = {{10200, 6}, {10600, 7}, {20000, 8}, {20300, 8}, {20400, 9}, {20500, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TTestConfig root;
    std::vector<uint8_t> body = EmptyBody(c.Version, c.Lists);
    body.insert(body.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    auto stream = StreamOf(body, kCharacterSetUnicode);
    root.Load(*stream);
    EXPECT_EQ(stream->GetAvailable(), 4);
    EXPECT_EQ(root.GetVersion().Raw(), c.Version);
    EXPECT_EQ(root.GetLastID(), 40);
    EXPECT_EQ(root.GetUsers()->GetCount(), 1);  // System kept, Administrator dropped
    EXPECT_EQ(root.GetStores().GetCount(), 1);  // the temporary store stays
  }
}

TEST(ConfigRoot, ANewerBodyIsRefusedBeforeAnythingIsRead) {
  TTestConfig root;
  const int32_t last = root.GetLastID();
  const ECVLException e = CatchCVL([&] { root.Load(*StreamOf(EmptyBody(20600, 9), kCharacterSetUnicode)); });
  EXPECT_EQ(e.GetErrorCode(), 100);
  EXPECT_NE(e.GetMessage().find(u"newer version of the engine"), std::u16string::npos);
  EXPECT_EQ(root.GetLastID(), last);
  EXPECT_EQ(root.GetVersion(), kConfigVersion);
  EXPECT_EQ(root.GetUsers()->GetCount(), 2);
  // A body cut short is damaged.
  std::vector<uint8_t> cut = EmptyBody(20500, 9);
  cut.resize(cut.size() - 2);
  EXPECT_EQ(CatchCVL([&] { root.Load(*StreamOf(cut, kCharacterSetUnicode)); }).GetErrorCode(), 100);
}

TEST(ConfigRoot, LockSpacesOfTheRoot) {
  TTestConfig root;
  const struct {
    TCVLLockType Type;
    int32_t Offset, Range, Index;
  } cases[] = {{TCVLLockType::ltTransaction, 4096, 1, 0},
               {TCVLLockType::ltRead, 4097, 4096, 1},
               {TCVLLockType::ltWrite, 4097, 4096, 1},
               {TCVLLockType::ltShared, 0, 0, -1},
               {TCVLLockType::ltExclusive, 0, 0, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(root.GetLockSpaceOffset(c.Type), c.Offset);
    EXPECT_EQ(root.GetLockSpaceRange(c.Type), c.Range);
    EXPECT_EQ(root.GetLockIndex(c.Type), c.Index);
  }
}

TEST(ConfigRoot, AdministratorsAreSystemAndTheHoldersOfTheRole) {
  TTestConfig root;
  TCVLUser& boss = root.AddUser(u"Boss");
  boss.GrantRole(root.GetSystemUser(), root.GetAdminRole());
  TCVLUser& clerk = root.AddUser(u"Clerk");
  const struct {
    TCVLUser* User;
    bool Administrator;
  } cases[] = {{root.GetSystemUser(), true},
               {root.GetAdminUser(), true},
               {&boss, true},
               {&clerk, false},
               {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(root.IsAdministrator(c.User), c.Administrator);
  boss.RevokeRole(root.GetAdminRole());
  EXPECT_FALSE(root.IsAdministrator(&boss));
}

TEST(ConfigRoot, FindDatabaseAndItsCatalog) {
  TTestConfig root;
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  EXPECT_EQ(root.FindDatabase(u"SALES"), &sales);
  EXPECT_EQ(CatchCVL([&] { root.FindDatabase(u"Nowhere"); }).GetErrorCode(), 401);
  EXPECT_EQ(root.GetDatabaseCatalog(sales), nullptr);
  sales.SetCatalog(std::make_unique<TCVLCatalog>(&root));
  EXPECT_EQ(root.GetDatabaseCatalog(sales), sales.GetCatalog());
  EXPECT_EQ(sales.GetCatalog()->GetDatabase(), &sales);
}

// ---- Users carried into catalogs ----------------------------------------------------------------

/// A root whose database Sales has a table owned by Clerk, who also holds
/// a grant on the definition.
struct TCatalogFixture {
  TCatalogFixture() : Clerk(Root.AddUser(u"Clerk")), Sales(Root.AddDatabase(u"Sales")) {
    Sales.GrantPrivilege(Root.GetSystemUser(), &Clerk, kPrivilegeSelect);
    Sales.SetCatalog(std::make_unique<TCVLCatalog>(&Root));
    TCVLCatalog& catalog = *Sales.GetCatalog();
    auto table = std::make_unique<TCVLBaseTable>(&Root, &Clerk, &catalog);
    table->SetName(u"Orders");
    table->SetLockSlot(1);
    catalog.GetDefaultSchema().GetTables().Add(table.get());
    Orders = table.release();
  }
  TTestConfig Root;
  TCVLUser& Clerk;
  TCVLDatabaseContainer& Sales;
  TCVLVirtualTable* Orders = nullptr;
};

TEST(ConfigRoot, RenamingAUserCarriesTheNameIntoEveryCatalog) {
  TCatalogFixture f;
  f.Clerk.AlterDependencies(u"Teller");
  EXPECT_EQ(f.Orders->GetOwnerName(), u"Teller");
  EXPECT_EQ(f.Sales.GetPrivileges().GetPrivilege(f.Sales.GetPrivileges().GetCount() - 1)->GetGrantedToName(),
            u"Teller");
  EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "end update Sales"), f.Root.Events.end());
  // Finding what depends on a user reads every catalog.
  f.Root.Events.clear();
  f.Clerk.UpdateDependencies();
  EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "begin read Sales"), f.Root.Events.end());
  EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "end read Sales"), f.Root.Events.end());
}

TEST(ConfigRoot, ARenameOrDropThatCannotReachACatalogIsRefused) {
  // Sales has no catalog and the session cannot read one: the change is
  // refused, the update cancelled, and the definition keeps its grant.
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "rename");
    TCatalogFixture f;
    f.Sales.SetCatalog(nullptr);
    f.Root.Unreadable.insert(u"Sales");
    const int32_t grants = f.Sales.GetPrivileges().GetCount();
    const ECVLException e = CatchCVL([&] {
      if (drop)
        f.Clerk.DropDependencies();
      else
        f.Clerk.AlterDependencies(u"Teller");
    });
    EXPECT_EQ(e.GetErrorCode(), 100);
    EXPECT_NE(e.GetMessage().find(u"The catalog was not read properly"), std::u16string::npos);
    EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "cancel update Sales"),
              f.Root.Events.end());
    EXPECT_EQ(f.Sales.GetPrivileges().GetCount(), grants);
    EXPECT_EQ(f.Sales.GetPrivileges().GetPrivilege(grants - 1)->GetGrantedToName(), u"Clerk");
  }
}

TEST(ConfigRoot, DroppingAUserRemovesItsGrantsAndOwnershipsInTheCatalog) {
  TCatalogFixture f;
  const int32_t grants = f.Sales.GetPrivileges().GetCount();
  f.Clerk.DropDependencies();
  EXPECT_EQ(f.Sales.GetPrivileges().GetCount(), grants - 1);
  EXPECT_EQ(f.Orders->GetOwnerName(), u"System");
}

// An external function of Sales names the module Calc and a text index of
// Orders the word generator Words: the module cannot be dropped while the
// function uses it (201 naming the function), and a rename of either, or
// the drop of the generator, reaches the catalog object.
TEST(ConfigRoot, ModulesAndWordGeneratorsReachTheCatalogObjectsThatNameThem) {
  TCatalogFixture f;
  TCVLCatalog& catalog = *f.Sales.GetCatalog();
  auto module = std::make_unique<TCVLModule>(&f.Root);
  module->SetName(u"Calc");
  module->SetLockSlot(f.Root.GetNewModuleLockSlot());
  f.Root.GetModules().Add(module.get());
  TCVLModule& calc = *module.release();
  auto function = std::make_unique<TCVLFunction>(&f.Root, &f.Clerk, &catalog);
  function->SetName(u"Tax");
  function->SetLockSlot(1);
  function->SetModule(&calc);
  catalog.GetDefaultSchema().GetFunctions().Add(function.get());
  TCVLFunction& tax = *function.release();
  auto generator = std::make_unique<TCVLWordGenerator>(&f.Root);
  generator->SetName(u"Words");
  f.Root.GetWordGenerators().Add(generator.get());
  TCVLWordGenerator& words = *generator.release();
  std::unique_ptr<TCVLIndex> index = f.Orders->GetIndexes().NewIndex(u"Text", kIndexTypeText);
  index->SetWordGenerator(&words);
  f.Orders->GetIndexes().Add(index.get());
  TCVLIndex& text = *index.release();

  const ECVLException referenced = CatchCVL([&] { calc.CheckDependencies(u"dropped"); });
  EXPECT_EQ(referenced.GetErrorCode(), 201);
  EXPECT_EQ(referenced.GetErrorMsg(),
            u"The module Calc cannot be dropped because it is still referenced by the function Tax in the "
            u"schema Default");
  EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "begin read Sales"), f.Root.Events.end());
  calc.AlterDependencies(u"Reckoner");
  EXPECT_EQ(tax.GetModuleName(), u"Reckoner");
  words.AlterDependencies(u"Letters");
  EXPECT_EQ(text.GetWordGeneratorName(), u"Letters");
  words.SetName(u"Letters");
  words.DropDependencies();
  EXPECT_EQ(text.GetWordGeneratorName(), u"");
  EXPECT_NE(std::find(f.Root.Events.begin(), f.Root.Events.end(), "end update Sales"), f.Root.Events.end());
}

}  // namespace
}  // namespace cvl
