/*
 * Checks the SQL text that TCVLExprBuilder writes for expressions, queries, statements and
 * optimizer plans. Short factory functions build token trees by hand, a Tree takes ownership of
 * the root, and a fresh builder usually turns it into UTF-8 text that is compared with a literal.
 * The slot positions those factories fill are the contract with the builder, so a change of tree
 * layout has to be made in them too. One group goes through TCVLExprParser instead and compares
 * trees before and after writing. The last group builds very deep or long trees to pin down which
 * shapes may recurse, which may not, and what state a failed build leaves behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/cvldatetime.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {
namespace {

using Node = TCVLExprToken;

// ---- Hand-built trees in the shapes the parser produces ----

Node* N(TCVLTokenType Type, TCVLTokenOperator Op = toNONE) {
  // The node comes back as a raw pointer with no owner yet. Callers either hand it to a parent
  // node or wrap the root in a Tree, so a node belongs in one place only.
  Node* n = new Node;
  n->SetTokenType(Type);
  n->SetTokenOperator(Op);
  return n;
}

Node* Named(TCVLTokenType Type, std::u16string_view Name) {
  Node* n = N(Type);
  n->SetName(std::u16string(Name));
  return n;
}

// Type and subtype are set only when the caller gives them, so a plain Const(u"NULL") stays
// untyped. The text is passed without quotes or keywords, because the builder is expected to add
// them according to the type: 00FF with kTypeBlob is written as X'00FF'.
Node* Const(std::u16string_view Text, int32_t DataType = kTypeUnknown, int32_t SubType = kSubTypeNone) {
  Node* n = N(ttCONST);
  n->SetTokenConstant(std::u16string(Text));
  if (DataType != kTypeUnknown) n->SetDataType(DataType);
  if (SubType != kSubTypeNone) n->SetSubType(SubType);
  return n;
}

Node* Int(int32_t Value) {
  return Const(IntToString(Value), kTypeInteger);
}
Node* Str(std::u16string_view Text) {
  return Const(Text, kTypeChar);
}

// Two null arguments reserve the column's optional slots: 0 for an element index clause and 1 for
// a collation clause. Tests that need them replace the null with SetArgument, which relies on the
// slots being there.
Node* Col(std::u16string_view Name, std::u16string_view Table = u"") {
  Node* n = Named(ttCOLUMNREF, Name);
  n->SetSourceName(std::u16string(Table));
  n->AddArgument(nullptr);
  n->AddArgument(nullptr);
  return n;
}

// Parentheses are not marked here, even when the operands would need them. Wrap an operand in
// Paren to mark it, or leave it unmarked to test that the builder works them out from the shape.
Node* Bin(TCVLTokenOperator Op, Node* Left, Node* Right) {
  Node* n = N(ttBINARY, Op);
  n->SetLeftToken(Left);
  n->SetRightToken(Right);
  return n;
}

// A unary operator keeps its single operand in the left token; the right one stays unset.
Node* Un(TCVLTokenOperator Op, Node* Operand) {
  Node* n = N(ttUNARY, Op);
  n->SetLeftToken(Operand);
  return n;
}

// Arguments are appended in order, and a null in the list still takes up a position, which is how
// optional slots are left empty. Returning n lets calls be nested.
Node* WithArgs(Node* n, std::initializer_list<Node*> Args) {
  for (Node* a : Args) n->AddArgument(a);
  return n;
}

// Extended operators hold their operands as arguments rather than as left and right tokens. The
// tested value comes first, then for instance the pattern and escape of LIKE, the bounds of
// BETWEEN or the list of IN.
Node* Ext(TCVLTokenOperator Op, std::initializer_list<Node*> Args) {
  return WithArgs(N(ttEXTBINARY, Op), Args);
}

// TokenID carries the modifiers of aggregate calls. The cases below expect 1 to write DISTINCT, 2
// to write ORDERED and 3 to write both.
Node* Func(TCVLTokenOperator Op, std::initializer_list<Node*> Args, int32_t TokenID = 0) {
  Node* n = WithArgs(N(ttFUNCREF, Op), Args);
  n->SetTokenID(TokenID);
  return n;
}

Node* Clause(TCVLTokenOperator Op, std::initializer_list<Node*> Args = {}) {
  return WithArgs(N(ttCLAUSE, Op), Args);
}
Node* Row(std::initializer_list<Node*> Args) {
  return WithArgs(N(ttROWVALUE), Args);
}
// The collation name sits one level down, as a reference inside a COLLATE clause, and that whole
// clause goes into the collation slot of a column, parameter or sort item.
Node* Collate(std::u16string_view Name) {
  return Clause(toCOLLATE, {Named(ttCOLLATIONREF, Name)});
}

// Marks the node as parenthesized in the source. The builder keeps such a mark even where it
// changes nothing, so a marked 1 compared with 0 gives (1) > 0.
Node* Paren(Node* n) {
  n->SetParentheses(true);
  return n;
}

// A query with the fixed slots 0 to 11: empty clause, set-operation clause,
// select list (ALL), the rest empty.
Node* Query() {
  Node* q = WithArgs(N(ttQUERY), {Clause(toNONE), Clause(toNONE), Clause(toALL)});
  // Nine nulls after the three clauses make twelve slots, so that SetArgument can later fill a
  // slot such as 7 or 11 directly. Anything appended after that lands at 12 or beyond, where the
  // trailing RANGE and join option clauses go.
  for (int32_t i = 3; i <= 11; ++i) q->AddArgument(nullptr);
  return q;
}

// Adds one column to the select list and returns the query, so calls nest from the inside out: in
// Select(Select(Query(), a), b) column a comes first.
Node* Select(Node* Q, Node* Expr, std::u16string_view Alias = u"", bool Hidden = false) {
  Node* column = WithArgs(N(ttSELECTCOLUMN), {Expr});
  column->SetCorrelationName(std::u16string(Alias));
  column->SetHidden(Hidden);
  Q->GetArgumentTokens(kQuerySelectList)->AddArgument(column);
  return Q;
}

// A FROM table: no derived query, an empty condition clause, a join clause.
Node* Table(std::u16string_view Name, std::u16string_view Alias = u"") {
  Node* t = WithArgs(Named(ttTABLEREF, Name), {nullptr, Clause(toNONE), Clause(toNONE)});
  t->SetCorrelationName(std::u16string(Alias));
  return t;
}

// The FROM clause is created when the first table arrives, so a query without tables keeps a null
// slot and writes no FROM. The table is returned, not the query, because callers need it as an end
// of a join.
Node* From(Node* Q, Node* T) {
  if (!Q->GetArgumentTokens(kQueryFrom)) Q->SetArgument(kQueryFrom, Clause(toNONE));
  Q->GetArgumentTokens(kQueryFrom)->AddArgument(T);
  return T;
}

// The join is stored at the left table and refers to its target, which callers have already put
// into the FROM list with From. A null condition adds no argument, and an inner or outer join then
// ends in a bare ON.
void Join(Node* Left, TCVLTokenOperator Kind, Node* Target, Node* Condition) {
  Node* join = N(ttJOIN, Kind);
  join->SetTargetToken(Target);
  if (Condition) join->AddArgument(Condition);
  Left->GetArgumentTokens(kTableJoins)->AddArgument(join);
}

// Slot 7 is the WHERE clause; calling this a second time replaces the condition instead of adding
// to it.
Node* Where(Node* Q, Node* Condition) {
  Q->SetArgument(7, Clause(toNONE, {Condition}));
  return Q;
}

// A sort or group item has three slots: expression, collation and direction. With toNONE the
// direction slot is null, so neither ASC nor DESC is written.
Node* Item(Node* Expr, TCVLTokenOperator Direction = toNONE, Node* Collation = nullptr) {
  return WithArgs(N(ttSELECTCOLUMNREF), {Expr, Collation, Direction == toNONE ? nullptr : Clause(Direction)});
}

// SELECT <column> FROM <table>.
Node* SimpleQuery(std::u16string_view Column, std::u16string_view TableName) {
  Node* q = Select(Query(), Col(Column));
  From(q, Table(TableName));
  return q;
}

// The statement node of INSERT, UPDATE or DELETE over a query-shaped node.
Node* Statement(TCVLTokenOperator Op, Node* Target, Node* Slot2, Node* Slot3, Node* Slot4,
                Node* WhereClause) {
  // Slots 2 to 4 change meaning with the statement: column list, values and source query for
  // INSERT, targets and new values for UPDATE, nothing for DELETE. The target table sits in slot
  // 6, where a query has its FROM clause.
  Node* q = WithArgs(
      N(ttQUERY), {Clause(toNONE), Clause(toNONE), Slot2, Slot3, Slot4, nullptr, Clause(toNONE, {Target})});
  // An INSERT node ends at slot 6, and WhereClause is ignored for it. UPDATE and DELETE get slot 7
  // in any case, null when there is no condition.
  if (Op != toINSERT) q->AddArgument(WhereClause);
  return WithArgs(N(ttDYNSTATEMENT, Op), {q});
}

// DataType is the type of the value alone; the node's own type must be set separately, and one
// case leaves it unset on purpose. An empty Set leaves the value untouched after its type is
// given, which the tests use as a null value.
Node* WithValue(Node* n, int32_t DataType, const std::function<void(TCVLValue&)>& Set) {
  auto value = std::make_unique<TCVLContainedValue>(kCharacterSetUnicode);
  value->SetDataType(DataType);
  if (Set) Set(*value);
  n->SetValue(std::move(value));
  return n;
}

// ---- Building ----

using Tree = TCVLTokenTreePtr;

// The text of an expression, on one line without indentation.
std::string Expr(const Node* n, bool ParameterValues = false) {
  // Level -1 turns indentation off entirely, whereas 0 already indents. A new builder for each
  // call keeps text and switches of one case from reaching the next.
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  b.SetIncludeParameterValues(ParameterValues);
  b.BuildExpr(n);
  return UTF16ToUTF8(b.GetExpressionLiteral());
}

// Make is a function rather than a finished node so that a tree comes into being only when its
// case runs, and goes straight into the Tree that frees it.
struct Case {
  std::function<Node*()> Make;
  std::string Expected;
};

void ExpectExpressions(std::initializer_list<Case> Cases) {
  for (const Case& c : Cases) {
    const Tree tree(c.Make());
    EXPECT_EQ(Expr(tree.get()), c.Expected);
  }
}

// Returns the day number the date is stored as. If MakeDate refuses the parts, the expectation
// marks the test as failed and the result is whatever date then holds, so use valid dates only.
int32_t Date(int32_t Year, int32_t Month, int32_t Day) {
  int32_t date = 0;
  EXPECT_TRUE(MakeDate(TCVLParsedDate{Year, Month, Day}, date, false));
  return date;
}

// ---- Constants ----

TEST(ExprBuilderConstantTest, EachTypeInItsLiteralForm) {
  const int32_t date = Date(2024, 1, 31);
  // Times are milliseconds since midnight: 13:45:30 is 825 minutes, then 49530 seconds, then
  // 49530000.
  const int32_t time = ((13 * 60 + 45) * 60 + 30) * 1000;
  // The date has to be widened before the multiplication, since 25 days of 86400000 ms already
  // exceed the range of int32_t.
  const int64_t timeStamp = int64_t{date} * 86400000 + time;
  // One day, two hours, three minutes and four seconds: 26 hours, 1563 minutes, 93784 seconds, so
  // 93784000 ms.
  const int64_t dayTime = (((1 * 24 + 2) * 60 + 3) * 60 + 4) * int64_t{1000};
  // The type decides the wrapping and the text itself is kept: the hand-written interval 1
  // 02:03:04 keeps its leading zero, while DayTimeIntervalToSQLStr yields 2:03:04. The interval
  // subtype selects the qualifier, as 240 gives DAY TO SECOND and 6 gives YEAR TO MONTH, where 17
  // months become 1-05. A blob is written as hex unless its subtype is CLOB, and untyped words
  // such as NULL and UTC stay bare.
  ExpectExpressions({
      {[] { return Str(u"O'Brien"); }, "'O''Brien'"},
      {[] {
         return Const(BinaryToSQLStr({0x0A, 0xFF}), kTypeBytes);
       },
       "X'0AFF'"},
      {[=] { return Const(DateToSQLStr(date), kTypeDate); }, "DATE '2024-01-31'"},
      {[=] { return Const(TimeToSQLStr(time, true), kTypeTime); }, "TIME '13:45:30'"},
      {[=] { return Const(TimeStampToSQLStr(timeStamp, true), kTypeTimeStamp); },
       "TIMESTAMP '2024-01-31 13:45:30'"},
      {[] { return Const(u"1 02:03:04", kTypeDayTimeInterval, 240); }, "INTERVAL '1 02:03:04' DAY TO SECOND"},
      {[=] { return Const(DayTimeIntervalToSQLStr(-dayTime, 240), kTypeDayTimeInterval, 240); },
       "INTERVAL '-1 2:03:04' DAY TO SECOND"},
      {[] { return Const(YearMonthIntervalToSQLStr(17, 6), kTypeYearMonthInterval, 6); },
       "INTERVAL '1-05' YEAR TO MONTH"},
      {[] { return Const(u"90", kTypeDayTimeInterval, 8); }, "INTERVAL '90' MSECOND"},
      {[] { return Const(u"NULL"); }, "NULL"},
      {[] { return Const(BooleanToSQLStr(true), kTypeBoolean); }, "TRUE"},
      {[] { return Const(FloatToSQLStr(12.5), kTypeFloat); }, "12.5"},
      {[] { return Const(FloatToSQLStr(1.5e20), kTypeFloat); }, "1.5E20"},
      {[] { return Const(FloatToSQLStr(-1.0 / 0.0), kTypeFloat); }, "-INF"},
      {[] { return Const(u"-5", kTypeInteger); }, "-5"},
      {[] { return Const(u"3.00", kTypeDecimal); }, "3.00"},
      {[] { return Const(u"it's", kTypeBlob, kSubTypeCLOB); }, "'it''s'"},
      {[] { return Const(u"00FF", kTypeBlob); }, "X'00FF'"},
      {[] { return Const(u"UTC"); }, "UTC"},
  });
}

// Text that would not read back as the one constant it is written as.
TEST(ExprBuilderConstantTest, TextThatWouldChangeTheStatementIsQuoted) {
  // A numeric type alone is not enough for text to be written bare: it must also read as a number,
  // or it becomes one quoted string with inner quotes doubled. Bytes that are not hex lose the X
  // prefix in the same way, while dates and intervals keep their keyword and qualifier around the
  // quoted text.
  ExpectExpressions({
      {[] { return Const(u"1) OR (1 = 1", kTypeInteger); }, "'1) OR (1 = 1'"},
      {[] { return Const(u"1 -- rest", kTypeFloat); }, "'1 -- rest'"},
      {[] { return Const(u"SELECT"); }, "'SELECT'"},
      {[] { return Const(u""); }, "''"},
      {[] { return Const(u"0A' OR 'x", kTypeBytes); }, "'0A'' OR ''x'"},
      {[] { return Const(u"2024-01-31' OR 'x", kTypeDate); }, "DATE '2024-01-31'' OR ''x'"},
      {[] { return Const(u"1' DAY", kTypeDayTimeInterval, 128); }, "INTERVAL '1'' DAY' DAY"},
  });
}

TEST(ExprBuilderConstantTest, DynamicParameters) {
  // Each helper returns a setter that holds its own copy of v. The cases capture the helpers by
  // reference, which holds because they run inside this same function.
  const auto integer = [](int32_t v) { return [v](TCVLValue& value) { value.SetAsInteger(v); }; };
  const auto text = [](std::u16string v) { return [v](TCVLValue& value) { value.SetAsString(v); }; };
  struct ParamCase {
    std::function<Node*()> Make;
    bool IncludeValues;
    std::string Expected;
  };
  // A value is written only if the switch is on and the parameter has one; otherwise the text is a
  // question mark. A written value follows the rules for constants, including doubled quotes.
  const ParamCase cases[] = {
      {[] { return N(ttDYNPARAMREF); }, true, "?"},
      {[&] {
         Node* p = N(ttDYNPARAMREF);
         p->SetDataType(kTypeInteger);
         return WithValue(p, kTypeInteger, integer(5));
       },
       false, "?"},
      {[&] {
         Node* p = N(ttDYNPARAMREF);
         p->SetDataType(kTypeInteger);
         return WithValue(p, kTypeInteger, integer(5));
       },
       true, "5"},
      {[&] {
         Node* p = N(ttDYNPARAMREF);
         p->SetDataType(kTypeChar);
         return WithValue(p, kTypeChar, text(u"it"));
       },
       true, "'it'"},
      // A null value is NULL, not the zero its datum reads as.
      {[&] {
         Node* p = N(ttDYNPARAMREF);
         p->SetDataType(kTypeInteger);
         return WithValue(p, kTypeInteger, nullptr);
       },
       true, "NULL"},
      // An untyped parameter takes the form of its value's type.
      {[&] { return WithValue(N(ttDYNPARAMREF), kTypeChar, text(u"x' OR 'y")); }, true, "'x'' OR ''y'"},
      {[&] {
         Node* p = N(ttDYNPARAMREF);
         p->SetDataType(kTypeInteger);
         return WithValue(p, kTypeInteger, integer(-7));
       },
       true, "-7"},
  };
  for (const ParamCase& c : cases) {
    const Tree tree(c.Make());
    EXPECT_EQ(Expr(tree.get(), c.IncludeValues), c.Expected);
  }
}

// ---- Names ----

TEST(ExprBuilderNameTest, NamesAreQuotedSoThatTheyReadBackAsTheSameName) {
  // Column, table and collation names are always put in double quotes here, with an inner quote
  // doubled. Variables, parameters, arrays, cursors and user functions stay bare when the name is
  // a plain identifier, and are quoted when it has other characters, is a keyword like select, or
  // matches a built-in function regardless of case, like Abs.
  ExpectExpressions({
      {[] { return Col(u"a\"b"); }, R"("a""b")"},
      {[] { return Col(u"a", u"t"); }, R"("t"."a")"},
      {[] {
         Node* n = Named(ttNONE, u"x");
         n->SetDatabaseName(u"db");
         n->SetSourceName(u"s");
         return n;
       },
       R"("db"."s"."x")"},
      {[] { return Col(u"*"); }, "*"},
      {[] { return Col(u"*", u"t"); }, R"("t".*)"},
      {[] {
         Node* c = Col(u"a");
         // Fills the two slots Col reserves. The index is written before the collation, each after
         // a space.
         c->SetArgument(0, Clause(toNONE, {Int(2)}));
         c->SetArgument(1, Collate(u"ANSI_CI"));
         return c;
       },
       R"("a" [2] COLLATE "ANSI_CI")"},
      {[] { return Table(u"t", u"u"); }, R"("t" AS "u")"},
      {[] { return Named(ttTABLE, u"t"); }, R"("t")"},
      {[] {
         Node* c = N(ttSELECTCOLUMN);
         c->SetCorrelationName(u"x");
         return c;
       },
       R"("x")"},
      {[] { return Named(ttVARIABLEREF, u"total"); }, "total"},
      {[] { return Named(ttVARIABLEREF, u"my var"); }, R"("my var")"},
      {[] { return Named(ttVARIABLEREF, u"select"); }, R"("select")"},
      {[] { return Named(ttVARIABLEREF, u"Abs"); }, R"("Abs")"},
      {[] {
         return WithArgs(Named(ttPARAMREF, u"p"), {nullptr, Collate(u"UNI")});
       },
       R"(p COLLATE "UNI")"},
      {[] {
         // The number written for an array is its count of arguments, so three nulls give arr [3].
         // An element reference instead holds its index inside a clause.
         return WithArgs(Named(ttARRAY, u"arr"), {nullptr, nullptr, nullptr});
       },
       "arr [3]"},
      {[] { return WithArgs(Named(ttARRAYELEMENTREF, u"arr"), {Clause(toNONE, {Int(1)})}); }, "arr [1]"},
      {[] { return Func(toUDF, {Int(1)}); }, "\"\"(1)"},
      {[] {
         Node* f = Func(toUDF, {Int(1), Str(u"x")});
         f->SetName(u"myfunc");
         return f;
       },
       "myfunc(1, 'x')"},
      {[] {
         // A function name takes the same quoting test as a variable. Written bare, f() OR g would
         // read as a call followed by an operator.
         Node* f = Func(toUDF, {});
         f->SetName(u"f() OR g");
         return f;
       },
       R"("f() OR g"())"},
      {[] {
         Node* t = N(ttDATATYPE);
         t->SetTokenConstant(u"VARCHAR");
         return t;
       },
       "VARCHAR"},
  });
}

TEST(ExprBuilderNameTest, SelectColumnReferenceWritesTheColumnItRefersTo) {
  // The query owns the select column that both references below point at, so it is declared first
  // and therefore destroyed last. The alias x is not written: a reference stands for the
  // expression behind the column.
  const Tree q(Select(Query(), Bin(toADD, Col(u"a"), Int(1)), u"x"));
  const Tree ref(N(ttSELECTCOLUMNREF));
  ref->SetSourceToken(q->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0));
  EXPECT_EQ(Expr(ref.get()), R"("a" + 1)");
  // Where it stands as an operand, the expression keeps its precedence.
  const Tree product(Bin(toMUL, N(ttSELECTCOLUMNREF), Int(2)));
  // This second reference shares the same column. The reference node itself has no operator, so
  // the parentheses in the expected text can only come from looking at the precedence of the
  // addition it refers to.
  product->GetLeftToken()->SetSourceToken(ref->GetSourceToken());
  EXPECT_EQ(Expr(product.get()), R"(("a" + 1) * 2)");
}

// ---- Operators ----

TEST(ExprBuilderOperatorTest, OperatorsAndTheParenthesesTheTreeMarks) {
  // Apart from the pairs marked with Paren, these shapes read back correctly without help: tighter
  // operators sit below looser ones, and chains of equal precedence lean to the left. That is why
  // a - b - c and a * b MOD 2 come out bare.
  ExpectExpressions({
      {[] { return Un(toNOT, Bin(toEQ, Col(u"a"), Int(1))); }, R"(NOT "a" = 1)"},
      {[] { return Un(toNEGATE, Col(u"x")); }, R"(- "x")"},
      {[] { return Bin(toOR, Col(u"a"), Bin(toAND, Col(u"b"), Col(u"c"))); }, R"("a" OR "b" AND "c")"},
      {[] { return Bin(toAND, Paren(Bin(toOR, Col(u"a"), Col(u"b"))), Col(u"c")); },
       R"(("a" OR "b") AND "c")"},
      {[] { return Bin(toSUB, Bin(toSUB, Col(u"a"), Col(u"b")), Col(u"c")); }, R"("a" - "b" - "c")"},
      {[] { return Bin(toMOD, Bin(toMUL, Col(u"a"), Col(u"b")), Int(2)); }, R"("a" * "b" MOD 2)"},
      {[] { return Bin(toNE, Bin(toADD, Col(u"a"), Int(1)), Bin(toDIV, Col(u"b"), Int(2))); },
       R"("a" + 1 <> "b" / 2)"},
      {[] { return Bin(toLE, Col(u"a"), Int(1)); }, R"("a" <= 1)"},
      {[] { return Bin(toGE, Col(u"a"), Int(1)); }, R"("a" >= 1)"},
      {[] { return Bin(toLT, Col(u"a"), Bin(toMUL, Int(2), Const(u"-5", kTypeInteger))); },
       R"("a" < 2 * -5)"},
      {[] { return Bin(toGT, Paren(Int(1)), Int(0)); }, "(1) > 0"},
      {[] {
         // The interval qualifier has to follow a closing parenthesis. The node is already marked,
         // and the expected text shows that no second pair is added for the qualifier.
         Node* n = Paren(Bin(toSUBINTERVAL, Col(u"d1"), Col(u"d2")));
         n->SetDataType(kTypeDayTimeInterval);
         n->SetSubType(128);
         return n;
       },
       R"(("d1" - "d2") DAY)"},
      {[] {
         // The optional third argument of LIKE becomes ESCAPE; with two arguments the keyword is
         // left out.
         return Ext(toLIKE, {Col(u"x"), Str(u"a%"), Str(u"\\")});
       },
       R"("x" LIKE 'a%' ESCAPE '\')"},
      {[] {
         return Ext(toNOTLIKE, {Col(u"x"), Str(u"a%")});
       },
       R"("x" NOT LIKE 'a%')"},
      {[] {
         // The first argument is the tested value and the remaining ones form the list. With
         // nothing after the first, an empty pair of parentheses is still written.
         return Ext(toNOTIN, {Col(u"x"), Int(1), Int(2)});
       },
       R"("x" NOT IN (1, 2))"},
      {[] { return Ext(toIN, {Col(u"x")}); }, R"("x" IN ())"},
      {[] {
         return Ext(toISNULL, {Col(u"x"), Const(u"NULL")});
       },
       R"("x" IS NULL)"},
      {[] {
         return Ext(toISNOTNULL, {Col(u"x"), Const(u"NULL")});
       },
       R"("x" IS NOT NULL)"},
      {[] {
         return Ext(toBETWEEN, {Col(u"x"), Int(1), Int(2)});
       },
       R"("x" BETWEEN 1 AND 2)"},
      {[] {
         return Ext(toNOTBETWEEN, {Col(u"x"), Int(1), Int(2)});
       },
       R"("x" NOT BETWEEN 1 AND 2)"},
      {[] {
         return Ext(toCONTAINS, {Col(u"x"), Str(u"w")});
       },
       R"("x" CONTAINS 'w')"},
      {[] {
         return Ext(toCONTAINSANY, {Col(u"x"), Str(u"w")});
       },
       R"("x" CONTAINS ANY 'w')"},
      {[] {
         return Ext(toNOTCONTAINS, {Col(u"x"), Str(u"w")});
       },
       R"("x" DOES NOT CONTAIN 'w')"},
      {[] {
         return Ext(toNOTCONTAINSANY, {Col(u"x"), Str(u"w")});
       },
       R"("x" DOES NOT CONTAIN ANY 'w')"},
      {[] {
         return Bin(toAND, Paren(Ext(toISNULL, {Col(u"x"), Const(u"NULL")})), Col(u"y"));
       },
       R"(("x" IS NULL) AND "y")"},
      {[] {
         return Row({Int(1), Str(u"a")});
       },
       "(1, 'a')"},
      {[] {
         // A row value brings its own parentheses, so a mark on it adds a second pair.
         return Paren(Row({Int(1), Int(2)}));
       },
       "((1, 2))"},
  });
}

// Trees rewritten after parsing (NOT removal, conditions built by the
// optimizer) need not mark their parentheses; the text must still say what
// the tree says.
TEST(ExprBuilderOperatorTest, UnmarkedTreesGetTheParenthesesTheirShapeNeeds) {
  // An operand gets parentheses if it binds looser than its parent, or equally tight while
  // standing on the right. Without the second rule a - (b - c) would read as (a - b) - c; with 5,
  // 3 and 1 that is 1 instead of 3. The same holds for AND on the right of AND, although the
  // result would be equal, because the tree would not be.
  ExpectExpressions({
      {[] { return Bin(toAND, Bin(toOR, Col(u"a"), Col(u"b")), Col(u"c")); }, R"(("a" OR "b") AND "c")"},
      {[] { return Bin(toAND, Col(u"a"), Bin(toAND, Col(u"b"), Col(u"c"))); }, R"("a" AND ("b" AND "c"))"},
      {[] { return Bin(toSUB, Col(u"a"), Bin(toSUB, Col(u"b"), Col(u"c"))); }, R"("a" - ("b" - "c"))"},
      {[] { return Bin(toMUL, Bin(toADD, Col(u"a"), Col(u"b")), Col(u"c")); }, R"(("a" + "b") * "c")"},
      {[] { return Un(toNOT, Bin(toOR, Col(u"a"), Col(u"b"))); }, R"(NOT ("a" OR "b"))"},
      {[] { return Un(toNOT, Un(toNOT, Col(u"a"))); }, R"(NOT (NOT "a"))"},
      {[] { return Bin(toEQ, Col(u"a"), Bin(toEQ, Col(u"b"), Col(u"c"))); }, R"("a" = ("b" = "c"))"},
      {[] {
         return Bin(toEQ, Ext(toISNULL, {Col(u"a"), Const(u"NULL")}), Const(u"TRUE", kTypeBoolean));
       },
       R"(("a" IS NULL) = TRUE)"},
      {[] { return Bin(toADD, Un(toNOT, Col(u"a")), Int(1)); }, R"((NOT "a") + 1)"},
      {[] { return Un(toNEGATE, Bin(toADD, Col(u"a"), Int(1))); }, R"(- ("a" + 1))"},
      {[] { return Un(toNEGATE, Const(u"-5", kTypeInteger)); }, "- (-5)"},
      {[] {
         // Both the tested value and the bounds are checked separately. The comparison used as
         // upper bound is enclosed, while the plain lower bound 1 is not.
         return Ext(toBETWEEN, {Bin(toOR, Col(u"a"), Col(u"b")), Int(1), Bin(toEQ, Int(2), Int(3))});
       },
       R"(("a" OR "b") BETWEEN 1 AND (2 = 3))"},
      {[] {
         return Ext(toLIKE, {Col(u"x"), Str(u"a"), Bin(toADD, Str(u"\\"), Str(u""))});
       },
       R"("x" LIKE 'a' ESCAPE ('\' + ''))"},
      {[] {
         // Same difference as in the marked interval case, but without the mark. The qualifier
         // still needs a parenthesized expression before it, so the builder supplies the pair.
         Node* n = Bin(toSUBINTERVAL, Col(u"d1"), Col(u"d2"));
         n->SetDataType(kTypeYearMonthInterval);
         n->SetSubType(6);
         return n;
       },
       R"(("d1" - "d2") YEAR TO MONTH)"},
  });
}

// ---- Function calls ----

Node* DataType(int32_t Type, int32_t SubType, int32_t Length, Node* Collation) {
  // Slot 1 holds the collation reference directly, not wrapped in a COLLATE clause as it is for
  // columns.
  Node* t = WithArgs(N(ttDATATYPE), {nullptr, Collation});
  t->SetDataType(Type);
  t->SetSubType(SubType);
  t->SetLength(Length);
  return t;
}

// Conditions and results are two parallel lists, paired by position, so both need the same number
// of entries. A final ELSE also takes an entry in each: CatchAll in the first and its value in the
// second.
Node* CaseOf(std::initializer_list<Node*> Options, std::initializer_list<Node*> Results) {
  return Func(toICASE, {Func(toCASEOPTION, Options), Func(toCASERESULT, Results)});
}

// The toDEFAULT operator on the TRUE constant is what makes the builder write ELSE instead of WHEN
// TRUE THEN.
Node* CatchAll() {
  Node* c = Const(u"TRUE", kTypeBoolean);
  c->SetTokenOperator(toDEFAULT);
  return c;
}

TEST(ExprBuilderFunctionTest, CallsInTheirWrittenForms) {
  // The operator alone selects the written name, which can differ from the operator's own: toIIF
  // gives IF and toREPEATSTR gives REPEAT. The trim and extract variants share one function name
  // and put their keyword inside the parentheses, before the first argument.
  ExpectExpressions({
      {[] { return Func(toCOUNT, {Col(u"x")}, 1); }, R"(COUNT(DISTINCT "x"))"},
      {[] { return Func(toCOUNT, {Col(u"*")}); }, "COUNT(*)"},
      {[] {
         return Func(toLIST, {Col(u"x"), Str(u";")}, 2);
       },
       R"(LIST(ORDERED "x", ';'))"},
      {[] { return Func(toLIST, {Col(u"x")}, 3); }, R"(LIST(DISTINCT ORDERED "x"))"},
      {[] { return Func(toMAX, {Col(u"x")}); }, R"(MAX("x"))"},
      {[] { return Func(toSUMSQUARE, {Col(u"x")}); }, R"(SUMSQUARE("x"))"},
      {[] {
         return Func(toTRIMLEADING, {Str(u" "), Col(u"s")});
       },
       R"(TRIM(LEADING ' ', "s"))"},
      {[] {
         return Func(toTRIMTRAILING, {Str(u" "), Col(u"s")});
       },
       R"(TRIM(TRAILING ' ', "s"))"},
      {[] {
         return Func(toTRIMBOTH, {Str(u"x"), Col(u"s")});
       },
       R"(TRIM(BOTH 'x', "s"))"},
      {[] { return Func(toEXTRACTYEAR, {Col(u"d")}); }, R"(EXTRACT(YEAR, "d"))"},
      {[] { return Func(toEXTRACTDAYOFWEEK, {Col(u"d")}); }, R"(EXTRACT(DAYOFWEEK, "d"))"},
      {[] { return Func(toEXTRACTMSECOND, {Col(u"d")}); }, R"(EXTRACT(MSECOND, "d"))"},
      {[] { return Func(toCURDATE, {}); }, "CURRENT_DATE()"},
      {[] { return Func(toCURTIMESTAMP, {Const(u"UTC")}); }, "CURRENT_TIMESTAMP(UTC)"},
      {[] { return Func(toCOLCOUNT, {Named(ttCURSORREF, u"c")}); }, "COLUMNCOUNT(c)"},
      {[] { return Func(toINTRANS, {}); }, "INTRANSACTION()"},
      {[] {
         return Func(toREPEATSTR, {Str(u"ab"), Int(3)});
       },
       "REPEAT('ab', 3)"},
      {[] {
         return Func(toSUBSTRING, {Col(u"s"), Int(2), Int(3)});
       },
       R"(SUBSTRING("s", 2, 3))"},
      {[] {
         return Func(toIIF, {Bin(toEQ, Col(u"a"), Int(1)), Str(u"x"), Str(u"y")});
       },
       R"(IF("a" = 1, 'x', 'y'))"},
      {[] { return Bin(toADD, Paren(Func(toABS, {Col(u"a")})), Int(1)); }, R"((ABS("a")) + 1)"},
      {[] {
         // The two spaces after CASE are intended: the keyword is followed by a space and then by
         // a line break, which is written as one more space while line breaks are off.
         return CaseOf({Bin(toEQ, Col(u"x"), Int(1)), CatchAll()}, {Str(u"a"), Const(u"NULL")});
       },
       R"(CASE  WHEN "x" = 1 THEN 'a' ELSE NULL END)"},
      {[] {
         return CaseOf({Bin(toGT, Col(u"a"), Int(1)), Bin(toGT, Col(u"a"), Int(0)), CatchAll()},
                       {Int(1), Int(0), Int(2)});
       },
       R"(CASE  WHEN "a" > 1 THEN 1 WHEN "a" > 0 THEN 0 ELSE 2 END)"},
      {[] {
         // CAST has six slots: value, target type, date format, time format, decimal character and
         // boolean literals. The last four are optional, but a null keeps the place so that the
         // later ones are still found.
         return Func(toCAST,
                     {Col(u"x"), DataType(kTypeChar, kSubTypeNone, 10, Named(ttCOLLATIONREF, u"ANSI")),
                      nullptr, nullptr, nullptr, nullptr});
       },
       R"(CAST("x", VARCHAR(10) COLLATE "ANSI"))"},
      {[] {
         Node* dt = N(ttDATATYPE);
         dt->SetDataType(kTypeDate);
         // The AM and PM literals are arguments of the time format constant itself, whereas the
         // TRUE and FALSE literals share a clause in the last slot. The options are written in
         // slot order.
         return Func(toCAST,
                     {Col(u"s"), dt, Str(u"yyyy-mm-dd"), WithArgs(Str(u"hh:nn ampm"), {Str(u"a"), Str(u"p")}),
                      Str(u","), Clause(toNONE, {Str(u"J"), Str(u"N")})});
       },
       R"(CAST("s", DATE DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:nn ampm' AM LITERAL 'a' PM LITERAL 'p')"
       R"( DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'J' FALSE LITERAL 'N'))"},
      {[] {
         // The format slots are written whatever the target type is: a time format appears here
         // with a BOOLEAN target.
         Node* dt = N(ttDATATYPE);
         dt->SetDataType(kTypeBoolean);
         return Func(toCAST, {Col(u"s"), dt, nullptr, Str(u"hh"), nullptr, nullptr});
       },
       R"(CAST("s", BOOLEAN TIME FORMAT 'hh'))"},
  });
}

// ---- Queries ----

std::string QueryText(const Node* Query, bool LineBreaks = false, int32_t Indentation = -1) {
  // The defaults give the text on one line. Line breaks and indentation are separate switches, so
  // a test can ask for breaks with no indent by passing true and -1.
  TCVLExprBuilder b;
  b.SetIndentationLevel(Indentation);
  b.SetIncludeLineBreaks(LineBreaks);
  b.BuildQuery(Query, false);
  return UTF16ToUTF8(b.GetExpressionLiteral());
}

// SELECT a AS x, b FROM t WHERE a = 1 ORDER BY b DESC.
Node* OrderedQuery() {
  Node* q = Select(Select(Query(), Col(u"a"), u"x"), Col(u"b"));
  From(q, Table(u"t"));
  Where(q, Bin(toEQ, Col(u"a"), Int(1)));
  // Slot 11 is the ORDER BY of the query, which is written last, after any set operation.
  q->SetArgument(11, Clause(toNONE, {Item(Col(u"b"), toDESC)}));
  return q;
}

TEST(ExprBuilderQueryTest, ClausesOnOneLineOrOnePerLine) {
  const Tree q(OrderedQuery());
  EXPECT_EQ(QueryText(q.get()), R"(SELECT ALL "a" AS "x", "b" FROM "t" WHERE "a" = 1 ORDER BY "b" DESC)");
  // Each break is followed by three spaces for every level counted from -1: none at -1, three at
  // 0, six at 1. The opening SELECT gets no indentation, since it does not follow a break.
  EXPECT_EQ(QueryText(q.get(), true, 0),
            "SELECT ALL\r\n   \"a\" AS \"x\",\r\n   \"b\"\r\n   FROM \"t\"\r\n   WHERE \"a\" = 1\r\n   ORDER "
            "BY \"b\" DESC");
}

TEST(ExprBuilderQueryTest, QueryShapes) {
  // The lambda takes ownership of the query and frees it on return. A block must finish changing
  // its nodes before this call, and its pointers are dangling afterwards.
  const auto text = [](Node* q) {
    const Tree tree(q);
    return QueryText(tree.get());
  };
  {
    // Hidden select columns are skipped, also the first one.
    Node* q = Select(Select(Select(Query(), Col(u"h1"), u"", true), Col(u"a")), Col(u"h2"), u"", true);
    Select(q, Col(u"b"));
    // The list's own operator is the quantifier, so this replaces the ALL that Query sets.
    q->GetArgumentTokens(kQuerySelectList)->SetTokenOperator(toDISTINCT);
    From(q, Table(u"t"));
    EXPECT_EQ(text(q), R"(SELECT DISTINCT "a", "b" FROM "t")");
  }
  {
    Node* q = Select(Query(), Col(u"a"));
    Node* t = From(q, Table(u"t", u"u"));
    Node* v = From(q, Table(u"v"));
    // Table v is in the FROM list as well as the target of the join. It must be written only in
    // the join, so the comma list has to skip the targets of inner and outer joins.
    Join(t, toINNERJOIN, v, Bin(toEQ, Col(u"id", u"u"), Col(u"id", u"v")));
    EXPECT_EQ(text(q), R"(SELECT ALL "a" FROM "t" AS "u" INNER JOIN "v" ON "u"."id" = "v"."id")");
  }
  {
    // FROM a JOIN b ON x JOIN c ON y: the join to c hangs at b.
    Node* q = Select(Query(), Col(u"x"));
    Node* a = From(q, Table(u"a"));
    Node* b = From(q, Table(u"b"));
    Node* c = From(q, Table(u"c"));
    Join(a, toINNERJOIN, b, Bin(toEQ, Col(u"x"), Int(1)));
    Join(b, toRIGHTOUTERJOIN, c, Bin(toEQ, Col(u"y"), Int(2)));
    EXPECT_EQ(text(q),
              R"(SELECT ALL "x" FROM "a" INNER JOIN "b" ON "x" = 1 RIGHT OUTER JOIN "c" ON "y" = 2)");
  }
  {
    // FROM a LEFT JOIN b ON x, c: c is cross-joined and stands in the list.
    Node* q = Select(Query(), Col(u"x"));
    Node* a = From(q, Table(u"a"));
    Node* b = From(q, Table(u"b"));
    Node* c = From(q, Table(u"c"));
    Join(a, toLEFTOUTERJOIN, b, Bin(toEQ, Col(u"x"), Int(1)));
    Join(a, toCROSSJOIN, c, nullptr);
    EXPECT_EQ(text(q), R"(SELECT ALL "x" FROM "a" LEFT OUTER JOIN "b" ON "x" = 1, "c")");
  }
  {
    // Several join conditions are joined by AND.
    Node* q = Select(Query(), Col(u"x"));
    Node* a = From(q, Table(u"a"));
    Node* b = From(q, Table(u"b"));
    Join(a, toINNERJOIN, b, Bin(toOR, Col(u"p"), Col(u"q")));
    // On a table node, slot 2 is the join clause, the same position the select list has in a
    // query. The line therefore adds a second condition to the join just made. The first one is an
    // OR, which needs its parentheses once AND connects them.
    a->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0)->AddArgument(Col(u"r"));
    EXPECT_EQ(text(q), R"(SELECT ALL "x" FROM "a" INNER JOIN "b" ON ("p" OR "q") AND "r")");
  }
  {
    // Conditions attached to a FROM table come first, joined by AND.
    Node* q = Select(Query(), Col(u"a"));
    Node* t = From(q, Table(u"t"));
    t->GetArgumentTokens(kTableConditions)->AddArgument(Bin(toEQ, Col(u"a"), Int(1)));
    // The OR here is unmarked and would bind wrongly next to the table's condition: a = 1 AND b =
    // 2 OR c = 3 has another meaning. Hence the pair in the expected text.
    Where(q, Bin(toOR, Bin(toEQ, Col(u"b"), Int(2)), Bin(toEQ, Col(u"c"), Int(3))));
    EXPECT_EQ(text(q), R"(SELECT ALL "a" FROM "t" WHERE "a" = 1 AND ("b" = 2 OR "c" = 3))");
  }
  {
    Node* q = Select(Select(Query(), Col(u"a")), Func(toCOUNT, {Col(u"b")}));
    From(q, Table(u"t"));
    q->SetArgument(8, Clause(toNONE, {Item(Col(u"a"), toNONE, Collate(u"ANSI_CI")), Item(Col(u"c"))}));
    // HAVING holds the bare expression, unlike WHERE, GROUP BY and ORDER BY, which wrap their
    // content in a clause.
    q->SetArgument(9, Bin(toGT, Func(toCOUNT, {Col(u"b")}), Int(1)));
    q->SetArgument(11, Clause(toNONE, {Item(Int(2), toASC), Item(Col(u"a"))}));
    EXPECT_EQ(text(q), R"(SELECT ALL "a", COUNT("b") FROM "t" GROUP BY "a" COLLATE "ANSI_CI", "c")"
                       R"( HAVING COUNT("b") > 1 ORDER BY 2 ASC, "a")");
  }
  {
    Node* q = Select(Query(), Col(u"a"));
    q->SetArgument(5, Clause(toNONE, {Named(ttVARIABLEREF, u"x"), Named(ttVARIABLEREF, u"y")}));
    From(q, Table(u"t"));
    EXPECT_EQ(text(q), R"(SELECT ALL "a" INTO x, y FROM "t")");
  }
  {
    Node* q = SimpleQuery(u"a", u"t");
    // These clauses are appended after slot 11 and written in the order they were added. The two
    // arguments of RANGE are its bounds, joined by TO.
    q->AddArgument(Clause(toRANGE, {Int(1), Paren(Bin(toADD, Int(5), Int(5)))}));
    q->AddArgument(Clause(toNOJOINOPTIMIZE));
    q->AddArgument(Clause(toJOINOPTIMIZECOSTS));
    q->AddArgument(Clause(toJOININDEXTHRESHHOLD, {Int(50)}));
    EXPECT_EQ(text(q), R"(SELECT ALL "a" FROM "t" RANGE 1 TO (5 + 5) NOJOINOPTIMIZE JOINOPTIMIZECOSTS)"
                       R"( JOININDEXTHRESHHOLD 50)");
  }
  {
    Node* q = SimpleQuery(u"a", u"t");
    // A null second bound leaves out TO as well, not just the value.
    q->AddArgument(Clause(toRANGE, {N(ttDYNPARAMREF), nullptr}));
    EXPECT_EQ(text(q), R"(SELECT ALL "a" FROM "t" RANGE ?)");
  }
  {
    Node* q = Select(Query(), Int(1));
    EXPECT_EQ(text(q), "SELECT ALL 1");
  }
  {
    Node* q = Select(Query(), Col(u"x"));
    // A derived table keeps its query in slot 0. The parentheses come from the mark on the table
    // node, not from the inner query, and the name written is the correlation name.
    Node* derived =
        WithArgs(Named(ttTABLEREF, u"d"), {SimpleQuery(u"x", u"t"), Clause(toNONE), Clause(toNONE)});
    derived->SetTokenOperator(toDERIVED);
    derived->SetCorrelationName(u"d");
    derived->SetParentheses(true);
    From(q, derived);
    EXPECT_EQ(text(q), R"(SELECT ALL "x" FROM (SELECT ALL "x" FROM "t") AS "d")");
  }
}

TEST(ExprBuilderQueryTest, LongJoinChainIsWrittenInLinearTime) {
  // FROM t0 INNER JOIN t1 ON ... INNER JOIN t2 ON ...: each join hangs at
  // the table before it. Looking every table up in every join clause would
  // take minutes at this size (beyond the time limit of a test); a linear pass
  // takes a fraction of a second. The joins have no conditions, to keep the
  // linear work small.
  constexpr int32_t kJoins = 30000;
  const Tree q(Select(Query(), Col(u"a")));
  Node* previous = From(q.get(), Table(u"t"));
  for (int32_t i = 0; i < kJoins; ++i) {
    Node* next = From(q.get(), Table(u"t"));
    Join(previous, i % 2 == 0 ? toINNERJOIN : toLEFTOUTERJOIN, next, nullptr);
    previous = next;
  }
  // And one cross-joined table, which stands in the comma list.
  Join(previous, toCROSSJOIN, From(q.get(), Table(u"u")), nullptr);
  const std::string text = QueryText(q.get());
  const std::string inner = R"( INNER JOIN "t" ON)";
  const std::string outer = R"( LEFT OUTER JOIN "t" ON)";
  const std::string head = R"(SELECT ALL "a" FROM "t")";
  const std::string tail = R"(, "u")";
  // Comparing the length covers the whole text without building an expected copy: 23 for the head,
  // 15000 times 18 + 23 for the join pairs and 5 for the tail make 615028 characters.
  EXPECT_EQ(text.size(), head.size() + (inner.size() + outer.size()) * (kJoins / 2) + tail.size());
  EXPECT_EQ(text.substr(0, head.size() + inner.size() + outer.size()), head + inner + outer);
  EXPECT_EQ(text.substr(text.size() - outer.size() - tail.size()), outer + tail);
}

TEST(ExprBuilderQueryTest, SetOperationsComeBeforeTheOrderBy) {
  const Tree q(SimpleQuery(u"a", u"t"));
  Node* second = SimpleQuery(u"b", u"u");
  // The operator of a set operation is stored in slot 1 of the second query, not in the first,
  // while the first points to the second through slot 10.
  second->GetArgumentTokens(kQuerySetOperation)->SetTokenOperator(toUNIONALL);
  q->SetArgument(10, second);
  // The ORDER BY belongs to the first query, yet it applies to the combined result, so the builder
  // has to hold it back until the chain of operands is written.
  q->SetArgument(11, Clause(toNONE, {Item(Int(1))}));
  EXPECT_EQ(QueryText(q.get()), R"(SELECT ALL "a" FROM "t" UNION ALL SELECT ALL "b" FROM "u" ORDER BY 1)");
  EXPECT_EQ(
      QueryText(q.get(), true, -1),
      "SELECT ALL\r\n\"a\"\r\nFROM \"t\"\r\nUNION ALL\r\nSELECT ALL\r\n\"b\"\r\nFROM \"u\"\r\nORDER BY 1");
  // A parenthesized operand, and a chain of three.
  second->SetParentheses(true);
  Node* third = SimpleQuery(u"c", u"v");
  third->GetArgumentTokens(kQuerySetOperation)->SetTokenOperator(toEXCEPT);
  // The third query hangs at the second, so the parentheses marked on the second enclose both of
  // them.
  second->SetArgument(10, third);
  EXPECT_EQ(
      QueryText(q.get()),
      R"(SELECT ALL "a" FROM "t" UNION ALL (SELECT ALL "b" FROM "u" EXCEPT SELECT ALL "c" FROM "v") ORDER BY 1)");
}

TEST(ExprBuilderQueryTest, SubQueryIsWrittenOnOneLineAndLeavesIndentationOff) {
  const Tree exists(Func(toEXISTS, {SimpleQuery(u"x", u"t")}));
  TCVLExprBuilder b;
  b.SetIncludeLineBreaks(true);
  b.SetIndentationLevel(2);
  b.BuildExpr(exists.get());
  EXPECT_EQ(UTF16ToUTF8(b.GetExpressionLiteral()), R"(EXISTS (SELECT ALL "x" FROM "t"))");
  EXPECT_TRUE(b.GetIncludeLineBreaks());
  // Only the line break switch is put back after a sub-query. The level of 2 set above has become
  // -1, so a caller who wants indentation in a later build must set it again.
  EXPECT_EQ(b.GetIndentationLevel(), -1);

  // A query marked as a sub-query is written on one line by BuildQuery too.
  const Tree correlated(Paren(SimpleQuery(u"x", u"t")));
  correlated->SetTokenOperator(toCORRELATED);
  // Builds append to the text already there, so the earlier result has to be dropped first. The
  // switches survive this, as the last expectation of the test needs.
  b.ClearExpr();
  b.BuildQuery(correlated.get(), false);
  EXPECT_EQ(UTF16ToUTF8(b.GetExpressionLiteral()), R"((SELECT ALL "x" FROM "t"))");
  EXPECT_TRUE(b.GetIncludeLineBreaks());
}

TEST(ExprBuilderQueryTest, QueryAsSingleNodeWritesItsFirstColumn) {
  const Tree q(SimpleQuery(u"x", u"t"));
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  // A null root is accepted by the three entry points and adds nothing to the text.
  b.BuildQuery(nullptr, false);
  b.BuildStatement(nullptr);
  b.BuildExpr(nullptr);
  EXPECT_EQ(b.GetExpressionLiteral(), u"");
  // INTO targets are single nodes; a query among them writes its first column.
  const Tree into(Select(Query(), Col(u"a")));
  into->SetArgument(kQueryInto, Clause(toNONE, {SimpleQuery(u"x", u"t")}));
  EXPECT_EQ(QueryText(into.get()), R"(SELECT ALL "a" INTO "x")");
  // A constant text set on the select column takes the place of its expression and is copied as it
  // stands, without quoting, even with a comment inside it.
  into->GetArgumentTokens(kQueryInto)
      ->GetArgumentTokens(0)
      ->GetArgumentTokens(kQuerySelectList)
      ->GetArgumentTokens(0)
      ->SetTokenConstant(u"x /* as written */");
  EXPECT_EQ(QueryText(into.get()), R"(SELECT ALL "a" INTO x /* as written */)");
}

