// The import of the export files into the import tables.
#include "app/core/qvdimport.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/importfiles.h"
#include "app/core/qvdloginprocedures.h"
#include "app/core/transactions.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace fs = std::filesystem;

namespace {

// Text that WholeNumber doesn't take as a number leaves the field null; the row is still stored.
// The table must already be in an edit or append.
void SetId(db::TField& field, const std::u16string& value) {
  if (const std::optional<int32_t> id = WholeNumber(value))
    field.SetAsInteger(*id);
  else
    field.Clear();
}

// A missing date is stored as null, not as the zero date, which would read as a day in 1899.
void SetDate(db::TField& field, const std::optional<db::TDateTime>& value) {
  if (value)
    field.SetAsDateTime(*value);
  else
    field.Clear();
}

std::u16string Number(size_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

// "1 line", "2 lines".
std::u16string Counted(size_t count, const char16_t* one, const char16_t* many) {
  // Only 1 takes the singular; 0 gives "0 people".
  return Number(count) + u" " + (count == 1 ? one : many);
}

// What a load read and what it left out, one line each.
std::u16string ImportSummary(size_t people, size_t families, const TSkippedPeople& skippedPeople,
                             size_t skippedFamilies) {
  // For 3 people and 1 family the text starts "3 people and 1 family read."; each further part
  // brings its own leading line break.
  std::u16string text = Counted(people, u"person", u"people") + u" and " +
                        Counted(families, u"family", u"families") + u" read.";
  if (skippedPeople.Count == 0 && skippedFamilies == 0) return text + u"\rNo line was skipped.";
  if (skippedPeople.Count > 0) {
    // The statuses met, the most common first, a few of them.
    std::vector<std::pair<std::u16string, int32_t>> statuses(skippedPeople.ByStatus.begin(),
                                                             skippedPeople.ByStatus.end());
    // The sort is stable, so statuses met equally often keep the order in which ByStatus gave
    // them.
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    constexpr size_t kShown = 5;
    std::u16string list;
    // With seven statuses the five most common are listed and ", ..." stands for the other two. An
    // empty status is written "(empty)", as otherwise its count would follow a bare colon.
    for (size_t i = 0; i < statuses.size() && i < kShown; ++i)
      list += (i > 0 ? u", " : u"") + (statuses[i].first.empty() ? u"(empty)" : statuses[i].first) + u": " +
              Number(size_t(statuses[i].second));
    if (statuses.size() > kShown) list += u", ...";
    text += u"\r" + Counted(size_t(skippedPeople.Count), u"line", u"lines") +
            u" of people.csv skipped: the member status is neither Member nor Nonmember (" + list + u").";
  }
  if (skippedFamilies > 0)
    text += u"\r" + Counted(skippedFamilies, u"line", u"lines") +
            u" of families.csv skipped: no person of the family was read.";
  return text;
}

// "e-mail 2 (Ana Smith 1001, Bo Lee 1002); city 1 (...)": the fields and
// the first values changed in each.
std::u16string ChangedFields(const std::vector<TChangedField>& fields) {
  std::u16string list;
  for (const TChangedField& field : fields) {
    if (!list.empty()) list += u"; ";
    list += field.Name + u" " + Number(size_t(field.Count)) + u" (";
    for (size_t i = 0; i < field.Whose.size(); ++i) list += (i > 0 ? u", " : u"") + field.Whose[i];
    // Whose may hold fewer names than Count tells: 7 changes with 3 names end in ", ...".
    if (size_t(field.Count) > field.Whose.size()) list += u", ...";
    list += u")";
  }
  return list;
}

// Adds up values, not fields: 2 cut e-mails and 1 cut city make 3.
size_t Total(const std::vector<TChangedField>& fields) {
  size_t total = 0;
  for (const TChangedField& field : fields) total += size_t(field.Count);
  return total;
}

// The values of File that the read changed, one line for the cut ones and
// one for the lost dates; nothing when none was changed.
std::u16string ChangedSummary(const char16_t* file, const TChangedValues& changed) {
  // Cut values and lost dates are counted apart, and the wording of each line follows its total
  // over all fields, not the number of fields.
  std::u16string text;
  if (const size_t cut = Total(changed.Cut); cut > 0)
    text +=
        u"\r" + Counted(cut, u"value", u"values") + u" of " + file +
        (cut == 1 ? u" was cut to the width of its field: " : u" were cut to the width of their field: ") +
        ChangedFields(changed.Cut) + u".";
  if (const size_t lost = Total(changed.LostDates); lost > 0)
    text += u"\r" + Counted(lost, u"date", u"dates") + u" of " + file +
            (lost == 1 ? u" is no day of the calendar and was stored as no date: "
                       : u" are no day of the calendar and were stored as no date: ") +
            ChangedFields(changed.LostDates) + u".";
  return text;
}

// The people stored without their family, the first few named.
std::u16string WithoutFamilySummary(const std::vector<const TImportedPerson*>& people) {
  // The pointers refer into the caller's list of people, so that list must not change before this
  // text is made. With 7 people the line says "the first 5" and names five; with 5 or fewer it
  // names them all.
  if (people.empty()) return {};
  constexpr size_t kShown = 5;
  std::u16string list;
  for (size_t i = 0; i < people.size() && i < kShown; ++i)
    list += (i > 0 ? u", " : u"") + people[i]->xPersonID + u" (family " + people[i]->xFamilyUnitID + u")";
  return u"\r" + Counted(people.size(), u"person", u"people") + u" of people.csv" +
         (people.size() == 1 ? u" has a family" : u" have a family") +
         u" that is in no line of families.csv" +
         (people.size() > kShown ? u", the first " + Number(kShown) + u": " : u": ") + list + u".";
}

// "2 people of people.csv have no family id: 1001 Ana Smith, 1002 Bo Li."
// They are stored, and reconciled and listed as the others are.
std::u16string WithoutFamilyIdSummary(const std::vector<const TImportedPerson*>& people) {
  // These people are found by their missing family id, while the summary above names those whose
  // id is in no family line. The name is shown beside the person's id, as there is no family to
  // point to.
  if (people.empty()) return {};
  constexpr size_t kShown = 5;
  std::u16string list;
  for (size_t i = 0; i < people.size() && i < kShown; ++i) {
    const std::u16string name = FamilyDisplayName(*people[i]);
    list += (i > 0 ? u", " : u"") + people[i]->xPersonID + u" (" + name + u")";
  }
  return u"\r" + Counted(people.size(), u"person", u"people") + u" of people.csv" +
         (people.size() == 1 ? u" has no family id" : u" have no family id") +
         (people.size() > kShown ? u", the first " + Number(kShown) + u": " : u": ") + list + u".";
}

}  // namespace

// Keeps references only, so everything passed in must outlive the import.
TQVDImport::TQVDImport(TeDM& dm, const TAppFolders& folders, TQVDLogin& login,
                       uikit::TMessageService& messages, uikit::TFileDialogService& files,
                       TImportDialogs& dialogs)
    : FDM(dm), FFolders(folders), FLogin(login), FMessages(messages), FFiles(files), FDialogs(dialogs) {}

// The login keeps all status texts as one set. It is read, changed in one place and put back
// whole, so the other texts stay as they are.
void TQVDImport::SetLoadStatus(const std::u16string& text) {
  TStatusTexts texts = FLogin.Texts();
  texts.LoadStatusLabel = text;
  FLogin.SetTexts(texts);
}

void TQVDImport::SetMatchStatusVisible(bool visible) {
  TStatusTexts texts = FLogin.Texts();
  texts.MatchStatusVisible = visible;
  FLogin.SetTexts(texts);
}

// Tells OnProgress only when the whole percent changes, so a large file doesn't redraw for every
// row. Of 1000 rows, rows 1 to 9 give 0, told once, and row 10 gives 1. A total of 0 counts as 100
// and avoids a division by zero.
void TQVDImport::Progress(size_t done, size_t total) {
  const int32_t percent = total == 0 ? 100 : static_cast<int32_t>(done * 100 / total);
  if (percent == FLastPercent) return;
  FLastPercent = percent;
  if (OnProgress) OnProgress(percent);
}

// Runs in three stages: the files are read into memory, then the people and the families replace
// the old import, then the user may reconcile and gets one summary. Until the reading has
// succeeded, each way out leaves the import tables as they were.
void TQVDImport::LoadeKrvFilesButtonClick() {
  // Without local families there is nothing to reconcile with, so the question near the end is
  // left out. It is asked here, before the reconciliation could add any.
  const bool brandNew = FDM.tbFamilyInfo().RecordCount() == 0;
  // The last choice is handed in and the new one is kept for the next import, even if the file
  // dialog is then cancelled.
  FImportWay = FDialogs.WhereAreTheFiles(FImportWay);

  uikit::TOpenDialogOptions options;
  options.InitialDir = FolderText(FFolders.Root());
  if (FImportWay == TImportWay::Folder) {
    options.Title = u"Search for folder with People.csv file";
    options.FileName = u"*.csv";
  } else {
    options.Title = u"Search for member_data.zip";
    options.FileName = u"*.zip";
    options.Filter = u"Zip Files : (*.Zip)|*.Zip";
    options.DefaultExt = u"ZIP";
  }
  const std::optional<std::u16string> picked = FFiles.OpenFile(options);
  // A cancelled dialog ends here, before the status or a table has changed.
  if (!picked) {
    FMessages.Show(uikit::TMessageKind::Warning, u"eKorvane files not found.");
    return;
  }

  // Both files are read and checked before a table is touched; a large file
  // takes seconds before the first row's progress shows, so the reading is
  // said first (a refusal puts the earlier status back).
  const std::u16string before = FLogin.Texts().LoadStatusLabel;
  SetLoadStatus(u"Reading people.csv...");
  std::vector<TImportedPerson> people;
  std::vector<TImportedFamily> families;
  TSkippedPeople skippedPeople;
  TChangedValues changedPeople;
  std::vector<TLineChanges> familyChanges;
  try {
    const fs::path path(UTF16ToUTF8(*picked));
    // In the folder way the picked file only points to its folder: picking People.csv in
    // /data/export reads the export from /data/export. In the zip way the picked file itself is
    // read.
    const TExportFiles files =
        FImportWay == TImportWay::Folder ? ReadExportFolder(path.parent_path()) : ReadExportZip(path);
    people = ReadPeopleCsv(files.People, &skippedPeople, &changedPeople);
    // Inside the same try as the people, so a bad families file also stops the import before the
    // old people are cleared. familyChanges is matched to families by position further down.
    families = ReadFamiliesCsv(files.Families, &familyChanges);
  } catch (const EImportError& error) {
    SetLoadStatus(before);
    FMessages.Show(uikit::TMessageKind::Error, error.GetMessage());
    return;
  }
  // Told at the end: the people whose family no line of families.csv holds
  // (a file that lacks families) are stored without one.
  const std::u16string withoutFamily = WithoutFamilySummary(PeopleWithoutFamily(people, families)) +
                                       WithoutFamilyIdSummary(PeopleWithoutFamilyId(people));

  TCVLTable& xIndiv = FDM.tbxIndivInfo();
  // Closed while its rows are cleared and opened again on the empty table, because StorePeople
  // fetches its fields from the open one.
  xIndiv.Close();
  FDM.ClearxIndividuals();
  xIndiv.Open();
  SetMatchStatusVisible(false);
  SetLoadStatus(u"Loading individuals...");
  StorePeople(people);
  // The readers already give none for every zero date; the statements keep
  // rows that other writers may have left.
  TCVLDatabase& database = FDM.QVDDatabase();
  database.Execute(u"Update xIndividuals Set xBirthdate = NULL Where xBirthdate = Date '1899-12-30'");
  database.Execute(u"Update xIndividuals Set xMarriageDate = NULL Where xMarriageDate = Date '1899-12-30'");

  TCVLTable& xFamily = FDM.tbxFamilyInfo();
  xFamily.Close();
  FDM.ClearxFamilies();
  xFamily.Open();
  // The families are named and the unkept ones dropped before they are
  // written, so the rows' progress is shown while "Loading families..." is;
  // the next two texts follow at once.
  NameFamilies(families, people);
  // The changed values of the families that are kept.
  TChangedValues changedFamilies;
  // Entry i of familyChanges belongs to families[i], so this must come before RemoveUnkeptFamilies
  // shortens the list. Changes in families that are dropped are left out, as their values are not
  // stored.
  for (size_t i = 0; i < families.size(); ++i)
    if (families[i].xKeepFamily)
      changedFamilies.Add(familyChanges[i],
                          u"family " + ASCIIToUTF16(std::to_string(families[i].xFamilyUnitID)));
  // Taken before the removal for the summary: 12 read and 10 kept gives 2 skipped lines.
  const size_t familiesRead = families.size();
  RemoveUnkeptFamilies(families);
  SetLoadStatus(u"Loading families...");
  StoreFamilies(families);
  SetLoadStatus(u"Creating family names...");
  SetLoadStatus(u"Cleaning up families...");
  // The two Update statements went past the open table, so it must read its rows again to show the
  // cleared dates.
  xIndiv.Refresh();
  xFamily.Refresh();

  SetLoadStatus(u"Finished.");
  // Asked only after both tables are stored and refreshed, so that a reconciliation works on the
  // complete import.
  if (!brandNew && FMessages.Confirm(u"Do you wish to reconcile now?")) {
    if (OnReconcile) OnReconcile();
    SetLoadStatus(u"eKorvane info loaded and reconciled with QVD");
  }
  // One message for all that was left out or changed, shown after any reconciliation. The families
  // counted are those kept, and the difference from the number read gives the skipped ones.
  FMessages.Show(
      uikit::TMessageKind::Information,
      u"Import finished.\r" +
          ImportSummary(people.size(), families.size(), skippedPeople, familiesRead - families.size()) +
          ChangedSummary(u"people.csv", changedPeople) + ChangedSummary(u"families.csv", changedFamilies) +
          withoutFamily);
  // Reached only after a finished import; a cancelled or refused one leaves the files where they
  // are.
  RemoveExportFiles();
}

// The fields are looked up by name once and then used for every row. The references belong to the
// open table, so it must not be closed within the loop.
void TQVDImport::StorePeople(const std::vector<TImportedPerson>& people) {
  TCVLTable& t = FDM.tbxIndivInfo();
  db::TField& personId = t.FieldByName(u"xPersonID");
  db::TField& lastName = t.FieldByName(u"xLastName");
  db::TField& firstName = t.FieldByName(u"xFirstName");
  db::TField& middleName = t.FieldByName(u"xMiddleName");
  db::TField& suffix = t.FieldByName(u"xSuffix");
  db::TField& salutation = t.FieldByName(u"xSalutation");
  db::TField& occupation = t.FieldByName(u"xOccupation");
  db::TField& maritalStatus = t.FieldByName(u"xMaritalStatus");
  db::TField& familyUnitId = t.FieldByName(u"xFamilyUnitID");
  db::TField& gender = t.FieldByName(u"xGender");
  db::TField& marriageDate = t.FieldByName(u"xMarriageDate");
  db::TField& birthDate = t.FieldByName(u"xBirthDate");
  db::TField& email = t.FieldByName(u"xEmail");
  db::TField& memberStatus = t.FieldByName(u"xMemberStatus");
  db::TField& memberStatusDate = t.FieldByName(u"xMemberStatusDate");
  db::TField& membershipBy = t.FieldByName(u"xMembershipBy");
  db::TField& membershipDate = t.FieldByName(u"xMembershipDate");
  db::TField& baptizedBy = t.FieldByName(u"xBaptizedBy");
  db::TField& event = t.FieldByName(u"xEvent");
  db::TField& schoolType = t.FieldByName(u"xSchoolType");
  db::TField& schoolName = t.FieldByName(u"xSchoolName");
  db::TField& mobilePhone = t.FieldByName(u"xMobilePhone");
  db::TField& workPhone = t.FieldByName(u"xWorkPhone");
  db::TField& isReconciled = t.FieldByName(u"xIsReconciled");

  // No percent equals -1, so the first call of Progress is always told, even at 0.
  FLastPercent = -1;
  t.DisableControls();
  // Declared before the transaction, so the controls come back after it has ended, and also when a
  // row throws.
  TCVLScopeExit enable([&] { t.EnableControls(); });
  InOneTransaction(FDM.QVDDatabase(), {u"xIndividuals"}, [&] {
    for (size_t i = 0; i < people.size(); ++i) {
      const TImportedPerson& p = people[i];
      t.Append();
      // Ids arrive as text; one that is no whole number is stored as null and the person is kept.
      SetId(personId, p.xPersonID);
      lastName.SetAsString(p.xLastName);
      firstName.SetAsString(p.xFirstName);
      middleName.SetAsString(p.xMiddleName);
      suffix.SetAsString(p.xSuffix);
      salutation.SetAsString(p.xSalutation);
      occupation.SetAsString(p.xOccupation);
      maritalStatus.SetAsString(p.xMaritalStatus);
      SetId(familyUnitId, p.xFamilyUnitID);
      gender.SetAsString(p.xGender);
      SetDate(marriageDate, p.xMarriageDate);
      SetDate(birthDate, p.xBirthDate);
      email.SetAsString(p.xEmail);
      memberStatus.SetAsString(p.xMemberStatus);
      SetDate(memberStatusDate, p.xMemberStatusDate);
      membershipBy.SetAsString(p.xMembershipBy);
      SetDate(membershipDate, p.xMembershipDate);
      baptizedBy.SetAsString(p.xBaptizedBy);
      event.SetAsString(p.xEvent);
      schoolType.SetAsString(p.xSchoolType);
      schoolName.SetAsString(p.xSchoolName);
      mobilePhone.SetAsString(p.xMobilePhone);
      workPhone.SetAsString(p.xWorkPhone);
      // Written as False rather than left null, so that the new row meets the filter xIsReconciled
      // = False.
      isReconciled.SetAsBoolean(false);
      t.Post();
      // Counts the row just posted, so the last one reaches 100.
      Progress(i + 1, people.size());
    }
  });
}

// Works as StorePeople does, on a list from which the unkept families are already gone. For an
// empty list the loop never runs, and no progress is told.
void TQVDImport::StoreFamilies(const std::vector<TImportedFamily>& families) {
  TCVLTable& t = FDM.tbxFamilyInfo();
  db::TField& familyUnitId = t.FieldByName(u"xFamilyUnitID");
  db::TField& primaryContactId = t.FieldByName(u"xPrimaryContactID");
  db::TField& familyName = t.FieldByName(u"xFamilyName");
  db::TField& keepFamily = t.FieldByName(u"xKeepFamily");
  db::TField& defaultOptionalLine = t.FieldByName(u"xDefaultOptionalLine");
  db::TField& defaultAddress = t.FieldByName(u"xDefaultAddress");
  db::TField& defaultCity = t.FieldByName(u"xDefaultCity");
  db::TField& defaultState = t.FieldByName(u"xDefaultState");
  db::TField& defaultZip = t.FieldByName(u"xDefaultZip");
  db::TField& mailOptionalLine = t.FieldByName(u"xMailOptionalLine");
  db::TField& mailAddress = t.FieldByName(u"xMailAddress");
  db::TField& mailCity = t.FieldByName(u"xMailCity");
  db::TField& mailState = t.FieldByName(u"xMailState");
  db::TField& mailZip = t.FieldByName(u"xMailZip");
  db::TField& homePhone = t.FieldByName(u"xHomePhone");

  // StorePeople left this at 100 if it stored anyone; reset, the families count up again from the
  // start.
  FLastPercent = -1;
  t.DisableControls();
  TCVLScopeExit enable([&] { t.EnableControls(); });
  InOneTransaction(FDM.QVDDatabase(), {u"xFamilyRecords"}, [&] {
    for (size_t i = 0; i < families.size(); ++i) {
      const TImportedFamily& f = families[i];
      t.Append();
      // The family's own id is already a number here, unlike the ids of the people, so it needs no
      // SetId.
      familyUnitId.SetAsInteger(f.xFamilyUnitID);
      primaryContactId.SetAsString(f.xPrimaryContactID);
      familyName.SetAsString(f.xFamilyName);
      keepFamily.SetAsBoolean(f.xKeepFamily);
      defaultOptionalLine.SetAsString(f.xDefaultOptionalLine);
      defaultAddress.SetAsString(f.xDefaultAddress);
      defaultCity.SetAsString(f.xDefaultCity);
      defaultState.SetAsString(f.xDefaultState);
      defaultZip.SetAsString(f.xDefaultZip);
      mailOptionalLine.SetAsString(f.xMailOptionalLine);
      mailAddress.SetAsString(f.xMailAddress);
      mailCity.SetAsString(f.xMailCity);
      mailState.SetAsString(f.xMailState);
      mailZip.SetAsString(f.xMailZip);
      homePhone.SetAsString(f.xHomePhone);
      t.Post();
      Progress(i + 1, families.size());
    }
  });
}

// Removes only the fixed export names in the program's root folder. Files picked from another
// folder stay there.
void TQVDImport::RemoveExportFiles() {
  for (const char* name : kExportFileNames) {
    std::error_code ignored;  // whether present or not
    fs::remove(FFolders.Root() / name, ignored);
  }
}

// Both tables are closed before either is cleared, and opened again once both are empty, so
// neither shows rows that are gone. The local people and families are not touched.
void TQVDImport::CleareKrvInfoButtonClick() {
  SetLoadStatus(u"Clearing eKorvane info...");
  FDM.tbxFamilyInfo().Close();
  FDM.tbxIndivInfo().Close();
  FDM.ClearxFamilies();
  FDM.ClearxIndividuals();
  FDM.tbxFamilyInfo().Open();
  FDM.tbxIndivInfo().Open();
  // The count of the last reconciliation does not outlive the import.
  SetMatchStatusVisible(false);
  SetLoadStatus(u"No eKorvane info loaded");
}

}  // namespace cvl::app
