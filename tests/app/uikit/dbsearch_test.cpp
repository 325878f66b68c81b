// The incremental search edit and the navigator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "app/uikit/dbgrid.h"
#include "app/uikit/dbnavigator.h"
#include "app/uikit/dbsearchedit.h"
#include "tests/app/uikit/dbtestdata.h"

namespace cvl::uikit {
namespace {

std::u16string Current(const test::TPeople& people) {
  return people.FieldByName(u"LastName").AsString();
}

TEST(DBSearchTest, TypingFindsTheNearestAndMovingKeysReachTheGrid) {
  test::TPeopleFixture data;
  data.People.Close();
  data.People.Rows.clear();
  for (const char16_t* name : {u"Adams", u"Baker", u"Smith", u"Smythe", u"Turner"})
    data.People.AddPerson(name, true);
  data.People.Open();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new TDBSearchEdit(&window);
  auto* grid = new TDBGrid(&window);
  layout->addWidget(edit);
  layout->addWidget(grid);
  edit->SetDataSource(&data.Source);
  grid->SetDataSource(&data.Source);
  edit->SetGrid(grid);
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QTest::keyClicks(edit, "Sm");
  EXPECT_EQ(Current(data.People), u"Smith");
  EXPECT_EQ(grid->currentIndex().row(), 2);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(Current(data.People), u"Smythe");
  EXPECT_EQ(grid->currentIndex().row(), 3);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(edit->text(), QString("Sm"));
  EXPECT_EQ(edit->cursorPosition(), 2);
  QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Current(data.People), u"Adams");
  QTest::keyClick(edit, Qt::Key_Home);  // without a modifier it stays in the edit
  EXPECT_EQ(edit->cursorPosition(), 0);
  EXPECT_EQ(Current(data.People), u"Adams");
  QTest::keyClicks(edit, "t");
  EXPECT_EQ(Current(data.People), u"Turner") << "\"tSm\" sorts after every name but the last";
  QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

// A dataset without an index cannot search: the error reaches the handler.
TEST(DBSearchTest, ADataSetWithoutIndexReportsTheSearch) {
  db::test::TMemDataSet plain;
  plain.AddColumn(u"Name", db::TFieldType::ftString, 10);
  plain.AddRow({db::TVariant(u"a")});
  db::TDataSource source;
  source.SetDataSet(&plain);
  plain.Open();
  TDBSearchEdit edit;
  edit.SetDataSource(&source);
  std::u16string reported;
  db::SetApplicationExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const Exception& e) {
      reported = e.GetMessage();
    }
  });
  QTest::keyClicks(&edit, "a");
  db::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reported, u"No index currently active");
}

TEST(DBSearchTest, TheNavigatorMovesAndEnablesItsButtons) {
  test::TPeopleFixture data;
  TDBNavigator navigator;
  navigator.SetDataSource(&data.Source);
  auto enabled = [&](TNavigateBtn button) { return navigator.Button(button)->isEnabled(); };
  data.People.First();
  EXPECT_FALSE(enabled(TNavigateBtn::nbFirst));
  EXPECT_FALSE(enabled(TNavigateBtn::nbPrior));
  EXPECT_TRUE(enabled(TNavigateBtn::nbNext));
  navigator.Button(TNavigateBtn::nbNext)->click();
  EXPECT_EQ(Current(data.People), u"Smith");
  EXPECT_TRUE(enabled(TNavigateBtn::nbPrior));
  navigator.Button(TNavigateBtn::nbLast)->click();
  EXPECT_EQ(Current(data.People), u"Turner");
  EXPECT_FALSE(enabled(TNavigateBtn::nbNext));
  EXPECT_FALSE(enabled(TNavigateBtn::nbLast));
  EXPECT_TRUE(enabled(TNavigateBtn::nbRefresh));
  data.People.Edit();
  EXPECT_FALSE(enabled(TNavigateBtn::nbRefresh));
  data.People.Cancel();
  navigator.Button(TNavigateBtn::nbFirst)->click();
  EXPECT_EQ(Current(data.People), u"Adams");
  data.People.Close();
  for (TNavigateBtn button : {TNavigateBtn::nbFirst, TNavigateBtn::nbNext, TNavigateBtn::nbRefresh})
    EXPECT_FALSE(enabled(button));
}

}  // namespace
}  // namespace cvl::uikit