// ---- Statements ----

std::string StatementText(const Node* Statement, bool LineBreaks = false, int32_t Indentation = -1) {
  TCVLExprBuilder b;
  b.SetIndentationLevel(Indentation);
  b.SetIncludeLineBreaks(LineBreaks);
  b.BuildStatement(Statement);
  return UTF16ToUTF8(b.GetExpressionLiteral());
}

Node* InsertTable(std::u16string_view Name) {
  return WithArgs(Named(ttTABLEREF, Name), {nullptr, Clause(toNONE), Clause(toNONE)});
}

TEST(ExprBuilderStatementTest, InsertUpdateAndDelete) {
  struct StatementCase {
    std::function<Node*()> Make;
    std::string Expected;
  };
  // The leading space in the expected texts is the line break that opens an INSERT, UPDATE or
  // DELETE, written as a space because breaks are off. Queries and plain expressions have none.
  const StatementCase cases[] = {
      {[] {
         return Statement(toINSERT, InsertTable(u"t"), Clause(toNONE, {Col(u"a"), Col(u"b")}),
                          Clause(toNONE, {Row({Int(1), Str(u"a")}), Row({Int(2), Str(u"b")})}), nullptr,
                          nullptr);
       },
       R"( INSERT INTO "t" ("a", "b") VALUES (1, 'a'), (2, 'b'))"},
      {[] {
         return Statement(toINSERT, InsertTable(u"t"), Clause(toNONE), Clause(toNONE),
                          SimpleQuery(u"x", u"s"), nullptr);
       },
       R"( INSERT INTO "t" SELECT ALL "x" FROM "s")"},
      // Without columns no list is written (the grammar refuses an empty
      // one), and a parenthesized source loses its parentheses, which would
      // read as the column list.
      {[] {
         return Statement(toINSERT, InsertTable(u"t"), Clause(toNONE), Clause(toNONE),
                          Paren(SimpleQuery(u"x", u"s")), nullptr);
       },
       R"( INSERT INTO "t" SELECT ALL "x" FROM "s")"},
      {[] {
         return Statement(toINSERT, InsertTable(u"t"), Clause(toNONE), Clause(toNONE, {Row({Int(1)})}),
                          nullptr, nullptr);
       },
       R"( INSERT INTO "t" VALUES (1))"},
      {[] {
         return Statement(toINSERT, InsertTable(u"t"), Clause(toNONE, {Col(u"a")}), Clause(toNONE),
                          Paren(SimpleQuery(u"x", u"s")), nullptr);
       },
       R"( INSERT INTO "t" ("a") (SELECT ALL "x" FROM "s"))"},
      {[] {
         // UPDATE pairs the targets in slot 2 with the values in slot 3 by position, so the two
         // clauses need the same length.
         Node* t = InsertTable(u"t");
         t->SetCorrelationName(u"x");
         return Statement(toUPDATE, t, Clause(toNONE, {Col(u"a"), Col(u"b")}),
                          Clause(toNONE, {Int(1), Bin(toADD, Col(u"a"), Int(1))}), nullptr,
                          Clause(toNONE, {Bin(toEQ, Col(u"a"), Int(0))}));
       },
       R"( UPDATE "t" AS "x" SET "a" = 1, "b" = "a" + 1 WHERE "a" = 0)"},
      {[] {
         // A row on each side counts as one target and one value: a single assignment between two
         // parenthesized lists.
         return Statement(toUPDATE, InsertTable(u"t"), Clause(toNONE, {Row({Col(u"a"), Col(u"b")})}),
                          Clause(toNONE, {Row({Int(1), Int(2)})}), nullptr, nullptr);
       },
       R"( UPDATE "t" SET ("a", "b") = (1, 2))"},
      {[] {
         return Statement(toDELETE, InsertTable(u"t"), nullptr, nullptr, nullptr,
                          Clause(toNONE, {Bin(toEQ, Col(u"a"), Int(1))}));
       },
       R"( DELETE FROM "t" WHERE "a" = 1)"},
      {[] { return Statement(toDELETE, InsertTable(u"t"), nullptr, nullptr, nullptr, nullptr); },
       R"( DELETE FROM "t")"},
      // Other statements write nothing; a query or expression is an expression.
      {[] {
         return WithArgs(N(ttDYNSTATEMENT, toEMPTYTABLE), {Named(ttTABLE, u"t"), nullptr});
       },
       ""},
      {[] { return SimpleQuery(u"x", u"t"); }, R"(SELECT ALL "x" FROM "t")"},
      {[] { return Bin(toEQ, Col(u"a"), Int(1)); }, R"("a" = 1)"},
  };
  for (const StatementCase& c : cases) {
    const Tree tree(c.Make());
    EXPECT_EQ(StatementText(tree.get()), c.Expected);
  }
}

