// The confirm dialog's work.
#include "app/core/qvdconfirm.h"

#include <string>

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdreconcile.h"
#include "app/uikit/report.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace {

// Pairs imported people with local ones by copying xPersonID and xFamilyUnitID from the imported
// row into the local person and family rows. FormCreate chains the data module's shared tables, so
// a move in the imported people brings the linked local person, that person's family and the
// imported family along, and the handlers edit the rows that are then current. It has to run
// before the other handlers, and FormClose takes the chain, filter and scroll handler down again.
// Lookups that must not move the shown rows use tables of their own.
void EmptyFields(TCVLTable& table, std::initializer_list<const char16_t*> names) {
  if (table.IsEmpty()) return;
  table.Edit();
  for (const char16_t* name : names) table.FieldByName(name).Clear();
  table.Post();
}

// Edits the row the table stands on, so the caller must have placed it on the right person first.
void SetReconciled(TCVLTable& imported, bool value) {
  imported.Edit();
  imported.FieldByName(u"xIsReconciled").SetAsBoolean(value);
  imported.Post();
}

// Null is carried over as null, not as 0. The target must already be in edit mode, and the caller
// posts.
void CopyValue(TCVLTable& to, const char16_t* name, TCVLTable& from) {
  const db::TField& source = from.FieldByName(name);
  if (source.IsNull())
    to.FieldByName(name).Clear();
  else
    to.FieldByName(name).SetAsInteger(source.AsInteger());
}

// "Luca Marchetti (1003)": an imported person as the questions name it.
std::u16string ImportedName(const TCVLTable& imported) {
  return imported.FieldByName(u"xFirstName").AsString() + u" " +
         imported.FieldByName(u"xLastName").AsString() + u" (" +
         imported.FieldByName(u"xPersonID").AsString() + u")";
}

// The local people of the family Number other than the person Indiv whose
// imported id is set (linked members).
int32_t OtherLinkedMembers(const db::TVariant& number, int32_t indiv) {
  // A table of its own keeps the scan from moving the shared people table, whose current row the
  // callers still need.
  TCVLTable members;
  NameMainTable(members, u"Individuals", u"Family ID Num Order");
  members.Open();
  int32_t linked = 0;
  // The same value at both ends limits the scan to one family. With members 40, 41 (no xPersonID)
  // and 42 (xPersonID 1003), asking for person 40 gives 1; an id of 0 counts as not linked, like
  // null.
  members.SetRange({number}, {number});
  for (members.First(); !members.Eof(); members.Next())
    if (members.FieldByName(u"Indiv ID Num").AsInteger() != indiv &&
        !members.FieldByName(u"xPersonID").IsNull() && members.FieldByName(u"xPersonID").AsInteger() != 0)
      ++linked;
  return linked;
}

}  // namespace

TeKrvConfirm::TeKrvConfirm(TeDM& dm, TAppState& state, TQVDReconcile& reconcile, TConfirmDialogs& dialogs)
    : FDM(dm), FState(state), FReconcile(reconcile), FDialogs(dialogs) {}

void TeKrvConfirm::FormCreate() {
  FState.ModuleState = kModuleConfirm;
  TCVLTable& imported = FDM.tbxIndivInfo();
  TCVLTable& importedFamilies = FDM.tbxFamilyInfo();
  TCVLTable& people = FDM.tbIndivInfo();
  TCVLTable& families = FDM.tbFamilyInfo();
  // The state test leaves the button alone while another dialog has set its own module state, as
  // TFindPerson::FormActivate does.
  imported.AfterScroll = [this](db::TDataSet& dataSet) {
    if (FState.ModuleState == kModuleConfirm)
      SetBreakLink(!dataSet.IsEmpty() && dataSet.FieldByName(u"xIsReconciled").AsBoolean());
  };
  importedFamilies.SetIndexName(u"xFamilyUnitID Order");
  importedFamilies.SetMasterFields(u"xFamilyUnitID");
  importedFamilies.SetMasterSource(&FDM.dsxIndivInfo());
  // The imported people lead the chain, so they follow no master themselves.
  imported.SetMasterSource(nullptr);
  imported.SetIndexName(u"xLastName Order");
  // An imported person without a linked local one leaves this table empty; the handlers use that
  // as the test for "no local person shown".
  people.SetIndexName(u"xPersonID Order");
  people.SetMasterFields(u"xPersonID");
  people.SetMasterSource(&FDM.dsxIndivInfo());
  families.SetIndexName(u"Family ID Num Order");
  families.SetMasterFields(u"Family ID Num");
  families.SetMasterSource(&FDM.dsIndivInfo());
}

