// Schemas: the derived lists, locks and transactions passed on to the
// transaction tables, the record (with and without temporary objects, round
// trips), copy and compare, the schema-object selection and difference, and
// the schema list's information table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlschema.h"
#include "config/cvltriggers.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"

namespace cvl {
namespace {

using test::AddTable;
using test::AddView;
using test::CatchCVL;
using test::CreateRoutine;
using test::Names;
using test::TCatalogConfig;
using test::U8;

// The Sales catalog's Default schema with its objects made as CREATE makes
// them.
struct TSchemaDb {
  // Schema is initialized from Catalog, so the member Catalog has to stay declared before Schema:
  // members are initialized in the order of their declaration, not in that of this list. Both are
  // references into the configuration, which must outlive this object.
  explicit TSchemaDb(TCatalogConfig& Config) : Catalog(Config.Sales()), Schema(Catalog.GetDefaultSchema()) {}

  // Two tables, a view, two functions and a procedure.
  void Populate() {
    // Tests pick objects by position, so the order of these calls matters: Orders is table 0,
    // Items table 1, Rate function 0, Tax function 1 and Ship procedure 0. New objects are best
    // added after these.
    AddTable(Catalog, u"Orders", {u"Qty"});
    AddTable(Catalog, u"Items", {u"Code"});
    // Big reads Orders, which gives the schema one dependency between objects. The schema-object
    // test relies on it to see the view placed after its table.
    AddView(Catalog, u"Big", u"SELECT \"Qty\" FROM \"Orders\" WHERE \"Qty\" > 10");
    CreateRoutine<TCVLFunction>(Catalog, Schema.GetFunctions(), u"Rate",
                                u"FUNCTION \"Rate\" () RETURNS INTEGER BEGIN RETURN 1; END");
    CreateRoutine<TCVLFunction>(Catalog, Schema.GetFunctions(), u"Tax",
                                u"FUNCTION \"Tax\" () RETURNS INTEGER BEGIN RETURN 2; END");
    CreateRoutine<TCVLProcedure>(Catalog, Schema.GetProcedures(), u"Ship",
                                 u"PROCEDURE \"Ship\" (IN \"Qty\" INTEGER) BEGIN END");
  }
  // A temporary table and a derived table, neither of which is saved.
  void AddTemporaries() {
    // Both objects go straight into the temporary lists, so the lists of saved tables and views do
    // not change. The names differ from those in Populate, because names must be unique across all
    // these lists.
    auto table = std::make_unique<TCVLBaseTable>(Catalog.GetConfig(), nullptr, &Catalog);
    table->SetName(u"Scratch");
    table->CreateSystemColumns();
    Schema.GetTemporaryTables().Add(table.release());
    auto view = std::make_unique<TCVLView>(Catalog.GetConfig(), nullptr, &Catalog);
    view->SetName(u"Derived1");
    Schema.GetTemporaryViews().Add(view.release());
  }
  // Saves the schema to memory in the catalog's character set and returns the bytes, so two states
  // of the schema can be compared with a plain equality check.
  std::string Body() {
    TCVLMemoryStream stream(Catalog.GetCharacterSet());
    Schema.Save(stream, false);
    // The length is passed explicitly because a binary record may contain zero bytes, at which a
    // string built from the pointer alone would end.
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                       static_cast<size_t>(stream.GetSize()));
  }

  TCVLCatalog& Catalog;
  TCVLSchema& Schema;
};

// The derived lists are never filled by the test. They have to follow changes to the tables,
// views, functions and procedures by themselves, both when an object is added and when one is
// removed.
TEST(Schemas, TheDerivedListsHoldTablesBeforeViewsAndFunctionsBeforeProcedures) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  EXPECT_EQ(Names(db.Schema.GetVirtualTables()), (std::vector<std::u16string>{u"Orders", u"Items", u"Big"}));
  EXPECT_EQ(Names(db.Schema.GetRoutines()), (std::vector<std::u16string>{u"Rate", u"Tax", u"Ship"}));

