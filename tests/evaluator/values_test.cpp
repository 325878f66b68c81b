// Values in expressions: the aggregates accumulating into a result row, the
// session values and flags, and CONTAINS over text indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/evaluator_support.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cursor_support.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"
#include "storage/row_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::CatchCVL;

/// Hand-built token trees; the pool frees the nodes (a node never frees
/// its children).
class TTree {
 public:
  // The pool stores owning pointers, so growing the vector moves the owners and not the nodes. A
  // returned pointer therefore stays good for as long as the tree lives, and tests may keep it
  // while they make more tokens.
  TCVLExprToken* Make(TCVLTokenType Type, TCVLTokenOperator Op = toNONE,
                      std::initializer_list<TCVLExprToken*> Args = {}) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(Type);
    token->SetTokenOperator(Op);
    for (TCVLExprToken* arg : Args) token->AddArgument(arg);
    FPool.push_back(std::move(token));
    return FPool.back().get();
  }
  // The value is kept as text, whatever the data type. Replacing it later takes two steps: clear
  // the evaluated value, then set the new text, as the overflow test below does.
  TCVLExprToken* Constant(int32_t DataType, const std::u16string& Text) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(DataType);
    if (DataType == kTypeChar) token->SetLength(static_cast<int32_t>(Text.size()));
    // Four places let a decimal constant such as 0.0001 keep its last digit.
    if (DataType == kTypeDecimal) token->SetScale(4);
    token->SetTokenConstant(Text);
    return token;
  }
  /// A column of the context's current row.
  TCVLExprToken* Column(int32_t Position, int32_t DataType, int32_t Length = 0, int32_t Collation = 0) {
    // The position is zero-based and is what the fixtures use as the index into the row: in the
    // aggregate tests 0 is n and 1 is t.
    TCVLExprToken* token = Make(ttCOLUMNREF);
    token->SetName(u"c" + IntToString(Position));
    token->SetPosition(Position);
    token->SetDataType(DataType);
    token->SetLength(Length);
    token->SetCollation(Collation);
    return token;
  }

 private:
  std::vector<std::unique_ptr<TCVLExprToken>> FPool;
};

// ---- Aggregates ---------------------------------------------------------------------------------

/// A query being grouped by hand: a source row (n Integer, t Char) and a
/// result row (RowID, then one column per aggregate, each the argument of a
/// select column at its position).
class Aggregates : public ::testing::Test {
 protected:
  // The source columns are complete here, so they are laid out and their row is built at once. The
  // result columns get only RowID, because each Add appends another one; their layout has to wait
  // for Start.
  Aggregates()
      : Source(test::MakeColumns(kCharacterSetUnicode)), Result(test::MakeColumns(kCharacterSetUnicode)) {
    Source->AddColumn(u"n", kTypeInteger);
    Source->AddColumn(u"t", kTypeChar, 0, 10);
    test::LayOut(*Source);
    SourceRow = std::make_unique<test::TTestRowValues>(kCharacterSetUnicode, *Source, false);
    Result->AddColumn(u"RowID", kTypeInteger);
  }

