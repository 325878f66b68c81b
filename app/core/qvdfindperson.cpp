// The local find-person dialog's work.
#include "app/core/qvdfindperson.h"

#include <optional>
#include <utility>

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/preferences.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlguard.h"

namespace cvl::app {

namespace {

// Offers the local people by name in one of four orders and keeps the ids of the row that is
// current at closing. The stored preference picks an entry of the order table, which sets both the
// index and the two leading columns, so searching follows the column shown first. The import side
// is served by a free function that runs a caller's dialog over a second table and then moves the
// shared one.
struct TOrder {
  const char16_t* Index;
  const char16_t* First;
  const char16_t* Second;
};

// By the preference's ordinal.
constexpr TOrder kOrders[] = {
    {u"Last Name and First Name Order", u"Last Name", u"First Name"},
    {u"Last Name and Goes By Order", u"Last Name", u"Goes By"},
    {u"First Name and Last Name Order", u"First Name", u"Last Name"},
    {u"Goes By and Last Name Order", u"Goes By", u"Last Name"},
};

int32_t IntOf(TCVLTable& table, const char16_t* name) {
  const db::TField& field = table.FieldByName(name);
  return field.IsNull() ? 0 : field.AsInteger();
}

}  // namespace

const std::vector<std::u16string>& TFindPerson::OrderNames() {
  // The entries must stay in step with kOrders, because the combo's position is used as the index
  // there.
  static const std::vector<std::u16string> names = {u"Last Name & First Name", u"Last Name & Goes By",
                                                    u"First Name & Last Name", u"Goes By & Last Name"};
  return names;
}

TFindPerson::TFindPerson(TLocalPreferences& preferences, TAppState& state)
    : FPreferences(preferences),
      FState(state),
      FTable(std::make_unique<TCVLTable>()),
      FSource(std::make_unique<db::TDataSource>()) {
  NameMainTable(*FTable, u"Individuals", u"");
  FSource->SetDataSet(FTable.get());
}

TFindPerson::~TFindPerson() {
  // The source points at the table, so it goes first.
  FSource.reset();
  FTable.reset();
}

int32_t TFindPerson::ComboIndex() const {
  // A stored value outside 0 to 3, such as 7, falls back to the first order, so kOrders is not
  // read past its end.
  const auto ordinal = static_cast<int32_t>(FPreferences.LocalPrefsRec.fpFirstName);
  return ordinal >= 0 && ordinal < 4 ? ordinal : 0;
}

void TFindPerson::SetFields() {
  const TOrder& order = kOrders[ComboIndex()];
  FColumns = {{order.First, 130}, {order.Second, 130}, {u"Title", 70}, {u"Suffix", 53}};
  FTable->SetIndexName(order.Index);
}

void TFindPerson::FormCreate() {
  SetFields();
}

void TFindPerson::FormActivate() {
  FState.ModuleState = kModuleFindPerson;
}

void TFindPerson::IndexOrderComboChange(int32_t ordinal) {
  if (ordinal < 0 || ordinal >= 4) return;
  FPreferences.LocalPrefsRec.fpFirstName = static_cast<tfpFirstNameOption>(ordinal);
  FPreferences.SaveLocalPrefs();
  SetFields();
}

void TFindPerson::Search(const std::u16string& text) {
  // The text is compared with the first field of the current index: last names under ordinal 0,
  // first names under 2. Without an exact match the nearest row becomes current.
  FTable->FindNearest({db::TVariant(text)});
}

void TFindPerson::FormClose() {
  // A closed or empty table leaves the earlier choice untouched.
  if (!FTable->Active() || FTable->IsEmpty()) return;
  FChosen = {IntOf(*FTable, u"Family ID Num"), IntOf(*FTable, u"Indiv ID Num"),
             IntOf(*FTable, u"Family Rank Order")};
}

void ChooseImportedPerson(TeDM& dm, const std::function<int32_t(TCVLTable& table, int32_t start)>& Find,
                          bool NotReconciledOnly, uikit::TBusyService* busy) {
  TCVLTable& imported = dm.tbxIndivInfo();
  // Held in an optional so that the sign can end before the function does.
  std::optional<uikit::TBusySign> reading(std::in_place, busy);
  TCVLTable table;
  NameMainTable(table, u"xIndividuals", u"xLastName Order");
  table.Open();
  // Closes the table on every way out, also when Find throws.
  TCVLScopeExit close([&] { table.Close(); });
  if (NotReconciledOnly) {
    table.SetFilterText(kNotReconciledFilter);
    table.SetFiltered(true);
  }
  const int32_t start = imported.IsEmpty() ? 0 : imported.FieldByName(u"xIndiv ID Num").AsInteger();
  const int32_t found = Find(table, start);
  reading.reset();
  // A closed dialog gives back the start id, so the shared table stays on the same person.
  imported.Locate(u"xIndiv ID Num", db::TVariant(found), 0);
}

}  // namespace cvl::app
