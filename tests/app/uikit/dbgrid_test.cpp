// The grid over a dataset: rows and titles, cells following posted changes,
// the current row following the active record both ways, the editable mode.
#include <gtest/gtest.h>

#include <QTest>

#include "app/uikit/dbgrid.h"
#include "tests/app/uikit/dbtestdata.h"

namespace cvl::uikit {
namespace {

using db::TDataSetState;
using test::TPeopleFixture;

// Reads the display text through the model, as a view does, so the checks see what the grid shows
// and not what the dataset holds.
QString Cell(const TDBTableModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

TEST(DBGridTest, RowsTitlesChangesAndTheCurrentRowFollowTheDataSet) {
  TPeopleFixture data;
  TDBGrid grid;
  // The empty title of Member makes the heading fall back to the field's name.
  grid.SetColumns({{u"LastName", u"Last Name", 130}, {u"Member", u"", 70}});
  grid.SetDataSource(&data.Source);
  const TDBTableModel& model = grid.Model();
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString("Last Name"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("Member")) << "the field's name";
  EXPECT_EQ(grid.columnWidth(0), 130);
  EXPECT_EQ(Cell(model, 2, 0), QString("Turner"));
  EXPECT_EQ(grid.currentIndex().row(), 0);

  // The grid follows within the call, so the row can be checked without running the event loop.
  data.People.Next();
  EXPECT_EQ(grid.currentIndex().row(), 1);
  data.People.Edit();
  data.People.FieldByName(u"LastName").SetAsString(u"Smythe");
  data.People.Post();
  EXPECT_EQ(Cell(model, 1, 0), QString("Smythe"));
  EXPECT_EQ(grid.currentIndex().row(), 1);
  data.People.Last();
  EXPECT_EQ(grid.currentIndex().row(), 2);

  // Records added or removed show after the post.
  data.People.Append();
  data.People.FieldByName(u"LastName").SetAsString(u"Young");
  data.People.Post();
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(Cell(model, 3, 0), QString("Young"));
  EXPECT_EQ(grid.currentIndex().row(), 3);
  // Delete removes the active record, so the dataset goes to Adams first. Four rows become three
  // and Smythe moves up to row 0.
  data.People.First();
  data.People.Delete();
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Cell(model, 0, 0), QString("Smythe"));

  data.People.Close();
  EXPECT_EQ(model.rowCount(), 0);
  data.People.Open();
  EXPECT_EQ(model.rowCount(), 3);
}

TEST(DBGridTest, ChoosingARowMovesTheDataSet) {
  TPeopleFixture data;
  TDBGrid grid;
  grid.SetDataSource(&data.Source);
  EXPECT_EQ(grid.Model().columnCount(), 4) << "every field";
  // The column does not matter here: a new current row is enough to move the dataset.
  grid.setCurrentIndex(grid.Model().index(2, 1));
  EXPECT_EQ(data.People.FieldByName(u"LastName").AsString(), u"Turner");
  grid.show();
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(data.People.FieldByName(u"LastName").AsString(), u"Smith");
}

TEST(DBGridTest, TheEditableModeWritesACellAtOnce) {
  TPeopleFixture data;
  TDBGrid grid;
  grid.SetColumns({{u"LastName", u"Last Name", 0}, {u"Note", u"Note", 0}});
  grid.SetDataSource(&data.Source);
  TDBTableModel& model = grid.Model();
  EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
  // The model refuses the write itself, so a caller that ignores the flags changes nothing either.
  EXPECT_FALSE(model.setData(model.index(1, 0), QString("Jones")));

  grid.SetEditable(true);
  EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable) << "a read-only field";
  // The dataset still stands on row 0. Writing to row 1 moves it there, edits and posts in one
  // call, which is why the state is back to browse and the current row is 1.
  EXPECT_TRUE(model.setData(model.index(1, 0), QString("Jones")));
  EXPECT_EQ(data.People.Rows[1].Values[0].AsString(), u"Jones");
  EXPECT_EQ(data.People.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(model, 1, 0), QString("Jones"));
  EXPECT_EQ(grid.currentIndex().row(), 1);

  // A refused post is cancelled and reported.
  std::u16string reported;
  // The handler serves the whole application and holds a reference to a local string, so it must
  // be taken off before this test returns.
  db::SetApplicationExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const Exception& e) {
      reported = e.GetMessage();
    }
  });
  // Makes the next post fail. The write then returns false and the edit is cancelled, so both the
  // record and the cell still read Turner, while the error's text reaches the handler.
  data.People.FailPosts = 1;
  EXPECT_FALSE(model.setData(model.index(2, 0), QString("Nobody")));
  db::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reported, u"post failed");
  EXPECT_EQ(data.People.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data.People.Rows[2].Values[0].AsString(), u"Turner");
  EXPECT_EQ(Cell(model, 2, 0), QString("Turner"));
}

}  // namespace
}  // namespace cvl::uikit