  /// An aggregate call of Op over Argument (null: COUNT(*)), typed Type,
  /// with Mode and an optional separator.
  TCVLExprToken* Add(TCVLTokenOperator Op, TCVLExprToken* Argument, int32_t Type, int32_t Mode = 0,
                     TCVLExprToken* Separator = nullptr, int32_t Length = 0) {
    if (Argument == nullptr) {
      // COUNT(*) still carries one argument, a column reference named "*" that has no position and
      // no data type.
      Argument = Tree.Make(ttCOLUMNREF);
      Argument->SetName(u"*");
    }
    TCVLExprToken* call = Tree.Make(ttFUNCREF, Op, {Argument});
    if (Separator != nullptr) call->AddArgument(Separator);
    // The mode travels in the token ID. As the first test shows for LIST, 0 takes every value in
    // order of arrival, 1 takes distinct values in order of arrival, 2 takes every value sorted
    // and 3 takes distinct values sorted. COUNT with mode 1 counts distinct values.
    call->SetTokenID(Mode);
    call->SetDataType(Type);
    call->SetLength(Length);
    // Decimal sums keep four places.
    const int32_t scale = Type == kTypeDecimal ? 4 : 0;
    call->SetScale(scale);
    TCVLExprToken* column = Tree.Make(ttSELECTCOLUMN, toNONE, {call});
    // The position is the number of calls added before this one, so it must be read before the
    // push_back below. The matching result column lies one further on, because RowID takes index
    // 0: call 0 accumulates into item 1, call 3 into item 4.
    column->SetPosition(static_cast<int32_t>(Calls.size()));
    Result->AddColumn(u"a" + IntToString(static_cast<int32_t>(Calls.size())), Type, 0, Length, scale);
    Calls.push_back(call);
    return call;
  }
  /// Lays out the result row once every aggregate is added, and installs
  /// the context.
  void Start() {
    // The layout must precede the row built over it, and both rows must be in the context before
    // the guard installs it. Calls belong before Start, since a column added afterwards would not
    // be part of this layout.
    test::LayOut(*Result);
    ResultRow = std::make_unique<test::TTestRowValues>(kCharacterSetUnicode, *Result, false);
    Context.SetCurrentRowValues(SourceRow.get());
    Context.SetResultRowValues(ResultRow.get());
    Bracket.emplace(Evaluator, Context);
  }
  /// A new group: every aggregate column NULL again (the result row's key
  /// stays the same, as it does until the query layer numbers its rows).
  void NewGroup() {
    // The running totals live in these columns, so setting them to NULL is the only signal of a
    // new group that the evaluator gets here. Item 0, the RowID, is skipped by the + 1.
    for (size_t i = 0; i < Calls.size(); ++i)
      ResultRow->GetItem(static_cast<int32_t>(i) + 1)->SetAsNull(true);
  }
  // Feeds one source row to the aggregates: both columns are set first, an empty optional becoming
  // NULL, and then every call is evaluated once in the order it was added. Each evaluation takes
  // the row into that call's result column.
  void Row(std::optional<int32_t> N, std::optional<std::u16string> T) {
    TCVLValue& n = *SourceRow->GetItem(0);
    TCVLValue& t = *SourceRow->GetItem(1);
    if (N)
      n.SetAsInteger(*N);
    else
      n.SetAsNull(true);
    if (T)
      t.SetAsString(*T);
    else
      t.SetAsNull(true);
    for (TCVLExprToken* call : Calls) Evaluator.Evaluate(call);
  }
  /// Aggregate I's column as text, "NULL" when it is NULL.
  std::u16string Text(size_t I) const {
    const TCVLValue& value = *ResultRow->GetItem(static_cast<int32_t>(I) + 1);
    return value.GetNull() ? u"NULL" : value.GetAsString();
  }
  // Gives write access to a running total, so that a test can start from a sum near the edge of
  // its type without adding the rows that lead there.
  TCVLValue& Column(size_t I) { return *ResultRow->GetItem(static_cast<int32_t>(I) + 1); }

  TTree Tree;
  std::unique_ptr<TCVLColumns> Source;
  std::unique_ptr<TCVLColumns> Result;
  std::unique_ptr<test::TTestRowValues> SourceRow;
  std::unique_ptr<test::TTestRowValues> ResultRow;
  // Borrowed pointers into Tree. The index of a call here is also its select column's position and
  // the index that Text and Column take.
  std::vector<TCVLExprToken*> Calls;
  TCVLLocalExprEvaluator Evaluator{kCharacterSetUnicode};
  TCVLEvaluatorContext Context;
  // Optional because the guard can only be made once the rows exist. It is declared last so that
  // it is destroyed first, while the evaluator and the context it was given are still alive.
  std::optional<TCVLEvaluatorContextGuard> Bracket;
};

