// The filters of a local cursor: user filters over a table of a local
// session, answered by index walks (ascending and descending indexes) and
// by row scans, their handles and order, the filter bitmap's counts, the
// re-evaluation after changes, constrained cursors, and a long scan that
// lets another process write.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "local/local_support.h"
#include "sql/cvlexprtoken.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {
namespace {

using test::TScratchFolder;

// The columns of People after the row ID: each value in three columns,
// under an ascending index, a descending one and none.
constexpr int32_t kAmount = 1;
// The three amount columns take positions 1 to 3, so the names start at 4 and the notes come at 7.
// These positions have to follow the order of the AddColumn calls in the fixture's constructor.
// Adding 1 gives the column with the descending index, adding 2 the one without an index.
constexpr int32_t kName = 4;
constexpr int32_t kNotes = 7;
// The name again, compared ignoring case, under an ascending index.
constexpr int32_t kNameC = 8;

// An amount or name without a value stands for NULL. Notes can be empty but not NULL.
struct TPerson {
  std::optional<int32_t> Amount;
  std::optional<std::u16string> Name;
  std::u16string Notes;
};

// The rows follow from i alone, so a test can call this again and work out the expected rows. Row
// number i + 1 belongs to element i. Names repeat every 12 rows and notes every 6, which gives
// each name, and the missing one, five rows.
std::vector<TPerson> People() {
  const std::optional<std::u16string> names[] = {u"Smith",     u"Smythe",     u"Smart",     u"Jones",
                                                 u"Johnson",   u"Blacksmith", u"Goldsmith", u"Sm",
                                                 std::nullopt, u"Brown",      u"smith",     u"Azzurra"};
  const std::u16string notes[] = {u"red fox", u"blue sky", u"red sky at night",
                                  u"green",   u"",         u"fox and hound"};
  std::vector<TPerson> people;
  for (int32_t i = 0; i < 60; ++i) {
    TPerson person;
    // Row i = 5 gets 35 % 13 = 9, while i = 4 stays NULL. Of the 60 rows, 7 have no amount (i = 4,
    // 13, 22, 31, 40, 49, 58), and the other 53 spread over the values 0 to 12.
    if (i % 9 != 4) person.Amount = (i * 7) % 13;
    person.Name = names[i % 12];
    person.Notes = notes[i % 6];
    people.push_back(person);
  }
  return people;
}

/// A session of a local engine and its database Sales with the table
/// People, its indexes and rows.
class Filters : public ::testing::Test {
 protected:
  // Local is declared before Session, so the engine already exists when this initializer asks it
  // for a session.
  Filters() : Session(Local.AdminSession()) {
    test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    // The fixture keeps this as a plain pointer and never frees it.
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLBaseTable* table = Sales->BeginCreateTable(u"People");
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    // The order of these calls fixes the positions that kAmount, kName, kNotes and kNameC stand
    // for. A column added in between would shift them.
    for (const char16_t* name : {u"Amount", u"AmountD", u"AmountU"}) columns.AddColumn(name, kTypeInteger);
    for (const char16_t* name : {u"Name", u"NameD", u"NameU"}) columns.AddColumn(name, kTypeChar, 0, 30);
    columns.AddColumn(u"Notes", kTypeChar, 0, 100);
    columns.AddColumn(u"NameC", kTypeChar, 0, 30).SetIgnoreCase(true);
    // The IDs count from 1 and include the system column. They are set before
    // SetupColumnInformation, once the list of columns is complete.
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    // Column is a position in the table's column list, such as kAmount, and not an ID. The release
    // hands the index over to the table's list.
    auto addIndex = [&](const std::u16string& Name, int32_t Type, int32_t Column, bool Descending) {
      std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(Name, Type);
      index->GetColumns().AddIndexColumn(columns.GetColumn(Column), Descending);
      table->GetIndexes().Add(index.release());
    };
    addIndex(u"ByAmount", kIndexTypeOrdinary, kAmount, false);
    // The second index added, so its position is 1. The test of the bound key range selects it by
    // that number, and a new index has to go after it.
    addIndex(u"ByAmountD", kIndexTypeOrdinary, kAmount + 1, true);
    addIndex(u"ByName", kIndexTypeOrdinary, kName, false);
    addIndex(u"ByNameD", kIndexTypeOrdinary, kName + 1, true);
    addIndex(u"Words", kIndexTypeText, kNotes, false);
    addIndex(u"ByNameC", kIndexTypeOrdinary, kNameC, false);
    // The table is created only here, when its columns and indexes are complete. AmountU and NameU
    // have no index at all, so conditions on them have to be answered by a row scan.
    Sales->EndCreateTable(*table);
  }

  // Each call opens a table manager of its own for the cursor, so a test can have several cursors
  // over People.
  std::unique_ptr<TCVLLocalCursor> Open() {
    return std::make_unique<TCVLLocalCursor>(Sales->OpenTableManager(u"", u"People", false), u"People", false,
                                             false);
  }

  // Writes one person through the cursor. The same amount and name go into their three columns,
  // which is what lets a test compare an index walk with a row scan. A missing value is simply not
  // set and stays as InitializeRow left it, NULL.
  static void Insert(TCVLLocalCursor& Cursor, const TPerson& Person) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.InitializeRow(*row);
    TCVLRowValues& values = row->GetValues();
    for (int32_t i = 0; i < 3; ++i) {
      if (Person.Amount) values.GetItem(kAmount + i)->SetAsInteger(*Person.Amount);
      if (Person.Name) values.GetItem(kName + i)->SetAsString(*Person.Name);
    }
    values.GetItem(kNotes)->SetAsString(Person.Notes);
    if (Person.Name) values.GetItem(kNameC)->SetAsString(*Person.Name);
    values.SetModified(true);
    // In a helper, ASSERT_TRUE returns from the helper only, and the test that called it goes on.
    // An exception from Insert does pass through to the test.
    ASSERT_TRUE(Cursor.Insert(*row));
  }

