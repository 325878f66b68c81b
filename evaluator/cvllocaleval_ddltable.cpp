// The table statements: CREATE, ALTER, DROP, RENAME and EMPTY TABLE, with
// the builders of columns, constraints and the LIKE clause. CREATE fills the
// new table the current database manager hands out (a table made AS a query
// or FROM update records takes their structure, then their rows once it
// exists; a failure to fill it drops it again); ALTER changes the
// database's maintenance copy of the table, and the manager rebuilds the
// table's files from it. Either way the manager commits (End) or drops
// (Cancel) the object, and an error reaches the session's HandleException
// with the statement's function code.
#include <algorithm>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/cvlvaluefactory.h"
#include "evaluator/internal/cvlconfigargs.h"
#include "evaluator/internal/cvlevalddl.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

using evaluator::Arg;
using evaluator::FlagSet;
using evaluator::LastName;
using evaluator::NameAt;
using evaluator::Required;

namespace {

// Refuses a token whose operator names none of the four types. RunAlterElement also calls this
// before it drops the old constraint, so an invalid type is reported while the old one is still in
// place.
int32_t ConstraintTypeOf(const TCVLExprToken& Token) {
  switch (Token.GetTokenOperator()) {
    case toPRIMARYKEY:
      return kConstraintTypePrimaryKey;
    case toUNIQUE:
      return kConstraintTypeUnique;
    case toFOREIGNKEY:
      return kConstraintTypeForeignKey;
    case toCHECK:
      return kConstraintTypeCheck;
    default:
      break;
  }
  throw ECVLException(evaluator::kDDLStatementError,
                      u"The constraint " + Token.GetName() + u" has no valid type");
}

// Names a constraint the statement left unnamed. The primary key gets a fixed name, as a table has
// at most one; the other types can occur repeatedly and get a name made unique among the table's
// constraints from their prefix.
std::u16string DefaultConstraintName(const TCVLConstraints& Constraints, int32_t ConstraintType) {
  switch (ConstraintType) {
    case kConstraintTypePrimaryKey:
      return u"PrimaryKey";
    case kConstraintTypeUnique:
      return Constraints.GetUniqueName(u"UniqueKey_");
    case kConstraintTypeForeignKey:
      return Constraints.GetUniqueName(u"ForeignKey_");
    default:
      return Constraints.GetUniqueName(u"Check_");
  }
}

// Chooses the type of the index that backs a key. Unique constraints take the default branch;
// check constraints do not belong here, and EvaluateTableColumnConstraintAdd builds no index for
// them.
int32_t EnforcingIndexType(int32_t ConstraintType) {
  switch (ConstraintType) {
    case kConstraintTypePrimaryKey:
      return kIndexTypePrimaryKey;
    case kConstraintTypeForeignKey:
      return kIndexTypeForeignKey;
    default:
      return kIndexTypeUnique;
  }
}

// A missing rule keeps the action the constraint already has, while a rule with any operator not
// listed here becomes no action.
int32_t ReferenceAction(const TCVLExprToken* Rule, int32_t Current) {
  if (Rule == nullptr) return Current;
  switch (Rule->GetTokenOperator()) {
    case toCASCADE:
      return kActionCascade;
    case toSETNULL:
      return kActionSetNull;
    case toSETDEFAULT:
      return kActionSetDefault;
    case toRESTRICT:
      return kActionRestrict;
    default:
      return kActionNoAction;
  }
}

/// The column of the table's list; error 401 when it has none of the name.
TCVLColumn& TableColumn(TCVLBaseTable& Table, const std::u16string& Name) {
  return *Table.GetColumns().FindByName(Name, true);
}

/// Takes the constraint's enforcing index and any foreign-key link out of
/// the table and frees both with it.
void DropConstraint(TCVLBaseTable& Table, TCVLConstraint* Constraint) {
  // The link is cut from the target's side first. Otherwise the referenced key would go on listing
  // a constraint that is freed a few lines below.
  if (Constraint->GetConstraintType() == kConstraintTypeForeignKey) {
    if (TCVLConstraint* target = Constraint->GetTargetTableConstraint())
      target->RemoveSourceConstraint(*Constraint);
  }
  // Holds the index until the function ends. It has to leave the table's list before it is freed,
  // and a constraint without an enforcing index leaves this null.
  std::unique_ptr<TCVLIndex> index;
  if (Constraint->GetEnforcingIndexSet()) {
    index.reset(Constraint->GetEnforcingIndex());
    Table.GetIndexes().Remove(index.get());
  }
  // Remove takes the constraint out of the list without freeing it, so the delete follows. The
  // caller's pointer is dead after this call.
  Table.GetConstraints().Remove(Constraint);
  delete Constraint;
}

/// The names of the published tables of the list.
TCVLStringsArray PublishedTables(const TCVLBaseTables& Tables) {
  TCVLStringsArray names;
  for (int32_t i = 0; i < Tables.GetCount(); ++i)
    if (const TCVLBaseTable* table = Tables.GetTable(i); table != nullptr && table->GetIsPublished())
      names.push_back(table->GetName());
  return names;
}

}  // namespace

