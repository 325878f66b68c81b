/*
 * Checks a table's triggers: which of them each selection by time and operation holds, which
 * action values are accepted, the SQL written for them, the row variables bound on compiling, and
 * the stored record. TTriggerDb supplies a catalog with one table; its Trigger makes a detached
 * trigger and its Add hands that to the table's list. A trigger that needs columns before it is
 * added gets the list as a temporary parent, because columns resolve through the table, and is
 * detached again afterwards. Expected failures are caught as an exception value, where code 0
 * means that nothing was thrown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "foundation/cvlstream.h"

namespace cvl::test {
namespace {

// A table T ("A", "B") of the Sales catalog.
struct TTriggerDb {
  // Must stay the first member: the catalog and the table below are references initialised from
  // it, and members are initialised in the order of declaration.
  TCatalogConfig Config;
  TCVLCatalog& Catalog = Config.Sales();
  TCVLBaseTable& Table = AddTable(Catalog, u"T", {u"A", u"B"});

  // A new trigger of T, not added.
  std::unique_ptr<TCVLTrigger> Trigger(const std::u16string& Name, int32_t Time, int32_t Type,
                                       const std::u16string& Body = u"BEGIN\r\nEND") {
    std::unique_ptr<TCVLTrigger> trigger(static_cast<TCVLTrigger*>(Table.GetTriggers().GetNewObject()));
    trigger->SetName(Name);
    trigger->SetActionTime(Time);
    trigger->SetActionType(Type);
    // The first line holds only the keyword and the name. Time, operation and table are put in
    // after the name when SQL is written, and what follows the first line break is the body.
    trigger->GetDefinition().SetExpression(u"TRIGGER \"" + Name + u"\"\r\n" + Body);
    return trigger;
  }
  // Releases the pointer only after the list has taken the trigger, so one that Add refuses is
  // still freed here.
  TCVLTrigger& Add(std::unique_ptr<TCVLTrigger> Trigger) {
    Table.GetTriggers().Add(Trigger.get());
    return *Trigger.release();
  }
};

// Reduces a selection to its names in order, so that a failed comparison prints readable text and
// a changed order counts as a difference.
std::vector<std::u16string> Names(const TCVLReferencedTriggers& Selection) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < Selection.GetCount(); ++i) names.push_back(Selection.GetTrigger(i)->GetName());
  return names;
}

TEST(Triggers, SelectionsByActionTimeAndOperation) {
  TTriggerDb db;
  db.Add(db.Trigger(u"BeforeAll", kTriggerBefore, kTriggerAll));
  // Expected in none of the twelve selections below, although its type covers all operations: they
  // exist for before, after and error triggers only.
  db.Add(db.Trigger(u"Instead", kTriggerInsteadOf, kTriggerAll));
  db.Add(db.Trigger(u"BeforeInsert", kTriggerBefore, kTriggerInsert));
  // A load update trigger belongs to the load selection and not to the update one, so the expected
  // after-update list is empty.
  db.Add(db.Trigger(u"AfterLoad", kTriggerAfter, kTriggerLoadUpdate));
  db.Add(db.Trigger(u"ErrorDelete", kTriggerError, kTriggerDelete));
  TCVLTriggers& triggers = db.Table.GetTriggers();
  using V = std::vector<std::u16string>;
  // Holds a reference to the selection itself, so the loop reads the table's own object and not a
  // copy.
  struct TCase {
    TCVLReferencedTriggers& Selection;
    V Expected;
  };
  const TCase cases[] = {
      {triggers.GetBeforeInsertTriggers(), V{u"BeforeAll", u"BeforeInsert"}},  // list order
      {triggers.GetBeforeUpdateTriggers(), V{u"BeforeAll"}},
      {triggers.GetBeforeDeleteTriggers(), V{u"BeforeAll"}},
      {triggers.GetBeforeLoadTriggers(), V{u"BeforeAll"}},
      {triggers.GetAfterInsertTriggers(), V{}},
      {triggers.GetAfterUpdateTriggers(), V{}},
      {triggers.GetAfterDeleteTriggers(), V{}},
      {triggers.GetAfterLoadTriggers(), V{u"AfterLoad"}},
      {triggers.GetErrorInsertTriggers(), V{}},
      {triggers.GetErrorUpdateTriggers(), V{}},
      {triggers.GetErrorDeleteTriggers(), V{u"ErrorDelete"}},
      {triggers.GetErrorLoadTriggers(), V{}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Names(cases[i].Selection), cases[i].Expected) << i;
  // Removing a trigger rebuilds the selections.
  TCVLConfigObject* beforeAll = triggers.GetObject(0);
  // Remove takes the trigger out of the list without freeing it, so the caller deletes it. Index 0
  // is BeforeAll, the first one added.
  triggers.Remove(beforeAll);
  delete beforeAll;
  EXPECT_EQ(Names(triggers.GetBeforeInsertTriggers()), V{u"BeforeInsert"});
  EXPECT_EQ(Names(triggers.GetBeforeLoadTriggers()), V{});
}

TEST(Triggers, InvalidActionTimesAndTypesAreRefused) {
  TTriggerDb db;
  struct TCase {
    int32_t Time, Type;
    const char16_t* Message;
  };
  // Covers values on both sides of the valid ranges: 0 and 5 for the time, 0 and 6 for the type. A
  // null message marks the case that must be accepted, INSTEAD OF with LOAD UPDATE.
  const TCase cases[] = {
      {5, kTriggerInsert, u"The trigger action time is invalid"},
      {0, kTriggerInsert, u"The trigger action time is invalid"},
      {kTriggerAfter, 0, u"The trigger action type is invalid"},
      {kTriggerAfter, 6, u"The trigger action type is invalid"},
      {kTriggerInsteadOf, kTriggerLoadUpdate, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Time << " " << c.Type);
    // Every case uses the name X in the same table. That works because a refused trigger never
    // stays in the list, and the accepted case comes last.
    const ECVLException error = CatchCVL([&] { db.Add(db.Trigger(u"X", c.Time, c.Type)); });
    if (c.Message == nullptr) {
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetErrorMsg());
    } else {
      EXPECT_EQ(error.GetErrorCode(), 100);
      // Looks for the text within the message, since error 100 may wrap it in further wording.
      EXPECT_NE(error.GetErrorMsg().find(c.Message), std::u16string::npos) << U8(error.GetErrorMsg());
    }
  }
}

TEST(Triggers, CreateAlterAndDropTexts) {
  TTriggerDb db;
  std::unique_ptr<TCVLTrigger> trigger = db.Trigger(u"Watch", kTriggerBefore, kTriggerUpdate,
                                                    u"BEGIN\r\n  SET NewRow.B = OldRow.A;\r\nEND\r\n\r\n");
  TCVLTriggerColumns& columns = trigger->GetTriggerColumns();
  trigger->SetParent(&db.Table.GetTriggers());  // columns resolve in the table
  // Table columns count from 1 here, so 1 is A and 2 is B.
  columns.AddTriggerColumn(db.Table.GetColumns().GetColumn(1));
  columns.AddTriggerColumn(db.Table.GetColumns().GetColumn(2));
  trigger->GetConditionExpr().SetExpression(u"NewRow.A > 0");
  trigger->SetDescription(u"Copies A");
  // Detached again, because Add expects a trigger that does not yet belong to the list.
  trigger->SetParent(nullptr);
  TCVLTrigger& watch = db.Add(std::move(trigger));
  // The condition stands on its own line between the header and the body. The empty lines that
  // ended the body given above are gone from the written text.
  const std::u16string body = u"\r\nWHEN NewRow.A > 0\r\nBEGIN\r\n  SET NewRow.B = OldRow.A;\r\nEND";
  EXPECT_EQ(watch.GetCreateSQL(false, false, false),
            u"CREATE TRIGGER \"Watch\" BEFORE UPDATE OF \"A\", \"B\" ON \"T\"" + body +
                u"\r\nDESCRIPTION 'Copies A'");
  EXPECT_EQ(watch.GetDropSQL(false, false), u"DROP TRIGGER \"Watch\" FROM \"T\"");

  // Columns are written for update triggers only; a body without a line
  // break has no rest.
  std::unique_ptr<TCVLTrigger> other = db.Trigger(u"Other", kTriggerInsteadOf, kTriggerLoadUpdate);
  // Replaces the text the helper set with a lone header line. The SQL then ends right after its
  // header and one line break.
  other->GetDefinition().SetExpression(u"TRIGGER \"Other\"");
  EXPECT_EQ(other->GetSQL(true), u"TRIGGER \"Other\" INSTEAD OF LOAD UPDATE ON \"T\"\r\n");

  // Differing in the description only: the new definition and its
  // DESCRIPTION line; the same trigger: nothing.
  TCVLTrigger copy(&db.Config, &db.Catalog);
  // The copy needs the list as parent so that the assigned columns can resolve in the table. It is
  // never added to the list.
  copy.SetParent(&db.Table.GetTriggers());
  copy.Assign(watch, true);
  copy.SetDescription(u"It's new");
  // Called on the existing trigger with the wanted state as argument, so the statement carries the
  // copy's description. The apostrophe in it is doubled, as SQL literals require.
  watch.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &copy, u';');
  EXPECT_EQ(watch.GetAlterSQL(), u"ALTER TRIGGER \"Watch\" BEFORE UPDATE OF \"A\", \"B\" ON \"T\"" + body +
                                     u"\r\nDESCRIPTION 'It''s new'");
  copy.SetDescription(u"Copies A");
  // With no difference left, the call must also clear the statement built before, or the old ALTER
  // text would still be returned.
  watch.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &copy, u';');
  EXPECT_EQ(watch.GetAlterSQL(), u"");
  // Undoes the temporary parent before the copy goes out of scope.
  copy.SetParent(nullptr);
}

// The row variables an operation has: an insert no old row, a delete no new
// one; a name that does not apply stays unbound and is refused.
TEST(Triggers, RowVariablesBoundByActionType) {
  struct TCase {
    int32_t Type;
    bool OldRow, NewRow;
  };
  const TCase cases[] = {{kTriggerInsert, false, true},
                         {kTriggerUpdate, true, true},
                         {kTriggerDelete, true, false},
                         {kTriggerAll, true, true},
                         {kTriggerLoadUpdate, true, true}};
  for (const TCase& c : cases) {
    // Tries each operation once with OldRow and once with NewRow, in a fresh database each time,
    // so no trigger or compile state carries over.
    for (const bool old : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Type << (old ? " OldRow" : " NewRow"));
      TTriggerDb db;
      const std::u16string row = old ? u"OldRow" : u"NewRow";
      // The loop condition only reads column B of the chosen row, which is enough for the name to
      // be bound and recorded as referenced.
      TCVLTrigger& trigger = db.Add(db.Trigger(
          u"Row", kTriggerAfter, c.Type, u"BEGIN\r\n  WHILE " + row + u".B > 0 DO\r\n  END WHILE;\r\nEND"));
      const ECVLException error = CatchCVL([&] { trigger.Compile(); });
      // Picks the table entry for the row under test. For an insert, OldRow gives false and
      // expects error 700, while NewRow gives true and expects code 0.
      const bool bound = old ? c.OldRow : c.NewRow;
      EXPECT_EQ(error.GetErrorCode(), bound ? 0 : 700) << U8(error.GetErrorMsg());
      if (!bound) {
        EXPECT_NE(error.GetErrorMsg().find(u"Row trigger"), std::u16string::npos) << U8(error.GetErrorMsg());
        EXPECT_NE(error.GetErrorMsg().find(u"must be prefaced with a row identifier"), std::u16string::npos);
        // A trigger that failed to compile has no references worth checking.
        continue;
      }
      // The column must be recorded for the row that was named and for that row only: reading
      // OldRow.B puts B in the old-row selection and leaves the new-row one empty.
      const TCVLSelectedColumns& read =
          old ? trigger.GetReferencedOldRowColumns() : trigger.GetReferencedNewRowColumns();
      ASSERT_EQ(read.GetCount(), 1);
      EXPECT_EQ(read.GetObject(0)->GetName(), u"B");
      EXPECT_EQ(
          (old ? trigger.GetReferencedNewRowColumns() : trigger.GetReferencedOldRowColumns()).GetCount(), 0);
    }
  }
}

TEST(Triggers, TheConditionReadsTheBodysRows) {
  TTriggerDb db;
  TCVLTrigger& trigger = db.Add(db.Trigger(u"Cond", kTriggerBefore, kTriggerInsert));
  trigger.GetConditionExpr().SetExpression(u"NewRow.A > 1");
  trigger.Compile();
  // The default body mentions no row, so this one column can only come from the condition.
  EXPECT_EQ(trigger.GetReferencedNewRowColumns().GetCount(), 1);
  // Drops the compiled state, so that the changed condition is compiled anew.
  trigger.Decompile();
  // An insert has no old row, so the condition is refused just as a body would be, and the message
  // says that the condition is at fault.
  trigger.GetConditionExpr().SetExpression(u"OldRow.A > 1");
  const ECVLException error = CatchCVL([&] { trigger.Compile(); });
  EXPECT_EQ(error.GetErrorCode(), 700);
  EXPECT_NE(error.GetErrorMsg().find(u"Cond trigger condition"), std::u16string::npos)
      << U8(error.GetErrorMsg());
}

TEST(Triggers, RecordsAndTheRoutineVersion) {
  // Raw currency values carry four decimals, so 20300 is version 2.03 and 20500 is 2.05, one on
  // each side of the 2.04 boundary.
  for (const int64_t version : {20300, 20500}) {
    SCOPED_TRACE(version);
    TTriggerDb db;
    // Set before the trigger is made and added, since the trigger takes its routine version from
    // the catalog.
    db.Catalog.SetVersion(Currency::FromRaw(version));
    std::unique_ptr<TCVLTrigger> trigger = db.Trigger(u"R", kTriggerAfter, kTriggerUpdate);
    trigger->SetParent(&db.Table.GetTriggers());
    trigger->GetTriggerColumns().AddTriggerColumn(db.Table.GetColumns().GetColumn(1));
    trigger->SetParent(nullptr);
    TCVLTrigger& added = db.Add(std::move(trigger));
    EXPECT_EQ(added.GetRoutineVersion(), Currency::FromRaw(version));
    TCVLMemoryStream stream(0);
    added.Save(stream, false);
    std::vector<uint8_t> bytes = StreamBytes(stream);
    // Before 2.04 the record ends before the routine version.
    if (version < 20400) bytes.resize(bytes.size() - 8);
    // For 2.03 the last 8 bytes, the size of one currency value, have been cut off, which gives
    // the shorter record that such a catalog holds.
    std::unique_ptr<TCVLMemoryStream> record = StreamOf(bytes);
    TCVLTrigger loaded(&db.Config, &db.Catalog);
    loaded.SetParent(&db.Table.GetTriggers());
    // A value that neither catalog uses, to show whether loading wrote the field: at 2.03 it must
    // remain 2.01, at 2.05 it must become 2.05.
    loaded.SetRoutineVersion(Currency::FromRaw(20100));
    loaded.Load(*record);
    // Loading must use up the record exactly. Stopping early or reading on for a version that is
    // not there would break whatever follows it in a larger stream.
    EXPECT_EQ(record->GetPosition(), record->GetSize());
    EXPECT_EQ(loaded.GetRoutineVersion(), Currency::FromRaw(version < 20400 ? 20100 : version));
    EXPECT_TRUE(loaded.Compare(added, true));
    // Trigger columns count from 0, unlike the table's columns, which were addressed from 1 above.
    EXPECT_EQ(loaded.GetTriggerColumns().GetTriggerColumn(0)->GetName(), u"A");
    // Below 2.04 the body is read in the older dialect.
    EXPECT_EQ(loaded.GetDefinition().GetParseOptions().Contains(poConvertDynamic), version < 20400);
    // Detached before it is destroyed, as it was given the list as parent without being added.
    loaded.SetParent(nullptr);

    // Only an update trigger keeps its columns.
    added.SetActionType(kTriggerInsert);
    TCVLMemoryStream insert(0);
    added.Save(insert, false);
    // The difference is exact because the trigger has one column. The first stream still has its
    // full size, as only the bytes copied from it were shortened.
    EXPECT_EQ(insert.GetSize(), stream.GetSize() - 4 - 10);  // no count, no member
  }
}

TEST(Triggers, InformationTables) {
  const TCVLInformationTableStructure& triggers = TCVLTriggers::GetTableStructure();
  std::vector<std::u16string> names;
  // Copies the names into strings so that the whole column order is checked in one comparison.
  for (const TCVLInformationColumn& column : triggers.Columns) names.emplace_back(column.Name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TableName", u"Name", u"Description", u"ActionTime",
                                                u"ActionType", u"Condition", u"Definition", u"Enabled",
                                                u"OrdinalPos", u"CreateSQL", u"DropSQL"}));
  // Index 7 counts from 0 and is the Enabled column in the list above.
  EXPECT_EQ(triggers.Columns[7].DataType, kTypeBoolean);
  EXPECT_EQ(triggers.IndexedColumns, (std::vector<int32_t>{1, 2}));
  const TCVLInformationTableStructure& columns = TCVLTriggerColumns::GetTableStructure();
  EXPECT_EQ(columns.TableName, u"TriggerColumns");
  EXPECT_EQ(columns.Columns[1].Name, u"TriggerName");
  EXPECT_EQ(columns.IndexedColumns, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cvl::test