  /// The cursor over People filled with People() (row numbers 1 to 60).
  std::unique_ptr<TCVLLocalCursor> Filled() {
    std::unique_ptr<TCVLLocalCursor> cursor = Open();
    // Inserting in the order of People() into the empty table is what ties row number i + 1 to
    // element i.
    for (const TPerson& person : People()) Insert(*cursor, person);
    return cursor;
  }

  /// The row numbers from First forward.
  static std::vector<int32_t> Rows(TCVLLocalCursor& Cursor) {
    // The walk starts with First, so the cursor's position before the call doesn't matter, and it
    // leaves the cursor at its end. The rows come in the order the cursor moves, with its active
    // filters applied.
    std::vector<int32_t> rows;
    for (Cursor.First(); !Cursor.GetEOF() && Cursor.GetRowNumber() != 0; Cursor.Next())
      rows.push_back(Cursor.GetRowNumber());
    return rows;
  }

  /// The rows of a filter made, activated and dropped again.
  /// OptimizeType: the filter's expected one (-1: any).
  static std::vector<int32_t> FilteredRows(TCVLLocalCursor& Cursor, const std::u16string& Condition,
                                           int32_t OptimizeType = -1) {
    const int32_t handle = Cursor.CreateFilter(Condition, false, false, true);
    // The optimize type is read before the filter is activated, since it is already settled when
    // the filter is made. The tests expect 2 for a condition answered by an index and 0 for one
    // answered by a scan.
    if (OptimizeType >= 0) {
      TCVLLocalFilters& filters = *Cursor.GetTopLayer().FUserFilters;
      for (int32_t i = 0; i < filters.GetCount(); ++i) {
        if (filters.GetFilter(i)->GetHandle() == handle) {
          EXPECT_EQ(filters.GetFilter(i)->GetOptimizeType(), OptimizeType) << "index or scan";
        }
      }
    }
    Cursor.ActivateFilter(handle);
    std::vector<int32_t> rows = Rows(Cursor);
    // Checks that the count, which the cursor reports on its own, agrees with the rows found by
    // walking.
    EXPECT_EQ(Cursor.GetRowCount(), static_cast<int32_t>(rows.size())) << UTF16ToUTF8(Condition);
    // The filter has to go before the next one is made. Active filters work together, so one left
    // behind would narrow the rows of the next condition.
    Cursor.DropFilter(handle);
    return rows;
  }

  // Finds a user filter by its handle. An unknown handle throws runtime_error, and the handle of a
  // filter of another kind, such as the range filter, throws bad_cast. The reference is good only
  // until the filter is dropped.
  static TCVLExprFilter& UserFilter(TCVLLocalCursor& Cursor, int32_t Handle) {
    TCVLLocalFilters& filters = *Cursor.GetTopLayer().FUserFilters;
    for (int32_t i = 0; i < filters.GetCount(); ++i)
      if (filters.GetFilter(i)->GetHandle() == Handle)
        return dynamic_cast<TCVLExprFilter&>(*filters.GetFilter(i));
    throw std::runtime_error("no such filter");
  }

  /// The rows of a query filter of MIN or MAX of Column, the filter a
  /// query makes of such an aggregate over an indexed column, activated
  /// after a query filter of Within when that is given.
  static std::vector<int32_t> AggregateRows(TCVLLocalCursor& Cursor, TCVLTokenOperator Op,
                                            const std::u16string& Column, const std::u16string& Within = {}) {
    // User filters, never activated, bind the column and the condition.
    const int32_t bound = Cursor.CreateFilter(Column + u" IS NULL", false, false, false);
    TCVLScopeExit dropBound([&] { Cursor.DropFilter(bound); });
    // The parser has bound the column in "Column IS NULL", so the first argument of that condition
    // is a ready reference with its data type. The aggregate needs just such a reference.
    const TCVLExprToken& reference = *UserFilter(Cursor, bound).GetExpr().GetTokens()->GetArgumentTokens(0);
    // Builds MIN(column) or MAX(column) by hand as a function token with one argument. The
    // argument gets a copy of the bound reference, because the original still belongs to the user
    // filter's tree.
    TCVLTokenTreePtr call(new TCVLExprToken);
    call->SetTokenType(ttFUNCREF);
    call->SetTokenOperator(Op);
    call->SetDataType(reference.GetDataType());
    call->AddArgument(new TCVLExprToken);
    call->GetArgumentTokens(0)->Assign(reference, false);
    int32_t within = -1;
    TCVLQueryFilter* before = nullptr;
    // The query filters go before the trees they share.
    TCVLScopeExit dropWithin([&] {
      if (before != nullptr) Cursor.DropQueryFilter(before);
      if (within >= 0) Cursor.DropFilter(within);
    });
    if (!Within.empty()) {
      within = Cursor.CreateFilter(Within, false, false, false);
      before = Cursor.CreateQueryFilter(UserFilter(Cursor, within).GetExpr().GetTokens(), nullptr, 2.0, false,
                                        false, false, true);
      // Activated before the aggregate, which then looks for its lowest or highest key only among
      // the rows this filter left.
      Cursor.ActivateQueryFilter(before, false);
    }
    TCVLQueryFilter* aggregate =
        Cursor.CreateQueryFilter(call.get(), nullptr, 2.0, false, false, false, true);
    // Declared last and so run first. The aggregate goes while its tree still exists, then the
    // Within filters go, then the tree, and the user filter that bound the column goes at the end.
    TCVLScopeExit dropAggregate([&] { Cursor.DropQueryFilter(aggregate); });
    // The type is 0 here even though the tests pass indexed columns. An aggregate depends on the
    // rows left by earlier filters, so it isn't answered on its own like a comparison.
    EXPECT_EQ(aggregate->GetOptimizeType(), 0) << "evaluated within the rows of the filters before it";
    Cursor.ActivateQueryFilter(aggregate, false);
    std::vector<int32_t> rows = Rows(Cursor);
    EXPECT_EQ(Cursor.GetRowCount(), static_cast<int32_t>(rows.size()));
    return rows;
  }