TEST_F(Aggregates, EachGroupCountsItsOwnNonNullValuesAndListsThemInItsMode) {
  // Each use makes a new column token, so no two aggregates share an argument node.
  const auto n = [&] { return Tree.Column(0, kTypeInteger); };
  const auto t = [&] { return Tree.Column(1, kTypeChar, 10); };
  Add(toCOUNT, n(), kTypeInteger);
  Add(toCOUNT, nullptr, kTypeInteger);
  Add(toCOUNT, n(), kTypeInteger, 1);
  // The sum is typed wider than its Integer argument, so the result column has to hold the sum's
  // type and not the argument's.
  Add(toSUM, n(), kTypeBigInt);
  Add(toLIST, t(), kTypeChar, 0, nullptr, 100);
  Add(toLIST, t(), kTypeChar, 1, Tree.Constant(kTypeChar, u";"), 100);
  Add(toLIST, t(), kTypeChar, 2, nullptr, 100);
  Add(toLIST, t(), kTypeChar, 3, nullptr, 100);
  Add(toMIN, t(), kTypeChar, 0, nullptr, 10);
  Add(toMAX, n(), kTypeInteger);
  Start();

  // One group's source rows and the text expected of each result column after the last of them.
  struct TGroup {
    std::vector<std::pair<std::optional<int32_t>, std::optional<std::u16string>>> Rows;
    std::vector<std::u16string> Expected;  // in the order of the calls
  };
  // In the second group n is 5, 7, 5: COUNT gives 3, COUNT with mode 1 gives 2, SUM gives 17 and
  // MAX gives 7. The NULL t of its first row is passed over, so the list is "x,y" with no leading
  // separator, while COUNT(*) still counts that row and gives 3.
  const std::vector<TGroup> groups = {
      // n is always NULL: COUNT 0, SUM and MAX NULL.
      {{{std::nullopt, u"b"}, {std::nullopt, u"a"}, {std::nullopt, u"b"}},
       {u"0", u"3", u"0", u"NULL", u"b,a,b", u"b;a", u"a,b,b", u"a,b", u"a", u"NULL"}},
      {{{5, std::nullopt}, {7, u"x"}, {5, u"y"}},
       {u"3", u"3", u"2", u"17", u"x,y", u"x;y", u"x,y", u"x,y", u"x", u"7"}},
      // The group begins with a NULL n and then meets the values of the
      // group before it: they count again.
      {{{std::nullopt, u"b"}, {5, u"b"}, {7, u"a"}},
       {u"2", u"3", u"2", u"12", u"b,b,a", u"b;a", u"a,b,b", u"a,b", u"a", u"7"}},
  };
  // All groups run through the same tokens and the same evaluator. Whatever a call remembers of
  // the values it has seen must therefore be dropped between groups, or the mode 1 and mode 3
  // results of a later group would lack values.
  for (size_t g = 0; g < groups.size(); ++g) {
    NewGroup();
    for (const auto& [number, text] : groups[g].Rows) Row(number, text);
    for (size_t i = 0; i < Calls.size(); ++i)
      EXPECT_EQ(test::U8(Text(i)), test::U8(groups[g].Expected[i])) << "group " << g << ", call " << i;
  }
}

TEST_F(Aggregates, MinMaxAndDistinctFollowTheArgumentsCollation) {
  int32_t insensitive = 0;
  SetLocaleFlag(insensitive, kCaseInsensitiveFlag);
  // The calls fall into two blocks of three, 0 to 2 comparing by code unit and 3 to 5 without
  // case. The expected texts below follow that order.
  for (const int32_t collation : {0, insensitive}) {
    Add(toMIN, Tree.Column(1, kTypeChar, 10, collation), kTypeChar, 0, nullptr, 10);
    Add(toMAX, Tree.Column(1, kTypeChar, 10, collation), kTypeChar, 0, nullptr, 10);
    Add(toCOUNT, Tree.Column(1, kTypeChar, 10, collation), kTypeInteger, 1);
  }
  Start();
  // Without case, MIN takes "a", passes over "B" and keeps "a" when the equal "A" arrives. MAX
  // moves from "a" to "B" and stays there. The distinct count sees "a" and "B" only, so it is 2
  // where the comparison by code unit gives 3.
  for (const char16_t* text : {u"a", u"B", u"A"}) Row(1, text);
  // By code unit "A" < "B" < "a"; without case "a" = "A" < "B", and the
  // first of equals stays.
  const std::vector<std::u16string> expected = {u"A", u"a", u"3", u"a", u"B", u"2"};
  for (size_t i = 0; i < Calls.size(); ++i) EXPECT_EQ(test::U8(Text(i)), test::U8(expected[i])) << i;
}

