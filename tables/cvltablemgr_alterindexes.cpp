// The table manager: the steps of a table's alteration on the side of the
// indexes. The index file of the new definition is built from the rows, or
// starts as a byte copy of the current one in which only the trees that
// changed are freed and built again; the indexes of added, dropped and
// altered key constraints follow.
#include <algorithm>
#include <vector>

#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Prepares the index file of an altered table. The steps run on the current table's manager and
// write to the manager of the new definition, called target. AlterIndexes either builds every
// index from the rows, or copies the index file and rebuilds only the altered trees.
// AlterConstraints then handles key constraints and copies the file itself only when no index
// state is set, so with such a state AlterIndexes must have run first. Navigators and key values
// lie at the position of their index, so adding or dropping an index must move them too. Each step
// returns false when stopped, which ends the chain.
constexpr char16_t kAlterRowError[] =
    u"The alteration could not complete due to an error with the row %s (%s)";
// Upper limit of one read in BackupIndexes. With full reads a file of 150000 bytes is copied as
// 65536, 65536 and 18928 bytes; a file of 10000 bytes gets a buffer of just that size.
constexpr int64_t kIndexCopyBlock = 65536;

// Tells the constraints that are enforced through an index from the rest, such as check
// constraints, which the steps below pass over.
bool KeyConstraint(const TCVLConstraint& Constraint) {
  const int32_t type = Constraint.GetConstraintType();
  return type == kConstraintTypePrimaryKey || type == kConstraintTypeForeignKey ||
         type == kConstraintTypeUnique;
}

std::u16string StepText(const char16_t* Format, const std::u16string& TypeName, const std::u16string& Name) {
  return FormatString(Format, {TypeName, Name});
}

}  // namespace

// ---- Index objects of the new definition ------------------------------------------------------

TCVLRowsetManager& TCVLTableManager::AlteredRows(TCVLTableManager& Source) {
  // Called on the target. Only a rebuild of the rows fills the target's own row file; otherwise
  // the rows are read from the file of the current table.
  return FTable->GetAlterStates().Contains(TCVLAlterState::asRebuildRows) ? *FRowsetManager
                                                                          : *Source.FRowsetManager;
}

// Erases the entries of one index so that the later ones move down together with the index
// numbers. The size checks are needed because either list may be shorter than the list of indexes.
void TCVLTableManager::RemoveIndexObjects(int32_t IndexNumber) {
  const auto slot = static_cast<size_t>(IndexNumber);
  if (slot < FIndexNavigators.size()) {
    FIndexNavigators.erase(FIndexNavigators.begin() + IndexNumber);
    // A navigator is created with its index number, so those that moved down by one need their new
    // number, starting with the one now at this position.
    RenumberIndexNavigators(IndexNumber);
  }
  if (slot < FKeyValues.size()) FKeyValues.erase(FKeyValues.begin() + IndexNumber);
}

// The tree goes first, while the definition still stands at this number. If that returns false,
// the navigator, key values and definition are all left in place.
bool TCVLTableManager::DropAlteredIndex(int32_t IndexNumber) {
  if (!FIndexManager->DropIndex(IndexNumber)) return false;
  RemoveIndexObjects(IndexNumber);
  TCVLIndexes& indexes = FTable->GetIndexes();
  TCVLIndex* index = indexes.GetIndex(IndexNumber);
  indexes.Remove(index);
  // Remove only takes the index out of the list; from here on no pointer to it may be used, and
  // the indexes behind it have a number lower by one.
  delete index;
  return true;
}

bool TCVLTableManager::DropResultSetIndexes() {
  TCVLIndexes& indexes = FTable->GetIndexes();
  bool goOn = true;
  // Runs backwards because a drop shifts the later indexes down: after dropping number 1 of four,
  // the old 2 and 3 become 1 and 2, and both were already visited.
  for (int32_t i = indexes.GetCount() - 1; goOn && i >= 0; --i)
    if (indexes.GetIndex(i)->GetResultSetIndex()) goOn = DropAlteredIndex(i);
  return goOn;
}

// The old tree is freed with the old entry length, so the index carries the
// old key size meanwhile; its navigator starts again on the empty tree.
bool TCVLTableManager::RebuildAlteredIndex(TCVLIndex& Index, int32_t OldKeySize,
                                           const std::function<bool()>& Build) {
  const int32_t number = IndexNumberOf(&Index);
  TCVLIndexColumns& columns = Index.GetColumns();
  const int32_t keySize = columns.GetKeySize();
  columns.SetKeySize(OldKeySize);
  {
    // Puts the new key size back at the end of the block, even when AlterIndex throws, so that
    // Build inserts its keys with the new length.
    TCVLScopeExit setKeySizeOnExit([&] { columns.SetKeySize(keySize); });
    FIndexManager->AlterIndex(number);
  }
  FIndexNavigators.at(static_cast<size_t>(number)) =
      std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), number);
  return Build();
}