  // Delete takes the contents of the row, so the cursor is first put on the row number and the row
  // read from there. The remaining rows keep their numbers, which the tests rely on when they name
  // rows after a deletion.
  static void DeleteRow(TCVLLocalCursor& Cursor, int32_t Number) {
    Cursor.SetRowNumber(Number);
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*row, false);
    ASSERT_TRUE(Cursor.Delete(*row));
  }

  // The order of these members matters when the fixture ends. The session is destroyed first,
  // while the data folder and the engine it works on are still there.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
};

TEST_F(Filters, AConditionWithoutColumnsPassesEveryLiveRowOrNone) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // One row from the middle and the very last one, so that a condition without columns can't pass
  // by simply taking the numbers 1 to 60.
  DeleteRow(*cursor, 2);
  DeleteRow(*cursor, 60);
  std::vector<int32_t> live;
  for (int32_t i = 1; i <= 60; ++i)
    if (i != 2 && i != 60) live.push_back(i);
  EXPECT_EQ(FilteredRows(*cursor, u"TRUE"), live);
  EXPECT_EQ(FilteredRows(*cursor, u"1 = 1"), live);
  EXPECT_EQ(FilteredRows(*cursor, u"FALSE"), std::vector<int32_t>{});

  const int32_t none = cursor->CreateFilter(u"FALSE", false, false, false);
  cursor->ActivateFilter(none);
  EXPECT_TRUE(cursor->GetFiltersInEffect());
  EXPECT_EQ(cursor->GetRowCount(), 0);
  EXPECT_EQ(cursor->GetTotalRowCount(), 58);
  // With no row to stand on, First leaves the cursor at the beginning and at the end at once.
  cursor->First();
  EXPECT_TRUE(cursor->GetBOF());
  EXPECT_TRUE(cursor->GetEOF());
  // Deactivating is enough to bring the 58 rows back. The filter itself still exists and could be
  // activated again.
  cursor->DeactivateFilter(none);
  EXPECT_FALSE(cursor->GetFiltersInEffect());
  EXPECT_EQ(cursor->GetRowCount(), 58);
}

TEST_F(Filters, AnUnknownHandleIsAFilterError) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // The three calls have to fail in the same way, with the same code and text, so each runs in its
  // own turn of the loop and a call that doesn't throw is reported.
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { cursor->ActivateFilter(999); }, [&] { cursor->DeactivateFilter(999); },
           [&] { cursor->DropFilter(999); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ECVLException& E) {
      EXPECT_EQ(E.GetErrorCode(), 1001);
      EXPECT_EQ(E.GetErrorMsg(), u"A filter error occurred (Filter not found)");
    }
  }
  const int32_t handle = cursor->CreateFilter(u"Amount = 1", false, false, false);
  cursor->DropFilter(handle);
  EXPECT_THROW(cursor->ActivateFilter(handle), ECVLException) << "a dropped filter is gone";
  try {
    cursor->CreateFilter(u"Missing = 1", false, false, false);
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& E) {
    // A condition that can't be bound has the code of an unknown handle. Only the code is
    // compared, and the text is shown if it differs.
    EXPECT_EQ(E.GetErrorCode(), 1001) << UTF16ToUTF8(E.GetErrorMsg());
  }
}