  // A table added after a view still comes before it; removals follow.
  TCVLBaseTable& late = AddTable(db.Catalog, u"Late", {});
  // Late was created last, yet it is expected third: the derived list is ordered by kind first and
  // only within a kind by position.
  EXPECT_EQ(Names(db.Schema.GetVirtualTables()),
            (std::vector<std::u16string>{u"Orders", u"Items", u"Late", u"Big"}));
  // Remove only takes the object out of the list and leaves it to the caller, so it is deleted
  // here. The order matters: deleting first would leave the list, and the one derived from it,
  // with a dangling pointer.
  db.Schema.GetTables().Remove(&late);
  delete &late;
  TCVLConfigObject* rate = db.Schema.GetFunctions().GetObject(0);
  db.Schema.GetFunctions().Remove(rate);
  delete rate;
  EXPECT_EQ(Names(db.Schema.GetVirtualTables()), (std::vector<std::u16string>{u"Orders", u"Items", u"Big"}));
  EXPECT_EQ(Names(db.Schema.GetRoutines()), (std::vector<std::u16string>{u"Tax", u"Ship"}));
  EXPECT_EQ(db.Schema.GetVirtualTables().GetTypeName(), u"table or view");
  // The derived list must not own its members, because they belong to the lists it is made from
  // and would otherwise be freed twice.
  EXPECT_FALSE(db.Schema.GetVirtualTables().GetListOwnsObjects());
}

// Tables, views and their temporary counterparts share one set of names, compared without regard
// to case. Each case adds an object to one list whose name is already taken in another.
TEST(Schemas, NamesAreUniqueAcrossTablesViewsAndTemporaryObjects) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  db.AddTemporaries();
  struct TCase {
    TCVLConfigObjects* List;
    const char16_t* Name;
    const char16_t* Message;
  };
  // The names are spelled differently from the existing ones in three cases. The message is
  // expected to give the kind and spelling of the object already there, so adding "big" to the
  // tables reports the view Big.
  const TCase cases[] = {
      {&db.Schema.GetTables(), u"big", u"The view Big already exists"},
      {&db.Schema.GetTables(), u"SCRATCH", u"The temporary table Scratch already exists"},
      {&db.Schema.GetViews(), u"orders", u"The table Orders already exists"},
      {&db.Schema.GetTemporaryTables(), u"Big", u"The view Big already exists"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    std::unique_ptr<TCVLConfigObject> object(c.List->GetNewObject());
    object->SetName(c.Name);
    // The object gets a lock slot first, so that the refusal comes from its name (error 400) and
    // not from a missing slot, which is refused with 405 as shown at the end of this test.
    static_cast<TCVLVirtualTable*>(object.get())->SetLockSlot(db.Catalog.GetNewVirtualTableLockSlot());
    // The pointer is lent with get, not released: Add throws, so the object stays with the
    // unique_ptr, which frees it at the end of the round.
    const ECVLException error = CatchCVL([&] { c.List->Add(object.get()); });
    EXPECT_EQ(error.GetErrorCode(), 400);
    EXPECT_NE(error.GetErrorMsg().find(c.Message), std::u16string::npos) << U8(error.GetErrorMsg());
  }
  // A view without a lock slot (none was free) is refused.
  std::unique_ptr<TCVLConfigObject> unslotted(db.Schema.GetViews().GetNewObject());
  // This name is used nowhere else, so the missing slot is the only reason left for the refusal.
  unslotted->SetName(u"Unslotted");
  EXPECT_EQ(CatchCVL([&] { db.Schema.GetViews().Add(unslotted.get()); }).GetErrorCode(), 405);
}