// ---- Index builds -----------------------------------------------------------------------------

bool TCVLTableManager::BackupIndexes(TCVLTableManager& NewTableManager) {
  AlterStep(u"Backing up indexes used for constraints");
  return InProgress([&] {
    TCVLFileStream& source = *FIndexManager->GetFileStream();
    TCVLFileStream& target = *NewTableManager.FIndexManager->GetFileStream();
    // Straight from file to file, past both caches.
    const int64_t size = source.GetSize();
    // An empty file gives an empty buffer, and the loop below does not run.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 0, kIndexCopyBlock)));
    // The streams belong to the index managers and may stand anywhere, so both are set to the
    // start.
    source.SetPosition(0);
    target.SetPosition(0);
    bool goOn = true;
    for (int64_t copied = 0; goOn && copied < size;) {
      const auto count =
          static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - copied));
      const int32_t read = source.Read(buffer.data(), count);
      if (read <= 0) break;
      // Writes and counts only the bytes really read: after a short read no stale buffer content
      // reaches the copy, and the next pass goes on from there.
      if (target.Write(buffer.data(), read) != read)
        NewTableManager.FIndexManager->CorruptError(u"Error flushing header to disk");
      copied += read;
      // The percentage, rounded to the nearest whole number: 65536 of 150000 bytes is 43.69, plus
      // 0.5 is 44.19, cut to 44. A result of false ends the copy.
      goOn = CheckProgressInterval(
          static_cast<int32_t>(100.0 * static_cast<double>(copied) / static_cast<double>(size) + 0.5));
    }
    target.Flush();
    // The copy's roots and counters.
    NewTableManager.FIndexManager->FreeBuffers(false);
    // The target's buffers were dropped just before, as they date from the time before the copy.
    // This also runs after a stopped copy, for which the step still returns false.
    NewTableManager.FIndexManager->Read(false);
    return goOn;
  });
}

// Runs on the target and enters the keys of every row the loop hands over, without checking any
// constraint.
bool TCVLTableManager::BuildNormalIndex(TCVLRowsetManager& Rows, TCVLIndex& Index) {
  const int32_t number = IndexNumberOf(&Index);
  const bool text = Index.GetIndexType() == kIndexTypeText;
  // Reads each row through the columns of the new definition, even if Rows is the current table's
  // file; the rows there must therefore fit those columns.
  TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
  return AlterRowLoop(Rows, false, true, kAlterRowError, values, [&](TCVLRowsetRow&, int32_t RowNumber) {
    if (text)
      InsertNewTextKeys(number, values, RowNumber);
    else
      InsertNewKey(number, values, RowNumber);
  });
}

// Foreign keys whose target table is being maintained are put off by the
// first pass and checked by the second.
bool TCVLTableManager::BuildConstraintIndex(TCVLConstraint& Constraint, TCVLRowsetManager& Rows) {
  // Cleared first so that the test after the first pass sees only what CheckForeignKey put off for
  // this constraint.
  FTable->SetDelayedConstraintCheck(false);
  const int32_t number = IndexNumberOf(Constraint.GetEnforcingIndex());
  TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
  bool goOn = AlterRowLoop(Rows, false, true, kAlterRowError, values, [&](TCVLRowsetRow&, int32_t RowNumber) {
    // The check must come before the insert: for an inserted row the search excludes no entry, so
    // the row would find its own key and count as a duplicate.
    CheckConstraint(Constraint, values, RowNumber, TCVLTableOperation::toInsertRow, false);
    // CheckForeignKey locks the matching row of the target table. Releasing it after each row
    // keeps the locks from piling up over the whole table.
    UnlockConstraints();
    InsertNewKey(number, values, RowNumber);
  });
  if (goOn && FTable->GetDelayedConstraintCheck())
    goOn = AlterRowLoop(Rows, false, false, kAlterRowError, values, [&](TCVLRowsetRow&, int32_t RowNumber) {
      // With the last argument true, a foreign key is checked although its target is being
      // maintained. The keys were inserted by the first pass, so nothing is inserted here.
      CheckConstraint(Constraint, values, RowNumber, TCVLTableOperation::toInsertRow, true);
      UnlockConstraints();
    });
  return goOn;
}

