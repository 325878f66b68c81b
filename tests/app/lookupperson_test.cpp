// "Lookup Person in eKorvane Data" over a register of 5,364 people: the
// search edit follows typing at 120 ms a key, and the grid stands on the
// typed name once the typing pauses. Both find dialogs over 11,000 people:
// the arrow keys walk the grid row by row with the record following, and
// no move reads the whole list again. A change of Find a Person's order
// reads the records once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>

#include <iostream>
#include <string>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "app/core/preferences.h"
#include "app/core/qvdfindperson.h"
#include "app/ui/ekrvfindpersonform.h"
#include "app/ui/xfindpersonform.h"
#include "app/uikit/dbgrid.h"
#include "app/uikit/dbsearchedit.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlutf.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

// Count imported people, their last names spread over the alphabet.
void AddImportedPeople(test::TLoggedIn& f, int count) {
  const char* names[] = {"Abbott",   "Baker",  "Castillo",  "Nakagawa",
                         "Nakamura", "Okafor", "Underhill", "Zimmer"};
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += (rows.empty() ? "(" : ", (") + std::to_string(200000 + i) + ", '" + names[i % 8] + "', 'Given" +
            std::to_string(i) + "')";
    if (i % 500 == 499 || i == count - 1) {
      f.Run(u"INSERT INTO \"xIndividuals\" (\"xPersonID\", \"xLastName\", \"xFirstName\") VALUES " +
            UTF8ToUTF16(rows));
      rows.clear();
    }
  }
}

TEST(LookupPersonTest, TheEditFollowsTypingOverThousandsOfPeople) {
  test::TLoggedIn f;
  AddImportedPeople(f, 5364);
  // The dialog's own table, as the confirm and fix-differences dialogs open it.
  TCVLTable table;
  NameMainTable(table, u"xIndividuals", u"xLastName Order");
  table.Open();
  db::TDataSource source;
  source.SetDataSet(&table);
  const auto lastName = [&] { return table.FieldByName(u"xLastName").AsString(); };
  {
    TxFindPersonForm form(&source, 0);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(form.Grid()->model()->rowCount(), 5364);
    auto* edit = dynamic_cast<uikit::TDBSearchEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);

    // Each key is handled well within the 120 ms before the next one: none
    // waits for a search of the 5,364 rows, and the edit shows it at once.
    const std::string typed = "Nakamura";
    for (size_t i = 0; i < typed.size(); ++i) {
      QElapsedTimer key;
      key.start();
      QTest::keyClick(edit, typed[i]);
      const qint64 took = key.elapsed();
      EXPECT_LT(took, 120) << "key " << i + 1;
      EXPECT_EQ(edit->text().toStdString(), typed.substr(0, i + 1));
      QTest::qWait(static_cast<int>(std::max<qint64>(0, 120 - took)));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastName() == u"Nakamura"; }, 10000));
    const QModelIndex current = form.Grid()->currentIndex();
    EXPECT_EQ(form.Grid()->model()->data(current.siblingAtColumn(0)).toString(), QStringLiteral("Nakamura"));
  }
  table.Close();
}

// Count local people in one family, their last names spread as above.
void AddManyLocalPeople(test::TLoggedIn& f, int count) {
  f.Run(u"INSERT INTO \"FamilyRecords\" (\"Family Name\") VALUES ('Many')");
  const std::u16string family =
      test::TLoggedIn::Select(u"SELECT MAX(\"Family ID Num\") FROM \"FamilyRecords\"");
  const char* names[] = {"Abbott", "Baker", "Castillo", "Nakagawa", "Okafor", "Zimmer"};
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += (rows.empty() ? "(" : ", (") + UTF16ToUTF8(family) + ", '" + names[i % 6] + "', 'Given" +
            std::to_string(i) + "')";
    if (i % 500 == 499 || i == count - 1) {
      f.Run(u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"Last Name\", \"First Name\") VALUES " +
            UTF8ToUTF16(rows));
      rows.clear();
    }
  }
}

// The ids of Table's records in the order of Index.
std::vector<int32_t> IdsInOrder(const std::u16string& table, const std::u16string& index,
                                const char16_t* id) {
  TCVLTable walk;
  NameMainTable(walk, table.c_str(), index.c_str());
  walk.Open();
  std::vector<int32_t> ids;
  for (walk.First(); !walk.Eof(); walk.Next()) ids.push_back(walk.FieldByName(id).AsInteger());
  walk.Close();
  return ids;
}