TEST(ExprBuilderStatementTest, StatementsBeginWithALineBreak) {
  const Tree insert(Statement(toINSERT, InsertTable(u"t"), Clause(toNONE, {Col(u"a")}),
                              Clause(toNONE, {Row({Int(1)})}), nullptr, nullptr));
  // Even the first line of a statement follows a break and is indented, unlike the SELECT of a
  // query. Level 1 means six spaces.
  EXPECT_EQ(StatementText(insert.get(), true, 1),
            "\r\n      INSERT INTO \"t\"\r\n      (\"a\")\r\n      VALUES (1)");
  const Tree update(Statement(toUPDATE, InsertTable(u"t"), Clause(toNONE, {Col(u"a"), Col(u"b")}),
                              Clause(toNONE, {Int(1), Int(2)}), nullptr, nullptr));
  // Each assignment after the first starts a new line, indented like SET itself and not deeper.
  EXPECT_EQ(StatementText(update.get(), true, 0), "\r\n   UPDATE \"t\"\r\n   SET \"a\" = 1,\r\n   \"b\" = 2");
}

// ---- Round trips: text, tree, text, tree ----

// Parses Text as an expression or a statement, writes the tree back, parses
// that text and expects the same tree; returns the written text.
std::string RoundTrip(const std::u16string& Text, bool IsStatement) {
  constexpr TCVLParseOptions kOptions{poAllowParameters, poAllowQueries, poAllowTableQualifier};
  // A new parser for each call keeps the second parse independent of the first. Both use the same
  // options, since a different set could change the tree for reasons unrelated to the builder.
  const auto parse = [&](const std::u16string& Source) {
    TCVLTextExpr expr;
    expr.SetExpression(Source);
    TCVLExprParser parser;
    parser.Initialize(expr);
    return IsStatement ? parser.ParseStatement(kOptions) : parser.ParseExpr(kOptions);
  };
  // Not guarded on purpose of the check below: an error here means the test's own input is bad and
  // ends the test, while an error in the second parse is reported together with the written text.
  const Tree first = parse(Text);
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  if (IsStatement)
    b.BuildStatement(first.get());
  else
    b.BuildExpr(first.get());
  const std::u16string written = b.GetExpressionLiteral();
  Tree second;
  try {
    second = parse(written);
  } catch (const ECVLException& e) {
    ADD_FAILURE() << UTF16ToUTF8(written) << " does not parse: " << e.what();
    return UTF16ToUTF8(written);
  }
  // Trees are compared because the texts normally differ: SELECT a FROM s comes back as SELECT ALL
  // "a" FROM "s", which has to mean the same.
  EXPECT_TRUE(CompareTokens(first.get(), second.get())) << UTF16ToUTF8(written);
  return UTF16ToUTF8(written);
}