TEST_F(Aggregates, ASumPastItsTypeRaisesTheOperatorsRangeErrorAndKeepsItsTotal) {
  // One overflow case. The sum's type may be wider than the argument's, and the limit under test
  // is that of the sum.
  struct TCase {
    TCVLTokenOperator Op;
    int32_t SumType;
    int32_t ArgumentType;
    const char16_t* Start;  // the sum so far
    const char16_t* Fits;   // added: lands on the edge
    const char16_t* Past;   // added then: one step beyond
  };
  // The first case goes from 2147483646 to 2147483647, the largest Integer, and then one beyond.
  // The decimal case reaches 922337203685477.5807, the largest 64-bit integer read with four
  // places, so 0.0001 more is too much. For floats 1e308 + 7e307 = 1.7e308 still fits a double,
  // but another 1e308 does not. The last case adds squares: 1e154 gives 1e308, while the square of
  // 1e160 is already out of range.
  const std::vector<TCase> cases = {
      {toSUM, kTypeInteger, kTypeSmallInt, u"2147483646", u"1", u"1"},
      {toSUM, kTypeInteger, kTypeSmallInt, u"-2147483647", u"-1", u"-1"},
      {toSUM, kTypeBigInt, kTypeInteger, u"9223372036854775806", u"1", u"1"},
      {toSUM, kTypeBigInt, kTypeBigInt, u"-9223372036854775807", u"-1", u"-1"},
      {toSUM, kTypeDecimal, kTypeDecimal, u"922337203685476.5807", u"1", u"0.0001"},
      {toSUM, kTypeFloat, kTypeFloat, u"1e308", u"7e307", u"1e308"},
      {toSUMSQUARE, kTypeFloat, kTypeFloat, u"0", u"1e154", u"1e160"},
  };
  // The argument tokens are kept so that each constant can be changed between the two evaluations
  // of its call.
  std::vector<TCVLExprToken*> arguments;
  for (const TCase& c : cases) {
    arguments.push_back(Tree.Constant(c.ArgumentType, c.Fits));
    Add(c.Op, arguments.back(), c.SumType);
  }
  Start();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(i);
    // The total is written straight into the result column, and the evaluator carries on from it.
    // Only this case's call is evaluated, so the other columns are left alone.
    Column(i).SetAsString(c.Start);
    Evaluator.Evaluate(Calls[i]);
    // Taken before the failing addition, so that the total can be compared afterwards with the
    // last value that fitted.
    const std::u16string edge = Column(i).GetAsString();
    arguments[i]->SetValue(nullptr);  // the constant is read again from its text
    arguments[i]->SetTokenConstant(c.Past);
    const ECVLException error = CatchCVL([&] { Evaluator.Evaluate(Calls[i]); });
    EXPECT_EQ(error.GetErrorCode(), 1011);
    // The message must name the type of the sum. In the first case the argument is a SmallInt, and
    // naming that type instead would fail here.
    EXPECT_NE(error.GetErrorMsg().find(u"is out of the range of permissible values for the " +
                                       DataTypeToString(c.SumType, 0) + u" type"),
              std::u16string::npos)
        << test::U8(error.GetErrorMsg());
    EXPECT_EQ(test::U8(Column(i).GetAsString()), test::U8(edge)) << "the total did not wrap";
  }
}

TEST_F(Aggregates, AnIntegerSumOverflowsWithTheSameReportAsAnAddition) {
  Add(toSUM, Tree.Constant(kTypeBigInt, u"1"), kTypeBigInt);
  Start();
  TCVLExprToken* add = Tree.Make(ttBINARY, toADD);
  // The plain addition makes the same step as the sum below: the largest 64-bit integer plus 1.
  add->SetLeftToken(Tree.Constant(kTypeBigInt, u"9223372036854775807"));
  add->SetRightToken(Tree.Constant(kTypeBigInt, u"1"));
  add->SetDataType(kTypeBigInt);
  const ECVLException added = CatchCVL([&] { Evaluator.Evaluate(add); });

  Column(0).SetAsLargeInt(std::numeric_limits<int64_t>::max());
  const ECVLException summed = CatchCVL([&] { Evaluator.Evaluate(Calls[0]); });
  // Asserted against the number itself first; if both errors merely had the same wrong code, the
  // comparison after it would still pass.
  ASSERT_EQ(added.GetErrorCode(), 1011);
  EXPECT_EQ(summed.GetErrorCode(), added.GetErrorCode());
  // The detail names the total and the type alike.
  const auto detail = [](const std::u16string& Message) { return Message.substr(Message.find(u'(')); };
  EXPECT_EQ(test::U8(detail(summed.GetErrorMsg())), test::U8(detail(added.GetErrorMsg())));
}

// ---- Flags of the context and the error being handled ---------------------------------------