void TCVLTableManager::AlterConstraintIndex(TCVLConstraint& Constraint, TCVLIndex& Index) {
  // Happens before the type test, so a constraint without an index leaves the definition with no
  // columns.
  Index.GetColumns().Clear();
  if (!KeyConstraint(Constraint)) return;
  TCVLIndexes& indexes = FTable->GetIndexes();
  Index.SetName(Constraint.GetName());
  // Another index may already have the constraint's name; then a unique name is derived from it.
  // Finding the index itself is no clash.
  const TCVLConfigObject* same = indexes.FindByName(Constraint.GetName(), false);
  if (same != nullptr && same != &Index) Index.SetName(indexes.GetUniqueName(Constraint.GetName()));
  Index.SetIndexType(Constraint.GetConstraintType());
  Index.SetOwnerConstraintID(Constraint.GetID());
  TCVLConstraintColumns& columns = *Constraint.GetConstraintColumns();
  // Keeps the order of the constraint's columns, on which CheckForeignKey relies when it assigns
  // key values by position.
  for (int32_t i = 0; i < columns.GetCount(); ++i)
    Index.GetColumns().AddIndexColumn(columns.GetConstraintColumn(i)->GetColumn());
}

// ---- The alter steps --------------------------------------------------------------------------

bool TCVLTableManager::AlterIndexes(TCVLTableManager& NewTableManager) {
  TCVLTableManager& target = NewTableManager;
  const TCVLAlterStates states = target.FTable->GetAlterStates();
  TCVLRowsetManager& rows = target.AlteredRows(*this);
  TCVLIndexes& indexes = target.FTable->GetIndexes();
  bool goOn = true;
  if (states.Contains(TCVLAlterState::asRebuildAllIndexes)) {
    // Dropping before the loop settles the index numbers and saves building trees that would be
    // thrown away.
    if (states.Contains(TCVLAlterState::asIndexesDropped)) goOn = target.DropResultSetIndexes();
    for (int32_t i = 0; goOn && i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      AlterStep(StepText(u"Altering %s %s", index.GetTypeName(), index.GetName()));
      // The loop does not filter by type, so an index that enforces a constraint and is in the
      // list is built here as well, without the constraint's check.
      goOn = InProgress([&] { return target.BuildNormalIndex(rows, index); });
    }
  } else {
    goOn = BackupIndexes(target);
    // Must follow the copy, which brings the dropped trees along; they are freed in the new file.
    if (goOn && states.Contains(TCVLAlterState::asIndexesDropped)) goOn = target.DropResultSetIndexes();
    if (goOn && states.Contains(TCVLAlterState::asIndexesAltered)) {
      for (int32_t i = 0; goOn && i < indexes.GetCount(); ++i) {
        TCVLIndex& index = *indexes.GetIndex(i);
        // Altered indexes of key constraints are left to AlterKeyConstraints, whose build checks
        // the rows too.
        if (!index.GetAltered() ||
            (index.GetIndexType() != kIndexTypeOrdinary && index.GetIndexType() != kIndexTypeText))
          continue;
        // Matched by ID, since the drops may have changed the numbers. The old definition supplies
        // the key size with which the copied tree was written.
        TCVLIndex* old = FTable->GetIndexes().FindByID(index.GetID(), false);
        if (old == nullptr) continue;
        AlterStep(StepText(u"Altering %s %s", index.GetTypeName(), index.GetName()));
        goOn = InProgress([&] {
          return target.RebuildAlteredIndex(index, old->GetColumns().GetKeySize(),
                                            [&] { return target.BuildNormalIndex(rows, index); });
        });
      }
    }
  }
  if (goOn) target.SetModified();
  return goOn;
}

bool TCVLTableManager::AlterConstraints(TCVLTableManager& NewTableManager) {
  TCVLTableManager& target = NewTableManager;
  const TCVLAlterStates states = target.FTable->GetAlterStates();
  TCVLRowsetManager& rows = target.AlteredRows(*this);
  // The operands are tested in order, so the copy is made only if all three states are absent. A
  // second copy would overwrite the trees AlterIndexes has just built.
  bool goOn = states.Contains(TCVLAlterState::asRebuildAllIndexes) ||
              states.Contains(TCVLAlterState::asIndexesAltered) ||
              states.Contains(TCVLAlterState::asIndexesDropped) || BackupIndexes(target);
  // Drops come first: their indexes leave the target's list, and AlterConstraintIndex can then
  // give a freed name to an added constraint.
  if (goOn && states.Contains(TCVLAlterState::asKeyConstraintDropped)) goOn = DropKeyConstraints(target);
  if (goOn && states.Contains(TCVLAlterState::asKeyConstraintAdded)) goOn = AddKeyConstraints(target, rows);
  if (goOn && states.Contains(TCVLAlterState::asKeyConstraintAltered))
    goOn = AlterKeyConstraints(target, rows);
  if (goOn) target.SetModified();
  return goOn;
}

