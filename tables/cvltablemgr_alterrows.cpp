// The table manager: a table's row file rewritten slot by slot into the
// row file of its new definition, so that every row keeps its number and
// the indexes can be derived without renumbering.
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

bool TCVLTableManager::AlterRows(TCVLTableManager& NewTableManager) {
  TCVLTableManager& target = NewTableManager;
  TCVLRowsetManager& newRows = *target.FRowsetManager;
  AlterStep(u"Altering rows");
  return InProgress([&] {
    const int32_t characterSet = GetEvaluator().GetCharacterSet();
    TCVLRowsetRowValues newValues(characterSet, target.FTable->GetColumns(), &target);
    TCVLRowsetRowValues oldValues(characterSet, FTable->GetColumns(), this);
    const bool goOn = AlterRowLoop(*FRowsetManager, true, true,
                                   u"The alteration could not complete due to an error with the row %s (%s)",
                                   oldValues, [&](TCVLRowsetRow& OldRow, int32_t) {
                                     // The new file starts empty and grows by one slot
                                     // per step: the slot has the old one's number.
                                     TCVLRowsetRow* newRow = newRows.GetNextFreeRow();
                                     TCVLScopeExit setRowOnExit([&] {
                                       newValues.SetRow(nullptr);
                                       newRows.PutRow(newRow);
                                     });
                                     newValues.SetRow(newRow);
                                     if (OldRow.GetStatus() == TCVLRowsetRow::kDeleted) {
                                       // A deleted slot without values (the slots
                                       // differ in size, so no byte copy).
                                       newValues.Clear();
                                       newRow->SetStatus(OldRow.GetStatus());
                                       newRow->SetNextNumber(OldRow.GetNextNumber());
                                       newRow->SetVersion(OldRow.GetVersion());
                                       newRow->SetUpdateCounter(OldRow.GetUpdateCounter());
                                       newRow->SetInternalCounter(OldRow.GetInternalCounter());
                                     } else {
                                       newValues.Clear();
                                       CopyOldValues(oldValues, target, newValues);
                                       target.SetIdentity(newValues);
                                       newRows.SetLastValues(newValues);
                                       target.SetGenerated(newValues, true);
                                       target.SetDefaults(newValues);
                                       target.CheckAlteredRequiredColumns(*target.FTable, newValues);
                                       target.CheckAlteredNonKeyConstraints(*target.FTable, newValues);
                                       newValues.SaveBlobStreams(newRow->GetVersion());
                                     }
                                     newRow->SetModified(true);
                                   });
    if (goOn) {
      newRows.CopyHeader(*FRowsetManager);
      newRows.SetRowCount(FRowsetManager->GetRowCount());
      target.SetModified();
    }
    return goOn;
  });
}

}  // namespace cvl