TEST(EvaluationFlags, TheContextsFlagsOperationAndErrorAreWhatTheCallsRead) {
  TTree tree;
  // The tokens are made once and evaluated again under every case's context, so each evaluation
  // has to replace the value left by the one before, except for the operation text noted in the
  // cases.
  const auto call = [&](TCVLTokenOperator Op, int32_t Type) {
    TCVLExprToken* token = tree.Make(ttFUNCREF, Op);
    token->SetDataType(Type);
    token->SetLength(100);
    return token;
  };
  TCVLExprToken* aborted = call(toABORTED, kTypeBoolean);
  TCVLExprToken* loading = call(toLOADINGUPDATES, kTypeBoolean);
  TCVLExprToken* operation = call(toOPERATION, kTypeChar);
  TCVLExprToken* code = call(toERRORCODE, kTypeInteger);
  TCVLExprToken* message = call(toERRORMSG, kTypeChar);
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);

  struct TCase {
    bool Flags;
    TCVLTableOperation Operation;
    std::exception_ptr Error;
    const char16_t* OperationText;  // after the previous case's
    int32_t Code;
    const char16_t* Message;
  };
  // The order of the cases matters, because the last two expect the "Delete" of the third. An
  // ECVLException reports its own code, here 1011, and the other exception type reports 900 with
  // its message. With no error the code is 0 and the message is empty, even straight after a case
  // that had one.
  const std::vector<TCase> cases = {
      {false, TCVLTableOperation::toInsertRow, nullptr, u"Insert", 0, u""},
      {true, TCVLTableOperation::toUpdateRow, std::make_exception_ptr(ECVLException(1011, u"No room")),
       u"Update", 1011, u"No room"},
      {false, TCVLTableOperation::toDeleteRow, std::make_exception_ptr(EGeneralException(u"Broken")),
       u"Delete", 900, u"Broken"},
      // Loading and verifying leave the text as it was.
      {true, TCVLTableOperation::toLoadRow, nullptr, u"Delete", 0, u""},
      {true, TCVLTableOperation::toVerifyRow, nullptr, u"Delete", 0, u""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    // Each case gets a new context, so an operation text that survives from the previous case
    // cannot have been kept in the context.
    TCVLEvaluatorContext context;
    context.SetAborted(c.Flags);
    // Always the opposite of the aborted flag, so a call that read the wrong one of the two would
    // give the wrong answer in every case.
    context.SetLoadingUpdates(!c.Flags);
    context.SetOperationType(c.Operation);
    context.SetCurException(c.Error);
    TCVLEvaluatorContextGuard bracket(evaluator, context);
    for (TCVLExprToken* token : {aborted, loading, operation, code, message}) evaluator.Evaluate(token);
    EXPECT_EQ(aborted->GetValue()->GetAsBoolean(), c.Flags) << i;
    EXPECT_EQ(loading->GetValue()->GetAsBoolean(), !c.Flags) << i;
    EXPECT_EQ(test::U8(operation->GetValue()->GetAsString()), test::U8(c.OperationText)) << i;
    EXPECT_EQ(code->GetValue()->GetAsInteger(), c.Code) << i;
    EXPECT_EQ(test::U8(message->GetValue()->GetAsString()), test::U8(c.Message)) << i;
  }
}

// ---- Session values ------------------------------------------------------------------------

/// A session of the local engine with the databases Sales (the context's)
/// and Other, and the table Orders of Sales: an identity column ID, then
/// Amount.
class SessionValues : public test::TEvaluatorSessionTest {
 protected:
  SessionValues() {
    // Both tables have the same columns. Customers is there to be the table that a transaction on
    // Orders leaves out.
    for (const char16_t* name : {u"Orders", u"Customers"}) {
      test::CreateTable(*Sales, name, [](TCVLBaseTable& Table) {
        TCVLColumn& id = Table.GetColumns().AddColumn(u"ID", kTypeInteger);
        id.SetIdentity(true);
        id.SetSeedValue(100);
        id.SetIncrementValue(5);
        Table.GetColumns().AddColumn(u"Amount", kTypeInteger);
      });
    }
  }

  /// A call of Op with the given text arguments, evaluated.
  const TCVLValue& Call(TCVLTokenOperator Op, int32_t Type,
                        std::initializer_list<const char16_t*> Texts = {}) {
    TCVLExprToken* token = Tree.Make(ttFUNCREF, Op);
    for (const char16_t* text : Texts) token->AddArgument(Tree.Constant(kTypeChar, text));
    token->SetDataType(Type);
    token->SetLength(100);
    // Two places, so that the version number reads as "2.31" in text.
    if (Type == kTypeDecimal) token->SetScale(2);
    Evaluator().Evaluate(token);
    return *token->GetValue();
  }

  /// Inserts a row into Orders through its manager (the identity is given
  /// by the table).
  void InsertOrder() {
    auto& orders = static_cast<TCVLTableManager&>(Sales->OpenTableManager(u"", u"Orders", false));
    std::unique_ptr<TCVLRowsetRow> row = orders.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, orders.GetColumns(), &orders);
    values.SetRow(row.get());
    // Item 2 is Amount. ID is left unset, so that the table hands out the identity value.
    values.GetItem(2)->SetAsInteger(1);
    values.SetModified(true);
    int32_t number = 0, version = 0, counter = 0;
    EXPECT_TRUE(orders.Insert(values, number, version, counter, false));
    orders.Close(false, true, true);
  }

  // A default member initializer runs before the constructor's body, which needs Sales to create
  // its tables.
  TCVLLocalDatabaseManager* Sales = UseDatabases({u"Sales", u"Other"});
  TTree Tree;
};

