// The creation of local families from imported families.
#include "app/core/qvdnewfamilies.h"

#include "app/core/ekrvdatamodule.h"
#include "app/core/preferences.h"
#include "app/core/qvdloginprocedures.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"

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

void TeKrvCreateNewForQVD::DoCreation() {
  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  TCVLTable& xPerson = FDM.tbxIndivInfo();
  TCVLTable& family = FDM.tbFamilyInfo();
  TCVLTable& person = FDM.tbIndivInfo();
  FProgress = {0, xFamily.RecordCount(), 0};
  SetProgress(0);

  xFamily.SetIndexName(u"xFamilyUnitID Order");
  xPerson.SetIndexName(u"xFamilyUnitID Order");
  xPerson.SetMasterFields(u"xFamilyUnitID");
  xPerson.SetMasterSource(&FDM.dsxFamilyInfo());
  family.SetIndexName(u"xFamilyUnitID Order");
  person.SetIndexName(u"Family ID Num Order");
  person.SetMasterFields(u"Family ID Num");
  person.SetMasterSource(&FDM.dsFamily());

  // Every local person by the imported id that links it.
  TCVLTable linked;
  NameMainTable(linked, u"Individuals", u"xPersonID Order");
  linked.Open();
  const std::unordered_set<int32_t> repeated = FDM.RepeatedImportedIds();

  int32_t counter = 0;
  for (xFamily.First(); !xFamily.Eof(); xFamily.Next()) {
    ++counter;
    if (counter % 10 == 0) SetProgress(counter);
    if (family.FindKey({xFamily.FieldByName(u"xFamilyUnitID").Value()})) continue;

    int32_t rank = 1;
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
    family.FindKey({xFamily.FieldByName(u"xFamilyUnitID").Value()});  // the new row, with its number

    for (xPerson.First(); !xPerson.Eof(); xPerson.Next()) {
      const db::TVariant id = xPerson.FieldByName(u"xPersonID").Value();
      // One local person could stand for only one of them: none is created
      // or marked, and they stay on the list of people without a link.
      if (!id.IsNull() && repeated.contains(xPerson.FieldByName(u"xPersonID").AsInteger())) continue;
      const bool reconciled = xPerson.FieldByName(u"xIsReconciled").AsBoolean();
      linked.Refresh();
      if (reconciled || (!id.IsNull() && linked.FindKey({id}))) {
        if (!reconciled) {
          xPerson.Edit();
          xPerson.FieldByName(u"xIsReconciled").SetAsBoolean(true);
          xPerson.Post();
        }
        continue;
      }
      person.Append();
      SetIndivDefaults();
      person.FieldByName(u"Family ID Num").SetValue(family.FieldByName(u"Family ID Num").Value());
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
      ++rank;
      xPerson.Edit();
      xPerson.FieldByName(u"xIsReconciled").SetAsBoolean(true);
      xPerson.Post();
    }
  }
  SetProgress(FProgress.Max);
  FLogin.RefreshStatusBar();
}

}  // namespace cvl::app