TEST(ExprBuilderRoundTripTest, SignsAndInsertWithoutColumns) {
  struct RoundTripCase {
    std::u16string Text;
    bool IsStatement;
    std::string Written;
  };
  // The constant's text is carried over as typed, so 1.5e3 keeps its small e where FloatToSQLStr
  // would write a capital one.
  const RoundTripCase cases[] = {
      // A sign folds into an unsigned number only; any other operand, a
      // negative number included, is negated.
      {u"-9", false, "-9"},
      {u"-(-9)", false, "- (-9)"},
      {u"-(-1.5e3)", false, "- (-1.5e3)"},
      {u"-'abc'", false, "- 'abc'"},
      {u"-DATE '2024-01-31'", false, "- DATE '2024-01-31'"},
      {u"-NAN", false, "- NAN"},
      {u"INSERT INTO t VALUES (1, -(-2))", true, R"( INSERT INTO "t" VALUES (1, - (-2)))"},
      {u"INSERT INTO t SELECT a FROM s", true, R"( INSERT INTO "t" SELECT ALL "a" FROM "s")"},
      {u"INSERT INTO t (a) (SELECT a FROM s)", true, R"( INSERT INTO "t" ("a") (SELECT ALL "a" FROM "s"))"},
  };
  for (const RoundTripCase& c : cases) EXPECT_EQ(RoundTrip(c.Text, c.IsStatement), c.Written);
}