// The limit applies to tables and views together. The table list alone is filled up to it, after
// which one more view and one more table must both be refused.
TEST(Schemas, MoreThan4096TablesAndViewsAreRefused) {
  TCatalogConfig config;
  TSchemaDb db(config);
  // 4096 tables at once (as a load makes them): one refresh.
  db.Schema.GetTables().SetCount(kMaxLockSlots);
  EXPECT_EQ(db.Schema.GetVirtualTables().GetCount(), kMaxLockSlots);
  // A refused object stays its caller's: no list holds it (the caller
  // frees it), and the derived list is as it was.
  auto view = std::make_unique<TCVLView>(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  view->SetName(u"v");
  // The slot has to be set: a view without one is refused with the same code, 405, and the test
  // would then pass without ever reaching the limit.
  view->SetLockSlot(1);
  EXPECT_EQ(CatchCVL([&] { db.Schema.GetViews().Add(view.get()); }).GetErrorCode(), 405);
  EXPECT_EQ(db.Schema.GetViews().GetCount(), 0);
  auto table = std::make_unique<TCVLBaseTable>(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  table->SetName(u"t");
  table->SetLockSlot(1);
  // Insert is tried here where the view used Add, so both ways into a list are covered. The counts
  // below show that the refused table was not left behind in either list.
  EXPECT_EQ(CatchCVL([&] { db.Schema.GetTables().Insert(0, table.get()); }).GetErrorCode(), 405);
  EXPECT_EQ(db.Schema.GetTables().GetCount(), kMaxLockSlots);
  EXPECT_EQ(db.Schema.GetVirtualTables().GetCount(), kMaxLockSlots);
  // The selections of the schema's tables are not bounded by it.
  db.Schema.GetTransactionTables().Add(db.Schema.GetTables().GetObject(0));
  EXPECT_EQ(db.Schema.GetTransactionTables().GetCount(), 1);
}

// A table that records its lock calls, with the schema's lock state at the
// time, and can refuse a lock.
class TRecordingTable : public TCVLBaseTable {
 public:
  TRecordingTable(TCVLCatalog& Catalog, const std::u16string& Name, std::vector<std::string>& Log)
      : TCVLBaseTable(Catalog.GetConfig(), nullptr, &Catalog),
        FLog(Log),
        FSchema(Catalog.GetDefaultSchema()) {
    SetName(Name);
  }
  // The call is logged before anything else happens, so a refused lock leaves an entry too. With
  // Refuse set, LockError throws before the base class is reached, and the table's own lock state
  // stays as it was.
  void Lock(TCVLLockType LockType) override {
    FLog.push_back("lock " + U8(GetName()) + SchemaState());
    if (Refuse) LockError(LockType);
    TCVLBaseTable::Lock(LockType);
  }
  void Unlock(TCVLLockType LockType) override {
    FLog.push_back("unlock " + U8(GetName()) + SchemaState());
    TCVLBaseTable::Unlock(LockType);
  }
  bool Refuse = false;

 private:
  // Reads the schema's state at the moment of the call, which lets the log show whether the schema
  // was locked before its tables and unlocked after them. A read lock on the schema adds nothing
  // to the entry.
  std::string SchemaState() const {
    const TCVLLockStates state = FSchema.GetLockState();
    return state.Contains(TCVLLockState::lsWriteLocked) || state.Contains(TCVLLockState::lsTransactionLocked)
               ? " (schema locked)"
               : "";
  }
  // Shared by all recording tables of a test, so that the calls on different tables appear in one
  // sequence.
  std::vector<std::string>& FLog;
  TCVLSchema& FSchema;
};

// A read lock stays with the schema, while write and transaction locks also go to the tables
// selected for the transaction. The test then follows a refused lock, the lock counts and the
// transaction state through the same tables.
TEST(Schemas, WriteAndTransactionLocksTakeTheTransactionTablesInOrder) {
  TCatalogConfig config;
  TSchemaDb db(config);
  std::vector<std::string> log;
  TRecordingTable b(db.Catalog, u"B", log);
  TRecordingTable a(db.Catalog, u"A", log);
  TCVLReferencedTables& transaction = db.Schema.GetTransactionTables();
  // B is added before A on purpose: the expected log then proves that the order of the list is
  // used and not that of the names.
  transaction.Add(&b);
  transaction.Add(&a);

  db.Schema.Lock(TCVLLockType::ltRead);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(db.Schema.GetLockState().Contains(TCVLLockState::lsReadLocked));
  db.Schema.Unlock(TCVLLockType::ltRead);
  EXPECT_TRUE(log.empty());

  for (const TCVLLockType type : {TCVLLockType::ltWrite, TCVLLockType::ltTransaction}) {
    SCOPED_TRACE(U8(LockTypeName(type)));
    log.clear();
    db.Schema.Lock(type);
    db.Schema.Unlock(type);
    // All four entries carry the schema's mark, so the schema locks itself first and unlocks
    // itself last. The tables are unlocked in the same order as they were locked, B then A, not in
    // reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"lock B (schema locked)", "lock A (schema locked)",
                                             "unlock B (schema locked)", "unlock A (schema locked)"}));
    EXPECT_TRUE(db.Schema.GetLockState().Empty());
    EXPECT_TRUE(a.GetLockState().Empty());
  }

  // A refused table lock is passed on; what was taken stays taken.
  a.Refuse = true;
  EXPECT_EQ(CatchCVL([&] { db.Schema.Lock(TCVLLockType::ltWrite); }).GetErrorCode(), 300);
  // B comes first in the list and is already locked when A refuses. Neither B nor the schema is
  // rolled back, so a caller that gets this error still holds those locks.
  EXPECT_TRUE(db.Schema.GetLockState().Contains(TCVLLockState::lsWriteLocked));
  EXPECT_TRUE(b.GetLockState().Contains(TCVLLockState::lsWriteLocked));
  EXPECT_FALSE(a.GetLockState().Contains(TCVLLockState::lsWriteLocked));

  // Lock counts and transactions go to the tables as well.
  db.Schema.IncTransactionLockCount();
  EXPECT_EQ(db.Schema.GetTransactionLockCount(), 1);
  EXPECT_EQ(a.GetTransactionLockCount(), 1);
  db.Schema.DecTransactionLockCount();
  EXPECT_EQ(b.GetTransactionLockCount(), 0);
  db.Schema.StartTransaction();
  EXPECT_TRUE(b.GetObjectState().Contains(TCVLObjectState::osInTransaction));
  db.Schema.EndTransaction();
  EXPECT_FALSE(b.GetObjectState().Contains(TCVLObjectState::osInTransaction));
  EXPECT_FALSE(db.Schema.GetObjectState().Contains(TCVLObjectState::osInTransaction));
  // The tables are locals declared after the configuration and so are destroyed before it. Without
  // this call the schema would still point to them while it is torn down.
  transaction.Clear();
}