// ---- Table settings ----------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateTableSettings(TCVLBaseTable& Table, TCVLExprToken* Token) {
  // Each setting in this method is written when its clause is present. That makes the method fit
  // for ALTER too, where the maintenance copy keeps the settings the statement does not mention.
  if (Arg(Token, kTableDefDescription)) Table.SetDescription(ArgumentText(Token, kTableDefDescription));
  if (TCVLExprToken* version = Arg(Token, kTableDefVersion)) {
    EvaluateNextToken(version);
    Table.SetUserVersion(version->GetValue()->GetAsCurrency());
  }
  // Presence and value are two questions here: a missing clause changes nothing, while a clause
  // that is present can also switch the setting off.
  if (const TCVLExprToken* readOnly = Arg(Token, kTableDefReadOnly)) Table.SetReadOnly(FlagSet(readOnly));
  if (const TCVLExprToken* encrypted = Arg(Token, kTableDefEncrypted)) Table.SetEncrypted(FlagSet(encrypted));
  // Joins a slot to its setter for the integer settings below. The 0 is passed on when the
  // argument is present but null. Nothing here checks the range of a size.
  const auto size = [&](int32_t Slot, void (TCVLBaseTable::*Setter)(int32_t)) {
    if (Arg(Token, Slot)) (Table.*Setter)(ArgumentInteger(Token, Slot, 0));
  };
  size(kTableDefIndexPageSize, &TCVLBaseTable::SetIndexPageSize);
  size(kTableDefBlobBlockSize, &TCVLBaseTable::SetBlobBlockSize);
  size(kTableDefPublishBlockSize, &TCVLBaseTable::SetPublishBlockSize);
  size(kTableDefPublishCompression, &TCVLBaseTable::SetPublishCompression);
  size(kTableDefMaxRowBuffer, &TCVLBaseTable::SetMaxRowBufferSize);
  size(kTableDefMaxIndexBuffer, &TCVLBaseTable::SetMaxIndexBufferSize);
  size(kTableDefMaxBlobBuffer, &TCVLBaseTable::SetMaxBlobBufferSize);
  size(kTableDefMaxPublishBuffer, &TCVLBaseTable::SetMaxPublishBufferSize);
  if (Arg(Token, kTableDefAttributes)) Table.SetAttributes(ArgumentText(Token, kTableDefAttributes));
}

// ---- Columns -----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateColumn(TCVLColumn& Column, TCVLExprToken* Token) {
  // Applies a column definition to a new column or to one being altered. Flags such as defaulted,
  // computed or required are switched on here but not off, so EvaluateTableColumnAlter has to
  // reset them before it calls this.
  Column.SetName(Token->GetName());
  if (const TCVLExprToken* type = Arg(Token, kColumnType)) Column.AssignTypeFrom(*type);
  // The clause is a token of its own, and the number is its argument, hence the lookup in
  // compression rather than in Token.
  if (TCVLExprToken* compression = Arg(Token, kColumnCompression))
    Column.SetBlobCompression(ArgumentInteger(compression, kClauseValue, 0));
  if (TCVLExprToken* value = Arg(Token, kColumnValue)) {
    // The operator of the value clause decides which kind of column this is. Expressions are
    // stored as text and are not evaluated here.
    switch (value->GetTokenOperator()) {
      case toDEFAULT:
        Column.SetDefaulted(true);
        Column.GetDefaultExpr()->SetExpression(value->GetTokenConstant());
        break;
      case toGENERATED:
        Column.SetGenerated(true);
        Column.GetGenerateExpr()->SetExpression(value->GetTokenConstant());
        // A generated column gets its value from its expression, so it is closed to direct
        // writing, as is a computed one below; a column with a default stays writable.
        Column.SetReadOnly(true);
        break;
      case toCOMPUTED:
        Column.SetComputed(true);
        Column.GetComputeExpr()->SetExpression(value->GetTokenConstant());
        Column.SetReadOnly(true);
        break;
      case toIDENTITY:
      case toDEFAULTIDENTITY: {
        // Both identity forms share this branch. With toIDENTITY the column becomes read-only and
        // is no default identity; with toDEFAULTIDENTITY it is the reverse, so a row may bring its
        // own value.
        const bool always = value->GetTokenOperator() == toIDENTITY;
        Column.SetIdentity(true);
        Column.SetDefaultIdentity(!always);
        Column.SetReadOnly(always);
        // Start and increment fall back on what the column already holds, so a definition that
        // gives one of them leaves the other alone.
        Column.SetSeedValue(ArgumentInteger(value, kIdentityStart, Column.GetSeedValue()));
        Column.SetIncrementValue(ArgumentInteger(value, kIdentityIncrement, Column.GetIncrementValue()));
        break;
      }
      default:
        break;
    }
  }
  if (TCVLExprToken* required = Arg(Token, kColumnNotNull)) {
    // The code and message belong to the NOT NULL clause and are read from its token; without them
    // the column keeps its current ones.
    Column.SetRequired(true);
    if (Arg(required, kErrorCode)) Column.SetErrorCode(ArgumentInteger(required, kErrorCode, 0));
    if (Arg(required, kErrorMessage)) Column.SetErrorMessage(ArgumentText(required, kErrorMessage));
  }
  if (Arg(Token, kColumnDescription)) Column.SetDescription(ArgumentText(Token, kColumnDescription));
}