TEST_F(SessionValues, TheyNameTheComputerTheCurrentDatabaseTheSessionTheUserAndTheVersion) {
  TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
  EXPECT_EQ(test::U8(Call(toCURCOMPUTER, kTypeChar).GetAsString()),
            test::U8(Local.Engine.GetEnvironment().GetComputerName()));
  EXPECT_EQ(test::U8(Call(toCURDATABASE, kTypeChar).GetAsString()), "Sales");
  EXPECT_EQ(Call(toCURSESSIONID, kTypeInteger).GetAsInteger(), Session->GetHandle());
  EXPECT_EQ(test::U8(Call(toCURUSER, kTypeChar).GetAsString()), "Administrator");
  const TCVLValue& version = Call(toCURVERSION, kTypeDecimal);
  // The raw currency value counts ten-thousandths, so 2.31 is 23100. The text below has two places
  // because the token's scale is 2.
  EXPECT_EQ(version.GetAsCurrency().Raw(), 23100);
  EXPECT_EQ(test::U8(version.GetAsString()), "2.31");

  // After a USE the current database is the other one.
  auto* other =
      static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Other", TCVLLockType::ltShared));
  // Only the context's database manager changes; the session and the evaluator stay the same, so
  // the answer must come from the context at the time of the call.
  Evaluator().GetContext()->SetCurrentDatabaseManager(other);
  EXPECT_EQ(test::U8(Call(toCURDATABASE, kTypeChar).GetAsString()), "Other");
  Evaluator().GetContext()->ResetDatabaseManager();
}

TEST_F(SessionValues, InTransactionAsksTheDatabaseOrOneOfItsTables) {
  TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
  // An empty list asks about the database as a whole, and one name asks about that table.
  const auto inTransaction = [&](std::initializer_list<const char16_t*> Table) {
    return Call(toINTRANS, kTypeBoolean, Table).GetAsBoolean();
  };
  EXPECT_FALSE(inTransaction({}));
  EXPECT_FALSE(inTransaction({u"Orders"}));
  // The transaction covers Orders alone. The database then answers true, but Customers still
  // answers false.
  Sales->StartTransaction({u"Orders"}, -1);
  EXPECT_TRUE(inTransaction({}));
  EXPECT_TRUE(inTransaction({u"Orders"}));
  EXPECT_FALSE(inTransaction({u"Customers"}));
  // A table that does not exist raises an error instead of answering false. The test asks only for
  // some error code, not for a particular one.
  EXPECT_EQ(CatchCVL([&] { inTransaction({u"Nowhere"}); }).GetErrorCode() != 0, true);
  Sales->Rollback();
  EXPECT_FALSE(inTransaction({}));
  EXPECT_FALSE(inTransaction({u"Orders"}));
}

TEST_F(SessionValues, LastIdentityIsTheLastValueTheTableGaveItsIdentityColumn) {
  TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
  InsertOrder();
  InsertOrder();
  // The seed is 100 and the increment 5, and the first row already gets seed plus increment: two
  // inserts give 105 and then 110.
  EXPECT_EQ(Call(toLASTIDENTITY, kTypeInteger, {u"Orders", u"ID"}).GetAsInteger(), 110);
  // A column that exists but is no identity column gives NULL; a name that is no column of the
  // table raises an error.
  EXPECT_TRUE(Call(toLASTIDENTITY, kTypeInteger, {u"Orders", u"Amount"}).GetNull());
  EXPECT_EQ(CatchCVL([&] {
              Call(toLASTIDENTITY, kTypeInteger, {u"Orders", u"Missing"});
            }).GetErrorCode(),
            1011);
}

// ---- CONTAINS ------------------------------------------------------------------------------

