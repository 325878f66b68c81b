// The automatic reconciliation, the clearing of the links and the list of
// the imported people left without a link.
#include "app/core/qvdreconcile.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdloginprocedures.h"
#include "app/core/transactions.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace {

// A link id: none for the empty value and for 0.
std::optional<int32_t> LinkId(const db::TField& field) {
  if (field.IsNull()) return std::nullopt;
  const int32_t id = field.AsInteger();
  if (id == 0) return std::nullopt;
  return id;
}

// An empty source empties the target, so a person imported without a family id leaves the local
// xFamilyUnitID empty instead of holding some number.
void CopyValue(db::TField& to, const db::TField& from) {
  if (from.IsNull())
    to.Clear();
  else
    to.SetAsInteger(from.AsInteger());
}

std::u16string Number(int64_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

}  // namespace

// localtime_r counts months from 0 and years from 1900, hence the two corrections: tm_mon 0,
// tm_mday 5 and tm_year 124 print as 1/5/2024, without leading zeros.
std::u16string ReportDate(std::chrono::system_clock::time_point now) {
  const std::time_t time = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&time, &local);
  return Number(local.tm_mon + 1) + u"/" + Number(local.tm_mday) + u"/" + Number(local.tm_year + 1900);
}

TQVDReconcile::TQVDReconcile(TeDM& dm, TQVDLogin& login, uikit::TMessageService& messages)
    : FDM(dm), FLogin(login), FMessages(messages) {}

// Reads the whole set of texts, changes the match label and writes the set back, so the other
// texts keep their values.
void TQVDReconcile::SetMatchStatus(const std::u16string& text) {
  TStatusTexts texts = FLogin.Texts();
  texts.MatchStatusLabel = text;
  texts.MatchStatusVisible = true;
  FLogin.SetTexts(texts);
}

// Walks the imported people once and decides for each by id first, by name second. The index names
// set here and the removed master links are still in force on return, so a caller that needs the
// tables linked again has to do that itself.
void TQVDReconcile::DoReconcile() {
  TCVLTable& imported = FDM.tbxIndivInfo();
  TCVLTable& people = FDM.tbIndivInfo();
  TCVLTable& families = FDM.tbFamilyInfo();
  imported.SetIndexName(u"xLastName Order");
  // Without a master link each people table shows all its rows; with one, the loops and FindKey
  // would see just the members of the current family.
  people.SetMasterSource(nullptr);
  imported.SetMasterSource(nullptr);
  families.SetIndexName(u"Family ID Num Order");
  // FindKey takes its values in the order of the current index: last name then first name here,
  // the family number for the families table.
  people.SetIndexName(u"Last Name and First Name Order");
  // The count of this pass, from 0: an earlier pass's count never stays.
  SetMatchStatus(u"Names matched : 0");

  // These references follow the row their table stands on. After a FindKey on people,
  // localPersonId therefore belongs to the person just found.
  db::TField& localPersonId = people.FieldByName(u"xPersonID");
  db::TField& localFamilyUnitId = people.FieldByName(u"xFamilyUnitID");
  db::TField& localFamily = people.FieldByName(u"Family ID Num");
  db::TField& familyUnitId = families.FieldByName(u"xFamilyUnitID");
  db::TField& personId = imported.FieldByName(u"xPersonID");
  db::TField& importedFamilyUnitId = imported.FieldByName(u"xFamilyUnitID");
  db::TField& lastName = imported.FieldByName(u"xLastName");
  db::TField& firstName = imported.FieldByName(u"xFirstName");
  db::TField& isReconciled = imported.FieldByName(u"xIsReconciled");

  // The imported ids that local people hold (the lookup by id), kept up to
  // date as people are linked.
  std::unordered_set<int32_t> linked;
  for (people.First(); !people.Eof(); people.Next())
    if (const std::optional<int32_t> id = LinkId(localPersonId)) linked.insert(*id);
  // An id that several imported people hold links none of them: marked,
  // the one not linked would be taken for reconciled and never copied.
  const std::unordered_set<int32_t> repeated = FDM.RepeatedImportedIds();

  // Posting the mark during the walk is harmless to its order, since xIsReconciled is no part of
  // the last and first name the table is sorted by.
  const auto markReconciled = [&] {
    imported.Edit();
    isReconciled.SetAsBoolean(true);
    imported.Post();
  };
  int32_t counter = 0;
  const int64_t total = imported.RecordCount();
  int64_t passed = 0;
  // Starts at -1 so that the first row is reported even when its share is 0.
  int32_t lastPercent = -1;
  InOneTransaction(FDM.QVDDatabase(), {u"xIndividuals", u"Individuals", u"FamilyRecords"}, [&] {
    for (imported.First(); !imported.Eof(); imported.Next()) {
      std::optional<int32_t> id = LinkId(personId);
      if (id && repeated.contains(*id)) id.reset();
      // The order of the tests matters: FindKey moves people to the match, and only then can its
      // link be read. Only the first person of that name is looked at. With imported Ana Smiths 7
      // and 9 and one local Ana Smith, the first in index order gets the link; the other finds her
      // linked and stays unmarked.
      if (id && linked.contains(*id)) {
        markReconciled();
      } else if (id && people.FindKey({lastName.Value(), firstName.Value()}) && !LinkId(localPersonId)) {
        ++counter;
        SetMatchStatus(u"Names matched : " + Number(counter));
        people.Edit();
        CopyValue(localFamilyUnitId, importedFamilyUnitId);
        localPersonId.SetAsInteger(*id);
        people.Post();
        linked.insert(*id);
        // The family is found through the linked person's own family number. Each newly linked
        // member writes the family's id again, so the last one linked decides it.
        if (families.FindKey({localFamily.Value()})) {
          families.Edit();
          CopyValue(familyUnitId, importedFamilyUnitId);
          families.Post();
        }
        markReconciled();
      }
      ++passed;
      // passed is 64 bits wide, so the product has room. Of 200 rows, row 1 gives 0, rows 2 and 3
      // give 1: the callback runs for rows 1 and 2 but not for 3.
      const int32_t percent = total <= 0 ? 100 : static_cast<int32_t>(passed * 100 / total);
      // Runs inside the transaction, between two steps of the walk: a handler must not move the
      // imported table.
      if (percent != lastPercent && OnProgress) OnProgress(percent);
      lastPercent = percent;
    }
  });
}