// Every condition selects the same rows through an ascending index, a
// descending index and a row scan, and those are the rows the condition
// holds for. MIN and MAX select one row whose key is the lowest or highest
// (of equal keys any one), through an index only, and within the rows of a
// condition before them when one is given.
TEST_F(Filters, IndexWalksSelectTheRowsOfARowScan) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  using TTest = std::function<bool(const TPerson&)>;
  // A comparison with NULL is not true, so a person without an amount fails here whatever the test
  // is. This also covers the negated conditions: "Amount <> 5" doesn't select the NULL rows.
  auto amount = [](const TPerson& P, const std::function<bool(int32_t)>& Pred) {
    return P.Amount.has_value() && Pred(*P.Amount);
  };
  auto name = [](const TPerson& P, const std::function<bool(const std::u16string&)>& Pred) {
    return P.Name.has_value() && Pred(*P.Name);
  };
  auto startsSm = [](const std::u16string& N) { return N.rfind(u"Sm", 0) == 0; };
  auto endsTh = [](const std::u16string& N) {
    return N.size() >= 2 && N.compare(N.size() - 2, 2, u"th") == 0;
  };
  auto johnson = [](const TPerson& P) { return P.Name == u"Johnson"; };
  // Holds says in plain C++ which people a condition selects, independent of the engine. Comparing
  // an optional with a value is false when it is empty, so NULL rows drop out there too. MAX of
  // Name is "smith" because names are compared exactly, and lower-case letters come after
  // upper-case ones.
  const struct {
    std::u16string Condition;  // {} stands for the column
    bool Text;
    TTest Holds;
    bool OneRow = false;  // MIN or MAX: one of the rows Holds is true for
    std::u16string Within = {};
  } cases[] = {
      {u"{} = 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A == 5; }); }},
      {u"{} >= 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A >= 5; }); }},
      {u"{} > 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A > 5; }); }},
      {u"{} <= 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A <= 5; }); }},
      {u"{} < 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A < 5; }); }},
      {u"{} <> 5", false, [&](const TPerson& P) { return amount(P, [](int32_t A) { return A != 5; }); }},
      {u"{} BETWEEN 3 AND 7", false,
       [&](const TPerson& P) { return amount(P, [](int32_t A) { return A >= 3 && A <= 7; }); }},
      {u"{} NOT BETWEEN 3 AND 7", false,
       [&](const TPerson& P) { return amount(P, [](int32_t A) { return A < 3 || A > 7; }); }},
      {u"{} IN (1, 5, 9)", false,
       [&](const TPerson& P) { return amount(P, [](int32_t A) { return A == 1 || A == 5 || A == 9; }); }},
      {u"{} NOT IN (1, 5)", false,
       [&](const TPerson& P) { return amount(P, [](int32_t A) { return A != 1 && A != 5; }); }},
      // NULL members rule out nothing.
      {u"{} NOT IN (CAST(NULL AS INTEGER))", false, [](const TPerson& P) { return P.Amount.has_value(); }},
      {u"{} NOT IN (CAST(NULL AS INTEGER), 5)", false,
       [&](const TPerson& P) { return amount(P, [](int32_t A) { return A != 5; }); }},
      {u"{} IS NULL", false, [](const TPerson& P) { return !P.Amount.has_value(); }},
      {u"{} IS NOT NULL", false, [](const TPerson& P) { return P.Amount.has_value(); }},
      {u"{} > CAST(NULL AS INTEGER)", false, [](const TPerson&) { return false; }},
      {u"{} = 'Smith'", true,
       [&](const TPerson& P) { return name(P, [](auto& N) { return N == u"Smith"; }); }},
      {u"{} BETWEEN 'B' AND 'Jz'", true,
       [&](const TPerson& P) { return name(P, [](auto& N) { return N >= u"B" && N <= u"Jz"; }); }},
      {u"{} LIKE 'Sm%'", true, [&](const TPerson& P) { return name(P, startsSm); }},
      {u"{} NOT LIKE 'Sm%'", true,
       [&](const TPerson& P) { return name(P, [&](auto& N) { return !startsSm(N); }); }},
      {u"{} LIKE '%th'", true, [&](const TPerson& P) { return name(P, endsTh); }},
      {u"{} NOT LIKE '%th'", true,
       [&](const TPerson& P) { return name(P, [&](auto& N) { return !endsTh(N); }); }},
      {u"{} LIKE '%'", true, [&](const TPerson& P) { return P.Name.has_value(); }},
      {u"{} LIKE 'Smith'", true,
       [&](const TPerson& P) { return name(P, [](auto& N) { return N == u"Smith"; }); }},
      {u"{} LIKE 'S!m!ith' ESCAPE '!'", true,
       [&](const TPerson& P) { return name(P, [](auto& N) { return N == u"Smith"; }); }},
      {u"{} NOT LIKE 'S!m!ith' ESCAPE '!'", true,
       [&](const TPerson& P) { return name(P, [](auto& N) { return N != u"Smith"; }); }},
      // An empty pattern matches the empty text only.
      {u"{} LIKE ''", true, [](const TPerson&) { return false; }},
      {u"{} NOT LIKE ''", true, [](const TPerson& P) { return P.Name.has_value(); }},
      {u"MIN({})", false, [&](const TPerson& P) { return P.Amount == 0; }, true},
      {u"MAX({})", false, [&](const TPerson& P) { return P.Amount == 12; }, true},
      {u"MIN({})", true, [&](const TPerson& P) { return P.Name == u"Azzurra"; }, true},
      {u"MAX({})", true, [&](const TPerson& P) { return P.Name == u"smith"; }, true},
      // Johnson's amounts: NULL, 8, 1, NULL, 0.
      {u"MIN({})", false, [&](const TPerson& P) { return johnson(P) && P.Amount == 0; }, true,
       u"Name = 'Johnson'"},
      {u"MAX({})", false, [&](const TPerson& P) { return johnson(P) && P.Amount == 8; }, true,
       u"NameU = 'Johnson'"},
      {u"MIN({})", false, [](const TPerson&) { return false; }, true, u"AmountU IS NULL"},
  };
  const std::vector<TPerson> people = People();
  for (const auto& test : cases) {
    std::vector<int32_t> expected;
    for (size_t i = 0; i < people.size(); ++i)
      if (test.Holds(people[i])) expected.push_back(static_cast<int32_t>(i) + 1);
    // The suffix picks the column: none for the ascending index, D for the descending one, U for
    // no index. The expected rows are the same for the three of them.
    for (const char16_t* suffix : {u"", u"D", u"U"}) {
      const std::u16string column = (test.Text ? u"Name" : u"Amount") + std::u16string(suffix);
      std::u16string condition = test.Condition;
      // Replaces the first {} only, so a condition names its column once: "{} = 5" with D becomes
      // "AmountD = 5". A condition without {} would make replace throw out_of_range.
      condition.replace(condition.find(u"{}"), 2, column);
      SCOPED_TRACE(UTF16ToUTF8(condition + u" " + test.Within));
      if (!test.OneRow) {
        // The rows come back in row number order, even through a descending index, since no index
        // is active on the cursor. They can therefore be compared with the expected list as it
        // stands.
        EXPECT_EQ(FilteredRows(*cursor, condition, *suffix == u'U' ? 0 : 2), expected);
        continue;
      }
      // A query walks MIN and MAX only through an index.
      if (*suffix == u'U') continue;
      const TCVLTokenOperator op = condition.rfind(u"MIN", 0) == 0 ? toMIN : toMAX;
      const std::vector<int32_t> rows = AggregateRows(*cursor, op, column, test.Within);
      // The case of MIN within the rows whose amount is NULL: there is no value to choose from, so
      // no row is selected, not even one with NULL.
      if (expected.empty()) {
        EXPECT_EQ(rows, expected);
      } else {
        ASSERT_EQ(rows.size(), 1u);
        // Equal keys leave the choice open. The lowest amount, 0, is in rows 1, 27, 40 and 53, and
        // any one of them is right for MIN. Row 14 would have had 0 as well, but its amount is
        // NULL.
        EXPECT_NE(std::find(expected.begin(), expected.end(), rows[0]), expected.end()) << rows[0];
      }
    }
  }
}

// The index of a column compared ignoring case keeps the exact texts'
// order ("Smythe" < "smith"): MIN and MAX compare its keys ignoring case,
// and an equality finds every case of its value.
TEST_F(Filters, AColumnComparedIgnoringCaseIsWalkedInItsOwnOrder) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  const std::vector<TPerson> people = People();
  auto named = [&](const std::function<bool(const std::u16string&)>& Pred) {
    std::vector<int32_t> rows;
    for (size_t i = 0; i < people.size(); ++i)
      if (people[i].Name && Pred(*people[i].Name)) rows.push_back(static_cast<int32_t>(i) + 1);
    return rows;
  };
  // The last key of this index is "smith", but ignoring case "Smythe" is higher, as y comes after
  // i. A walk that just took the last key would fail the MAX case.
  for (const auto& [op, expected] : {std::pair{toMIN, u"Azzurra"}, std::pair{toMAX, u"Smythe"}}) {
    const std::vector<int32_t> rows = AggregateRows(*cursor, op, u"NameC");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(people[static_cast<size_t>(rows[0] - 1)].Name, expected);
  }
  // "Smythe" lies between "Smith" and "smith" in this index, so the matching keys don't stand
  // together. A walk over a single run of equal keys would find only five of the ten rows.
  EXPECT_EQ(FilteredRows(*cursor, u"NameC = 'SMITH'", 2),
            named([](const std::u16string& N) { return N == u"Smith" || N == u"smith"; }));
  // Five names start with sm in some case: Smith, Smythe, Smart, Sm and smith, which makes 25
  // rows.
  EXPECT_EQ(FilteredRows(*cursor, u"NameC LIKE 'sm%'", 2), named([](const std::u16string& N) {
              return N.size() >= 2 && (N[0] == u'S' || N[0] == u's') && (N[1] == u'm' || N[1] == u'M');
            }));
}

TEST_F(Filters, ContainsFindsRowsHavingEveryWordAndContainsAnyRowsHavingOne) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  const std::vector<TPerson> people = People();
  auto rowsWith = [&](const std::function<bool(const std::u16string&)>& Pred) {
    std::vector<int32_t> rows;
    for (size_t i = 0; i < people.size(); ++i)
      if (Pred(people[i].Notes)) rows.push_back(static_cast<int32_t>(i) + 1);
    return rows;
  };
  // The blanks around the text and the word make this match whole words only, also at the start
  // and the end of the text. An empty text has no words.
  auto has = [](const std::u16string& Text, const std::u16string& Word) {
    return (u" " + Text + u" ").find(u" " + Word + u" ") != std::u16string::npos;
  };
  // Both words have to be there, so "red sky at night" is selected, while "red fox" and "blue sky"
  // have only one of them.
  EXPECT_EQ(FilteredRows(*cursor, u"Notes CONTAINS 'red sky'"),
            rowsWith([&](auto& T) { return has(T, u"red") && has(T, u"sky"); }));
  // With ANY a single word is enough. "green" and "fox and hound" match, although neither has both
  // words.
  EXPECT_EQ(FilteredRows(*cursor, u"Notes CONTAINS ANY 'green hound'"),
            rowsWith([&](auto& T) { return has(T, u"green") || has(T, u"hound"); }));
  EXPECT_EQ(FilteredRows(*cursor, u"Notes CONTAINS 'fo*'"),
            rowsWith([&](auto& T) { return has(T, u"fox"); }));
  // The asterisk can also stand inside a word: b, anything, e finds "blue".
  EXPECT_EQ(FilteredRows(*cursor, u"Notes CONTAINS 'b*e'"),
            rowsWith([&](auto& T) { return has(T, u"blue"); }));
}

TEST_F(Filters, RowCountCountsTheMatchingRowsAndTotalRowCountEveryRow) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // The first column has no index and the second has one, so this condition joins both kinds with
  // OR. It holds for 3 rows with amount 5 and 4 rows with amount 6, 7 of the 60.
  const int32_t handle = cursor->CreateFilter(u"AmountU = 5 OR Amount = 6", false, false, true);
  cursor->ActivateFilter(handle);
  int32_t expected = 0;
  for (const TPerson& person : People()) expected += person.Amount == 5 || person.Amount == 6 ? 1 : 0;
  EXPECT_EQ(cursor->GetRowCount(), expected);
  EXPECT_EQ(cursor->GetTotalRowCount(), 60);
  EXPECT_GE(cursor->GetFilterExecutionTime(), 0.0);

  // A row written through the cursor enters the filter bitmap or not.
  Insert(*cursor, TPerson{5, u"New", u""});
  Insert(*cursor, TPerson{7, u"Other", u""});
  // Row 61 has the amount 5 and raises both counts. Row 62 has 7, fails the condition and raises
  // the total only, so the filtered walk ends at row 61.
  EXPECT_EQ(cursor->GetRowCount(), expected + 1);
  EXPECT_EQ(cursor->GetTotalRowCount(), 62);
  EXPECT_EQ(Rows(*cursor).back(), 61);
}

TEST_F(Filters, AnotherSessionsInsertIsFilteredAtTheNextMove) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  const int32_t handle = cursor->CreateFilter(u"Amount = 12", false, false, true);
  cursor->ActivateFilter(handle);
  // Four rows have the amount 12: 12, 25, 38 and 51.
  const int32_t before = cursor->GetRowCount();
  {
    std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
    auto* database =
        static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLLocalCursor writer(database->OpenTableManager(u"", u"People", false), u"People", false, false);
    // The new rows are 61 with the amount 12 and 62 with 11. Only the first may appear in the
    // filtered cursor. The writer and its session are closed at the end of this block, before the
    // first cursor moves.
    Insert(writer, TPerson{12, u"Late", u""});
    Insert(writer, TPerson{11, u"Later", u""});
  }
  // The walk comes before the count is read, because its First is the move at which the cursor
  // takes in the other session's rows.
  const std::vector<int32_t> rows = Rows(*cursor);
  EXPECT_EQ(cursor->GetRowCount(), before + 1);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), 61);
}

