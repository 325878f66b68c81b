// The creation of local families from imported families.
#include "app/core/qvdnewfamilies.h"

#include <algorithm>
#include <string>

#include "app/core/ekrvdatamodule.h"
#include "app/core/preferences.h"
#include "app/core/qvdloginprocedures.h"
#include "app/core/transactions.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlutf.h"

namespace cvl::app {
namespace {

// Copies the imported field From of Source into the local field To.
void Copy(TCVLTable& target, const char16_t* to, TCVLTable& source, const char16_t* from) {
  target.FieldByName(to).SetValue(source.FieldByName(from).Value());
}

// The same for a date, only when the imported date is not NULL and not the
// zero date, which an import of an earlier version stored for "no date".
void CopyDate(TCVLTable& target, const char16_t* to, TCVLTable& source, const char16_t* from) {
  const db::TField& date = source.FieldByName(from);
  if (!date.IsNull() && date.AsDateTime() != db::TDateTime{}) Copy(target, to, source, from);
}

void SetBooleans(TCVLTable& table, std::initializer_list<const char16_t*> fields, bool value) {
  for (const char16_t* field : fields) table.FieldByName(field).SetAsBoolean(value);
}

}  // namespace

TeKrvCreateNewForQVD::TeKrvCreateNewForQVD(TeDM& dm, TQVDLogin& login, const TLocalPrefsRecord& preferences,
                                           TClock clock)
    : FDM(dm), FLogin(login), FPreferences(preferences), FClock(std::move(clock)) {}

void TeKrvCreateNewForQVD::SetProgress(int32_t position) {
  FProgress.Position = position;
  if (OnProgress) OnProgress();
}

void TeKrvCreateNewForQVD::Execute() {
  DoCreation();
  FDM.tbxIndivInfo().SetMasterSource(nullptr);
  FDM.tbIndivInfo().SetMasterSource(nullptr);
}

void TeKrvCreateNewForQVD::SetFamilyDefaults() {
  TCVLTable& family = FDM.tbFamilyInfo();
  SetBooleans(family, {u"Home Phone Confidential", u"alt Home Phone Confidential"}, false);
  family.FieldByName(u"Address for Directory").SetAsString(u"Residence");
  family.FieldByName(u"Address Format").SetAsString(u"US/Canadian");
  family.FieldByName(u"Member Household").SetAsBoolean(FPreferences.MemberHouseholdDefault);
  family.FieldByName(u"Include Family in Directory").SetAsBoolean(FPreferences.IncFamInDirDefault);
  family.FieldByName(u"Front Desk OK").SetAsBoolean(FPreferences.FrontDeskDefault);
  SetBooleans(family, {u"Track Address Changes", u"Interest File Family"}, false);
  family.FieldByName(u"Last Update").SetAsDateTime(LocalDateTime(FClock()));
}

void TeKrvCreateNewForQVD::SetIndivDefaults() {
  TCVLTable& person = FDM.tbIndivInfo();
  person.FieldByName(u"EMail OK").SetAsBoolean(true);
  SetBooleans(person, {u"EMail Confidential", u"Work Phone Confidential", u"Fax Confidential"}, false);
  person.FieldByName(u"Cell OK").SetAsBoolean(true);
  SetBooleans(person, {u"Cell Confidential", u"Other Phone Confidential"}, false);
  person.FieldByName(u"Preferred Notification").SetAsString(u"None");
  SetBooleans(person, {u"Prime Addressee", u"Include in Directory", u"Regular Attender"}, true);
  SetBooleans(person, {u"Get Newsletter", u"Retired", u"Contributor", u"Interest File Name"}, false);
  person.FieldByName(u"Other Phone Label").SetAsString(u"OtherPh");
  person.FieldByName(u"Membership Status").SetAsString(FPreferences.MemStatDefault);
  person.FieldByName(u"SS Dept").SetAsString(FPreferences.SSDefault);
  person.FieldByName(u"Marital Status").SetAsString(FPreferences.MarStatDefault);
  person.FieldByName(u"Gender").SetAsString(FPreferences.GenderDefault);
  person.FieldByName(u"User 4").SetAsString(FPreferences.User4Default);
  person.FieldByName(u"Affiliation").SetAsString(FPreferences.AffiliationDefault);
  person.FieldByName(u"Include in Directory").SetAsBoolean(FPreferences.IncIndInDirDefault);
  person.FieldByName(u"Regular Attender").SetAsBoolean(FPreferences.RegAttDefault);
}

void TeKrvCreateNewForQVD::AddPerson(const db::TVariant& familyNumber, int32_t rank) {
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  TCVLTable& person = FDM.tbIndivInfo();
  person.Append();
  SetIndivDefaults();
  person.FieldByName(u"Family ID Num").SetValue(familyNumber);
  Copy(person, u"xPersonID", xPerson, u"xPersonID");
  Copy(person, u"xFamilyUnitID", xPerson, u"xFamilyUnitID");
  person.FieldByName(u"Family Rank Order").SetAsInteger(rank);
  Copy(person, u"Last Name", xPerson, u"xLastName");
  Copy(person, u"First Name", xPerson, u"xFirstName");
  Copy(person, u"Goes By", xPerson, u"xFirstName");
  Copy(person, u"Middle Name", xPerson, u"xMiddleName");
  Copy(person, u"Suffix", xPerson, u"xSuffix");
  Copy(person, u"Title", xPerson, u"xSalutation");
  Copy(person, u"Occupation", xPerson, u"xOccupation");
  Copy(person, u"Marital Status", xPerson, u"xMaritalStatus");
  person.FieldByName(u"Gender").SetAsString(FPreferences.GenderDefault);
  const std::u16string gender = xPerson.FieldByName(u"xGender").AsString();
  if (gender == u"M") person.FieldByName(u"Gender").SetAsString(u"Male");
  if (gender == u"F") person.FieldByName(u"Gender").SetAsString(u"Female");
  CopyDate(person, u"Birth", xPerson, u"xBirthDate");
  CopyDate(person, u"Anniversary", xPerson, u"xMarriageDate");
  Copy(person, u"EMail Address", xPerson, u"xEmail");
  Copy(person, u"Membership Status", xPerson, u"xMemberStatus");
  Copy(person, u"Work Phone", xPerson, u"xWorkPhone");
  Copy(person, u"Cell", xPerson, u"xMobilePhone");
  CopyDate(person, u"Baptism", xPerson, u"xMembershipDate");
  Copy(person, u"Joining Specifics", xPerson, u"xBaptizedBy");
  person.Post();
  xPerson.Edit();
  xPerson.FieldByName(u"xIsReconciled").SetAsBoolean(true);
  xPerson.Post();
}

TeKrvCreateNewForQVD::TFamilyPlan TeKrvCreateNewForQVD::PlanFamily(
    TCVLTable& linked, TCVLTable& localFamilies, const std::unordered_set<int32_t>& repeated, bool mark) {
  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  const db::TVariant id = xFamily.FieldByName(u"xFamilyUnitID").Value();
  const int32_t familyId = xFamily.FieldByName(u"xFamilyUnitID").AsInteger();
  TFamilyPlan plan;
  if (FDM.tbFamilyInfo().FindKey({id})) plan.Home = FDM.tbFamilyInfo().FieldByName(u"Family ID Num").Value();
  for (xPerson.First(); !xPerson.Eof(); xPerson.Next()) {
    const db::TVariant personId = xPerson.FieldByName(u"xPersonID").Value();
    // One local person could stand for only one of them: none is created
    // or marked, and they stay on the list of people without a link.
    if (!personId.IsNull() && repeated.contains(xPerson.FieldByName(u"xPersonID").AsInteger())) continue;
    const bool reconciled = xPerson.FieldByName(u"xIsReconciled").AsBoolean();
    linked.Refresh();
    const bool found = !personId.IsNull() && linked.FindKey({personId});
    if (!reconciled && !found) {
      ++plan.Newcomers;
      continue;
    }
    // A member whose id links a local person is marked reconciled.
    if (mark && !reconciled) {
      xPerson.Edit();
      xPerson.FieldByName(u"xIsReconciled").SetAsBoolean(true);
      xPerson.Post();
    }
    if (!found) continue;  // marked by hand without a local person holding its id
    // The local family of a linked member: this family's own when it is
    // linked to no imported family or to this one; else the member moved
    // online into this family and stays in the local family of her old one.
    if (localFamilies.FindKey({linked.FieldByName(u"Family ID Num").Value()})) {
      const db::TField& link = localFamilies.FieldByName(u"xFamilyUnitID");
      if (link.IsNull() || link.AsInteger() == 0 || link.AsInteger() == familyId) {
        if (plan.Home.IsNull()) {
          plan.Home = localFamilies.FieldByName(u"Family ID Num").Value();
          plan.Relink = link.IsNull() || link.AsInteger() == 0;
        }
      } else {
        plan.Moved.push_back(xPerson.FieldByName(u"xFirstName").AsString() + u" " +
                             xPerson.FieldByName(u"xLastName").AsString() + u" " +
                             xPerson.FieldByName(u"xPersonID").AsString());
      }
    }
  }
  return plan;
}

void TeKrvCreateNewForQVD::DoCreation() {
  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  TCVLTable& family = FDM.tbFamilyInfo();
  TCVLTable& person = FDM.tbIndivInfo();
  FProgress = {0, xFamily.RecordCount(), 0};
  FSummary = {};
  SetProgress(0);

  xFamily.SetIndexName(u"xFamilyUnitID Order");
  xPerson.SetIndexName(u"xFamilyUnitID Order");
  xPerson.SetMasterFields(u"xFamilyUnitID");
  xPerson.SetMasterSource(&FDM.dsxFamilyInfo());
  family.SetIndexName(u"xFamilyUnitID Order");
  person.SetIndexName(u"Family ID Num Order");
  person.SetMasterFields(u"Family ID Num");
  person.SetMasterSource(&FDM.dsFamily());

  // Every local person by the imported id that links it, and every local
  // family by its number.
  TCVLTable linked;
  NameMainTable(linked, u"Individuals", u"xPersonID Order");
  linked.Open();
  TCVLTable localFamilies;
  NameMainTable(localFamilies, u"FamilyRecords", u"Family ID Num Order");
  localFamilies.Open();
  const std::unordered_set<int32_t> repeated = FDM.RepeatedImportedIds();

  // The newcomers of imported families that have a local family are added
  // only when the user says so: asked once, before anything is copied.
  int32_t newcomers = 0;
  for (xFamily.First(); !xFamily.Eof(); xFamily.Next())
    if (const TFamilyPlan plan = PlanFamily(linked, localFamilies, repeated, false); !plan.Home.IsNull())
      newcomers += plan.Newcomers;
  const bool addNewcomers = newcomers > 0 && AskAddNewcomers && AskAddNewcomers(newcomers);

  int32_t counter = 0;
  for (xFamily.First(); !xFamily.Eof(); xFamily.Next()) {
    ++counter;
    if (counter % 10 == 0) SetProgress(counter);
    const TFamilyPlan plan = PlanFamily(linked, localFamilies, repeated, true);
    FSummary.Moved.insert(FSummary.Moved.end(), plan.Moved.begin(), plan.Moved.end());
    // A family whose every member is linked, or moved, is not made: it
    // would have nobody in it.
    if (plan.Home.IsNull() && plan.Newcomers == 0) continue;
    if (!plan.Home.IsNull() && !(addNewcomers && plan.Newcomers > 0) && !plan.Relink) continue;
    // A family and its members are copied whole or not at all: a copy
    // stopped midway leaves no family whose members the next copy skips.
    AllOrNothing(FDM.QVDDatabase(), {u"FamilyRecords", u"Individuals", u"xIndividuals"}, [&] {
      const db::TVariant id = xFamily.FieldByName(u"xFamilyUnitID").Value();
      int32_t rank = 1;
      if (plan.Home.IsNull()) {
        family.Append();
        SetFamilyDefaults();
        family.FieldByName(u"xFamilyUnitID").SetAsString(xFamily.FieldByName(u"xFamilyUnitID").AsString());
        Copy(family, u"Family Name", xFamily, u"xFamilyName");
        Copy(family, u"resAddress1", xFamily, u"xDefaultAddress");
        Copy(family, u"resAddress2", xFamily, u"xDefaultOptionalLine");
        Copy(family, u"resCity", xFamily, u"xDefaultCity");
        Copy(family, u"resState", xFamily, u"xDefaultState");
        Copy(family, u"resZip", xFamily, u"xDefaultZip");
        Copy(family, u"mailAddress1", xFamily, u"xMailAddress");
        Copy(family, u"mailAddress2", xFamily, u"xMailOptionalLine");
        Copy(family, u"mailCity", xFamily, u"xMailCity");
        Copy(family, u"mailState", xFamily, u"xMailState");
        Copy(family, u"mailZip", xFamily, u"xMailZip");
        Copy(family, u"Home Phone", xFamily, u"xHomePhone");
        family.Post();
        family.FindKey({id});  // the new row, with its number
        ++FSummary.Families;
      } else {
        // The local family of linked members: its link, emptied by Break
        // Link, is given back; never a second local family for them.
        family.SetIndexName(u"Family ID Num Order");
        family.FindKey({plan.Home});
        if (plan.Relink) {
          family.Edit();
          family.FieldByName(u"xFamilyUnitID").SetValue(id);
          family.Post();
        }
        if (!addNewcomers) return;
        for (person.First(); !person.Eof(); person.Next())
          rank = std::max(rank, person.FieldByName(u"Family Rank Order").AsInteger() + 1);
      }
      const db::TVariant number = family.FieldByName(u"Family ID Num").Value();
      for (xPerson.First(); !xPerson.Eof(); xPerson.Next()) {
        const db::TVariant personId = xPerson.FieldByName(u"xPersonID").Value();
        if (!personId.IsNull() && repeated.contains(xPerson.FieldByName(u"xPersonID").AsInteger())) continue;
        if (xPerson.FieldByName(u"xIsReconciled").AsBoolean()) continue;  // linked: marked by the plan
        AddPerson(number, rank++);
        ++FSummary.People;
        if (!plan.Home.IsNull()) ++FSummary.NewcomersAdded;
      }
    });
    family.SetIndexName(u"xFamilyUnitID Order");
  }
  SetProgress(FProgress.Max);
  FLogin.RefreshStatusBar();
}

std::u16string NewcomersQuestion(int32_t count) {
  const std::u16string number = ASCIIToUTF16(std::to_string(count));
  return (count == 1 ? u"1 person of the eKorvane file belongs to a family that QVD has already"
                     : number + u" people of the eKorvane file belong to families that QVD has already") +
         u", but is not in QVD. Add " + (count == 1 ? u"this person" : u"them") + u" to " +
         (count == 1 ? u"the family" : u"their families") + u" in QVD? (yes/no)";
}

std::u16string MovedSummary(const TCreationSummary& summary) {
  if (summary.Moved.empty()) return {};
  constexpr size_t kShown = 5;
  const size_t count = summary.Moved.size();
  std::u16string list;
  for (size_t i = 0; i < count && i < kShown; ++i) list += (i > 0 ? u", " : u"") + summary.Moved[i];
  return ASCIIToUTF16(std::to_string(count)) +
         (count == 1
              ? u" linked person moved online into another family and stays in the same family in QVD"
              : u" linked people moved online into other families and stay in the same families in QVD") +
         (count > kShown ? u", the first " + ASCIIToUTF16(std::to_string(kShown)) + u": " : u": ") + list +
         u". Move them by hand where needed.";
}

}  // namespace cvl::app
