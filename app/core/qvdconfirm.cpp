// The confirm dialog's work.
#include "app/core/qvdconfirm.h"

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdreconcile.h"
#include "app/uikit/report.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"

namespace cvl::app {

namespace {

void EmptyFields(TCVLTable& table, std::initializer_list<const char16_t*> names) {
  if (table.IsEmpty()) return;
  table.Edit();
  for (const char16_t* name : names) table.FieldByName(name).Clear();
  table.Post();
}

void SetReconciled(TCVLTable& imported, bool value) {
  imported.Edit();
  imported.FieldByName(u"xIsReconciled").SetAsBoolean(value);
  imported.Post();
}

void CopyValue(TCVLTable& to, const char16_t* name, TCVLTable& from) {
  const db::TField& source = from.FieldByName(name);
  if (source.IsNull())
    to.FieldByName(name).Clear();
  else
    to.FieldByName(name).SetAsInteger(source.AsInteger());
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
  imported.AfterScroll = [this](db::TDataSet& dataSet) {
    if (FState.ModuleState == kModuleConfirm)
      SetBreakLink(!dataSet.IsEmpty() && dataSet.FieldByName(u"xIsReconciled").AsBoolean());
  };
  importedFamilies.SetIndexName(u"xFamilyUnitID Order");
  importedFamilies.SetMasterFields(u"xFamilyUnitID");
  importedFamilies.SetMasterSource(&FDM.dsxIndivInfo());
  imported.SetMasterSource(nullptr);
  imported.SetIndexName(u"xLastName Order");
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
  EmptyFields(FDM.tbFamilyInfo(), {u"xFamilyUnitID"});
  EmptyFields(FDM.tbIndivInfo(), {u"xFamilyUnitID", u"xPersonID"});
  SetReconciled(FDM.tbxIndivInfo(), false);
  SetBreakLink(false);
}

void TeKrvConfirm::FindQVDPersonButtonClick() {
  TCVLTable& imported = FDM.tbxIndivInfo();
  TCVLTable& people = FDM.tbIndivInfo();
  if (imported.IsEmpty()) return;
  const std::optional<int32_t> chosen = FDialogs.FindPerson();
  if (chosen) {
    // The old link goes only now that another person was chosen.
    if (!people.IsEmpty()) Unlink();
    people.SetMasterSource(nullptr);
    people.SetIndexName(u"Indiv ID Num Order");
    if (people.FindKey({db::TVariant(*chosen)})) {
      people.Edit();
      CopyValue(people, u"xFamilyUnitID", imported);
      CopyValue(people, u"xPersonID", imported);
      people.Post();
      TCVLTable& families = FDM.tbFamilyInfo();
      if (!families.IsEmpty()) {
        families.Edit();
        CopyValue(families, u"xFamilyUnitID", imported);
        families.Post();
      }
      SetReconciled(imported, true);
      SetBreakLink(true);
    }
    people.SetIndexName(u"xPersonID Order");
    people.SetMasterFields(u"xPersonID");
    people.SetMasterSource(&FDM.dsxIndivInfo());
  }
  if (FShowNonRecOnly) SetBreakLink(false);
}

void TeKrvConfirm::FindeKrvPersonButtonClick() {
  ChooseImportedPerson(
      FDM, [this](TCVLTable& table, int32_t start) { return FDialogs.FindImportedPerson(table, start); },
      FShowNonRecOnly);
}

void TeKrvConfirm::BreakLinkButtonClick() {
  if (FDM.tbxIndivInfo().IsEmpty()) return;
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
  FDM.tbxFamilyInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetMasterSource(nullptr);
  FDM.tbIndivInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetIndexName(u"Family Name Order");
  FDM.tbIndivInfo().SetIndexName(u"Last Name and First Name Order");
  imported.AfterScroll = nullptr;
  FState.ModuleState = kModuleMainWindow;
  FShowNonRecOnly = false;
}

}  // namespace cvl::app