// The schema is saved before and after temporary objects are added, and the two records must match
// byte for byte.
TEST(Schemas, TemporaryTablesAndDerivedTablesLeaveTheRecordAsItWas) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  const std::string without = db.Body();
  db.AddTemporaries();
  // The counts prove that the temporary objects really are in the schema; otherwise equal records
  // would say nothing.
  EXPECT_EQ(db.Schema.GetTemporaryTables().GetCount(), 1);
  EXPECT_EQ(db.Schema.GetTemporaryViews().GetCount(), 1);
  EXPECT_EQ(db.Body(), without);
}

// The catalog is saved, loaded into a second database and compared list by list, once for each
// character set. A second load into the same copy must then change nothing.
TEST(Schemas, ACatalogRoundTripKeepsTheOrderOfEveryList) {
  for (const int32_t characterSet : {0, 1}) {
    SCOPED_TRACE(characterSet);
    TCatalogConfig config(characterSet);
    TSchemaDb db(config);
    db.Populate();
    TCVLMemoryStream stream(characterSet);
    db.Catalog.Save(stream, false);

    TCVLCatalog& copy = config.AddDatabase(u"Copy");
    // Saving leaves the stream at its end, so it has to be rewound before it can be read.
    stream.SetPosition(0);
    copy.Load(stream);
    // The load must use up the whole record; stopping short would mean that reading and writing
    // disagree about its layout.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    TCVLSchema& loaded = copy.GetDefaultSchema();
    EXPECT_EQ(Names(loaded.GetTables()), (std::vector<std::u16string>{u"Orders", u"Items"}));
    EXPECT_EQ(Names(loaded.GetViews()), (std::vector<std::u16string>{u"Big"}));
    EXPECT_EQ(Names(loaded.GetFunctions()), (std::vector<std::u16string>{u"Rate", u"Tax"}));
    EXPECT_EQ(Names(loaded.GetProcedures()), (std::vector<std::u16string>{u"Ship"}));
    // The derived lists must be right after a load as well, with no step by the caller to refresh
    // them.
    EXPECT_EQ(Names(loaded.GetVirtualTables()), (std::vector<std::u16string>{u"Orders", u"Items", u"Big"}));
    EXPECT_EQ(Names(loaded.GetRoutines()), (std::vector<std::u16string>{u"Rate", u"Tax", u"Ship"}));
    EXPECT_TRUE(loaded.Compare(db.Schema, true));

    // Loading again merges in place: the members keep their identity.
    TCVLConfigObject* orders = loaded.GetTables().GetObject(0);
    stream.SetPosition(0);
    copy.Load(stream);
    // Pointers are compared, not names: code that holds a pointer to a table across a reload
    // depends on the object being updated and not replaced.
    EXPECT_EQ(loaded.GetTables().GetObject(0), orders);
    TCVLMemoryStream again(characterSet);
    copy.Save(again, false);
    EXPECT_EQ(again.GetSize(), stream.GetSize());
    // Equal bytes show that the second load neither duplicated nor reordered anything, in parts
    // that the name lists above don't cover as well.
    EXPECT_EQ(std::memcmp(again.GetMemory(), stream.GetMemory(), static_cast<size_t>(stream.GetSize())), 0);
  }
}