// A filter made after another was dropped gets the dropped one's bitmap
// (with the nodes it held) emptied and without a bit count: it selects
// its own rows, none of the dropped filter's, also before it is activated
// and when it selects no row, and its own rows again after the cursor's
// rows changed. A query's filters are made and dropped at each execution.
TEST_F(Filters, AFilterMadeAfterADropStartsFromAnEmptyBitmap) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  const std::vector<int32_t> all = Rows(*cursor);
  const std::vector<int32_t> many = FilteredRows(*cursor, u"Amount >= 0");
  ASSERT_GT(many.size(), 40U);
  const int32_t first = cursor->CreateFilter(u"Amount >= 0", false, false, true);
  cursor->ActivateFilter(first);
  // The address is kept only to be compared. The filter that owned the bitmap is dropped next, so
  // nothing may be read through this pointer from there on.
  const TCVLSparseBitmap* dropped = &UserFilter(*cursor, first).GetBitmap();
  cursor->DropFilter(first);
  // Selects no row on purpose. Bits left over from the dropped filter, which had 53 rows, would
  // appear at once.
  const int32_t none = cursor->CreateFilter(u"Amount = 99", false, false, true);
  TCVLSparseBitmap& reused = UserFilter(*cursor, none).GetBitmap();
  EXPECT_EQ(&reused, dropped) << "the dropped filter's bitmap serves the new one";
  EXPECT_EQ(reused.GetBitCount(), 0);
  EXPECT_EQ(reused.TotalBitsSet(), 0);
  // Making a filter doesn't change what the cursor shows. Only activating it does.
  EXPECT_EQ(Rows(*cursor), all) << "made, not active";
  cursor->ActivateFilter(none);
  EXPECT_TRUE(Rows(*cursor).empty());
  EXPECT_EQ(cursor->GetRowCount(), 0);
  cursor->DropFilter(none);
  const std::vector<int32_t> twelve = FilteredRows(*cursor, u"Amount = 12");
  ASSERT_FALSE(twelve.empty());
  EXPECT_LT(twelve.size(), many.size());
  // Deletes row 12, the first of the four with the amount 12. A filter made afterwards has to find
  // 25, 38 and 51, and the one for "Amount >= 0" has to find 52 rows instead of 53.
  DeleteRow(*cursor, twelve.front());
  EXPECT_EQ(FilteredRows(*cursor, u"Amount = 12"), std::vector<int32_t>(twelve.begin() + 1, twelve.end()));
  EXPECT_EQ(FilteredRows(*cursor, u"Amount >= 0").size(), many.size() - 1);
}