void TeKrvConfirm::SetBreakLink(bool enabled) {
  FBreakLinkEnabled = enabled;
  if (OnBreakLinkChanged) OnBreakLinkChanged();
}

void TeKrvConfirm::FormShow() {
  FDM.tbxIndivInfo().First();
}

void TeKrvConfirm::Unlink() {
  // The family comes first: emptying xPersonID takes the person out of the master link's rows, and
  // the family table, which follows that person, would no longer stand on the family to edit.
  EmptyFields(FDM.tbFamilyInfo(), {u"xFamilyUnitID"});
  EmptyFields(FDM.tbIndivInfo(), {u"xFamilyUnitID", u"xPersonID"});
  SetReconciled(FDM.tbxIndivInfo(), false);
  SetBreakLink(false);
}

void TeKrvConfirm::FindQVDPersonButtonClick() {
  TCVLTable& imported = FDM.tbxIndivInfo();
  TCVLTable& people = FDM.tbIndivInfo();
  if (imported.IsEmpty()) return;
  std::optional<int32_t> chosen;
  {
    // The dialog reads every local person before it shows.
    uikit::TBusySign reading(Busy);
    chosen = FDialogs.FindPerson();
  }
  if (chosen) {
    // A chosen person linked to another imported person: that link moves
    // only when the user says so.
    db::TVariant other;
    {
      // The chosen person is looked up apart from the shared tables, because the user may still
      // refuse and the shown rows must then be unchanged.
      TCVLTable lookup;
      NameMainTable(lookup, u"Individuals", u"Indiv ID Num Order");
      lookup.Open();
      if (lookup.FindKey({db::TVariant(*chosen)})) {
        const db::TField& held = lookup.FieldByName(u"xPersonID");
        const db::TField& own = imported.FieldByName(u"xPersonID");
        // If the chosen person holds 1003 and the current imported person is 1007, the question is
        // asked; if both are 1007, or nothing or 0 is held, the link goes ahead without one.
        if (!held.IsNull() && held.AsInteger() != 0 && (own.IsNull() || held.AsInteger() != own.AsInteger()))
          other = held.Value();
      }
      if (!other.IsNull()) {
        TCVLTable holder;
        NameMainTable(holder, u"xIndividuals", u"xPersonID Order");
        holder.Open();
        const std::u16string local =
            lookup.FieldByName(u"First Name").AsString() + u" " + lookup.FieldByName(u"Last Name").AsString();
        // When the holder's row is not found among the imported people, the question names it by
        // its number alone.
        const std::u16string whom =
            holder.FindKey({other}) ? ImportedName(holder)
                                    : u"the eKorvane person " + lookup.FieldByName(u"xPersonID").AsString();
        const std::u16string question = local + u" in QVD is linked to " + whom + u". Link " + local +
                                        u" to " + ImportedName(imported) + u" instead? " + whom +
                                        u" will then be unreconciled. (yes/no)";
        // Nothing has been written up to here, so a No, or an unset Ask, leaves both links as they
        // were.
        if (!Ask || !Ask(question)) {
          if (FShowNonRecOnly) SetBreakLink(false);
          return;
        }
      }
    }
    // The old link goes only now that another person was chosen.
    if (!people.IsEmpty()) Unlink();
    // While the master link is on, only people with the imported person's xPersonID can be found,
    // so it comes off before the search by Indiv ID Num. The family table still follows this one
    // and moves to the chosen person's family.
    people.SetMasterSource(nullptr);
    people.SetIndexName(u"Indiv ID Num Order");
    if (people.FindKey({db::TVariant(*chosen)})) {
      people.Edit();
      CopyValue(people, u"xFamilyUnitID", imported);
      CopyValue(people, u"xPersonID", imported);
      people.Post();
      TCVLTable& families = FDM.tbFamilyInfo();
      if (!families.IsEmpty()) {
        // The family takes the imported family's link unless other members
        // of it are linked under another: the households never cross.
        const db::TField& link = families.FieldByName(u"xFamilyUnitID");
        const db::TField& wanted = imported.FieldByName(u"xFamilyUnitID");
        // For a family linked to 50 and an imported family 60, the link changes to 60 only when no
        // other member is linked; otherwise it stays 50 and just the person is linked.
        const bool free = link.IsNull() || link.AsInteger() == 0 ||
                          (!wanted.IsNull() && link.AsInteger() == wanted.AsInteger()) ||
                          OtherLinkedMembers(families.FieldByName(u"Family ID Num").Value(),
                                             people.FieldByName(u"Indiv ID Num").AsInteger()) == 0;
        if (free) {
          families.Edit();
          CopyValue(families, u"xFamilyUnitID", imported);
          families.Post();
        }
      }
      // Set after the copies: under the filter the posted row can leave the list, and the imported
      // table would then stand on someone else.
      SetReconciled(imported, true);
      SetBreakLink(true);
      // The imported person whose link moved holds no local person now.
      if (!other.IsNull()) {
        TCVLTable holder;
        NameMainTable(holder, u"xIndividuals", u"xPersonID Order");
        holder.Open();
        if (holder.FindKey({other})) SetReconciled(holder, false);
        // The flag was changed through another table, so the shared one has to read its rows again
        // to show it.
        imported.Refresh();
      }
    }
    // The confirm dialog's order and master link come back even when the chosen person was not
    // found.
    people.SetIndexName(u"xPersonID Order");
    people.SetMasterFields(u"xPersonID");
    people.SetMasterSource(&FDM.dsxIndivInfo());
  }
  if (FShowNonRecOnly) SetBreakLink(false);
}

