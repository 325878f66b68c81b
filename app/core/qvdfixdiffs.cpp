// The fix-differences dialog's handlers and the changes report.
#include "app/core/qvdfixdiffs.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdfindperson.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/framework/dberrors.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"

namespace cvl::app {
namespace {

// The rows stand in the order of TMoveButton, because MoveFieldOf uses the button's ordinal as the
// index. A new button needs its row at the same place and kMoveButtonCount raised. HomePhone, for
// one, is 12 and so picks the thirteenth row, the first of the six whose fields lie in the family
// tables.
const TMoveField kMoveFields[kMoveButtonCount] = {
    {u"xLastName", u"Last Name", false},
    {u"xFirstName", u"First Name", false},
    {u"xMiddleName", u"Middle Name", false},
    {u"xSuffix", u"Suffix", false},
    {u"xSalutation", u"Title", false},
    {u"xGender", u"Gender", false},
    {u"xMaritalStatus", u"Marital Status", false},
    {u"xOccupation", u"Occupation", false},
    {u"xBirthDate", u"Birth", false},
    {u"xMarriageDate", u"Anniversary", false},
    {u"xMobilePhone", u"Cell", false},
    {u"xEmail", u"EMail Address", false},
    {u"xHomePhone", u"Home Phone", true},
    {u"xDefaultAddress", u"resAddress1", true},
    {u"xDefaultOptionalLine", u"resAddress2", true},
    {u"xDefaultCity", u"resCity", true},
    {u"xDefaultState", u"resState", true},
    {u"xDefaultZip", u"resZip", true},
};

// Adds a line to Memo; a memo's lines are joined by line breaks.
void AddLine(std::u16string& memo, const std::u16string& line, bool first) {
  // The caller says whether this is the first line; the memo's emptiness can't tell. After an
  // empty first line the memo is still empty, yet the next line needs its break.
  if (!first) memo += u'\n';
  memo += line;
}

}  // namespace

// The ordinal is not checked, so a button cast from a number must lie within 0 to 17.
const TMoveField& MoveFieldOf(TMoveButton button) {
  return kMoveFields[static_cast<int32_t>(button)];
}

// ---- The dialog ---------------------------------------------------------------------------------

TeKrvFixDifferences::TeKrvFixDifferences(TeDM& dm, TAppState& state) : FDM(dm), FState(state) {}

// The handlers set by FormCreate capture this object, while the tables belong to the data module.
// Destroying the dialog without FormClose would leave them calling into a destroyed object. After
// FormClose FHooked is false, and handlers set by others since then stay.
TeKrvFixDifferences::~TeKrvFixDifferences() {
  if (FHooked) Unhook();
}

void TeKrvFixDifferences::Unhook() {
  FDM.tbxIndivInfo().AfterScroll = nullptr;
  FDM.tbIndivInfo().BeforeInsert = nullptr;
  FDM.tbFamilyInfo().BeforeInsert = nullptr;
  FHooked = false;
}

// Builds a chain led by the imported person: the imported family and the local person follow it
// directly, the local family at one remove. For each follower the index comes first, then the
// master fields that are matched against it, then the source.
void TeKrvFixDifferences::FormCreate() {
  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  TCVLTable& family = FDM.tbFamilyInfo();
  TCVLTable& person = FDM.tbIndivInfo();
  // The imported person leads the others, so it must follow nothing itself; otherwise only a
  // master's rows could be reached.
  xPerson.SetMasterSource(nullptr);
  xPerson.SetIndexName(u"xLastName Order");
  xFamily.SetIndexName(u"xFamilyUnitID Order");
  xFamily.SetMasterFields(u"xFamilyUnitID");
  xFamily.SetMasterSource(&FDM.dsxIndivInfo());
  person.SetMasterSource(nullptr);  // before the family follows it
  person.SetIndexName(u"xPersonID Order");
  person.SetMasterFields(u"xPersonID");
  person.SetMasterSource(&FDM.dsxIndivInfo());
  // The local family is found through the local person's own family id, not through the imported
  // family, so it is the family that person belongs to in the main database.
  family.SetIndexName(u"Family ID Num Order");
  family.SetMasterFields(u"Family ID Num");
  family.SetMasterSource(&FDM.dsIndivInfo());
  // After every move among the imported people.
  xPerson.AfterScroll = [this](db::TDataSet&) { UpdateMoveButtons(); };
  // The dialog changes only the linked rows it shows. An edit begun where
  // none is shown would insert one (the dataset's Edit of an empty set),
  // tied to the imported person by the master link: a stray local person.
  const auto noInsert = [](db::TDataSet&) { db::Abort(); };
  person.BeforeInsert = noInsert;
  family.BeforeInsert = noInsert;
  FHooked = true;
  // A snapshot taken once; LocalPersonEditable looks ids up in it at every move instead of asking
  // the database again.
  FRepeatedIds = FDM.RepeatedImportedIds();
}

// The buttons are updated outright after First, so their state is right for the first row whether
// or not that move raised AfterScroll.
void TeKrvFixDifferences::FormShow() {
  FState.ModuleState = kModuleFixDifferences;
  FDM.tbxIndivInfo().First();
  UpdateMoveButtons();
}

// The handlers go first, so that the moves below no longer update the buttons of a closing dialog.
// The filter goes before First, which then lands on the first of all imported people. The
// followers are released before their indexes change, since their links rest on those indexes.
void TeKrvFixDifferences::FormClose() {
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  Unhook();
  xPerson.SetFiltered(false);
  xPerson.First();
  FDM.tbxFamilyInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetMasterSource(nullptr);
  FDM.tbIndivInfo().SetMasterSource(nullptr);
  FDM.tbFamilyInfo().SetIndexName(u"Family Name Order");
  FDM.tbIndivInfo().SetIndexName(u"Last Name and First Name Order");
  FState.ModuleState = kModuleMainWindow;
}

// Both ways call OnMoveButtonsChanged even when FEnabled keeps its value, because the rows shown
// have changed and the dialog must compare them anew.
void TeKrvFixDifferences::UpdateMoveButtons() {
  if (LocalPersonEditable())
    EnableMoveButtons();
  else
    DisableMoveButtons();
}

// If two imported people both hold the id 1001, it is in FRepeatedIds and the local person is
// locked for either of them. A null id is never looked up as a number, so it can't be mistaken for
// a repeated one.
bool TeKrvFixDifferences::LocalPersonEditable() const {
  if (FDM.tbIndivInfo().IsEmpty()) return false;
  const db::TField& id = FDM.tbxIndivInfo().FieldByName(u"xPersonID");
  return id.IsNull() || !FRepeatedIds.contains(id.AsInteger());
}

bool TeKrvFixDifferences::LocalFamilyEditable() const {
  return LocalPersonEditable() && !FDM.tbFamilyInfo().IsEmpty();
}

// FEnabled is set before the handler runs, so the handler can already ask MoveButtonUsable.
void TeKrvFixDifferences::EnableMoveButtons() {
  FEnabled = true;
  if (OnMoveButtonsChanged) OnMoveButtonsChanged();
}

void TeKrvFixDifferences::DisableMoveButtons() {
  FEnabled = false;
  if (OnMoveButtonsChanged) OnMoveButtonsChanged();
}

namespace {

// The imported value of Button as the local field would take it: a gender
// "M" or "F" as "Male" or "Female" (any other gender moves nothing: none).
std::optional<std::u16string> ImportedText(TMoveButton button, const db::TField& imported) {
  std::u16string text = imported.AsString();
  if (button != TMoveButton::Gender) return text;
  if (text == u"M") return std::u16string(u"Male");
  if (text == u"F") return std::u16string(u"Female");
  // Only the exact capital letters are codes: "m", "Male" or an empty text give none as well.
  return std::nullopt;
}

// Strips plain spaces only, not tabs or other white space. The result is a view into the argument,
// so a temporary string may be passed only where the result is used up in the same statement.
std::u16string_view WithoutOuterBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Asks about the imported side and the FEnabled of the last update; it doesn't look at the local
// row. A gender such as "X" counts as usable here, and MoveButtonClick is what turns it away. A
// value of blanks alone counts as empty.
bool TeKrvFixDifferences::MoveButtonUsable(TMoveButton button) const {
  if (!FEnabled) return false;
  const TMoveField& move = MoveFieldOf(button);
  const TCVLTable& source = move.Family ? FDM.tbxFamilyInfo() : FDM.tbxIndivInfo();
  if (source.IsEmpty()) return false;
  const db::TField& imported = source.FieldByName(move.Imported);
  return !imported.IsNull() && !WithoutOuterBlanks(imported.AsString()).empty();
}

// An imported "M" is compared as "Male", so it equals a local "Male"; a gender without a
// translation is compared as it was imported. An empty imported value beside a filled local one
// does differ, although its button can't be used. Upper and lower case count as different.
bool TeKrvFixDifferences::RowDiffers(TMoveButton button) const {
  const TMoveField& move = MoveFieldOf(button);
  const TCVLTable& source = move.Family ? FDM.tbxFamilyInfo() : FDM.tbxIndivInfo();
  const TCVLTable& target = move.Family ? FDM.tbFamilyInfo() : FDM.tbIndivInfo();
  if (source.IsEmpty() || target.IsEmpty()) return false;
  const db::TField& imported = source.FieldByName(move.Imported);
  const std::u16string local = target.FieldByName(move.Local).AsString();
  const std::optional<std::u16string> moved = ImportedText(button, imported);
  const std::u16string shown = moved ? *moved : imported.AsString();
  return WithoutOuterBlanks(shown) != WithoutOuterBlanks(local);
}

// Checks everything again instead of relying on the button's look, and asks LocalPersonEditable
// afresh for the current rows. Each refusal returns before Edit, so no row is left half edited.
void TeKrvFixDifferences::MoveButtonClick(TMoveButton button) {
  const TMoveField& move = MoveFieldOf(button);
  TCVLTable& source = move.Family ? FDM.tbxFamilyInfo() : FDM.tbxIndivInfo();
  TCVLTable& target = move.Family ? FDM.tbFamilyInfo() : FDM.tbIndivInfo();
  if (source.IsEmpty() || target.IsEmpty()) return;  // no linked row is shown
  if (!LocalPersonEditable()) return;
  // An empty imported value would clear a good local value without a word.
  if (!MoveButtonUsable(button)) return;
  // The value travels as a variant, so a date is handed over as a date and not by way of its text.
  // Only the gender is replaced by a text.
  db::TVariant value = source.FieldByName(move.Imported).Value();
  if (button == TMoveButton::Gender) {
    const std::u16string gender = source.FieldByName(move.Imported).AsString();
    if (gender == u"M")
      value = std::u16string(u"Male");
    else if (gender == u"F")
      value = std::u16string(u"Female");
    else
      return;  // any other value leaves the local gender as it is
  }
  // Posted at once, so no edit is pending when the user moves to another person.
  target.Edit();
  target.FieldByName(move.Local).SetValue(value);
  target.Post();
}

bool TeKrvFixDifferences::Listed() const {
  return FDM.tbxIndivInfo().FieldByName(u"xListNameForeKrvChanges").AsBoolean();
}

// The insert guard of FormCreate covers only the local tables. An Edit on the empty imported table
// would begin a new row, hence the return.
void TeKrvFixDifferences::SetListed(bool value) {
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  if (xPerson.IsEmpty()) return;
  xPerson.Edit();
  xPerson.FieldByName(u"xListNameForeKrvChanges").SetAsBoolean(value);
  xPerson.Post();
}

// Without a FindImportedPerson handler the click does nothing. The false offers all imported
// people, the reconciled ones too.
void TeKrvFixDifferences::FindPersonButtonClick() {
  if (FindImportedPerson) ChooseImportedPerson(FDM, FindImportedPerson, false, Busy);
}

// ---- The changes report -------------------------------------------------------------------------

const std::vector<TComparedPair>& ComparedPairs() {
  // This order is the order of the lines within each person's band of the report, and the third
  // text is the label printed there.
  static const std::vector<TComparedPair> pairs = {
      {u"xFirstName", u"First Name", u"First Name", false},
      {u"xLastName", u"Last Name", u"Last Name", false},
      {u"xMiddleName", u"Middle Name", u"Middle Name", false},
      {u"xSuffix", u"Suffix", u"Suffix", false},
      {u"xSalutation", u"Title", u"Salutation", false},
      {u"xGender", u"Gender", u"Gender", false},
      {u"xMaritalStatus", u"Marital Status", u"Marital Status", false},
      {u"xOccupation", u"Occupation", u"Occupation", false},
      {u"xBirthDate", u"Birth", u"Birth", false},
      {u"xMarriageDate", u"Anniversary", u"Marriage", false},
      {u"xMobilePhone", u"Cell", u"Mobile Phone", false},
      {u"xEMail", u"EMail Address", u"EMail", false},
      {u"xHomePhone", u"Home Phone", u"Home Phone", true},
      {u"xDefaultAddress", u"resAddress1", u"Default Address", true},
      {u"xDefaultOptionalLine", u"resAddress2", u"Optional Address", true},
      {u"xDefaultCity", u"resCity", u"DefaultCity", true},
      {u"xDefaultState", u"resState", u"Default State", true},
      {u"xDefaultZip", u"resZip", u"Default Zip", true},
  };
  return pairs;
}

// Only prepares the query; it is opened for each report, so it reads the marks as they are then.
// The two ids are selected for the links of the followers, the names for the printed line and the
// order.
TChangesReport::TChangesReport(TeDM& dm, uikit::TMessageService& messages, TClock clock)
    : FDM(dm),
      FMessages(messages),
      FClock(std::move(clock)),
      FQ(std::make_unique<TCVLQuery>()),
      FdsQ(std::make_unique<db::TDataSource>()) {
  FQ->SetSessionName(kMainSessionName);
  FQ->SetDatabaseName(kMainDatabaseName);
  db::TStrings sql;
  sql.Add(u"Select xFirstName, xLastName, xPersonID, xFamilyUnitID");
  sql.Add(u"  from XIndividuals where xListNameForeKrvChanges = True");
  sql.Add(u"     Order by xLastName, xFirstName");
  FQ->SetSQL(sql);
  FdsQ->SetDataSet(FQ.get());
}

// The source points at the query, so it goes first.
TChangesReport::~TChangesReport() {
  FdsQ.reset();
  FQ.reset();
}

// The query of marked people leads here: as it moves, the local person, the local family and the
// imported family follow through FdsQ, while FixFirstNext places the imported person by key.
void TChangesReport::PrinteKrvChangesButtonClick() {
  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  TCVLTable& family = FDM.tbFamilyInfo();
  TCVLTable& person = FDM.tbIndivInfo();
  // Set up before the first change, so the links are restored on the early return and on an
  // exception too. The query closes last, when no table follows it any more.
  TCVLScopeExit restore([&] {
    person.SetMasterSource(nullptr);
    person.SetIndexName(u"Last Name and Goes By Order");
    person.SetMasterFields(u"Family ID Num");
    family.SetMasterSource(nullptr);
    family.SetIndexName(u"Family Name Order");
    person.SetMasterSource(&FDM.dsFamily());
    xPerson.SetMasterSource(nullptr);
    xPerson.SetIndexName(u"");
    xFamily.SetMasterSource(nullptr);
    xFamily.SetIndexName(u"xFamilyUnitID Order");
    FQ->Close();
  });
  xPerson.SetMasterSource(nullptr);
  // The index that FindKey searches in FixFirstNext.
  xPerson.SetIndexName(u"xPersonID Order");
  person.SetMasterSource(nullptr);
  family.SetMasterSource(nullptr);
  person.SetIndexName(u"xPersonID Order");
  person.SetMasterFields(u"xPersonID");
  person.SetMasterSource(FdsQ.get());
  // Unlike in the dialog, the local family is matched by the imported family id, not through the
  // local person.
  family.SetIndexName(u"xFamilyUnitID Order");
  family.SetMasterFields(u"xFamilyUnitID");
  family.SetMasterSource(FdsQ.get());
  xFamily.SetIndexName(u"xFamilyUnitID Order");
  xFamily.SetMasterFields(u"xFamilyUnitID");
  xFamily.SetMasterSource(FdsQ.get());

  FTexts = {};
  FQ->Open();
  if (FQ->IsEmpty()) {
    FMessages.Show(uikit::TMessageKind::Plain, kNoMarksText);
    return;
  }
  uikit::TReport report;
  const std::time_t now = std::chrono::system_clock::to_time_t(FClock());
  std::tm local{};
  localtime_r(&now, &local);
  char date[48];
  // tm_mon counts from 0 and tm_year from 1900: month 2, day 5, year 124 prints as 3/5/2024.
  std::snprintf(date, sizeof date, "%d/%d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  report.Title = u"List of changes to be made in the eKorvane file as of " + UTF8ToUTF16(date);
  report.Columns = {
      {u"Name", 1.5}, {u"Field", 1.2}, {u"Current in eKrv", 1.5}, {u"Change eKrv to Read", 1.5}};
  // A marked person without differences still gets a band, with only the name filled.
  for (FQ->First(); !FQ->Eof(); FQ->Next()) {
    FixFirstNext();
    report.AddBand(
        {FQ->FieldByName(u"xLastName").AsString() + u", " + FQ->FieldByName(u"xFirstName").AsString(),
         FTexts[0], FTexts[1], FTexts[2]});
  }
  if (ShowReport) ShowReport(report);
}

void TChangesReport::FixFirstNext() {
  FTexts = {};
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  xPerson.FindKey({FQ->FieldByName(u"xPersonID").Value()});
  for (const TComparedPair& pair : ComparedPairs()) {
    TCVLTable& imported = pair.Family ? FDM.tbxFamilyInfo() : xPerson;
    TCVLTable& local = pair.Family ? FDM.tbFamilyInfo() : FDM.tbIndivInfo();
    // A missing row counts as empty texts, so each filled field of the other side is reported as a
    // difference.
    const std::u16string importedText =
        imported.IsEmpty() ? u"" : imported.FieldByName(pair.Imported).AsString();
    std::u16string localText = local.IsEmpty() ? u"" : local.FieldByName(pair.Local).AsString();
    // The local "Male" is cut to "M" to match the imported code, and is printed that way. On an
    // empty text substr gives an empty text.
    if (std::u16string_view(pair.Local) == u"Gender") localText = localText.substr(0, 1);
    if (importedText != localText) {
      // Judged once, by the labels, which are never empty, before any of the three texts grows. So
      // the three keep equal numbers of lines and each value stays beside its label, even where
      // one is empty.
      const bool first = FTexts[0].empty();
      AddLine(FTexts[0], pair.Label, first);
      AddLine(FTexts[1], importedText, first);
      AddLine(FTexts[2], localText, first);
    }
  }
}

// The statement has no condition, so marks on people hidden by a table's filter are cleared as
// well.
void TChangesReport::CleareKrvChangesListButtonClick() {
  FDM.QVDDatabase().Execute(u"Update xIndividuals Set \"xListNameForeKrvChanges\" = False");
  FMessages.Show(uikit::TMessageKind::Information, u"List cleared.");
}

}  // namespace cvl::app
