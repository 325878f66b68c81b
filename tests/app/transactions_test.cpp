// Rows written in one transaction: committed together, kept when the work
// fails midway, and written into a transaction that is already active.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/core/transactions.h"
#include "components/cvldatabase.h"
#include "foundation/cvlutf.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

int Count(const std::u16string& table) {
  return std::stoi(UTF16ToUTF8(test::TLoggedIn::Select(u"SELECT COUNT(*) FROM \"" + table + u"\"")));
}

TEST(TransactionsTest, RowsAreCommittedTogetherAndKeptWhenTheWorkFails) {
  test::TLoggedIn f;
  TCVLDatabase& database = f.DM.QVDDatabase();
  TCVLTable& people = f.DM.tbxIndivInfo();
  const auto add = [&](const char16_t* id) { f.AddRow(people, {{u"xPersonID", id}}); };

  InOneTransaction(database, {u"xIndividuals"}, [&] {
    add(u"1");
    EXPECT_TRUE(database.GetInTransaction());
    add(u"2");
  });
  EXPECT_FALSE(database.GetInTransaction());
  EXPECT_EQ(Count(u"xIndividuals"), 2);

  // A failure after a row: the row stays, the failure goes on, no
  // transaction is left open.
  EXPECT_THROW(InOneTransaction(database, {u"xIndividuals"},
                                [&] {
                                  add(u"3");
                                  throw std::runtime_error("failed");
                                }),
               std::runtime_error);
  EXPECT_FALSE(database.GetInTransaction());
  EXPECT_EQ(Count(u"xIndividuals"), 3);

  // Inside an active transaction the rows belong to it: its rollback takes
  // them back.
  database.StartTransaction(std::vector<std::u16string>{u"xIndividuals"});
  InOneTransaction(database, {u"xIndividuals"}, [&] { add(u"4"); });
  EXPECT_TRUE(database.GetInTransaction());
  database.Rollback();
  people.Refresh();
  EXPECT_EQ(Count(u"xIndividuals"), 3);
}

}  // namespace
}  // namespace cvl::app