// ---- Layout ----

TEST(ExprBuilderLayoutTest, SwitchesBuildsAppendAndClear) {
  TCVLExprBuilder b;
  EXPECT_FALSE(b.GetIncludeParameterValues());
  EXPECT_FALSE(b.GetIncludePlan());
  EXPECT_FALSE(b.GetIncludePlanCosts());
  EXPECT_FALSE(b.GetIncludeLineBreaks());
  EXPECT_EQ(b.GetIndentationLevel(), 0);
  const Tree a(Col(u"a"));
  b.BuildExpr(a.get());
  b.BuildExpr(a.get());
  // Consecutive builds are joined with no separator; a caller who needs one has to allow for that.
  EXPECT_EQ(b.GetExpressionLiteral(), u"\"a\"\"a\"");
  b.ClearExpr();
  EXPECT_EQ(b.GetExpressionLiteral(), u"");
  // A CASE breaks its lines; the indentation follows each break.
  const Tree c(CaseOf({Col(u"x"), CatchAll()}, {Int(1), Int(2)}));
  b.SetIncludeLineBreaks(true);
  b.SetIndentationLevel(1);
  b.BuildExpr(c.get());
  EXPECT_EQ(b.GetExpressionLiteral(), u"CASE \r\n      WHEN \"x\" THEN 1\r\n      ELSE 2\r\n      END");
}