// Assign has to carry over the objects of all four saved lists, and the derived lists of the
// target must follow. The copy counts as equal although it belongs to another database.
TEST(Schemas, AssignCopiesTheListsAndCompareStopsAtTheFirstDifference) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  TCVLCatalog& other = config.AddDatabase(u"Other");
  TCVLSchema& copy = other.GetDefaultSchema();
  copy.Assign(db.Schema, false);
  EXPECT_EQ(Names(copy.GetVirtualTables()), (std::vector<std::u16string>{u"Orders", u"Items", u"Big"}));
  EXPECT_EQ(Names(copy.GetRoutines()), (std::vector<std::u16string>{u"Rate", u"Tax", u"Ship"}));
  EXPECT_TRUE(copy.Compare(db.Schema, true));
  // A single description on one procedure is enough to make the schemas differ, so Compare looks
  // into the members and not just at their names and number.
  copy.GetProcedures().GetObject(0)->SetDescription(u"changed");
  EXPECT_FALSE(copy.Compare(db.Schema, true));
}

// A flag set on the schema has to reach each of the four saved lists and, through them, their
// members.
TEST(Schemas, FlagsPassToTheSavedLists) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  db.Schema.SetTemporaryForSession(true);
  // The casts give the four different list types one common pointer type, which the braced list
  // needs. Populate puts at least one object in each, so GetObject(0) below is valid.
  for (TCVLConfigObjects* list : {static_cast<TCVLConfigObjects*>(&db.Schema.GetTables()),
                                  static_cast<TCVLConfigObjects*>(&db.Schema.GetViews()),
                                  static_cast<TCVLConfigObjects*>(&db.Schema.GetProcedures()),
                                  static_cast<TCVLConfigObjects*>(&db.Schema.GetFunctions())}) {
    SCOPED_TRACE(U8(list->GetTypeName()));
    EXPECT_TRUE(list->GetTemporaryForSession());
    EXPECT_TRUE(list->GetObject(0)->GetTemporaryForSession());
  }
}

