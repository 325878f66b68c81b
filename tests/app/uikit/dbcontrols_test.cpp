// Controls bound to a field: they show the active record's field, follow the
// dataset, and write what the user changes (the edits before a post, the
// check box at once); read-only ones take no change.
#include <gtest/gtest.h>

#include <QTest>

#include "app/uikit/dbcontrols.h"
#include "tests/app/uikit/dbtestdata.h"

namespace cvl::uikit {
namespace {

using db::TDataSetState;
using test::TPeopleFixture;

TEST(DBControlsTest, TheEditShowsTheFieldAndWritesTypingOnPost) {
  TPeopleFixture data;
  TDBEdit edit;
  edit.SetDataSource(&data.Source);
  edit.SetDataField(u"LastName");
  EXPECT_EQ(edit.text(), QString("Adams"));
  EXPECT_EQ(edit.maxLength(), 20) << "the field's size";
  data.People.Next();
  EXPECT_EQ(edit.text(), QString("Smith"));

  edit.end(false);  // the caret put after the name, as a click there does
  QTest::keyClicks(&edit, "-Jones");
  EXPECT_EQ(data.People.State(), TDataSetState::dsEdit);
  EXPECT_EQ(edit.text(), QString("Smith-Jones"));
  data.People.Post();
  EXPECT_EQ(data.People.Rows[1].Values[0].AsString(), u"Smith-Jones");

  // Escape takes back a change not yet written.
  QTest::keyClicks(&edit, "x");
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), QString("Smith-Jones"));
  data.People.Post();
  EXPECT_EQ(data.People.Rows[1].Values[0].AsString(), u"Smith-Jones");

  edit.SetMaxLength(5);
  EXPECT_EQ(edit.maxLength(), 5);
}

// A value wider than the box shows from its start: an e-mail address shows
// its name, not only its domain.
TEST(DBControlsTest, TheEditShowsALongValueFromItsStart) {
  TPeopleFixture data;
  TDBEdit edit;
  edit.SetDataSource(&data.Source);
  edit.SetDataField(u"LastName");
  edit.setFixedWidth(60);
  data.People.Edit();
  data.People.FieldByName(u"LastName").SetAsString(u"Quartermaine-Abbott");
  data.People.Post();
  EXPECT_EQ(edit.text(), QString("Quartermaine-Abbott"));
  EXPECT_EQ(edit.cursorPosition(), 0);
  edit.end(false);
  data.People.Next();
  EXPECT_EQ(edit.cursorPosition(), 0);
}

TEST(DBControlsTest, AReadOnlyEditOrFieldTakesNoChange) {
  TPeopleFixture data;
  TDBEdit edit;
  edit.SetDataSource(&data.Source);
  edit.SetDataField(u"LastName");
  edit.SetReadOnly(true);
  EXPECT_TRUE(edit.isReadOnly());
  QTest::keyClicks(&edit, "zz");
  EXPECT_EQ(edit.text(), QString("Adams"));
  EXPECT_EQ(data.People.State(), TDataSetState::dsBrowse);

  TDBEdit note;
  note.SetDataSource(&data.Source);
  note.SetDataField(u"Note");
  EXPECT_TRUE(note.isReadOnly()) << "a read-only field";
  EXPECT_EQ(note.text(), QString("note of Adams"));
}

TEST(DBControlsTest, TheCheckBoxWritesAtOnce) {
  TPeopleFixture data;
  TDBCheckBox box;
  box.SetDataSource(&data.Source);
  box.SetDataField(u"Member");
  EXPECT_TRUE(box.isChecked());
  box.click();
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(data.People.State(), TDataSetState::dsBrowse) << "posted";
  EXPECT_FALSE(data.People.Rows[0].Values[1].AsBoolean());
  data.People.Next();
  EXPECT_FALSE(box.isChecked());

  box.SetReadOnly(true);
  box.click();
  EXPECT_FALSE(box.isChecked()) << "shown as the field holds it";
  EXPECT_FALSE(data.People.Rows[1].Values[1].AsBoolean());
  EXPECT_EQ(data.People.State(), TDataSetState::dsBrowse);
}

TEST(DBControlsTest, TheDateEditShowsAndWritesNull) {
  TPeopleFixture data;
  TDBDateEdit edit;
  edit.SetDataSource(&data.Source);
  edit.SetDataField(u"Birth");
  EXPECT_TRUE(edit.calendarPopup());
  EXPECT_EQ(edit.date(), QDate(1980, 5, 17));
  EXPECT_FALSE(edit.IsNull());
  data.People.Next();
  EXPECT_TRUE(edit.IsNull()) << "Smith has no birth date";
  EXPECT_EQ(edit.text().trimmed(), QString());

  edit.setDate(QDate(1990, 2, 3));  // as the calendar sets it
  EXPECT_EQ(data.People.State(), TDataSetState::dsEdit);
  data.People.Post();
  EXPECT_EQ(data.People.Rows[1].Values[2].AsDateTime(), db::EncodeDateTime(1990, 2, 3));

  data.People.Next();
  EXPECT_EQ(edit.date(), QDate(1975, 1, 2));
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_TRUE(edit.IsNull());
  data.People.Post();
  EXPECT_TRUE(data.People.Rows[2].Values[2].IsNull());
}

TEST(DBControlsTest, TheLabelShowsTheFieldAsPlainText) {
  TPeopleFixture data;
  data.People.Rows[1].Values[0] = db::TVariant(u"<b>Smith</b>");
  TDBLabel label;
  label.SetDataSource(&data.Source);
  label.SetDataField(u"LastName");
  EXPECT_EQ(label.text(), QString("Adams"));
  data.People.Next();
  EXPECT_EQ(label.text(), QString("<b>Smith</b>"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  data.People.Close();
  EXPECT_EQ(label.text(), QString());
}

}  // namespace
}  // namespace cvl::uikit