// Drives the keys of a find dialog's search edit over Grid and checks after
// each that the grid stands on the expected row and the dataset on that
// row's record (its Id in Order); no key makes the grid read every record
// again. Gives the milliseconds per key (0 when a check failed early).
double WalkWithKeys(uikit::TDBGrid& grid, QWidget& edit, db::TDataSet& dataSet, const char16_t* id,
                    const std::vector<int32_t>& order) {
  const int rows = static_cast<int>(order.size());
  EXPECT_EQ(grid.model()->rowCount(), rows);
  int resets = 0;
  const QMetaObject::Connection counting =
      QObject::connect(grid.model(), &QAbstractItemModel::modelReset, &grid, [&] { ++resets; });
  int keys = 0;
  QElapsedTimer clock;
  clock.start();
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, int expected,
                         const std::string& what) {
    const int before = grid.currentIndex().row();
    QTest::keyClick(&edit, key, modifiers);
    ++keys;
    const int row = grid.currentIndex().row();
    if (expected >= 0) {
      EXPECT_EQ(row, expected) << what;
    } else {
      EXPECT_GT(row, before) << what;  // a page down
    }
    ASSERT_TRUE(row >= 0 && row < rows) << what;
    EXPECT_EQ(dataSet.FieldByName(id).AsInteger(), order[static_cast<size_t>(row)])
        << what << ", row " << row;
  };
  const int start = grid.currentIndex().row();
  if (start < 0 || start + 30 >= rows) {
    ADD_FAILURE() << "starts on row " << start;
    return 0;
  }
  for (int i = 1; i <= 30; ++i) press(Qt::Key_Down, Qt::NoModifier, start + i, "down " + std::to_string(i));
  for (int i = 1; i <= 3; ++i) press(Qt::Key_PageDown, Qt::NoModifier, -1, "page down " + std::to_string(i));
  const int paged = grid.currentIndex().row();
  for (int i = 1; i <= 10; ++i) press(Qt::Key_Up, Qt::NoModifier, paged - i, "up " + std::to_string(i));
  press(Qt::Key_End, Qt::ControlModifier, rows - 1, "ctrl+end");
  press(Qt::Key_Up, Qt::NoModifier, rows - 2, "up from the end");
  press(Qt::Key_Home, Qt::ControlModifier, 0, "ctrl+home");
  const double perKey = static_cast<double>(clock.elapsed()) / keys;
  QObject::disconnect(counting);
  EXPECT_EQ(resets, 0) << "a move read the whole list again";
  return perKey;
}

TEST(LookupPersonTest, ArrowKeysWalkElevenThousandPeopleInBothFindDialogs) {
  constexpr int kPeople = 11000;
  test::TLoggedIn f;
  AddImportedPeople(f, kPeople);
  AddManyLocalPeople(f, kPeople);
  {
    const std::vector<int32_t> order = IdsInOrder(u"xIndividuals", u"xLastName Order", u"xIndiv ID Num");
    ASSERT_EQ(order.size(), static_cast<size_t>(kPeople));
    TCVLTable table;
    NameMainTable(table, u"xIndividuals", u"xLastName Order");
    table.Open();
    db::TDataSource source;
    source.SetDataSet(&table);
    QElapsedTimer open;
    open.start();
    TxFindPersonForm form(&source, 0);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const qint64 opened = open.elapsed();
    QWidget* edit = QApplication::focusWidget();
    ASSERT_NE(dynamic_cast<uikit::TDBSearchEdit*>(edit), nullptr);
    const double perKey = WalkWithKeys(*form.Grid(), *edit, table, u"xIndiv ID Num", order);
    std::cout << "Lookup Person, " << kPeople << " people: opened in " << opened << " ms, " << perKey
              << " ms a key\n";
    form.close();
    table.Close();
  }
  {
    TLocalPreferences preferences(f.Root.Folders().Root());
    preferences.ReadLocalPrefs();
    TFindPerson find(preferences, f.State);
    QElapsedTimer open;
    open.start();
    find.tbIndiv().Open();
    TFindPersonForm form(find);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const qint64 opened = open.elapsed();
    const std::vector<int32_t> order =
        IdsInOrder(u"Individuals", find.tbIndiv().GetIndexName(), u"Indiv ID Num");
    ASSERT_GE(order.size(), static_cast<size_t>(kPeople));
    const double perKey =
        WalkWithKeys(*form.NamesList(), *form.SearchEdit(), find.tbIndiv(), u"Indiv ID Num", order);
    std::cout << "Find a Person, " << order.size() << " people: opened in " << opened << " ms, " << perKey
              << " ms a key\n";
    form.reject();
    find.tbIndiv().Close();
  }
}

// Each change of the order reads the records once, and the grid shows them
// in the new order under the new columns, on the dataset's record.
TEST(LookupPersonTest, ChangingFindAPersonsOrderReadsTheRecordsOnce) {
  test::TLoggedIn f;
  AddManyLocalPeople(f, 300);
  TLocalPreferences preferences(f.Root.Folders().Root());
  preferences.ReadLocalPrefs();
  TFindPerson find(preferences, f.State);
  find.tbIndiv().Open();
  TFindPersonForm form(find);
  form.show();
  const QAbstractItemModel& model = *form.NamesList()->model();
  int reads = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, &form, [&] { ++reads; });
  const int start = form.IndexOrderCombo()->currentIndex();
  for (const int step : {2, 1, 2, 3}) {  // each order once, ending where it started
    const int ordinal = (form.IndexOrderCombo()->currentIndex() + step) % 4;
    SCOPED_TRACE(ordinal);
    reads = 0;
    form.IndexOrderCombo()->setCurrentIndex(ordinal);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(preferences.LocalPrefsRec.fpFirstName, static_cast<tfpFirstNameOption>(ordinal));
    const std::u16string first = find.Columns().front().Field;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdU16String(), first);
    // The first column as the order's index walks the table.
    TCVLTable walk;
    NameMainTable(walk, u"Individuals", find.tbIndiv().GetIndexName().c_str());
    walk.Open();
    std::vector<std::u16string> expected;
    for (walk.First(); !walk.Eof(); walk.Next()) expected.push_back(walk.FieldByName(first).AsString());
    walk.Close();
    std::vector<std::u16string> shown;
    for (int row = 0; row < model.rowCount(); ++row)
      shown.push_back(model.data(model.index(row, 0)).toString().toStdU16String());
    EXPECT_EQ(shown, expected);
    const int current = form.NamesList()->currentIndex().row();
    ASSERT_GE(current, 0);
    EXPECT_EQ(shown[static_cast<size_t>(current)], find.tbIndiv().FieldByName(first).AsString());
  }
  EXPECT_EQ(form.IndexOrderCombo()->currentIndex(), start);
  form.reject();
  find.tbIndiv().Close();
}

}  // namespace
}  // namespace cvl::app
