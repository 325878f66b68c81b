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

// Types Text into Edit and waits for its search (after the typing's pause).
void TypeAndWait(TDBSearchEdit& edit, const char* text) {
  QTest::keyClicks(&edit, text);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !edit.SearchPending(); }));
}

// A window with a search edit over a grid of People.
struct TSearchWindow {
  explicit TSearchWindow(db::TDataSource& source) {
    auto* layout = new QVBoxLayout(&Window);
    Edit = new TDBSearchEdit(&Window);
    Grid = new TDBGrid(&Window);
    layout->addWidget(Edit);
    layout->addWidget(Grid);
    Edit->SetDataSource(&source);
    Grid->SetDataSource(&source);
    Edit->SetGrid(Grid);
    Window.show();
    QApplication::setActiveWindow(&Window);
    Edit->setFocus();
  }
  QWidget Window;
  TDBSearchEdit* Edit;
  TDBGrid* Grid;
};

void FivePeople(test::TPeopleFixture& data) {
  data.People.Close();
  data.People.Rows.clear();
  for (const char16_t* name : {u"Adams", u"Baker", u"Smith", u"Smythe", u"Turner"})
    data.People.AddPerson(name, true);
  data.People.Open();
}

TEST(DBSearchTest, TypingFindsTheNearestAndMovingKeysReachTheGrid) {
  test::TPeopleFixture data;
  FivePeople(data);
  TSearchWindow w(data.Source);
  TDBSearchEdit* edit = w.Edit;
  TDBGrid* grid = w.Grid;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Window));

  TypeAndWait(*edit, "Sm");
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
  TypeAndWait(*edit, "t");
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
  TypeAndWait(edit, "a");
  db::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reported, u"No index currently active");
}

// The search waits for a pause in the typing, so the edit follows every key;
// a key that acts on the found row, or leaving the edit, searches first.
TEST(DBSearchTest, TheSearchWaitsForAPauseUnlessAKeyActsOnTheRow) {
  test::TPeopleFixture data;
  FivePeople(data);
  TSearchWindow w(data.Source);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Window));

  QTest::keyClicks(w.Edit, "Sm");
  EXPECT_EQ(w.Edit->text(), QString("Sm"));
  EXPECT_TRUE(w.Edit->SearchPending());
  EXPECT_EQ(Current(data.People), u"Adams") << "no search while typing";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Current(data.People) == u"Smith"; }));
  EXPECT_EQ(w.Grid->currentIndex().row(), 2);

  // Down right after typing moves from the row the text finds.
  QTest::keyClicks(w.Edit, "y");
  QTest::keyClick(w.Edit, Qt::Key_Down);
  EXPECT_EQ(Current(data.People), u"Turner") << "\"Smy\" finds Smythe, Down the next";
  EXPECT_FALSE(w.Edit->SearchPending());

  // Return and the loss of the focus search first too.
  w.Edit->clear();
  QTest::keyClicks(w.Edit, "Ba");
  QTest::keyClick(w.Edit, Qt::Key_Return);
  EXPECT_EQ(Current(data.People), u"Baker");
  w.Edit->clear();
  QTest::keyClicks(w.Edit, "Ad");
  w.Grid->setFocus();
  EXPECT_EQ(Current(data.People), u"Adams");
  EXPECT_FALSE(w.Edit->SearchPending());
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