void TQVDReconcile::ReconcilButtonClick() {
  DoReconcile();
  FMessages.Show(uikit::TMessageKind::Information, u"Reconciliation finished.");
}

void TQVDReconcile::ClearReconciliationFieldsButtonClick() {
  if (!FMessages.Confirm(
          u"Are you sure? If you proceed, you will erase the links between QVD names and families "
          u"and eKorvane names and families. Proceed? (yes/no)"))
    return;
  SetMatchStatus(u"Clearing eKrv/QVD links...");
  TCVLDatabase& database = FDM.QVDDatabase();
  database.Execute(u"Update FamilyRecords Set XFamilyUnitID = NULL");
  database.Execute(u"Update Individuals Set xFamilyUnitID = NULL");
  database.Execute(u"Update Individuals Set xPersonID = NULL");
  database.Execute(u"Update xIndividuals Set XIsReconciled = False");
  // The statements change the rows without going through the table components, so the open ones
  // are read again to show the emptied links.
  for (TCVLTable* table : {&FDM.tbFamilyInfo(), &FDM.tbIndivInfo(), &FDM.tbxIndivInfo()})
    if (table->Active()) table->Refresh();
  SetMatchStatus(u"eKrv/QVD links cleared.");
}

uikit::TReport TQVDReconcile::NonReconciledList(const std::u16string& today) {
  TCVLQuery query;
  query.SetSessionName(kMainSessionName);
  query.SetDatabaseName(kMainDatabaseName);
  db::TStrings sql;
  sql.Add(
      u"Select xLastName, xFirstName, xBirthDate, xDefaultAddress, xDefaultCity, xDefaultState, xDefaultZip "
      u"from "
      u"xIndividuals LEFT OUTER Join xFamilyRecords");
  sql.Add(u"  On (xIndividuals.xFamilyUnitID = xFamilyRecords.xFamilyUnitID)");
  // The condition tests a column of xIndividuals, the left side of the join, so people without a
  // matching family row stay in the list.
  sql.Add(u"    where xIsReconciled = False");
  sql.Add(u"      Order by xLastName, xFirstName");
  query.SetSQL(sql);
  query.Open();

  uikit::TReport report;
  report.Title = u"List of Non-Reconciled names in eKrv files as of " + today;
  report.Columns = {{u"Name", 3}, {u"Birth Date", 1.5}, {u"Address", 3}, {u"City, State, Zip", 3}};
  const auto text = [&](const char16_t* name) { return query.FieldByName(name).AsString(); };
  // Each band gives its four texts in the order of the columns above.
  for (query.First(); !query.Eof(); query.Next())
    report.AddBand({text(u"xLastName") + u", " + text(u"xFirstName"), text(u"xBirthDate"),
                    text(u"xDefaultAddress"),
                    text(u"xDefaultCity") + u" " + text(u"xDefaultState") + u" " + text(u"xDefaultZip")});
  query.Close();
  return report;
}

}  // namespace cvl::app