// Adds one column and then its own constraints. The column must be in the table first, because a
// constraint's index finds its columns by name in the table's list.
void TCVLLocalExprEvaluator::EvaluateTableColumnAdd(TCVLBaseTable& Table, TCVLExprToken* Token,
                                                    bool Altering) {
  TCVLColumns& columns = Table.GetColumns();
  // Owned here until Insert has taken it, so a definition that fails to evaluate frees the column.
  std::unique_ptr<TCVLColumn> column(columns.GetNewObject());
  EvaluateColumn(*column, Token);
  // Position 0 holds the row identifier: AT n places the column n-th of
  // the visible ones.
  const int32_t count = columns.GetCount();
  // With the row identifier and three visible columns the count is 4. No AT clause gives 4, which
  // appends; AT 1 gives 1, AT 0 is raised to 1 and AT 9 is lowered to 4.
  int32_t position = count;
  if (Arg(Token, kColumnPosition))
    position = std::clamp(ArgumentInteger(Token, kColumnPosition, count), 1, count);
  // An added column has no place in the old rows, and -1 says so to the rebuild, which copies from
  // old positions.
  if (Altering) column->SetOldPosition(-1);
  columns.Insert(position, column.get());
  TCVLColumn& added = *column.release();
  // The new column goes along with each constraint, so that one without a column list of its own
  // applies to this column.
  const TCVLExprToken* constraints = Arg(Token, kColumnConstraints);
  for (int32_t i = 0; constraints != nullptr && i < constraints->GetNumArguments(); ++i)
    if (TCVLExprToken* constraint = constraints->GetArgumentTokens(i))
      EvaluateTableColumnConstraintAdd(Table, &added, constraint);
}

// Redefines the column in place: the object stays the same, so pointers to it from the table's
// constraints remain valid.
void TCVLLocalExprEvaluator::EvaluateTableColumnAlter(TCVLBaseTable& Table, TCVLColumn& Column,
                                                      TCVLExprToken* Token) {
  // The old definition stays for the dependents' comparison; it keeps the
  // column's place in the old rows, which the rebuilt rows copy from.
  std::unique_ptr<TCVLColumn> old(Table.GetColumns().GetNewObject());
  old->Assign(Column, false);
  old->SetOldPosition(Column.GetOldPosition());
  // The statement gives a complete new definition, and EvaluateColumn does not switch flags off,
  // so everything a clause could have set is cleared first. A NOT NULL column altered without that
  // clause thus becomes nullable. Seed and increment are not cleared, and an identity clause
  // without numbers takes them over.
  Column.SetDefaulted(false);
  Column.SetGenerated(false);
  Column.SetComputed(false);
  Column.SetIdentity(false);
  Column.SetDefaultIdentity(false);
  Column.SetReadOnly(false);
  Column.SetRequired(false);
  Column.SetErrorCode(0);
  Column.SetErrorMessage(std::u16string());
  Column.SetBlobCompression(0);
  Column.SetDescription(std::u16string());
  EvaluateColumn(Column, Token);
  // The comparison needs both definitions, so it runs after the new one is in place and while the
  // old one still exists.
  Column.GetAlterState(*old);
  Table.UpdateConstraintCollations(Column);
}

// ---- Constraints -------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateConstraint(TCVLBaseTable& Table, TCVLConstraint& Constraint,
                                                TCVLExprToken* Token, TCVLColumn* Column) {
  // Fills the constraint from the statement without adding it to the table; index and target are
  // set by the caller once it has been added.
  TCVLConstraints& constraints = Table.GetConstraints();
  const int32_t type = ConstraintTypeOf(*Token);
  Constraint.SetConstraintType(type);
  // The type must be known before this line, as the default name depends on it. An unnamed unique
  // constraint, for instance, gets a name made from the prefix UniqueKey_.
  Constraint.SetName(Token->GetName().empty() ? DefaultConstraintName(constraints, type) : Token->GetName());
  if (type == kConstraintTypeCheck) {
    // A check constraint gets its expression and no column list.
    Constraint.GetCheckExpr()->SetExpression(Token->GetTokenConstant());
  } else {
    const TCVLExprToken* names = Arg(Token, kConstraintColumns);
    if (names == nullptr || names->GetNumArguments() == 0) {
      // Without a list of names, a constraint written on a column takes that column. One written
      // on the table has no column to fall back on and is refused. A list that is given wins, even
      // on a column.
      if (Column == nullptr)
        throw ECVLException(evaluator::kDDLStatementError,
                            u"The constraint " + Constraint.GetName() + u" has no columns");
      Constraint.GetConstraintColumns()->AddConstraintColumn(Column);
    }
    // The order of the names becomes the order of the constraint's columns, and later that of its
    // index columns.
    for (int32_t i = 0; names != nullptr && i < names->GetNumArguments(); ++i)
      Constraint.GetConstraintColumns()->AddConstraintColumn(&TableColumn(Table, NameAt(names, i)));
  }
  if (TCVLExprToken* error = Arg(Token, kConstraintError)) {
    if (Arg(error, kErrorCode)) Constraint.SetErrorCode(ArgumentInteger(error, kErrorCode, 0));
    if (Arg(error, kErrorMessage)) Constraint.SetErrorMessage(ArgumentText(error, kErrorMessage));
  }
  if (Arg(Token, kConstraintDescription))
    Constraint.SetDescription(ArgumentText(Token, kConstraintDescription));
  if (type == kConstraintTypeForeignKey) {
    // Without an ON UPDATE or ON DELETE rule the current action is read and written back
    // unchanged.
    Constraint.SetUpdateAction(
        ReferenceAction(Arg(Token, kConstraintOnUpdate), Constraint.GetUpdateAction()));
    Constraint.SetDeleteAction(
        ReferenceAction(Arg(Token, kConstraintOnDelete), Constraint.GetDeleteAction()));
  }
}