TEST_F(SessionValues, ContainsLooksTheSearchWordsUpInTheWordsOfATextIndexedColumn) {
  TCVLBaseTable* table = Sales->BeginCreateTable(u"Notes");
  table->CreateSystemColumns();
  TCVLColumns& columns = table->GetColumns();
  columns.AddColumn(u"Body", kTypeChar, 0, 200);
  columns.AddColumn(u"Plain", kTypeChar, 0, 200);
  // The IDs are numbered from 1 over all columns, the system column at position 0 included. That
  // column is why Body is at position 1 and Plain at 2.
  for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
  columns.SetupColumnInformation();
  std::unique_ptr<TCVLIndex> words = table->GetIndexes().NewIndex(u"Words", kIndexTypeText);
  words->GetColumns().AddIndexColumn(columns.GetColumn(1), false);
  // The index list takes over ownership, hence the release.
  table->GetIndexes().Add(words.release());
  Sales->EndCreateTable(*table);
  // The finished table is looked up in the catalog by name, and the evaluation works with that
  // object rather than the one used to build it.
  TCVLBaseTable* notes = Sales->GetCatalog().FindTable(&Sales->GetCatalog().GetDefaultSchema(), u"Notes",
                                                       Session->GetCurrentUser(), true, false);

  // The row being processed holds the same text in both columns.
  test::TTestRowValues row(kCharacterSetUnicode, notes->GetColumns(), false);
  // No row is ever inserted into Notes, so the words searched are those of this row's text and not
  // the stored content of an index.
  for (int32_t position : {1, 2}) row.GetItem(position)->SetAsString(u"quick brown foxes jumped over");
  // The column tokens hold little more than a name and a position, so the table and the row they
  // refer to have to come from the context.
  Context.SetCurrentTable(notes);
  Context.SetCurrentRowValues(&row);
  TCVLEvaluatorContextGuard bracket(Evaluator(), Context);

  struct TCase {
    int32_t Position;  // 1 indexed, 2 not
    const char16_t* Search;
    bool All;
    bool Any;
  };
  // In "fox* BROWN" the pattern matches foxes but BROWN does not match brown, so the search for
  // all words fails and the search for any succeeds. An empty search is false both ways, even
  // though "all of no words" might be expected to hold. Plain holds the word quick and still
  // answers false, because it has no text index.
  const std::vector<TCase> cases = {
      {1, u"quick jumped", true, true}, {1, u"quick zebra", false, true},
      {1, u"zebra lion", false, false}, {1, u"fox* BROWN", false, true},  // words compare with case
      {1, u"fox*", true, true},                                           // a prefix
      {1, u"fox", false, false},                                          // a whole word only
      {1, u"q*ck ov*r", true, true},                                      // patterns
      {1, u"q*ck l*n", false, true},    {1, u"", false, false},           // no words to look for
      {1, u"a b", false, false},        {2, u"quick", false, false},      // no text index
  };
  for (const TCase& c : cases) {
    for (const bool any : {false, true}) {
      TCVLExprToken* column = Tree.Column(c.Position, kTypeChar, 200);
      column->SetName(c.Position == 1 ? u"Body" : u"Plain");
      // Both operators take the column first and the search text second, and differ only in how
      // many of the words must be found.
      TCVLExprToken* test = Tree.Make(ttEXTBINARY, any ? toCONTAINSANY : toCONTAINS,
                                      {column, Tree.Constant(kTypeChar, c.Search)});
      test->SetDataType(kTypeBoolean);
      Evaluator().Evaluate(test);
      EXPECT_EQ(test->GetValue()->GetAsBoolean(), any ? c.Any : c.All)
          << test::U8(c.Search) << " in column " << c.Position << (any ? " (any)" : "");
    }
  }
}

// ---- Cursor and statement attributes -----------------------------------------------------------

/// A prepared statement with what the attributes read.
class TFakeStatementManager : public TCVLStatementManager {
 public:
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    return std::make_unique<TCVLParamValues>(kCharacterSetUnicode);
  }
  bool GetLiveResult() override { return Live; }
  std::u16string GetExecutionPlan() override { return {}; }
  int32_t GetAffectedRowCount() override { return Affected; }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetStmtResult() override { return Result; }
  TCVLCursor* Execute() override { return nullptr; }

  // These three are what the attributes read, and the test changes each from its default, so that
  // an answer of false or 0 given without asking the manager would show up.
  bool Live = false;
  int32_t Affected = 0;
  bool Result = false;
};

/// The value a cursor or statement declaration holds: prepared when it has
/// a manager, open when it has a cursor; its checks raise as the statement
/// value's do (a test may switch them off to see the evaluator's own).
class TFakeStatementValue : public TCVLContainedValue, public TCVLStatementValueAccess {
 public:
  TFakeStatementValue() : TCVLContainedValue(kCharacterSetUnicode) {}
  TCVLStatementManager* GetStatementManager() const override { return Manager; }
  TCVLCursor* GetResultCursor() const override { return Cursor; }
  // The texts here are this class's own, so an error raised by the value can be told from the one
  // the evaluator words itself.
  void CheckCursorOpen(const std::u16string& Name, int32_t, int32_t) override {
    if (Checks && Cursor == nullptr) throw ECVLException(1000, u"closed " + Name);
  }
  void CheckStatementPrepared(int32_t, int32_t) override {
    if (Checks && Manager == nullptr) throw ECVLException(900, u"unprepared");
  }
  // What the attributes never ask.
  void CheckCursorRow(const std::u16string&, int32_t, int32_t) override {}
  [[noreturn]] void CursorColumnsError(const std::u16string&, const std::u16string&, int32_t,
                                       int32_t) override {
    throw ECVLException(1000, u"columns");
  }
  void Prepare(const std::u16string&, int32_t, int32_t) override {}
  void UnPrepare() override {}
  void Execute(TCVLExprToken*, int32_t, int32_t) override {}
  void CloseResultCursor() override {}
  TCVLCursor* HandOverResultCursor(std::unique_ptr<TCVLValue> /*Self*/) override { return nullptr; }
  TCVLCursorRow* GetResultCursorRow() const override { return nullptr; }
  bool GetWantLiveResult() const override { return true; }
  void SetWantLiveResult(bool) override {}