// ---- Plans ----

Node* Optimized(Node* n, std::u16string_view Name, int32_t Type, std::u16string_view Hint = u"") {
  // The name is what the scan line shows in parentheses, the type picks its wording, with 1 for an
  // index scan and 0 for a row scan, and the hint name lists the columns of the suggested index.
  // An empty hint gives no hint line.
  n->SetOptimizeName(std::u16string(Name));
  n->SetOptimizeType(Type);
  n->SetOptimizeHintName(std::u16string(Hint));
  return n;
}

std::string PlanText(const Node* n, bool Costs) {
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  b.SetIncludePlan(true);
  b.SetIncludePlanCosts(Costs);
  b.BuildExpr(n);
  // Plan output contains real line breaks although the switch is off. These two checks make sure
  // that the build leaves both switches as the caller set them.
  EXPECT_FALSE(b.GetIncludeLineBreaks());
  EXPECT_TRUE(b.GetIncludePlan());
  return UTF16ToUTF8(b.GetExpressionLiteral());
}

TEST(ExprBuilderPlanTest, PlanLinesOfConditions) {
  struct PlanCase {
    std::function<Node*()> Make;
    bool Costs;
    std::string Expected;
  };
  const std::string hintB = "Hint: Create index(es) (b) on column(s) b for possible better performance";
  const PlanCase cases[] = {
      {[] {
         Node* n = Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 1);
         // The count is in keys for an index scan and in rows for a row scan. The cost is in bytes
         // and scaled for display: 1024 becomes 1KB, 2097152 becomes 2MB and 512 stays 512B.
         n->SetOptimizeCount(5);
         n->SetOptimizeCost(1024);
         return n;
       },
       true, "\"a\" = 1\r\n\r\nIndex scan (a): 5 keys, 1KB estimated cost"},
      {[] {
         Node* n = Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 0);
         // An earlier classification of 1 with a current one of 0 is how the builder sees that an
         // index scan was given up, and it changes the wording of the row scan line.
         n->SetLastOptimizeType(1);
         n->SetOptimizeCount(100);
         n->SetOptimizeCost(2 * 1024 * 1024);
         return n;
       },
       true,
       "\"a\" = 1\r\n\r\nRow scan with one or more index scans eliminated due to cost (a): 100 rows, 2MB "
       "estimated cost"},
      {[] {
         Node* n = Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 0);
         n->SetOptimizeCount(7);
         n->SetOptimizeCost(512);
         return n;
       },
       true, "\"a\" = 1\r\n\r\nRow scan (a): 7 rows, 512B estimated cost"},
      {[] {
         Node* n = Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 0);
         n->SetLastOptimizeType(1);
         return n;
       },
       false, "\"a\" = 1\r\n\r\nRow scan with one or more index scans eliminated due to cost (a)"},
      {[] {
         Node* n = Optimized(Bin(toEQ, Col(u"a"), Str(u"abc")), u"a", 1);
         // The partial length is written before the scan text on the same line, not on a line of
         // its own.
         n->SetPartialLength(3);
         return n;
       },
       false, "\"a\" = 'abc'\r\n\r\nPartial length match on 3 char(s) Index scan (a)"},
      // A row scan with a hint; an unknown classification writes no scan line.
      {[] { return Optimized(Bin(toEQ, Col(u"b"), Int(1)), u"b", 0, u"b"); }, false,
       "\"b\" = 1\r\n\r\nRow scan (b)\r\n\r\n" + hintB},
      {[] { return Optimized(Bin(toEQ, Col(u"b"), Int(1)), u"b", 2, u"b"); }, false, "\"b\" = 1\r\n\r\n"},
      // No column, or no scan name: the comparison's breaks but no line.
      {[] { return Optimized(Bin(toEQ, Int(1), Int(1)), u"x", 1); }, false, "1 = 1\r\n\r\n"},
      {[] { return Bin(toEQ, Col(u"a"), Int(1)); }, false, "\"a\" = 1\r\n\r\n"},
      // Extended operators have plan lines; arithmetic has none.
      {[] {
         return Optimized(Ext(toLIKE, {Col(u"a"), Str(u"x%")}), u"a", 1);
       },
       false, "\"a\" LIKE 'x%'\r\n\r\nIndex scan (a)"},
      {[] { return Optimized(Bin(toEQ, Bin(toADD, Col(u"a"), Int(1)), Int(2)), u"a", 0); }, false,
       "\"a\" + 1 = 2\r\n\r\nRow scan (a)"},
      // AND without a scan name: each operand brings its own plan line.
      {[] {
         return Bin(toAND, Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 1),
                    Optimized(Bin(toEQ, Col(u"b"), Int(2)), u"b", 0));
       },
       false, "\"a\" = 1\r\n\r\nIndex scan (a)\r\n\r\nAND\r\n\r\n\"b\" = 2\r\n\r\nRow scan (b)"},
      // AND scanned as a whole: one line, one plan line, hints per operand
      // when the operands are scanned differently.
      {[] {
         return Optimized(Bin(toAND, Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"a", 1),
                              Optimized(Bin(toEQ, Col(u"b"), Int(2)), u"b", 0, u"b")),
                          u"a, b", 0);
       },
       false, "\"a\" = 1 AND \"b\" = 2\r\n\r\nRow scan (a, b)\r\n\r\n" + hintB},
      {[] {
         // The operands' scan names x and X differ only in case and count as the same scan, so one
         // hint is written for the whole condition, with its own columns a, b. In the case before,
         // the names a and b differ and the hint comes from the operand.
         return Optimized(Paren(Bin(toOR, Optimized(Bin(toEQ, Col(u"a"), Int(1)), u"x", 0, u"a"),
                                    Optimized(Bin(toEQ, Col(u"b"), Int(2)), u"X", 0, u"b"))),
                          u"x", 0, u"a, b");
       },
       false,
       "(\"a\" = 1 OR \"b\" = 2)\r\n\r\nRow scan (x)\r\n\r\n"
       "Hint: Create index(es) (x) on column(s) a, b for possible better performance"},
  };
  for (const PlanCase& c : cases) {
    const Tree tree(c.Make());
    EXPECT_EQ(PlanText(tree.get(), c.Costs), c.Expected);
  }
}