// Builds the index that enforces a key and ties the two together. Name, type and columns of the
// constraint must be set before this is called.
void TCVLLocalExprEvaluator::SetConstraintIndexProperties(TCVLBaseTable& Table, TCVLConstraint& Constraint) {
  TCVLIndexes& indexes = Table.GetIndexes();
  const std::u16string& name = Constraint.GetName();
  // The index takes the constraint's name unless an index of the table has it already; then a
  // unique name is derived from it. The lookup passes false because finding nothing is the normal
  // case.
  std::unique_ptr<TCVLIndex> index =
      indexes.NewIndex(indexes.FindByName(name, false) != nullptr ? indexes.GetUniqueName(name) : name,
                       EnforcingIndexType(Constraint.GetConstraintType()));
  // The index refers back to its constraint by ID, while the constraint points to the index;
  // DropConstraint uses that pointer to find the index to remove.
  index->SetOwnerConstraintID(Constraint.GetID());
  TCVLConstraintColumns& columns = *Constraint.GetConstraintColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i)
    index->GetColumns().AddIndexColumn(&TableColumn(Table, columns.GetConstraintColumn(i)->GetName()));
  // The list takes over the index before the unique_ptr lets go of it; the constraint holds a
  // plain pointer to an index the table owns.
  indexes.Add(index.get());
  Constraint.SetEnforcingIndex(index.release());
}

void TCVLLocalExprEvaluator::SetConstraintTargetProperties(TCVLBaseTable& Table, TCVLConstraint& Constraint,
                                                           TCVLExprToken* Token) {
  const TCVLExprToken& targetName = Required(Token, kConstraintTable);
  // A key of the table itself, else of a table of the Default schema.
  TCVLBaseTable* target = &Table;
  // The table's own name is tested first because the lookup would give the wrong answer: a table
  // being created is in no list yet, and for an ALTER the list holds the existing table, not the
  // copy being changed.
  if (!SameString(targetName.GetName(), Table.GetName()))
    target =
        CurrentDatabase().GetCatalog().GetDefaultSchema().GetTables().FindByName(targetName.GetName(), true);
  Constraint.SetTargetTable(target);
  TCVLTargetTableColumns& targetColumns = *Constraint.GetTargetTableColumns();
  // Without referenced columns in the statement the set stays empty, and the search for the key
  // below is made with that empty set.
  const TCVLExprToken* names = Arg(Token, kConstraintReferencedColumns);
  for (int32_t i = 0; names != nullptr && i < names->GetNumArguments(); ++i)
    targetColumns.AddConstraintColumn(&TableColumn(*target, NameAt(names, i)));
  // Finds the constraint of the target table that covers the referenced columns; that key is what
  // the foreign key depends on.
  TCVLConstraint* key = target->GetConstraintForColumns(targetColumns);
  Constraint.SetTargetTableConstraint(key);
  // The link is kept on both sides, and DropConstraint takes this half away again when the foreign
  // key goes.
  key->AddSourceConstraint(&Table, &Constraint);
}

// Passing null for the column means that a key constraint must list its columns, or
// EvaluateConstraint refuses it.
void TCVLLocalExprEvaluator::EvaluateTableConstraintAdd(TCVLBaseTable& Table, TCVLExprToken* Token) {
  EvaluateTableColumnConstraintAdd(Table, nullptr, Token);
}

// Common path for constraints on a table and on a column: fill, add to the table, build the index,
// then link the foreign key to its target.
void TCVLLocalExprEvaluator::EvaluateTableColumnConstraintAdd(TCVLBaseTable& Table, TCVLColumn* Column,
                                                              TCVLExprToken* Token) {
  TCVLConstraints& constraints = Table.GetConstraints();
  std::unique_ptr<TCVLConstraint> constraint(constraints.GetNewObject());
  EvaluateConstraint(Table, *constraint, Token, Column);
  const int32_t type = constraint->GetConstraintType();
  // A declared primary key replaces the system one.
  if (type == kConstraintTypePrimaryKey) Table.RemoveSystemConstraint(false);
  // From here the table owns the constraint. If the index or the target fails afterwards, the
  // constraint stays with the table, and the statement's Cancel deals with both.
  constraints.Add(constraint.get());
  TCVLConstraint& added = *constraint.release();
  // A check constraint needs no index. For a foreign key both steps run, its own index first and
  // then the link to the referenced key.
  if (type != kConstraintTypeCheck) SetConstraintIndexProperties(Table, added);
  if (type == kConstraintTypeForeignKey) SetConstraintTargetProperties(Table, added, Token);
}

