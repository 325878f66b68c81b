/*
 * Checks how table constraints are validated, written as SQL, compared, saved, loaded and
 * compiled. The tests that need tables build their own TConstraintDb, so changes made in one do
 * not reach the next. Its Key and ForeignKey return constraints that belong to the caller, while
 * Add hands one to a table's list and returns a reference to it. Expected failures run inside
 * CatchCVL, and the tests then compare the error's code and often a part of its message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlconstraints.h"
#include "config/cvltables.h"
#include "foundation/cvlstream.h"

namespace cvl::test {
namespace {

// Customers ("ID", "Name") with the primary key "PK_Customers" on ID, and
// Orders ("No", "CustID") in the Sales catalog.
struct TConstraintDb {
  // Members are initialised in the order of declaration, and the initialisers below build on
  // members above them: Catalog refers into Config, the tables need Catalog, and CustomersKey
  // needs Customers. Keep this order.
  TCatalogConfig Config;
  TCVLCatalog& Catalog = Config.Sales();
  TCVLBaseTable& Customers = AddTable(Catalog, u"Customers", {u"ID", u"Name"});
  TCVLBaseTable& Orders = AddTable(Catalog, u"Orders", {u"No", u"CustID"});
  TCVLConstraint& CustomersKey =
      Add(Customers, Key(Customers, u"PK_Customers", kConstraintTypePrimaryKey, {1}));

  static TCVLColumn* Column(TCVLBaseTable& Table, int32_t Position) {
    return Table.GetColumns().GetColumn(Position);
  }
  // A new constraint of Table on the columns at the positions, not added.
  static std::unique_ptr<TCVLConstraint> Key(TCVLBaseTable& Table, const std::u16string& Name, int32_t Type,
                                             const std::vector<int32_t>& Positions) {
    std::unique_ptr<TCVLConstraint> constraint = Table.GetConstraints().NewConstraint(Name, Type);
    for (const int32_t position : Positions)
      constraint->GetConstraintColumns()->AddConstraintColumn(Column(Table, position));
    return constraint;
  }
  static TCVLConstraint& Add(TCVLBaseTable& Table, std::unique_ptr<TCVLConstraint> Constraint) {
    // The pointer is released only after the list has accepted the constraint. If Add throws, as
    // it does for a second primary key, the unique_ptr still owns the object and frees it.
    Table.GetConstraints().Add(Constraint.get());
    return *Constraint.release();
  }
  // The foreign key Orders.CustID -> Customers.ID, not added.
  std::unique_ptr<TCVLConstraint> ForeignKey(int32_t UpdateAction, int32_t DeleteAction) {
    std::unique_ptr<TCVLConstraint> fk = Key(Orders, u"FK_Customer", kConstraintTypeForeignKey, {2});
    fk->SetTargetTable(&Customers);
    fk->GetTargetTableColumns()->AddConstraintColumn(Column(Customers, 1));
    fk->SetTargetTableConstraint(&CustomersKey);
    fk->SetUpdateAction(UpdateAction);
    fk->SetDeleteAction(DeleteAction);
    return fk;
  }
};

TEST(Constraints, InvalidTypesAndForeignKeyActionsAreRefused) {
  TConstraintDb db;
  for (const int32_t type : {0, 5}) {
    SCOPED_TRACE(type);
    // NewConstraint takes an invalid type without an error; the refusal comes from Validate.
    std::unique_ptr<TCVLConstraint> constraint = db.Orders.GetConstraints().NewConstraint(u"C", type);
    const ECVLException error = CatchCVL([&] { constraint->Validate(); });
    EXPECT_EQ(error.GetErrorCode(), 100);
    EXPECT_NE(error.GetErrorMsg().find(u"The constraint type is invalid"), std::u16string::npos);
  }
  struct TCase {
    int32_t Update, Delete;
    bool Accepted;
  };
  // The accepted rows combine only 0 and 4. The others show that both actions are checked on their
  // own: in {2, 0} the update action is at fault, in {4, 3} the delete action, although 4 is an
  // accepted update action.
  const TCase cases[] = {{0, 0, true},  {0, 4, true},  {4, 4, true},  {1, 0, false},
                         {2, 0, false}, {3, 0, false}, {0, 1, false}, {4, 3, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Update << " " << c.Delete);
    std::unique_ptr<TCVLConstraint> fk = db.ForeignKey(c.Update, c.Delete);
    const ECVLException error = CatchCVL([&] { fk->Validate(); });
    if (c.Accepted) {
      // CatchCVL gives an exception with code 0 when nothing was thrown, so 0 stands for
      // acceptance here.
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetErrorMsg());
    } else {
      EXPECT_EQ(error.GetErrorCode(), 100);
      EXPECT_NE(
          error.GetErrorMsg().find(u"The constraint update or delete action is invalid or not supported"),
          std::u16string::npos);
    }
  }
}

TEST(Constraints, ForeignKeyTextsAndTheErrorCodeClause) {
  TConstraintDb db;
  TCVLConstraint& fk = db.Add(db.Orders, db.ForeignKey(kActionNoAction, kActionRestrict));
  const std::u16string clause =
      u"FOREIGN KEY (\"CustID\") REFERENCES \"Customers\" (\"ID\")\r\n   ON UPDATE NO ACTION ON DELETE "
      u"RESTRICT";
  fk.SetErrorMessage(u"No such customer");  // code 0: no clause, whatever the message
  // The first flag includes dependent objects, and the second asks for the form with ADD. A
  // foreign key counts as a dependent object: either flag alone brings its text, and with both
  // false the text is empty.
  EXPECT_EQ(fk.GetCreateSQL(true, false, false), u"CONSTRAINT \"FK_Customer\" " + clause);
  EXPECT_EQ(fk.GetCreateSQL(false, false, false), u"");  // dependent objects excluded
  EXPECT_EQ(fk.GetCreateSQL(false, true, false), u"ADD CONSTRAINT \"FK_Customer\" " + clause);
  EXPECT_EQ(fk.GetDropSQL(true, false), u"DROP CONSTRAINT \"FK_Customer\"");
  EXPECT_EQ(fk.GetDropSQL(false, false), u"");
  EXPECT_EQ(fk.GetDropSQL(false, true), u"DROP CONSTRAINT \"FK_Customer\"");
  // A table's difference adds and drops a foreign key with its dependent
  // objects included.
  fk.BuildAlterSQL(TCVLConfigChangeKind::ckCreate, nullptr, u';');
  EXPECT_EQ(fk.GetAlterSQL(), u"ADD CONSTRAINT \"FK_Customer\" " + clause);
  // A second build replaces the stored text, so nothing of the ADD text may remain in front of the
  // DROP text.
  fk.BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, u';');
  EXPECT_EQ(fk.GetAlterSQL(), u"DROP CONSTRAINT \"FK_Customer\"");
  // The message set at the start of the test is still there, so a code other than 0 is enough to
  // bring the whole clause. The apostrophe in the description must come out doubled.
  fk.SetErrorCode(10001);
  fk.SetDescription(u"orders' customers");
  EXPECT_EQ(fk.GetSQL(true), clause + u"\r\nERROR CODE 10001 MESSAGE 'No such customer'" +
                                 u"\r\nDESCRIPTION 'orders'' customers'");

  // Keys and checks exist without dependent objects and not among them.
  TCVLConstraint& key = db.CustomersKey;
  // For keys the first flag works the other way round: false gives the text and true an empty one,
  // even with the second flag set. A pass without dependent objects and one with them therefore
  // never both write the same constraint.
  EXPECT_EQ(key.GetCreateSQL(false, false, false), u"CONSTRAINT \"PK_Customers\" PRIMARY KEY (\"ID\")");
  EXPECT_EQ(key.GetCreateSQL(true, true, false), u"");
  EXPECT_EQ(key.GetDropSQL(false, false), u"DROP CONSTRAINT \"PK_Customers\"");
  EXPECT_EQ(key.GetDropSQL(true, true), u"");
  std::unique_ptr<TCVLConstraint> check = db.Orders.GetConstraints().NewConstraint(u"Positive", 4);
  // The two spaces must survive, because the expression is written out just as it was set.
  check->GetCheckExpr()->SetExpression(u"No  > 0");
  EXPECT_EQ(check->GetCreateSQL(false, false, false), u"CONSTRAINT \"Positive\" CHECK No  > 0");
}

TEST(Constraints, ASecondPrimaryKeyIsADuplicate) {
  TConstraintDb db;
  // The new key differs from PK_Customers in name and column, yet it is refused because the table
  // already has a primary key. The message names the existing key, not the new one.
  const ECVLException error =
      CatchCVL([&] { db.Add(db.Customers, db.Key(db.Customers, u"Other", kConstraintTypePrimaryKey, {2})); });
  EXPECT_EQ(error.GetErrorCode(), 400);
  EXPECT_NE(error.GetErrorMsg().find(u"PK_Customers"), std::u16string::npos);
  EXPECT_EQ(db.Customers.GetConstraints().GetCount(), 1);
  // Unique keys are as many as their names allow.
  db.Add(db.Customers, db.Key(db.Customers, u"U1", kConstraintTypeUnique, {2}));
  // U1 and U2 cover the same column and are both accepted; with the primary key that makes 3.
  db.Add(db.Customers, db.Key(db.Customers, u"U2", kConstraintTypeUnique, {2}));
  EXPECT_EQ(db.Customers.GetConstraints().GetCount(), 3);
}

TEST(Constraints, RenamingAKey) {
  TConstraintDb db;
  struct TCase {
    int32_t Type;
    bool Same;
    std::u16string AlterSQL;
  };
  const TCase cases[] = {
      {kConstraintTypePrimaryKey, true,
       u"RENAME CONSTRAINT \"K_Old\" TO \"K_New\",\r\nALTER CONSTRAINT \"K_New\" AS PRIMARY KEY (\"ID\")"},
      // Not the same object: a difference drops the old and adds the new.
      {kConstraintTypeUnique, false, u"ALTER CONSTRAINT \"K_Old\" AS UNIQUE (\"ID\")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    // Neither key is added to Customers, so the primary key case does not collide with
    // PK_Customers.
    std::unique_ptr<TCVLConstraint> before = db.Key(db.Customers, u"K_Old", c.Type, {1});
    std::unique_ptr<TCVLConstraint> after = db.Key(db.Customers, u"K_New", c.Type, {1});
    // Primary keys count as the same object even under different names, so the alter text renames
    // first and then goes on with K_New. Unique keys with different names are not the same, and
    // their text keeps K_Old without a rename.
    EXPECT_EQ(before->Same(*after), c.Same);
    before->BuildAlterSQL(TCVLConfigChangeKind::ckAlter, after.get(), u';');
    EXPECT_EQ(before->GetAlterSQL(), c.AlterSQL);
    // K_Old and k_old differ only in case, which needs no change. The build runs on the same
    // object as before, so it must also clear the text left from the build above.
    std::unique_ptr<TCVLConstraint> same = db.Key(db.Customers, u"k_old", c.Type, {1});
    before->BuildAlterSQL(TCVLConfigChangeKind::ckAlter, same.get(), u';');
    EXPECT_EQ(before->GetAlterSQL(), u"");
  }
}

TEST(Constraints, ForeignKeysStayAmongTemporaryOrAmongOrdinaryTables) {
  TConstraintDb db;
  // Both temporary tables are declared after db and so are destroyed before it; they were given
  // pointers to its configuration and catalog.
  TCVLBaseTable temporary(&db.Config, nullptr, &db.Catalog);
  temporary.SetName(u"Scratch");
  temporary.CreateSystemColumns();
  temporary.SetTemporaryForSession(true);
  TCVLBaseTable otherTemporary(&db.Config, nullptr, &db.Catalog);
  otherTemporary.SetTemporaryForSession(true);
  struct TCase {
    TCVLBaseTable* Own;
    TCVLBaseTable* Target;
    bool Accepted;
  };
  const TCase cases[] = {{&db.Orders, &temporary, false},
                         {&temporary, &db.Customers, false},
                         {&temporary, &otherTemporary, true},
                         {&db.Orders, &db.Customers, true}};
  for (const TCase& c : cases) {
    std::unique_ptr<TCVLConstraint> fk =
        c.Own->GetConstraints().NewConstraint(u"FK", kConstraintTypeForeignKey);
    const ECVLException error = CatchCVL([&] { fk->SetTargetTable(c.Target); });
    EXPECT_EQ(error.GetErrorCode(), c.Accepted ? 0 : 100);
    if (!c.Accepted) {
      EXPECT_NE(error.GetErrorMsg().find(
                    u"Foreign keys cannot be established between temporary tables and non-temporary tables"),
                std::u16string::npos);
    }
    // A refused table must leave the key without a target, so the identifier stays 0.
    EXPECT_EQ(fk->GetTargetTableID(), c.Accepted ? c.Target->GetID() : 0);
  }
}

// Stale source entries are dropped without touching the catalog's pending
// state: a flag that was set stays set, one that was clear stays clear.
TEST(Constraints, StaleSourceEntriesAreDroppedKeepingTheModifiedFlag) {
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    TConstraintDb db;
    TCVLConstraint& fk = db.Add(db.Orders, db.ForeignKey(kActionNoAction, kActionNoAction));
    db.CustomersKey.AddSourceConstraint(&db.Orders, &fk);
    db.CustomersKey.AddSourceConstraint(&db.Orders, &db.CustomersKey);  // references no key of it
    TCVLSourceConstraints& sources = *db.CustomersKey.GetSourceConstraints();
    // The middle entry becomes stale when its constraint is cleared, even though its table stays
    // set. With fk entered before and after it, the list is valid, stale, valid, and 3 - 1 = 2
    // entries must remain.
    sources.GetSourceConstraint(1)->SetSourceTableConstraint(nullptr);  // a foreign key that is gone
    sources.GetSourceConstraint(1)->SetSourceTable(&db.Orders);
    db.CustomersKey.AddSourceConstraint(&db.Orders, &fk);
    ASSERT_EQ(sources.GetCount(), 3);
    // The flag is set after the additions, so that their effect on it cannot show and the check
    // below sees only what Validate did.
    db.Catalog.SetModified(pending);
    db.CustomersKey.Validate();
    ASSERT_EQ(sources.GetCount(), 2);
    EXPECT_EQ(sources.GetSourceConstraint(0)->GetSourceTableConstraint(), &fk);
    EXPECT_EQ(db.Catalog.GetModified(), pending);
  }
}

TEST(Constraints, RemovingASourceEntry) {
  TConstraintDb db;
  TCVLConstraint& fk = db.Add(db.Orders, db.ForeignKey(kActionNoAction, kActionNoAction));
  db.CustomersKey.AddSourceConstraint(&db.Orders, &fk);
  // The first removal takes out the only entry for fk. The second finds none and must raise 401,
  // not pass silently.
  db.CustomersKey.RemoveSourceConstraint(fk);
  EXPECT_EQ(db.CustomersKey.GetSourceConstraints()->GetCount(), 0);
  EXPECT_EQ(CatchCVL([&] { db.CustomersKey.RemoveSourceConstraint(fk); }).GetErrorCode(), 401);
}

TEST(Constraints, BlobColumnsCannotBeConstrained) {
  TConstraintDb db;
  TCVLColumn& notes = db.Orders.GetColumns().AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB);
  std::unique_ptr<TCVLConstraint> key = db.Orders.GetConstraints().NewConstraint(u"U", kConstraintTypeUnique);
  // The column is refused as soon as it is added, without waiting for Validate.
  const ECVLException error = CatchCVL([&] { key->GetConstraintColumns()->AddConstraintColumn(&notes); });
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(error.GetErrorMsg().find(u"The BLOB column Notes cannot be used in a constraint"),
            std::u16string::npos);
}

TEST(Constraints, RecordsKeepTheErrorCodeFrom204) {
  // The raw values are versions times 10000, so 20300 is 2.03 and 20500 is 2.05, one on each side
  // of the gate.
  for (const int64_t version : {20300, 20500}) {
    SCOPED_TRACE(version);
    TConstraintDb db;
    db.Catalog.SetVersion(Currency::FromRaw(version));
    TCVLConstraint& fk = db.Add(db.Orders, db.ForeignKey(kActionNoAction, kActionRestrict));
    fk.SetErrorCode(10002);
    // Save writes the code and message for the older version too, so that record is cut by hand
    // below. The message must be empty for this: its 4 bytes of length and the 4 of the code make
    // the 8 cut off, and a longer text would leave remains in the record.
    fk.SetErrorMessage(version < 20400 ? u"" : u"Bad");
    TCVLMemoryStream stream(0);
    fk.Save(stream, false);
    std::vector<uint8_t> bytes = StreamBytes(stream);
    // A catalog before 2.04 holds no code and message (4 + 4 bytes here).
    if (version < 20400) bytes.resize(bytes.size() - 8);
    std::unique_ptr<TCVLMemoryStream> record = StreamOf(bytes);
    std::unique_ptr<TCVLConstraint> loaded(
        static_cast<TCVLConstraint*>(db.Orders.GetConstraints().GetNewObject()));
    loaded->Load(*record);
    // Load must stop exactly at the end of both records: it may neither look for the two fields in
    // the older one nor leave them unread in the newer one.
    EXPECT_EQ(record->GetPosition(), record->GetSize());
    EXPECT_EQ(loaded->GetErrorCode(), version < 20400 ? 0 : 10002);
    EXPECT_EQ(loaded->GetErrorMessage(), version < 20400 ? u"" : u"Bad");
    if (version >= 20400) {
      EXPECT_TRUE(loaded->Compare(fk, true));
    }
    EXPECT_EQ(loaded->GetConstraintType(), kConstraintTypeForeignKey);
    EXPECT_EQ(loaded->GetDeleteAction(), kActionRestrict);
    EXPECT_EQ(loaded->GetTargetTableID(), db.Customers.GetID());
    EXPECT_EQ(loaded->GetConstraintColumns()->GetConstraintColumn(0)->GetColumnID(),
              db.Orders.GetColumns().GetColumn(2)->GetID());
  }
}

TEST(Constraints, CheckConditionsCompileAgainstTheirTable) {
  TConstraintDb db;
  std::unique_ptr<TCVLConstraint> check = db.Orders.GetConstraints().NewConstraint(u"Positive", 4);
  check->GetCheckExpr()->SetExpression(u"No > 0 AND CustID > No");
  TCVLConstraint& added = db.Add(db.Orders, std::move(check));
  added.Compile();
  const TCVLSelectedColumns& columns = *added.GetReferencedCheckColumns();
  ASSERT_EQ(columns.GetCount(), 2);
  EXPECT_EQ(columns.GetObject(0)->GetName(), u"No");
  EXPECT_EQ(columns.GetObject(1)->GetName(), u"CustID");
  added.Decompile();
  EXPECT_EQ(columns.GetCount(), 0);
  added.GetCheckExpr()->SetExpression(u"Missing > 0");
  const ECVLException error = CatchCVL([&] { added.Compile(); });
  EXPECT_EQ(error.GetErrorCode(), 700);
  EXPECT_NE(error.GetErrorMsg().find(u"Positive check constraint expression"), std::u16string::npos);
}

TEST(Constraints, AlterStates) {
  using S = TCVLAlterState;
  TConstraintDb db;
  std::unique_ptr<TCVLConstraint> old = db.ForeignKey(kActionNoAction, kActionNoAction);
  std::unique_ptr<TCVLConstraint> restricted = db.ForeignKey(kActionNoAction, kActionRestrict);
  // A changed delete action marks the key as altered but asks for no rebuild.
  EXPECT_EQ(restricted->GetAlterState(*old),
            (TCVLAlterStates{S::asConstraintsAltered, S::asKeyConstraintAltered}));
  std::unique_ptr<TCVLConstraint> otherColumns = db.ForeignKey(kActionNoAction, kActionNoAction);
  // Moving the key from CustID to No adds both rebuild states to those of a changed action.
  otherColumns->GetConstraintColumns()->GetConstraintColumn(0)->SetColumn(db.Column(db.Orders, 1));
  EXPECT_EQ(otherColumns->GetAlterState(*old),
            (TCVLAlterStates{S::asConstraintsAltered, S::asRebuild, S::asRebuildIndexes,
                             S::asKeyConstraintAltered}));
  std::unique_ptr<TCVLConstraint> same = db.ForeignKey(kActionNoAction, kActionNoAction);
  // Even an equal key reports asConstraintsAltered, so that state alone does not prove a
  // difference.
  EXPECT_EQ(same->GetAlterState(*old), TCVLAlterStates{S::asConstraintsAltered});
}

TEST(Constraints, InformationTables) {
  const TCVLInformationTableStructure& constraints = TCVLConstraints::GetTableStructure();
  std::vector<std::u16string> names;
  for (const TCVLInformationColumn& column : constraints.Columns) names.emplace_back(column.Name);
  // The order counts as well as the names. The checks below reach columns by index from 0, so 7 is
  // UpdateAction and 10 is ErrorCode, and a column inserted earlier would shift them.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TableName", u"Name", u"Description", u"Type",
                                                u"EnforcingIndex", u"TargetTable", u"TargetTableConstraint",
                                                u"UpdateAction", u"DeleteAction", u"CheckExpr", u"ErrorCode",
                                                u"ErrorMessage", u"CreateSQL", u"DropSQL"}));
  EXPECT_EQ(constraints.IndexedColumns, (std::vector<int32_t>{1, 2, 4, 6}));
  EXPECT_EQ(constraints.Columns[7].Length, 15);
  EXPECT_EQ(constraints.Columns[10].DataType, kTypeInteger);
  const TCVLInformationTableStructure& columns = TCVLConstraintColumns::GetTableStructure();
  EXPECT_EQ(columns.TableName, u"ConstraintColumns");
  EXPECT_EQ(columns.Columns[1].Name, u"ConstraintName");
  EXPECT_EQ(columns.IndexedColumns, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cvl::test
