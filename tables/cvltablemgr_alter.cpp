// The table manager: the steps of a table's alteration on the side of the
// rows (the whole table copied, check constraints and required columns
// checked in place, identity columns restarted, the published-update log
// copied), the row loop they share with the index steps, and the pass that
// checks every row of a table against its constraints.
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

constexpr char16_t kAlterRowError[] =
    u"The alteration could not complete due to an error with the row %s (%s)";

// The text of an error: an engine error's message without its number.
std::u16string ErrorText(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const ECVLException*>(&E)) return engine->GetErrorMsg();
  if (const auto* other = dynamic_cast<const Exception*>(&E)) return other->GetMessage();
  return UTF8ToUTF16(E.what());
}

int32_t Percent(int64_t Done, int64_t Total) {
  return Total <= 0
             ? 100
             : static_cast<int32_t>((100.0 * static_cast<double>(Done)) / static_cast<double>(Total) + 0.5);
}

}  // namespace

// ---- The shared parts of the alter steps ---------------------------------------------------------

// A table without a primary-key index names the row by its row ID.
std::u16string TCVLTableManager::PrimaryKeyText(TCVLRowValues& RowValues) {
  const int32_t primaryKey = FTable->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  if (primaryKey < 0) return RowValues.GetItem(0)->GetAsString();
  SetKeyValues(RowValues, primaryKey, true);
  return KeyText(primaryKey);
}

void TCVLTableManager::LogRowError(TCVLRowValues& RowValues, const std::u16string& ErrorTemplate,
                                   const std::exception& E) {
  LogMessage(FormatString(ErrorTemplate, {PrimaryKeyText(RowValues), ErrorText(E)}));
}

void TCVLTableManager::AlterStep(const std::u16string& Step) {
  GetTableDatabase().AlterStatus(*FTable, Step);
}

bool TCVLTableManager::InProgress(const std::function<bool()>& Step) {
  StartProgress();
  bool goOn = false;
  TCVLScopeExit endProgressOnExit([&] { EndProgress(); });
  goOn = Step();
  return goOn;
}

bool TCVLTableManager::AlterRowLoop(TCVLRowsetManager& Rows, bool IncludeDeleted, bool Progress,
                                    const std::u16string& ErrorTemplate, TCVLRowValues& ReportValues,
                                    const TAlterRowStep& Step) {
  auto* bound = dynamic_cast<TCVLRowsetRowValues*>(&ReportValues);
  bool goOn = true;
  const int32_t last = Rows.GetLastNumber();
  for (int32_t number = 1; goOn && number <= last; ++number) {
    TCVLRowsetRow* row = Rows.GetRow(number, true, 1, TCVLRowsetManager::kReadAheadRows);
    {
      TCVLScopeExit setRowOnExit([&] {
        if (bound != nullptr) bound->SetRow(nullptr);
        Rows.PutRow(row);
      });
      if (IncludeDeleted || row->GetStatus() != TCVLRowsetRow::kDeleted) {
        if (bound != nullptr) bound->SetRow(row);
        try {
          Step(*row, number);
        } catch (const std::exception& E) {
          LogRowError(ReportValues, ErrorTemplate, E);
          throw;
        }
      }
    }
    if (Progress) goOn = CheckProgressInterval(Percent(number, last));
  }
  return goOn;
}

void TCVLTableManager::CopyOldValues(TCVLRowValues& OldValues, TCVLTableManager& NewTableManager,
                                     TCVLRowValues& NewValues) {
  TCVLColumns& columns = NewTableManager.FTable->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn& column = *columns.GetColumn(i);
    const int32_t old = column.GetOldPosition();
    if (old == -1) continue;
    if (old < 0 || old >= OldValues.GetCount())
      throw ECVLException(100, FormatString(u"The old position %s of the column %s is not in the table",
                                            {IntToString(old), column.GetName()}));
    // A value that its column's new type cannot hold fails the alteration
    // (the row loop names the row): no value is lost on the way.
    NewValues.GetItem(column.GetPosition())->Assign(*OldValues.GetItem(old));
  }
}

void TCVLTableManager::CheckAlteredRequiredColumns(TCVLBaseTable& NewTable, TCVLRowValues& RowValues) {
  TCVLColumns& columns = NewTable.GetColumns();
  if (!columns.GetHasRequiredColumns()) return;
  TCVLSelectedColumns& required = columns.GetRequiredColumns();
  for (int32_t i = 0; i < required.GetCount(); ++i) {
    TCVLColumn& column = *required.GetColumn(i);
    if (RowValues.GetItem(column.GetPosition())->GetNull()) RequiredColumnError(column);
  }
}

// Every check constraint is evaluated when any of them was added or
// altered, not only the changed ones.
void TCVLTableManager::CheckAlteredNonKeyConstraints(TCVLBaseTable& NewTable, TCVLRowValues& RowValues) {
  const TCVLAlterStates states = NewTable.GetAlterStates();
  if (!states.Contains(TCVLAlterState::asConstraintsAltered) ||
      (!states.Contains(TCVLAlterState::asCheckConstraintAdded) &&
       !states.Contains(TCVLAlterState::asCheckConstraintAltered)))
    return;
  TCVLConstraints& constraints = NewTable.GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.GetHidden() || constraint.GetConstraintType() != kConstraintTypeCheck) continue;
    // An in-place check runs before the new definition was opened.
    if (constraint.GetCheckExpr() != nullptr && constraint.GetCheckExpr()->GetTokens() == nullptr)
      constraint.Compile();
    CheckCheckConstraint(constraint, RowValues);
  }
}