TEST_F(Filters, HandlesCountUpAndListsKeepExecutionAndOptimizationOrder) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // Handle 1 is the layer's range filter.
  const int32_t scan = cursor->CreateFilter(u"AmountU > 2", false, false, true);
  // Made after the scan on AmountU but placed before it in the list. The indexed condition runs
  // first and leaves the scan fewer rows to test.
  const int32_t indexed = cursor->CreateFilter(u"Amount > 2", false, false, true);
  const int32_t scan2 = cursor->CreateFilter(u"NameU > 'A'", false, false, true);
  EXPECT_EQ(scan, 2);
  EXPECT_EQ(indexed, 3);
  EXPECT_EQ(scan2, 4);
  TCVLLocalFilters& filters = *cursor->GetTopLayer().FUserFilters;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < filters.GetCount(); ++i) order.push_back(filters.GetFilter(i)->GetHandle());
  // The two scans keep the order in which they were made, so the list isn't sorted any further
  // than by kind.
  EXPECT_EQ(order, (std::vector<int32_t>{1, indexed, scan, scan2}))
      << "range first, then indexed before scans";

  // A list of its own, so the cursor's filters aren't touched. Starting one below the largest
  // value gives the first filter the largest handle, and the next one has to get 1 instead of
  // overflowing.
  TCVLLocalFilters wrapping(*cursor);
  wrapping.SetLastHandle(std::numeric_limits<int32_t>::max() - 1);
  wrapping.Add(std::make_unique<TCVLRangeFilter>(*cursor), true);
  wrapping.Add(std::make_unique<TCVLRangeFilter>(*cursor), true);
  EXPECT_EQ(wrapping.GetFilter(0)->GetHandle(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(wrapping.GetFilter(1)->GetHandle(), 1) << "handles wrap to 1";
}

TEST_F(Filters, DroppingAFilterThatLaterOnesDependedOnEvaluatesThemAgain) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  const int32_t indexed = cursor->CreateFilter(u"Amount >= 6", false, false, true);
  const int32_t scanned = cursor->CreateFilter(u"AmountU <= 8", false, false, true);
  cursor->ActivateFilter(indexed);
  cursor->ActivateFilter(scanned);
  // The amounts 6 to 8 are in 13 rows, and 37 rows have an amount up to 8. If the scan kept its
  // old result after the drop, the cursor would still show 13.
  int32_t both = 0;
  int32_t scanOnly = 0;
  for (const TPerson& person : People()) {
    both += person.Amount && *person.Amount >= 6 && *person.Amount <= 8 ? 1 : 0;
    scanOnly += person.Amount && *person.Amount <= 8 ? 1 : 0;
  }
  EXPECT_EQ(cursor->GetRowCount(), both);
  // The scan ran only over the rows of the indexed filter; without it, it
  // must see every row again.
  cursor->DropFilter(indexed);
  EXPECT_EQ(cursor->GetRowCount(), scanOnly);
  EXPECT_EQ(static_cast<int32_t>(Rows(*cursor).size()), scanOnly);
}