// ---- LIKE ----------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateTableLike(TCVLBaseTable& Table, TCVLExprToken* Token) {
  // Appends the visible columns of another table, possibly of another local database. Constraints
  // and indexes of the source are not taken over, nor are identities, defaults and generating
  // expressions in effect.
  TCVLLocalDatabaseManager& current = CurrentDatabase();
  TCVLLocalDatabaseManager* database = &current;
  const std::u16string& databaseName = Token->GetDatabaseName();
  bool opened = false;
  // An empty name or the current database's own name stays with the current manager, so no second
  // opening takes place.
  if (!databaseName.empty() && !SameString(databaseName, current.GetDatabase().GetName())) {
    // The source is only read, so a shared lock is enough. The cast yields null for a manager that
    // is not a local one, which the next test turns into an error.
    database = dynamic_cast<TCVLLocalDatabaseManager*>(
        current.GetLocalSessionManager().OpenDatabase(databaseName, TCVLLockType::ltShared));
    if (database == nullptr)
      throw ECVLException(evaluator::kDDLStatementError, u"The database " + databaseName + u" is not local");
    opened = true;
  }
  // Guards run in reverse order of their declaration: the read bracket declared below ends first,
  // and then the database is closed. Both do nothing when the source is in the current database.
  TCVLScopeExit closeOnExit([&] {
    if (opened) database->Close(false);
  });
  // The current database's catalog is already in its update bracket.
  const bool read = database != &current;
  if (read) database->GetCatalogManager().BeginRead();
  TCVLScopeExit endRead([&] {
    if (read) database->GetCatalogManager().EndRead();
  });
  TCVLCatalog& catalog = database->GetCatalog();
  // The schema comes from the token and the lookup is given the current user; a missing table is
  // an error.
  TCVLBaseTable& source =
      *catalog.GetTokenSchema(Token, true)
           ->GetTables()
           .FindByName(Token->GetName(), current.GetLocalSessionManager().GetCurrentUser(), true);
  TCVLColumns& columns = Table.GetColumns();
  const TCVLColumns& from = source.GetColumns();
  for (int32_t i = 0; i < from.GetCount(); ++i) {
    TCVLColumn& original = *from.GetColumn(i);
    // Hidden columns such as the row identifier are left out, as the new table has its own.
    if (original.GetHidden()) continue;
    std::unique_ptr<TCVLColumn> column(columns.GetNewObject());
    column->Assign(original, false);
    // The copy must not carry the source column's ID, so it is set back to 0. The identity
    // settings that follow are cleared along with their numbers.
    column->SetID(0);
    column->SetIdentity(false);
    column->SetDefaultIdentity(false);
    column->SetSeedValue(0);
    column->SetIncrementValue(0);
    column->SetDefaulted(false);
    column->SetGenerated(false);
    // Computed columns stay computed and therefore read-only. Former identity and generated
    // columns have lost what filled them, so they become writable.
    column->SetReadOnly(column->GetComputed());
    columns.Add(column.get());
    column.release();
  }
}

// ---- The element list ----------------------------------------------------------------------------

bool TCVLLocalExprEvaluator::RunTableElements(TCVLBaseTable& Table, TCVLExprToken* Token, bool Altering) {
  // Runs the elements in the order written, so a constraint can name a column added before it. The
  // result says whether the structure changed; ALTER TABLE uses it to ask for a rebuild, CREATE
  // TABLE ignores it.
  const TCVLExprToken* elements = Arg(Token, kTableDefElements);
  bool restructured = false;
  for (int32_t i = 0; elements != nullptr && i < elements->GetNumArguments(); ++i) {
    TCVLExprToken* element = elements->GetArgumentTokens(i);
    TCVLExprToken* object = Arg(element, kElementObject);
    if (object == nullptr) continue;
    if (element->GetTokenOperator() != toADD) {
      // The call stands on the left of the || on purpose: with the operands swapped, the elements
      // after the first structural change would be skipped.
      restructured = RunAlterElement(Table, element) || restructured;
      continue;
    }
    switch (object->GetTokenType()) {
      case ttCOLUMN:
        EvaluateTableColumnAdd(Table, object, Altering);
        break;
      case ttCONSTRAINT:
        EvaluateTableConstraintAdd(Table, object);
        break;
      // An added element that is neither column nor constraint is taken to be a LIKE clause.
      default:
        EvaluateTableLike(Table, object);
        break;
    }
    restructured = true;
  }
  return restructured;
}