void TeKrvConfirm::FindeKrvPersonButtonClick() {
  // Passing the filter setting keeps the dialog's list to the people the shared table can move to.
  ChooseImportedPerson(
      FDM, [this](TCVLTable& table, int32_t start) { return FDialogs.FindImportedPerson(table, start); },
      FShowNonRecOnly, Busy);
}

void TeKrvConfirm::BreakLinkButtonClick() {
  if (FDM.tbxIndivInfo().IsEmpty()) return;
  // The family's link goes too (its members stay linked): said first.
  TCVLTable& families = FDM.tbFamilyInfo();
  TCVLTable& people = FDM.tbIndivInfo();
  // Without a family link to lose there is nothing to warn about, and the unlinking goes ahead at
  // once.
  if (!families.IsEmpty() && !people.IsEmpty() && !families.FieldByName(u"xFamilyUnitID").IsNull()) {
    const int32_t others = OtherLinkedMembers(families.FieldByName(u"Family ID Num").Value(),
                                              people.FieldByName(u"Indiv ID Num").AsInteger());
    if (others > 0) {
      // One other member reads "whose other member stays linked", three read "whose 3 other
      // members stay linked".
      const std::u16string count = ASCIIToUTF16(std::to_string(others));
      const std::u16string question =
          u"Break Link also empties the link of the QVD family \"" +
          families.FieldByName(u"Family Name").AsString() + u"\", whose " +
          (others == 1 ? u"other member stays" : count + u" other members stay") +
          u" linked. A later copy of eKorvane families will give the family its link back. Proceed? (yes/no)";
      if (!Ask || !Ask(question)) return;
    }
  }
  Unlink();
}

void TeKrvConfirm::ShowNonRecNamesOnlyChange(bool checked) {
  FShowNonRecOnly = checked;
  TCVLTable& imported = FDM.tbxIndivInfo();
  if (checked) {
    imported.SetFilterText(kNotReconciledFilter);
    imported.SetFiltered(true);
  } else {
    imported.SetFiltered(false);
    imported.SetFilterText(u"");
  }
  // The row that was current may not pass the new filter, so the list starts again at its first
  // person.
  imported.First();
  SetBreakLink(true);
}

void TeKrvConfirm::PrintListButtonClick() {
  FDialogs.ShowReport(FReconcile.NonReconciledList(ReportDate()));
}

void TeKrvConfirm::FormClose() {
  TCVLTable& imported = FDM.tbxIndivInfo();
  imported.SetFiltered(false);
  imported.SetFilterText(u"");
  imported.First();
  // The masters come off before the orders change, since a master link works through the index
  // that is current.
  FDM.tbxFamilyInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetMasterSource(nullptr);
  FDM.tbIndivInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetIndexName(u"Family Name Order");
  FDM.tbIndivInfo().SetIndexName(u"Last Name and First Name Order");
  // The handler holds this object's pointer while the table belongs to the data module, so it must
  // not stay behind.
  imported.AfterScroll = nullptr;
  FState.ModuleState = kModuleMainWindow;
  FShowNonRecOnly = false;
}

}  // namespace cvl::app