// Covers the selection of a schema's objects, the making of empty copies by kind, and the
// statements that turn one schema into another.
TEST(Schemas, TheSchemaObjectsAndTheDifferenceBetweenTwoSchemas) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  db.Schema.GetTables().GetObject(1)->SetHidden(true);  // Items takes no part
  TCVLSchemaObjects& objects = db.Schema.GetSchemaObjects();
  objects.Build();
  // By identifier and dependency: the view after the table it reads.
  std::vector<std::u16string> names = Names(objects);
  // Populate makes six objects, two tables, one view, two functions and one procedure. With Items
  // hidden, five are left.
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(std::count(names.begin(), names.end(), u"Items"), 0);
  // Returns the position of a name. Both positions come from the same vector, so the smaller one
  // is the object that comes first.
  const auto at = [&names](const char16_t* Name) { return std::find(names.begin(), names.end(), Name); };
  EXPECT_LT(at(u"Orders"), at(u"Big"));
  EXPECT_EQ(objects.GetTableName(), u"SchemaObjects");
  // Resetting the references empties the selection but leaves the objects themselves in the
  // schema, as the loop below still finds them.
  db.Schema.ResetReferences();
  EXPECT_EQ(objects.GetCount(), 0);

  // A fresh object of each kind for the object's owner; none for others.
  for (int32_t i = 0; i < db.Schema.GetVirtualTables().GetCount(); ++i) {
    TCVLConfigObject& object = *db.Schema.GetVirtualTables().GetObject(i);
    // The new object is not put in any list, so the caller owns it and the unique_ptr frees it.
    std::unique_ptr<TCVLConfigObject> copy(objects.CopyObject(object));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeName(), object.GetTypeName());
  }
  std::unique_ptr<TCVLConfigObject> routine(objects.CopyObject(*db.Schema.GetFunctions().GetObject(0)));
  EXPECT_EQ(routine->GetTypeName(), u"function");
  // A schema is not a kind of object that the selection can hold, so the answer is null; callers
  // have to check for it.
  EXPECT_EQ(objects.CopyObject(db.Schema), nullptr);

  // The target lacks Tax and has a new table: Tax is dropped, the table
  // created.
  TCVLCatalog& otherCatalog = config.AddDatabase(u"Other");
  TCVLSchema& target = otherCatalog.GetDefaultSchema();
  target.Assign(db.Schema, false);
  TCVLConfigObject* tax = target.GetFunctions().GetObject(1);
  target.GetFunctions().Remove(tax);
  delete tax;
  AddTable(otherCatalog, u"Fresh", {});
  TCVLSchemaDifference& difference = db.Schema.GetSchemaDifference();
  // The result turns the first selection into the second, so the order of the arguments decides
  // what is created and what is dropped. The source's selection was emptied above and is not
  // rebuilt by hand before this call.
  difference.Build(db.Schema.GetSchemaObjects(), target.GetSchemaObjects(), u';');
  std::vector<std::u16string> changed = Names(difference);
  // Only the two differences may appear. Orders, Big, Rate and Ship are alike on both sides and
  // must produce no entry.
  EXPECT_EQ(changed, (std::vector<std::u16string>{u"Fresh", u"Tax"}));
  EXPECT_NE(difference.GetObject(0)->GetAlterSQL().find(u"CREATE TABLE \"Fresh\""), std::u16string::npos);
  EXPECT_NE(difference.GetObject(1)->GetAlterSQL().find(u"DROP FUNCTION \"Tax\""), std::u16string::npos);
  EXPECT_EQ(difference.GetTableName(), u"SchemaDifference");
  difference.Clear();
}