TEST(ExprBuilderPlanTest, PlanLinesInsideAQueryWithIndentation) {
  const Tree q(SimpleQuery(u"x", u"t"));
  Where(q.get(), Optimized(Bin(toEQ, Col(u"x"), Int(1)), u"x", 1));
  TCVLExprBuilder b;
  b.SetIncludePlan(true);
  b.SetIndentationLevel(0);
  b.BuildQuery(q.get(), false);
  // Outside the plan a break is one space plus the three of level 0, which makes four. Inside it
  // the breaks are real, and the indentation follows the empty line too.
  EXPECT_EQ(UTF16ToUTF8(b.GetExpressionLiteral()),
            "SELECT ALL    \"x\"    FROM \"t\"    WHERE \"x\" = 1\r\n   \r\n   Index scan (x)");
  EXPECT_FALSE(b.GetIncludeLineBreaks());
}

// ---- Deep trees ----

TEST(ExprBuilderDepthTest, LongLeftDeepChainIsWrittenWithoutRecursion) {
  constexpr int32_t kTerms = 100000;
  Tree chain(Col(u"a"));
  // The old root is released into the left side of a new OR before the pointer takes over the new
  // root, so the tree grows to the left and stays owned throughout.
  for (int32_t i = 0; i < kTerms; ++i) chain.reset(Bin(toOR, chain.release(), Col(u"a")));
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  b.BuildExpr(chain.get());
  const std::u16string text = b.GetExpressionLiteral();
  // There are 100001 names of three characters and 100000 separators of four, 700003 in total.
  EXPECT_EQ(text.size(), size_t{kTerms + 1} * 3 + size_t{kTerms} * 4);
  EXPECT_EQ(text.substr(0, 14), u"\"a\" OR \"a\" OR ");
  EXPECT_EQ(text.substr(text.size() - 7), u" OR \"a\"");
  // In plan mode each operator of the chain gets its own lines.
  b.ClearExpr();
  b.SetIncludePlan(true);
  b.BuildExpr(chain.get());
  // In plan mode a separator is OR with two line breaks on each side, so 4 + 2 + 4 = 10
  // characters. The operands have no scan name and add no plan lines.
  EXPECT_EQ(b.GetExpressionLiteral().size(), size_t{kTerms + 1} * 3 + size_t{kTerms} * 10);
}