// Carries out one RENAME, DROP or ALTER element on the maintenance copy. It returns true when the
// change needs the table rebuilt, and false for changes of names, descriptions, defaults and
// identity restarts.
bool TCVLLocalExprEvaluator::RunAlterElement(TCVLBaseTable& Table, TCVLExprToken* Element) {
  TCVLExprToken* object = &Required(Element, kElementObject);
  const TCVLTokenOperator action = Element->GetTokenOperator();
  if (object->GetTokenType() == ttCONSTRAINT) {
    TCVLConstraints& constraints = Table.GetConstraints();
    TCVLConstraint* constraint = constraints.FindByName(object->GetName(), true);
    // System constraints are checked for before any action, so the test covers renaming and
    // describing as well as dropping.
    constraint->CheckSystemObject();
    if (action == toRENAME) {
      const std::u16string newName = NameAt(object, kConstraintNewName);
      // The new name is checked against the list before it is set; an error leaves the old name in
      // place.
      constraints.CheckRename(*constraint, newName);
      constraint->SetName(newName);
      return false;
    }
    if (action == toALTER && object->GetTokenOperator() == toSETDESC) {
      constraint->SetDescription(ArgumentText(object, kConstraintNewDescription));
      return false;
    }
    // The type is saved now because DropConstraint frees the object, and the last test below still
    // needs it.
    const int32_t oldType = constraint->GetConstraintType();
    if (action == toALTER) constraint->CheckConstraintTypeAlter(ConstraintTypeOf(*object));
    // Altering a constraint means dropping it and adding it anew from the statement, so its index
    // and foreign-key link are rebuilt too. For a DROP the second step is left out.
    DropConstraint(Table, constraint);
    if (action == toALTER) EvaluateTableConstraintAdd(Table, object);
    // This comes after the possible re-adding, so that the check sees the new primary key when the
    // ALTER has supplied one.
    if (oldType == kConstraintTypePrimaryKey) Table.CheckForPrimaryKeyConstraint();
    return true;
  }
  TCVLColumns& columns = Table.GetColumns();
  TCVLColumn* column = columns.FindByName(object->GetName(), true);
  column->CheckSystemObject();
  switch (action) {
    case toRENAME: {
      const std::u16string newName = NameAt(object, kColumnNewName);
      columns.CheckRename(*column, newName);
      column->SetName(newName);
      return false;
    }
    case toDROP:
      // Dependencies are checked while the column is still in its list; a refusal leaves the table
      // unchanged.
      column->CheckDependencies(u"dropped");
      // Remove detaches the column without freeing it, so it is deleted separately.
      columns.Remove(column);
      delete column;
      return true;
    default:
      break;
  }
  // What remains is ALTER COLUMN, and the operator of the column token says which part changes.
  switch (object->GetTokenOperator()) {
    case toMOVECOLUMN: {
      // The column being moved is itself counted, so the last possible place is one below the
      // count. With the row identifier and three visible columns that is 3: AT 9 becomes 3 and AT
      // 0 becomes 1.
      const int32_t count = columns.GetCount() - 1;
      const int32_t position = std::clamp(ArgumentInteger(object, kColumnPosition, count), 1, count);
      if (position == column->GetPosition()) return false;
      // The same object is taken out and put back. Moving A to 3 in ID, A, B, C first leaves ID,
      // B, C and then gives ID, B, C, A, so the position counts in the finished order.
      columns.Delete(column->GetPosition());
      columns.Insert(position, column);
      return true;
    }
    case toSETDEFAULT: {
      const TCVLExprToken* value = Arg(object, kColumnValue);
      column->SetDefaulted(true);
      // A missing value stores an empty expression, with the column still marked as defaulted.
      column->GetDefaultExpr()->SetExpression(value != nullptr ? value->GetTokenConstant()
                                                               : std::u16string());
      return false;
    }
    case toDROPDEFAULT:
      // Clearing the flag is enough here; the expression text stays on the column.
      column->SetDefaulted(false);
      return false;
    case toSETDESC:
      column->SetDescription(ArgumentText(object, kColumnDescription));
      return false;
    case toRESTARTIDENTITY:
      // Without a number the current seed is used again. The flag set next is what
      // EvaluateALTERTABLE looks for, since a restart at the same seed leaves no difference in the
      // definition.
      column->SetSeedValue(ArgumentInteger(object, kColumnRestart, column->GetSeedValue()));
      column->SetAlterRestartIdentity(true);
      return false;
    default:
      // Any other operator means a full new definition of the column, which counts as a structural
      // change.
      EvaluateTableColumnAlter(Table, *column, object);
      return true;
  }
}

