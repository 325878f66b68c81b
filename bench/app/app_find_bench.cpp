// The two find dialogs over 11,000 imported and 11,000 local people, timed
// as the user meets them: "Lookup Person in eKorvane Data" and "Find a
// Person" from the click to the shown dialog, an arrow key in each, and a
// change of Find a Person's order. The suite checks what the dialogs show
// at this size (tests/app/lookupperson_test.cpp); this program gives the
// figures. Run by hand in the release build:
//   build/release/bench/cvl_app_find_bench [repetitions]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/preferences.h"
#include "app/core/qvdfindperson.h"
#include "app/ui/ekrvfindpersonform.h"
#include "app/ui/xfindpersonform.h"
#include "app/uikit/dbgrid.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlutf.h"
#include "tests/app/loggedin.h"

namespace {

using namespace cvl;
using namespace cvl::app;

constexpr int kPeople = 11000;

void Insert(test::TLoggedIn& f, const std::u16string& head, std::vector<std::string>& rows) {
  std::string values;
  for (const std::string& row : rows) values += (values.empty() ? "" : ", ") + row;
  f.Run(head + UTF8ToUTF16(values));
  rows.clear();
}

// Imported and local people, their last names spread over the alphabet.
void AddPeople(test::TLoggedIn& f) {
  const char* names[] = {"Abbott",   "Baker",  "Castillo",  "Nakagawa",
                         "Nakamura", "Okafor", "Underhill", "Zimmer"};
  std::vector<std::string> rows;
  for (int i = 0; i < kPeople; ++i) {
    rows.push_back("(" + std::to_string(200000 + i) + ", '" + names[i % 8] + "', 'Given" + std::to_string(i) +
                   "')");
    if (rows.size() == 500 || i == kPeople - 1)
      Insert(f, u"INSERT INTO \"xIndividuals\" (\"xPersonID\", \"xLastName\", \"xFirstName\") VALUES ", rows);
  }
  f.Run(u"INSERT INTO \"FamilyRecords\" (\"Family Name\") VALUES ('Many')");
  const std::string family =
      UTF16ToUTF8(test::TLoggedIn::Select(u"SELECT MAX(\"Family ID Num\") FROM \"FamilyRecords\""));
  for (int i = 0; i < kPeople; ++i) {
    rows.push_back("(" + family + ", '" + names[i % 8] + "', 'Given" + std::to_string(i) + "', 'G" +
                   std::to_string(i % 97) + "')");
    if (rows.size() == 500 || i == kPeople - 1)
      Insert(f,
             u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"Last Name\", \"First Name\", \"Goes By\") "
             u"VALUES ",
             rows);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds per Down key over 50 keys in Edit.
double ArrowKeys(QWidget& edit) {
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 50; ++i) QTest::keyClick(&edit, Qt::Key_Down);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6 / 50;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  test::TLoggedIn f;
  AddPeople(f);
  std::vector<double> lookupOpen, lookupKey, findOpen, findKey, findOrder;
  for (int run = 0; run < repetitions; ++run) {
    {
      // As the confirm and fix-differences dialogs open it.
      QElapsedTimer clock;
      clock.start();
      TCVLTable table;
      NameMainTable(table, u"xIndividuals", u"xLastName Order");
      table.Open();
      db::TDataSource source;
      source.SetDataSet(&table);
      TxFindPersonForm form(&source, 0);
      form.show();
      QApplication::processEvents();
      lookupOpen.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      if (form.Grid()->model()->rowCount() != kPeople)
        std::fprintf(stderr, "Lookup Person: wrong row count\n");
      lookupKey.push_back(ArrowKeys(*QApplication::focusWidget()));
      form.close();
      table.Close();
    }
    {
      TLocalPreferences preferences(f.Root.Folders().Root());
      preferences.ReadLocalPrefs();
      TFindPerson find(preferences, f.State);
      QElapsedTimer clock;
      clock.start();
      find.tbIndiv().Open();
      TFindPersonForm form(find);
      form.show();
      QApplication::processEvents();
      findOpen.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      if (form.NamesList()->model()->rowCount() < kPeople)
        std::fprintf(stderr, "Find a Person: too few rows\n");
      findKey.push_back(ArrowKeys(*QApplication::focusWidget()));
      clock.restart();
      form.IndexOrderCombo()->setCurrentIndex((form.IndexOrderCombo()->currentIndex() + 1) % 4);
      QApplication::processEvents();
      findOrder.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      form.reject();
      find.tbIndiv().Close();
    }
  }
  std::printf("%d imported and %d local people, median of %d runs (ms):\n", kPeople, kPeople, repetitions);
  std::printf("  Lookup Person: open %.1f, arrow key %.2f\n", Median(lookupOpen), Median(lookupKey));
  std::printf("  Find a Person: open %.1f, arrow key %.2f, order change %.1f\n", Median(findOpen),
              Median(findKey), Median(findOrder));
  return 0;
}
