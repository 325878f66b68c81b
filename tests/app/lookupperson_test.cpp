// "Lookup Person in eKorvane Data" over a register of 5,364 people: the
// search edit follows typing at 120 ms a key, and the grid stands on the
// typed name once the typing pauses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <string>

#include "app/core/ekrvdatamodule.h"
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

}  // namespace
}  // namespace cvl::app