// ---- The statements ----------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateCREATETABLE(TCVLExprToken* Token) {
  // Works in two phases. First the table is defined and committed, with Cancel as the way back;
  // then, if the statement brings rows, it is filled, with a drop as the way back.
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateTableFunction, [&] {
    const TCVLExprToken& name = Required(Token, kObjectName);
    const TCVLExprToken* asClause = Arg(Token, kTableDefAs);
    TCVLExprToken* query = asClause != nullptr ? &Required(asClause, kTableAsQuery) : nullptr;
    const TCVLExprToken* fromClause = Arg(Token, kTableDefFrom);
    const std::u16string updatesName = NameAt(fromClause, kTableFromUpdates);
    // An update file is a bare name inside its store.
    if (Arg(fromClause, kTableFromUpdates) != nullptr) CheckSafeFileNamePart(updatesName);
    // A token ID of 1 marks a temporary table. This choice runs through the method: Begin, Cancel,
    // End and the drop each have a temporary counterpart.
    const bool temporary = name.GetTokenID() == 1;
    TCVLBaseTable* table = temporary ? database.BeginCreateTemporaryTable(name.GetName(), true)
                                     : database.BeginCreateTable(name.GetName());
    TCVLScopeExit cancel([&] {
      if (temporary)
        database.CancelCreateTemporaryTable(table);
      else
        database.CancelCreateTable(table);
    });
    // FROM PUBLISHED UPDATES without a list: the tables published now (the
    // new table, in no list yet, is none of them).
    TCVLStringsArray published;
    const bool everyPublished = fromClause != nullptr && Arg(fromClause, kTableFromUpdates) == nullptr &&
                                Arg(fromClause, kTableFromTables) == nullptr;
    if (everyPublished) published = PublishedTables(database.GetCatalog().GetDefaultSchema().GetTables());
    // The base columns come from the query, from the layout of update records or from the system
    // columns alone. This has to precede the elements, whose positions and constraints refer to
    // columns already there.
    if (query != nullptr)
      database.GetCatalog().BuildResultTable(query, *table, false, false);
    else if (fromClause != nullptr)
      database.GetCatalog().BuildUpdatesTable(*table);
    else
      table->CreateSystemColumns();
    EvaluateTableSettings(*table, Token);
    RunTableElements(*table, Token, false);
    // The order of the next steps matters: the primary key can be judged once all elements are in,
    // and column information and compiling need the final list of columns.
    table->CheckForPrimaryKeyConstraint();
    table->GetColumns().SetupColumnInformation();
    table->Compile();
    if (temporary)
      database.EndCreateTemporaryTable(*table);
    else
      database.EndCreateTable(*table);
    // The table now exists, so cancelling no longer applies; dropOnFailure below covers the
    // filling.
    cancel.Release();
    // A query without the data clause gives its structure alone, and a plain CREATE TABLE has
    // nothing to load either; both end here.
    const bool withData = query != nullptr && Arg(asClause, kTableAsWithData) != nullptr;
    if (!withData && fromClause == nullptr) return;
    // A statement that fails to fill its table leaves no table behind.
    TCVLScopeExit dropOnFailure([&] {
      if (temporary)
        database.DropTemporaryTable(table);
      else
        database.DropTable(name.GetName());
    });
    // The sources are tried in turn: query rows, one named update file, the listed published
    // tables, and last the tables gathered above. If none were published, the new table stays
    // empty without an error.
    if (withData)
      CopyQueryRows(database, query, name.GetName());
    else if (Arg(fromClause, kTableFromUpdates) != nullptr)
      database.LoadUpdatesIntoTable(updatesName, NameAt(fromClause, kTableFromStore), TCVLStringsArray(),
                                    *table);
    else if (!everyPublished)
      database.LoadPublishedUpdatesIntoTable(evaluator::NamesOf(fromClause, kTableFromTables), *table);
    else if (!published.empty())
      database.LoadPublishedUpdatesIntoTable(published, *table);
    dropOnFailure.Release();
  });
}