  // Both are borrowed and point at locals of the test. They begin as null, which stands for
  // neither prepared nor open.
  TCVLStatementManager* Manager = nullptr;
  TCVLCursor* Cursor = nullptr;
  bool Checks = true;
};

TEST(CursorAttributes, TheyReadTheOpenResultCursorAndThePreparedStatement) {
  TTree tree;
  TCVLExprToken* declared = tree.Make(ttSTATEMENT);
  declared->SetName(u"People");
  auto owned = std::make_unique<TFakeStatementValue>();
  // Taken before the value is moved into the token. The move hands over ownership but leaves the
  // object where it is, so the test can go on changing it through this reference.
  TFakeStatementValue& statement = *owned;
  declared->SetValue(std::move(owned));
  TFakeStatementManager manager;
  manager.Live = true;
  manager.Affected = 7;
  manager.Result = true;
  test::TTestCursor cursor;
  cursor.Rows = {{1, u"a", {}}, {2, u"b", {}}};
  cursor.Start(1);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  const auto call = [&](TCVLTokenOperator Op, int32_t Type, TCVLExprToken* Extra = nullptr) -> TCVLValue& {
    // The two statement attributes need a statement reference, while the rest go through a cursor
    // reference. Both kinds lead to the same declaration through the source token, which is where
    // the value is found.
    TCVLExprToken* reference =
        tree.Make(Op == toROWSAFFECTED || Op == toSTMTRESULT ? ttSTATEMENTREF : ttCURSORREF);
    reference->SetSourceToken(declared);
    TCVLExprToken* token = tree.Make(ttFUNCREF, Op, {reference});
    if (Extra != nullptr) token->AddArgument(Extra);
    token->SetDataType(Type);
    token->SetLength(100);
    // The line and column reappear in the text of the closed cursor error checked below.
    token->SetLine(3);
    token->SetCol(9);
    evaluator.Evaluate(token);
    return *token->GetValue();
  };
  const auto columnName = [&](TCVLExprToken* Number) {
    return test::U8(call(toCOLNAME, kTypeChar, Number).GetAsString());
  };

  // Neither prepared nor open: the statement value's own errors, and the
  // evaluator's where the value would not raise.
  for (const bool checks : {true, false}) {
    statement.Checks = checks;
    EXPECT_EQ(CatchCVL([&] { call(toEOF, kTypeBoolean); }).GetErrorCode(), 1000) << checks;
    EXPECT_EQ(CatchCVL([&] { call(toROWSAFFECTED, kTypeInteger); }).GetErrorCode(), 900) << checks;
  }
  // The loop has left the value's checks switched off, so this message is the evaluator's own. It
  // takes the name People from the declaration and the position from the call token.
  EXPECT_EQ(
      test::U8(CatchCVL([&] { call(toBOF, kTypeBoolean); }).GetErrorMsg()),
      "An error occurred with the cursor People at line 3 and column 9 (An attempt was made to access a "
      "closed cursor)");

  statement.Manager = &manager;
  statement.Cursor = &cursor;
  EXPECT_FALSE(call(toBOF, kTypeBoolean).GetAsBoolean());
  EXPECT_FALSE(call(toEOF, kTypeBoolean).GetAsBoolean());
  EXPECT_EQ(call(toROWCOUNT, kTypeInteger).GetAsInteger(), 2);
  // The visible columns A, T and B; the hidden row identifier is not one.
  EXPECT_EQ(call(toCOLCOUNT, kTypeInteger).GetAsInteger(), 3);
  EXPECT_EQ(columnName(tree.Constant(kTypeInteger, u"1")), "A");
  EXPECT_EQ(columnName(tree.Constant(kTypeInteger, u"3")), "B");
  // Column numbers start at 1, and with three visible columns anything outside 1 to 3 gives an
  // empty name rather than an error.
  for (const char16_t* outside : {u"0", u"4", u"-1"})
    EXPECT_EQ(columnName(tree.Constant(kTypeInteger, outside)), "");
  EXPECT_TRUE(call(toSENSITIVE, kTypeBoolean).GetAsBoolean());
  EXPECT_EQ(call(toROWSAFFECTED, kTypeInteger).GetAsInteger(), 7);
  EXPECT_TRUE(call(toSTMTRESULT, kTypeBoolean).GetAsBoolean());

  // Past the last row.
  cursor.Eof = true;
  EXPECT_TRUE(call(toEOF, kTypeBoolean).GetAsBoolean());
}

}  // namespace
}  // namespace cvl