// ---- Whole-table copy ---------------------------------------------------------------------------

bool TCVLTableManager::Alter(TCVLTableManager& NewTableManager) {
  TCVLTableManager& target = NewTableManager;
  target.DropResultSetIndexes();
  const int32_t characterSet = GetEvaluator().GetCharacterSet();
  std::unique_ptr<TCVLRowsetRow> newRow = target.CreateNewRow();
  TCVLRowsetRowValues newValues(characterSet, target.FTable->GetColumns(), &target);
  newValues.SetRow(newRow.get());
  TCVLRowsetRowValues oldValues(characterSet, FTable->GetColumns(), this);
  bool goOn =
      AlterRowLoop(*FRowsetManager, false, true, kAlterRowError, oldValues, [&](TCVLRowsetRow&, int32_t) {
        newRow->Initialize();
        newValues.Clear();
        CopyOldValues(oldValues, target, newValues);
        int32_t number = 0;
        int32_t version = 0;
        int32_t counter = 0;
        target.InsertRow(newValues, number, version, counter, true);
      });
  if (goOn && target.FTable->GetDelayedConstraintCheck())
    goOn = target.CheckTableConstraints(TCVLTableOperation::toInsertRow, u"Checking constraints",
                                        kAlterRowError);
  if (goOn) goOn = AlterPublishedUpdates(target);
  if (goOn) {
    target.CopyHeaders(*this);
    target.SetModified();
  }
  return goOn;
}

// ---- In place -----------------------------------------------------------------------------------

bool TCVLTableManager::AlterCheckConstraints(TCVLBaseTable& NewTable) {
  AlterStep(u"Altering check constraints");
  return InProgress([&] {
    TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
    AlterRowLoop(*FRowsetManager, false, false, kAlterRowError, values, [&](TCVLRowsetRow&, int32_t) {
      CheckAlteredRequiredColumns(NewTable, values);
      CheckAlteredNonKeyConstraints(NewTable, values);
    });
    return true;
  });
}

bool TCVLTableManager::AlterIdentityColumns(TCVLBaseTable& NewTable) {
  TCVLColumns& columns = NewTable.GetColumns();
  if (!columns.GetHasIdentityColumns()) return true;
  TCVLSelectedColumns& identities = columns.GetIdentityColumns();
  for (int32_t i = 0; i < identities.GetCount(); ++i) {
    const TCVLColumn& column = *identities.GetColumn(i);
    if (column.GetAlterRestartIdentity())
      FRowsetManager->SetLastValue(column.GetPosition(), column.GetSeedValue());
  }
  return true;
}

void TCVLTableManager::AssignTableCheckSum(uint32_t CheckSum) {
  FTable->AssignCheckSum(CheckSum);
  SetModified();
}

// ---- Published updates --------------------------------------------------------------------------

bool TCVLTableManager::AlterPublishedUpdates(TCVLTableManager& NewTableManager) {
  AlterStep(u"Altering published updates");
  TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
  auto copy = [&] {
    bool goOn = true;
    if (FPublishedUpdatesManager) {
      const bool decompress = FTable->GetPublishCompression() > 0;
      const int32_t compression = NewTableManager.FTable->GetPublishCompression();
      for (int32_t block = 1; goOn && block <= FPublishedUpdatesManager->GetLastNumber();) {
        ReadPublishedUpdatesStream(block, record, decompress);
        NewTableManager.WritePublishedUpdatesStream(record, compression);
        goOn = CheckProgressInterval(Percent(block, FPublishedUpdatesManager->GetLastNumber()));
      }
    }
    if (goOn) {
      if (NewTableManager.FPublishedUpdatesManager && FPublishedUpdatesManager)
        NewTableManager.FPublishedUpdatesManager->CopyHeader(*FPublishedUpdatesManager);
      NewTableManager.SetModified();
    }
    return goOn;
  };
  bool goOn = false;
  TCVLScopeExit clearRecordOnExit([&] { record.SetSize(0); });
  goOn = InProgress(copy);
  return goOn;
}

// ---- Every row against the constraints ----------------------------------------------------------

// With the foreign-key-only flag a delete would check nothing: a deleted row
// can only break the keys that refer to it, which are the key constraints'
// part of the check. So a delete is checked without the flag (required
// columns and checks are not looked at for a delete either way).
bool TCVLTableManager::CheckTableConstraints(TCVLTableOperation Operation, const std::u16string& StatusText,
                                             const std::u16string& ErrorTemplate) {
  const bool deleting = Operation == TCVLTableOperation::toDeleteRow;
  if (!deleting) AlterStep(StatusText);
  return InProgress([&] {
    TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
    return AlterRowLoop(*FRowsetManager, false, true, ErrorTemplate, values,
                        [&](TCVLRowsetRow&, int32_t Number) {
                          CheckConstraints(values, Number, Operation, !deleting);
                          UnlockConstraints();
                        });
  });
}

}  // namespace cvl