// Runs the query and copies its rows into the table just created. An error thrown here reaches
// dropOnFailure in EvaluateCREATETABLE, which drops the table again.
void TCVLLocalExprEvaluator::CopyQueryRows(TCVLLocalDatabaseManager& Database, TCVLExprToken* Query,
                                           const std::u16string& TableName) {
  // Null means that the token's value is not a query reference, so there is no cursor to read
  // from.
  auto* value = TCVLQueryReferenceValue::Of(GetTokenValue(Query));
  if (value == nullptr)
    throw ECVLException(evaluator::kDDLStatementError,
                        u"The rows of the query for the table " + TableName + u" cannot be read here");
  value->Prepare();
  // An execution that ends early counts as a failure, so a partial result is not taken for the
  // whole one.
  if (!value->Execute())
    throw ECVLException(evaluator::kDDLStatementError,
                        u"The rows of the query for the table " + TableName + u" were not all read");
  TCVLCursor* source = value->GetResultCursor();
  // No result cursor means no rows to copy; the table stays, and it is empty.
  if (source == nullptr) return;
  // The rows go in as one batch, written in one commit at its end: a
  // statement killed on the way leaves the new table without rows, never
  // with part of them.
  TCVLVirtualTableManager& manager = Database.OpenTableManager(std::u16string(), TableName, false);
  // The three guards in this method run from last to first: the batch is aborted if unfinished,
  // then the cursor is freed, and the manager is closed at the end.
  TCVLScopeExit closeManager([&] { manager.Close(false, true, true); });
  TCVLCursor* target = Database.OpenTable(std::u16string(), TableName, false, false);
  TCVLScopeExit close([&] { Database.FreePreparedObject(Database.GetCursors(), target); });
  manager.BeginBatchUpdate();
  // Set after EndBatchUpdate has returned, so a failure in the commit itself also leads to the
  // abort.
  bool written = false;
  TCVLScopeExit abortOnFailure([&] {
    if (!written) manager.AbortBatchUpdate();
  });
  // One row object per side serves the whole copy; InitializeRow resets the target's at the start
  // of every pass, so no value carries over from the row before.
  std::unique_ptr<TCVLCursorRow> from = source->CreateRow(true);
  std::unique_ptr<TCVLCursorRow> row = target->CreateRow(false);
  // The table's visible columns are the query's, in the same order: the
  // columns the result cursor shows (a live one reads the whole base row).
  const TCVLCursorColumns& shown = source->GetCursorColumns();
  for (source->First(); !source->GetEOF(); source->Next()) {
    source->GetCurrentRow(*from, false);
    target->InitializeRow(*row);
    TCVLCursorRowValues& in = from->GetValues();
    TCVLCursorRowValues& out = row->GetValues();
    // Two counters run side by side: i passes over every target column, next advances for visible
    // ones alone. With a target of hidden ID, A and B, i = 1 takes shown column 0 and i = 2 takes
    // shown column 1.
    int32_t next = 0;
    for (int32_t i = 0; i < out.GetCount(); ++i) {
      if (out.GetRowValue(i).GetColumn().GetHidden()) continue;
      if (next >= shown.GetCount()) break;
      // The shown column leads to its place in the source row, which can differ from its place in
      // the result. Without a source column the position is -1, and the target value becomes null.
      const TCVLColumn* column = shown.GetCursorColumn(next++)->GetSourceColumn();
      const int32_t position = column != nullptr ? column->GetPosition() : -1;
      const TCVLValue* item = position >= 0 && position < in.GetCount() ? in.GetItem(position) : nullptr;
      if (item == nullptr || item->GetNull())
        out.GetItem(i)->SetAsNull(true);
      else
        out.GetItem(i)->Assign(*item);
    }
    target->Insert(*row);
  }
  manager.EndBatchUpdate();
  written = true;
}

// Applies the statement to a maintenance copy and records in its states what changed.
// EndAlterTable receives the existing table and the copy and works from those states.
void TCVLLocalExprEvaluator::EvaluateALTERTABLE(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterTableFunction, [&] {
    TCVLBaseTable* existing = database.BeginAlterTable(NameAt(Token, kObjectName));
    // Null until the copy is made. The guard captures it by reference, so a failure in
    // CreateMaintenanceTable passes null to CancelAlterTable and a later one passes the copy.
    TCVLBaseTable* copy = nullptr;
    TCVLScopeExit cancel([&] { database.CancelAlterTable(existing, copy); });
    copy = database.CreateMaintenanceTable(*existing);
    EvaluateTableSettings(*copy, Token);
    const bool restructured = RunTableElements(*copy, Token, true);
    // Both calls need the final columns, so they come after the elements and before the comparison
    // with the existing table.
    copy->GetColumns().SetupColumnInformation();
    copy->Compile();
    copy->SetAlterBackupFiles(!FlagSet(Arg(Token, kTableDefNoBackupFiles)));
    TCVLAlterStates states = copy->GetAlterState(*existing);
    // An identity restart does not count as restructuring, so its state is added separately from
    // the marks the columns carry.
    for (int32_t i = 0; i < copy->GetColumns().GetCount(); ++i)
      if (copy->GetColumns().GetColumn(i)->GetAlterRestartIdentity())
        states += TCVLAlterStates{TCVLAlterState::asIdentityColumnsAltered};
    // A structural change sets the full group of rebuild states, whatever the comparison found.
    // Changes such as a new description go without them.
    if (restructured)
      states += TCVLAlterStates{TCVLAlterState::asRebuild, TCVLAlterState::asRebuildAll,
                                TCVLAlterState::asColumnsAltered, TCVLAlterState::asConstraintsAltered,
                                TCVLAlterState::asIndexesAltered};
    copy->SetAlterStates(states);
    database.EndAlterTable(*existing, copy);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPTABLE(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropTableFunction,
             [&] { database.DropTable(NameAt(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMETABLE(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameTableFunction,
             [&] { database.RenameTable(NameAt(Token, kObjectName), LastName(Token)); });
}

void TCVLLocalExprEvaluator::EvaluateEMPTYTABLE(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kEmptyTableFunction, [&] {
    // The clause counts by its presence: the argument is tested against null and its value is not
    // looked at.
    database.EmptyTable(NameAt(Token, kEmptyTableTable), Arg(Token, kEmptyTableIgnoreConstraints) != nullptr);
  });
}

// Evaluates an argument and reads it as an integer. A missing argument and one that evaluates to
// null both give Default, so a null column position appends the new column just as a missing one
// does. Callers for whom the two cases differ test the argument with Arg first.
int32_t TCVLLocalExprEvaluator::ArgumentInteger(TCVLExprToken* Token, int32_t Index, int32_t Default) {
  TCVLExprToken* argument = Arg(Token, Index);
  if (argument == nullptr) return Default;
  EvaluateNextToken(argument);
  const TCVLValue* value = argument->GetValue();
  return value == nullptr || value->GetNull() ? Default : value->GetAsInteger();
}

}  // namespace cvl