// A check constraint calls one function, and a trigger calls another function and a procedure.
// Each must list exactly the routines it calls, and the table must report the right part as
// dependent on each routine.
TEST(Schemas, ChecksAndTriggersDependOnTheRoutinesTheyCall) {
  TCatalogConfig config;
  TSchemaDb db(config);
  db.Populate();
  TCVLBaseTable& orders = *db.Schema.GetTables().GetTable(0);
  std::unique_ptr<TCVLConstraint> check =
      orders.GetConstraints().NewConstraint(u"Rated", kConstraintTypeCheck);
  check->GetCheckExpr()->SetExpression(u"Qty > Rate()");
  // The reference is taken before release, since the unique_ptr is empty afterwards and the
  // constraint is then reached only through the table's list. The trigger is handled the same way
  // below.
  TCVLConstraint& constraint = *check;
  orders.GetConstraints().Add(check.release());
  std::unique_ptr<TCVLTrigger> made(static_cast<TCVLTrigger*>(orders.GetTriggers().GetNewObject()));
  made->SetName(u"Shipped");
  made->SetActionTime(kTriggerAfter);
  made->SetActionType(kTriggerInsert);
  made->GetDefinition().SetExpression(
      u"TRIGGER \"Shipped\"\r\nBEGIN\r\n  IF Tax() > NewRow.Qty THEN\r\n    CALL Ship(NewRow.Qty);\r\n  END "
      u"IF;\r\nEND");
  TCVLTrigger& trigger = *made;
  orders.GetTriggers().Add(made.release());
  // Both are compiled only after they have joined the table and the routines they name exist,
  // because the expressions refer to the table's column Qty and to those routines by name.
  constraint.Compile();
  trigger.Compile();

  TCVLConfigObject& rate = *db.Schema.GetFunctions().GetObject(0);
  TCVLConfigObject& tax = *db.Schema.GetFunctions().GetObject(1);
  TCVLConfigObject& ship = *db.Schema.GetProcedures().GetObject(0);
  // An assertion that ends the test is used for the counts, because the next line reads member 0,
  // which an empty list doesn't have.
  ASSERT_EQ(constraint.GetReferencedCheckFunctions()->GetCount(), 1);
  EXPECT_EQ(constraint.GetReferencedCheckFunctions()->GetObject(0), &rate);
  ASSERT_EQ(trigger.GetReferencedFunctions().GetCount(), 1);
  EXPECT_EQ(trigger.GetReferencedFunctions().GetObject(0), &tax);
  ASSERT_EQ(trigger.GetReferencedProcedures().GetCount(), 1);
  EXPECT_EQ(trigger.GetReferencedProcedures().GetObject(0), &ship);

  // The table's parts that call a routine join its dependencies.
  const auto dependents = [&orders](TCVLConfigObject& Routine) {
    // AddDependenciesToObject adds to the routine's own list, so that list is emptied first;
    // otherwise entries from an earlier call would be counted again.
    Routine.GetDependencies().Clear();
    orders.AddDependenciesToObject(Routine);
    std::vector<TCVLConfigObject*> found;
    for (int32_t i = 0; i < Routine.GetDependencies().GetCount(); ++i)
      found.push_back(Routine.GetDependencies().GetObject(i));
    return found;
  };
  // The entry is the constraint or trigger that makes the call, not the table that contains it.
  EXPECT_EQ(dependents(rate), (std::vector<TCVLConfigObject*>{&constraint}));
  EXPECT_EQ(dependents(tax), (std::vector<TCVLConfigObject*>{&trigger}));
  EXPECT_EQ(dependents(ship), (std::vector<TCVLConfigObject*>{&trigger}));

  // A renamed routine is renamed in the trigger's body.
  trigger.RenameDependenciesToObject(ship, u"Deliver");
  const std::u16string& body = trigger.GetDefinition().GetExpression();
  EXPECT_NE(body.find(u"Deliver"), std::u16string::npos) << U8(body);
  // The search is for "CALL Ship" and not just "Ship", because the trigger's own name, Shipped,
  // contains those letters and is meant to stay.
  EXPECT_EQ(body.find(u"CALL Ship"), std::u16string::npos) << U8(body);
}

// Builds the table that lists the schemas of a catalog and checks its columns, its index and its
// index buffer size.
TEST(Schemas, TheSchemaInformationTable) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  TCVLBaseTable table(&config, nullptr, &catalog);
  // The system column is created first and takes position 0. Name and Description therefore follow
  // at 1 and 2, and the count is 3 and not 2.
  table.CreateSystemColumns();
  catalog.GetSchemas().BuildTable(&catalog, &table);
  EXPECT_EQ(catalog.GetSchemas().GetTableName(), u"Schema");
  ASSERT_EQ(table.GetColumns().GetCount(), 3);
  const TCVLColumn& name = *table.GetColumns().GetColumn(1);
  EXPECT_EQ(name.GetName(), u"Name");
  EXPECT_EQ(name.GetLength(), 40);
  EXPECT_TRUE(name.GetIgnoreCase());
  EXPECT_EQ(table.GetColumns().GetColumn(2)->GetName(), u"Description");
  EXPECT_EQ(table.GetColumns().GetColumn(2)->GetSubType(), kSubTypeCLOB);
  ASSERT_EQ(table.GetIndexes().GetCount(), 1);
  EXPECT_EQ(table.GetIndexes().GetIndex(0)->GetName(), u"Name");
  // The same index buffer size that InformationTableSizes gives for both character sets.
  EXPECT_EQ(table.GetMaxIndexBufferSize(), 8192);
}

}  // namespace
}  // namespace cvl