TEST(ExprBuilderDepthTest, DeepNestingElsewhereRaisesErrorAndRestoresTheSwitches) {
  // a OR (a OR (a OR ...)): every level recurses.
  Tree chain(Col(u"a"));
  // Growing to the right defeats the loop that handles left chains: each right operand needs
  // parentheses and a nested call, so the depth limit must stop it before the stack runs out.
  for (int32_t i = 0; i < 100000; ++i) chain.reset(Bin(toOR, Col(u"a"), chain.release()));
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  b.SetIncludePlan(true);
  try {
    b.BuildExpr(chain.get());
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 700);
  }
  EXPECT_FALSE(b.GetIncludeLineBreaks());
  EXPECT_TRUE(b.GetIncludePlan());
  EXPECT_FALSE(b.GetExpressionLiteral().empty());  // the text so far stays

  // Just within the limit it is written.
  Tree shallow(Col(u"a"));
  // Starting at 1 gives kMaxBuildDepth - 1 operators, and the innermost column is the last level,
  // so the depth just reaches the limit. Changing the start to 0 would go beyond it.
  for (int32_t i = 1; i < kMaxBuildDepth; ++i) shallow.reset(Bin(toSUB, Col(u"a"), shallow.release()));
  b.ClearExpr();
  // ClearExpr drops the text but not the plan switch, which would otherwise add line breaks and
  // spoil the prefix compared below.
  b.SetIncludePlan(false);
  b.BuildExpr(shallow.get());
  EXPECT_EQ(b.GetExpressionLiteral().substr(0, 11), u"\"a\" - (\"a\" ");

  // Nested sub-queries count as well.
  Tree nested(SimpleQuery(u"x", u"t"));
  for (int32_t i = 0; i < kMaxBuildDepth; ++i) {
    Node* outer = SimpleQuery(u"x", u"t");
    // Each round moves the whole previous query into the WHERE of a new one, and only then does
    // the pointer take over the new root.
    Where(outer, Func(toEXISTS, {nested.release()}));
    nested.reset(outer);
  }
  // Sub-queries switch line breaks off while they are written. Turning them on first is what lets
  // the last check show that the switch is restored even when the build throws.
  b.SetIncludeLineBreaks(true);
  EXPECT_THROW(b.BuildQuery(nested.get(), false), ECVLException);
  EXPECT_TRUE(b.GetIncludeLineBreaks());
}

TEST(ExprBuilderDepthTest, LongChainOfSetOperationsIsWritten) {
  // Five times the limit shows that operands of a set operation, each hanging in slot 10 of the
  // one before, do not count as nesting the way sub-queries do.
  constexpr int32_t kQueries = 5 * kMaxBuildDepth;
  Tree first(SimpleQuery(u"a", u"t"));
  Node* last = first.get();
  for (int32_t i = 1; i < kQueries; ++i) {
    Node* next = SimpleQuery(u"a", u"t");
    next->GetArgumentTokens(kQuerySetOperation)->SetTokenOperator(toUNION);
    last->SetArgument(10, next);
    last = next;
  }
  TCVLExprBuilder b;
  b.SetIndentationLevel(-1);
  b.BuildQuery(first.get(), false);
  const std::u16string one = u"SELECT ALL \"a\" FROM \"t\"";
  // There is one UNION fewer than there are queries. The exact length also rules out parentheses,
  // as no operand is marked.
  EXPECT_EQ(b.GetExpressionLiteral().size(),
            one.size() * kQueries + std::u16string(u" UNION ").size() * (kQueries - 1));
}

}  // namespace
}  // namespace cvl