// A dropped constraint whose enforcing index the new definition no longer
// holds leaves nothing to drop.
bool TCVLTableManager::DropKeyConstraints(TCVLTableManager& NewTableManager) {
  TCVLConstraints& constraints = FTable->GetConstraints();
  TCVLConstraints& kept = NewTableManager.FTable->GetConstraints();
  bool goOn = true;
  for (int32_t i = 0; goOn && i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    // Dropped means that the current definition has the constraint's ID and the new one does not.
    if (!KeyConstraint(constraint) || kept.FindByID(constraint.GetID(), false) != nullptr) continue;
    AlterStep(StepText(u"Dropping %s %s", constraint.GetConstraintTypeName(), constraint.GetName()));
    goOn = InProgress([&] {
      TCVLIndex* index =
          NewTableManager.FTable->GetIndexes().FindByID(constraint.GetEnforcingIndexID(), false);
      if (index == nullptr || constraint.GetEnforcingIndexID() == 0) return true;
      // The number is looked up for each constraint, as an earlier drop may have shifted it.
      return NewTableManager.DropAlteredIndex(NewTableManager.IndexNumberOf(index));
    });
  }
  return goOn;
}

bool TCVLTableManager::AddKeyConstraints(TCVLTableManager& NewTableManager, TCVLRowsetManager& Rows) {
  TCVLTableManager& target = NewTableManager;
  TCVLConstraints& constraints = target.FTable->GetConstraints();
  TCVLIndexes& indexes = target.FTable->GetIndexes();
  bool goOn = true;
  for (int32_t i = 0; goOn && i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (!KeyConstraint(constraint) || FTable->GetConstraints().FindByID(constraint.GetID(), false) != nullptr)
      continue;
    AlterStep(StepText(u"Adding %s %s", constraint.GetConstraintTypeName(), constraint.GetName()));
    goOn = InProgress([&] {
      // Owned here until the list has taken it, so a failure while it is filled in does not leak
      // it.
      std::unique_ptr<TCVLIndex> created(indexes.GetNewObject());
      created->SetHidden(constraint.GetHidden());
      target.AlterConstraintIndex(constraint, *created);
      indexes.Add(created.get());
      TCVLIndex& index = *created.release();
      // Must be set before the build, which finds the index number through the constraint.
      constraint.SetEnforcingIndex(&index);
      const int32_t number = target.IndexNumberOf(&index);
      // Opens an empty place at the new index's position, so that the navigators behind it stay in
      // step with their indexes.
      target.FIndexNavigators.insert(target.FIndexNavigators.begin() + number, nullptr);
      target.RenumberIndexNavigators(number);
      // A build that fails or stops releases the index's navigator and key.
      auto release = [&] {
        target.FIndexNavigators.at(static_cast<size_t>(number)).reset();
        if (static_cast<size_t>(number) < target.FKeyValues.size())
          target.FKeyValues[static_cast<size_t>(number)].reset();
      };
      bool built = false;
      // The flag is still false when CreateIndex or the build throws, so the release covers
      // exceptions as well as a stopped build. The index stays in the definition.
      TCVLScopeExit releaseUnlessBuilt([&] {
        if (!built) release();
      });
      target.FIndexManager->CreateIndex(number);
      built = target.BuildConstraintIndex(constraint, Rows);
      return built;
    });
  }
  return goOn;
}

bool TCVLTableManager::AlterKeyConstraints(TCVLTableManager& NewTableManager, TCVLRowsetManager& Rows) {
  TCVLTableManager& target = NewTableManager;
  TCVLConstraints& constraints = target.FTable->GetConstraints();
  bool goOn = true;
  for (int32_t i = 0; goOn && i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (!constraint.GetAltered() || !KeyConstraint(constraint)) continue;
    TCVLConstraint* old = FTable->GetConstraints().FindByID(constraint.GetID(), false);
    if (old == nullptr) continue;
    AlterStep(StepText(u"Altering %s %s", constraint.GetConstraintTypeName(), constraint.GetName()));
    goOn = InProgress([&] {
      TCVLIndex* index = constraint.GetEnforcingIndex();
      TCVLIndex* oldIndex = old->GetEnforcingIndex();
      // Without an enforcing index on both sides there is no tree to rebuild; true lets the loop
      // go on to the next constraint.
      if (index == nullptr || oldIndex == nullptr) return true;
      return target.RebuildAlteredIndex(*index, oldIndex->GetColumns().GetKeySize(),
                                        [&] { return target.BuildConstraintIndex(constraint, Rows); });
    });
  }
  return goOn;
}

}  // namespace cvl