TEST_F(Filters, AConstrainedCursorRefusesARowFailingItsFilter) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // The constraint works through the active filter: a row the filter wouldn't show can't be
  // written.
  cursor->ActivateFilter(cursor->CreateFilter(u"Amount > 5", false, false, false));
  cursor->SetConstrained(true);
  try {
    Insert(*cursor, TPerson{1, u"Low", u""});
    ADD_FAILURE() << "inserted";
  } catch (const ECVLException& E) {
    // A refused row comes as an exception and not as a false result, so the ASSERT_TRUE inside the
    // helper isn't reached.
    EXPECT_EQ(E.GetErrorCode(), 1009);
  }
  // The refused row leaves nothing behind in the table. The next one has the amount 9, passes and
  // becomes the 61st.
  EXPECT_EQ(cursor->GetTotalRowCount(), 60);
  Insert(*cursor, TPerson{9, u"High", u""});
  EXPECT_EQ(cursor->GetTotalRowCount(), 61);
}

// MIN and MAX select no row when no key has a value: an empty table, keys
// that are all NULL, an index whose rows were all deleted.
TEST_F(Filters, MinAndMaxOfAColumnWithoutValuesSelectNoRow) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  // Runs MIN and MAX over the ascending and descending indexes of both types, eight queries for
  // each state of the same table. State only names the stage in a failure message.
  auto none = [&](const char* State) {
    for (const TCVLTokenOperator op : {toMIN, toMAX})
      for (const char16_t* column : {u"Amount", u"AmountD", u"Name", u"NameD"})
        EXPECT_EQ(AggregateRows(*cursor, op, column), std::vector<int32_t>{})
            << State << " " << UTF16ToUTF8(column);
  };
  none("empty");
  // These rows do have entries for a walk to meet, but no key with a value, unlike the empty table
  // before them.
  for (int32_t i = 0; i < 3; ++i) Insert(*cursor, TPerson{std::nullopt, std::nullopt, u""});
  none("NULL keys");
  for (int32_t i = 1; i <= 3; ++i) DeleteRow(*cursor, i);
  none("deleted rows");
}

// With an active index, a filter that keeps fewer than 2 rows in 100
// becomes a key range from the lowest to the highest key of its rows, so
// that moves seek straight to them; 2 rows in 100 do not.
TEST_F(Filters, OneRowInAHundredBecomesABoundKeyRangeAndTwoDoNot) {
  {
    std::unique_ptr<TCVLLocalCursor> writer = Open();
    // With 100 rows of different amounts, one row is exactly 1 in 100 and two rows are exactly 2
    // in 100, the two sides of the limit.
    for (int32_t i = 0; i < 100; ++i) Insert(*writer, TPerson{i, u"Row", u""});
  }
  TCVLIndexedLocalCursor cursor(Sales->OpenTableManager(u"", u"People", false), u"People", false, false);
  cursor.SetActiveIndex(1);  // ByAmountD
  // The layer keeps this one filter and switches it on and off, so the reference can be held while
  // user filters come and go.
  TCVLRangeFilter& bound = *cursor.GetTopLayer().FBoundRangeFilter;
  // Reads the amounts in the order the cursor moves, which shows both the rows selected and the
  // order of the active index.
  auto amounts = [&] {
    std::vector<int32_t> found;
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
      cursor.GetCurrentRow(*row, false);
      found.push_back(row->GetValues().GetItem(kAmount)->GetAsInteger());
    }
    return found;
  };

  // Neither column has an index, so the filter itself is a scan. The key range is worked out
  // afterwards from the rows it found. The name holds for every row and doesn't narrow the result.
  const int32_t one = cursor.CreateFilter(u"NameU = 'Row' AND AmountU = 42", false, false, true);
  cursor.ActivateFilter(one);
  EXPECT_TRUE(bound.GetActive());
  ASSERT_NE(bound.GetStartKeyValues(), nullptr);
  // The range is made of keys of the active index, so item 0 is the value of AmountD. A single row
  // makes the lowest and the highest key the same, 42.
  EXPECT_EQ(bound.GetStartKeyValues()->GetItem(0)->GetAsInteger(), 42);
  EXPECT_EQ(bound.GetEndKeyValues()->GetItem(0)->GetAsInteger(), 42);
  EXPECT_EQ(amounts(), std::vector<int32_t>{42});
  cursor.DropFilter(one);
  // The range has to go with the filter it was made from. Otherwise the cursor would stay limited
  // to the one key.
  EXPECT_FALSE(bound.GetActive());

  const int32_t two = cursor.CreateFilter(u"AmountU IN (17, 42)", false, false, true);
  cursor.ActivateFilter(two);
  EXPECT_FALSE(bound.GetActive()) << "2 rows in 100 stay a bitmap";
  EXPECT_EQ(amounts(), (std::vector<int32_t>{42, 17})) << "in the descending index's order";
}

// The optimizer's counts come from the index structure: a condition that
// selects 1% of 100,000 rows is estimated near that share, and the
// estimates of the two sides of a comparison add up to the table.
TEST_F(Filters, CountsAreEstimatedFromTheIndexStructure) {
  TCVLBaseTable* table = Sales->BeginCreateTable(u"Big");
  table->CreateSystemColumns();
  table->GetColumns().AddColumn(u"Value", kTypeInteger);
  for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i) table->GetColumns().GetColumn(i)->SetID(i + 1);
  table->GetColumns().SetupColumnInformation();
  std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(u"ByValue", kIndexTypeOrdinary);
  // Column 1 is Value, as the row ID takes position 0.
  index->GetColumns().AddIndexColumn(table->GetColumns().GetColumn(1), false);
  table->GetIndexes().Add(index.release());
  Sales->EndCreateTable(*table);
  TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"Big", false), u"Big", false, false);
  constexpr int32_t kRows = 100000;
  // One transaction holds the 100,000 inserts, and it is committed before the first estimate is
  // made.
  Sales->StartTransaction({}, -1);
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
  for (int32_t i = 0; i < kRows; ++i) {
    // The same row object serves each insert, so it is initialized again every time to drop what
    // the one before left in it.
    cursor.InitializeRow(*row);
    row->GetValues().GetItem(1)->SetAsInteger(i);
    row->GetValues().SetModified(true);
    ASSERT_TRUE(cursor.Insert(*row));
  }
  Sales->Commit(false, false);

  // The estimate is read from the condition's root token as soon as the filter is made. The filter
  // is never activated, so no rows are selected and the figure comes from the optimizer alone.
  auto estimate = [&](const std::u16string& Condition) {
    const int32_t handle = cursor.CreateFilter(Condition, false, false, true);
    TCVLLocalFilters& filters = *cursor.GetTopLayer().FUserFilters;
    int32_t count = -1;
    for (int32_t i = 0; i < filters.GetCount(); ++i)
      if (auto* filter = dynamic_cast<TCVLExprFilter*>(filters.GetFilter(i));
          filter && filter->GetHandle() == handle)
        count = filter->GetExpr().GetTokens()->GetOptimizeCount();
    cursor.DropFilter(handle);
    return count;
  };
  const int32_t onePercent = estimate(u"Value BETWEEN 40000 AND 40999");
  // The range holds exactly 1000 rows. An estimate between 500 and 2000 is accepted, since it
  // comes from the shape of the index and not from counting keys.
  EXPECT_GE(onePercent, kRows / 200) << "about 1% of the rows";
  EXPECT_LE(onePercent, kRows / 50);
  const int32_t below = estimate(u"Value < 70000");
  const int32_t atOrAbove = estimate(u"Value >= 70000");
  EXPECT_NEAR(below, 70000, 7000);
  // Each estimate may be off by up to a tenth of 70000, but both have to divide the table at the
  // same point, so their sum is exact.
  EXPECT_EQ(below + atOrAbove, kRows) << "complementary estimates";
  EXPECT_LE(estimate(u"Value = 123"), 2);

  const int32_t handle = cursor.CreateFilter(u"Value BETWEEN 40000 AND 40999", false, false, true);
  cursor.ActivateFilter(handle);
  // Running the filter gives the exact number of rows, however far off the estimate was.
  EXPECT_EQ(cursor.GetRowCount(), 1000);
}

// A row scan gives the table's read lock back at most every 250 ms: a write
// of another process gets through while the scan is still running.
TEST_F(Filters, ALongRowScanLetsAnotherProcessWrite) {
  std::unique_ptr<TCVLLocalCursor> cursor = Filled();
  // A second set of 60 rows brings the table to 120. At 20 ms a row the scan takes about 2.4
  // seconds, long enough for a write to fall inside it.
  for (const TPerson& person : People()) Insert(*cursor, person);
  // The child opens a session of its own on the same configuration, so both processes work on the
  // same table.
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  test::TChild scanner([&](test::TChild& Self) {
    test::TOtherProcessSession other(configPath, u"Sales");
    // Every row of the scan reports progress, and the report takes 20 ms:
    // the scan of 120 rows runs for over two seconds.
    int32_t reports = 0;
    other.Session->SetProgressInterval(1);
    other.Session->SetOnProgress([&](int32_t, bool&) {
      if (++reports == 2) Self.Report('S');
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    TCVLLocalCursor scan(other.Database->OpenTableManager(u"", u"People", false), u"People", false, false);
    // NameU has no index, so this condition needs a row scan. The user filter isn't activated
    // here. It only binds the condition whose tree the query filter below shares.
    const int32_t handle = scan.CreateFilter(u"NameU <> 'nobody'", false, false, false);
    TCVLLocalFilters& filters = *scan.GetTopLayer().FUserFilters;
    TCVLExprFilter* user = nullptr;
    for (int32_t i = 0; i < filters.GetCount(); ++i)
      if (filters.GetFilter(i)->GetHandle() == handle)
        user = dynamic_cast<TCVLExprFilter*>(filters.GetFilter(i));
    if (user == nullptr) throw std::runtime_error("filter");
    TCVLQueryFilter* query =
        scan.CreateQueryFilter(user->GetExpr().GetTokens(), nullptr, 2.0, false, false, false, true);
    // The scan runs between StartProgress and EndProgress, and the progress reports slow it down.
    // The letter E is sent only after the scan has ended, which makes it the mark the parent looks
    // for.
    other.Session->StartProgress();
    scan.ActivateQueryFilter(query, true);
    other.Session->EndProgress();
    scan.DropQueryFilter(query);
    Self.Report('E');
    // The child stays until the parent releases it, so the parent can read the last report before
    // the process ends.
    Self.AwaitParent();
  });
  ASSERT_EQ(scanner.AwaitReport(), 'S');
  // Gives the scan time to go on after its first reports, so that the insert meets a scan that is
  // well under way and holding its read lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Insert(*cursor, TPerson{1, u"Writer", u""});
  pollfd pending{scanner.ReportHandle(), POLLIN, 0};
  // A timeout of 0 only looks and doesn't wait. The result 0 means no report is pending: the
  // insert has returned, and the child hasn't sent E yet, so the scan is still running.
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the write waited for the end of the scan";
  EXPECT_EQ(scanner.AwaitReport(), 'E');
  scanner.Release();
  // A child whose session or scan failed would not end with 0, so this also covers errors on its
  // side.
  EXPECT_EQ(scanner.Join(), 0);
}

}  // namespace
}  // namespace cvl
