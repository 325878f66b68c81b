// Validation of the built-in function calls: result types, the refusal of
// argument types and of the forms the functions do not take, the typing of
// placeholder arguments, calls of stored functions, and the function table
// against the parser's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/internal/cvlfunctiontable.h"
#include "catalog_support.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexprops.h"

namespace cvl::test {
namespace {

// "data type/subtype/length/scale/collation" of a token.
std::string TypeOf(const TCVLExprToken* Token) {
  // All five attributes go into one string, so a single comparison checks them together and a
  // failure prints the whole type. Char and VarChar share data type 1 and differ in the subtype: a
  // Char(5) is "1/130/5/0/1033", while a VarChar of the same length and collation is
  // "1/0/5/0/1033".
  return std::to_string(Token->GetDataType()) + "/" + std::to_string(Token->GetSubType()) + "/" +
         std::to_string(Token->GetLength()) + "/" + std::to_string(Token->GetScale()) + "/" +
         std::to_string(Token->GetCollation());
}

struct TTypeCase {
  std::u16string Text;
  // Compared literally with what TypeOf returns for the root token, so a change in that format has
  // to be carried into each expected string.
  std::string Type;
};

// Columns: Active Boolean, Qty Integer, Small SmallInt, Price Decimal(2),
// Code Char(5) collation 1033, Note VarChar(10) collation 2057, Id GUID,
// Born Date.
TEST(FunctionValidation, EachFunctionGivesItsResultType) {
  // Expected lengths follow from the column lengths. CONCAT adds them, 5 + 10 = 15, and keeps the
  // first text's collation. REPEAT multiplies, 10 * 3 = 30, and stops at 1073741821, which is also
  // the length when the count is a column. QUOTEDSTR gives 2 * 5 + 2 = 12. Replacing 'aa' by 'bbb'
  // in five characters fits twice and grows by one each time, 5 + 2 = 7.
  const TTypeCase cases[] = {
      // Mathematical functions.
      {u"ABS(Price)", "9/0/0/2/0"},
      {u"ABS(INTERVAL '2' DAY)", "14/128/0/0/0"},
      {u"CEILING(2.5)", "6/0/0/0/0"},
      {u"FLOOR(Price)", "6/0/0/0/0"},
      {u"SIGN(Small)", "6/0/0/0/0"},
      {u"SQRT(Qty)", "8/0/0/0/0"},
      {u"LN(Price)", "8/0/0/0/0"},
      {u"ATAN2(1, Small)", "8/0/0/0/0"},
      {u"POWER(2 TO 3)", "8/0/0/0/0"},
      {u"PI()", "8/0/0/0/0"},
      {u"ROUND(Price TO 1)", "9/0/0/2/0"},
      {u"TRUNCATE(Small)", "5/0/0/0/0"},
      {u"RAND(10)", "6/0/0/0/0"},
      {u"RAND()", "8/0/0/0/0"},
      // String functions: LEFT, RIGHT and SUBSTRING of a fixed-length text
      // are variable-length, a constant count fixes the length.
      {u"UPPER(Code)", "1/130/5/0/1033"},
      {u"LEFT(Code, 3)", "1/0/3/0/1033"},
      {u"RIGHT(Note, 20)", "1/0/20/0/2057"},
      {u"LEFT(Note, Qty)", "1/0/10/0/2057"},
      {u"REPEAT(Note FOR 3)", "1/0/30/0/2057"},
      {u"REPEAT(Note FOR 3000000000)", "1/0/1073741821/0/2057"},
      {u"REPEAT(Note FOR Qty)", "1/0/1073741821/0/2057"},
      {u"SUBSTRING(Code FROM 2 FOR 3)", "1/0/3/0/1033"},
      {u"SUBSTRING(Code FROM 2)", "1/0/5/0/1033"},
      {u"TRIM(BOTH 'x' FROM Code)", "1/0/5/0/1033"},
      {u"RTRIM(Id)", "1/0/38/0/0"},
      {u"REPLACE('a' WITH 'b' IN Code)", "1/0/5/0/1033"},
      // A longer replacement lengthens the text at each place the text to
      // find can take: five, or two of a two-character constant.
      {u"REPLACE(Note WITH 'bb' IN Code)", "1/0/10/0/1033"},
      {u"REPLACE('aa' WITH 'bbb' IN Code)", "1/0/7/0/1033"},
      {u"CONCAT(Code WITH Note)", "1/0/15/0/1033"},
      {u"POS('a' IN Note)", "6/0/0/0/0"},
      {u"OCCURS('a' IN Note)", "6/0/0/0/0"},
      {u"LENGTH(Note)", "6/0/0/0/0"},
      {u"LASTIDENTITY('t', 'a')", "6/0/0/0/0"},
      // Two quotes around the text and each one inside doubled.
      {u"QUOTEDSTR(Code USING '\"')", "1/0/12/0/1033"},
      // Date parts.
      {u"EXTRACT(YEAR FROM Born)", "6/0/0/0/0"},
      {u"EXTRACT(HOUR FROM INTERVAL '1 02' DAY TO HOUR)", "6/0/0/0/0"},
      {u"EXTRACT(MSECOND FROM CURRENT_TIME)", "6/0/0/0/0"},
      // Conditional functions share the widest type of their values.
      {u"IF(Active THEN Qty ELSE Price)", "9/0/0/2/0"},
      {u"IFNULL(Qty THEN Small ELSE 5)", "6/0/0/0/0"},
      {u"NULLIF(Qty, 0)", "6/0/0/0/0"},
      {u"COALESCE(NULL, Small, Qty)", "6/0/0/0/0"},
      {u"CASE WHEN Active THEN Small ELSE Qty END", "6/0/0/0/0"},
      {u"CASE Qty WHEN 1 THEN Code END", "1/130/5/0/1033"},
      // CAST takes its target type.
      {u"CAST(Qty AS VARCHAR(20))", "1/0/20/0/0"},
      {u"CAST(NULL AS INTEGER)", "6/0/0/0/0"},
      {u"CAST('1.5' AS DECIMAL(19,2) DECIMAL CHAR ',')", "9/0/0/2/0"},
      {u"CAST('01/02/2021' AS DATE DATE FORMAT 'mm/dd/yyyy')", "10/0/0/0/0"},
      {u"CAST(Active AS VARCHAR(5) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "1/0/5/0/0"},
      // Functions without arguments keep the parser's type.
      {u"CURRENT_DATE", "10/0/0/0/0"},
      {u"CURRENT_GUID", "1/140/38/0/0"},
  };
  TFakeSession session;
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    const TCompileError error = CompileError(expr);
    // An error must end the test here: a failed compile leaves no tree, and TypeOf dereferences
    // the root it is given. Cases after the failing one are then not run.
    ASSERT_EQ(U8(error.Message), "");
    EXPECT_EQ(TypeOf(expr.GetTokens()), c.Type);
  }
}

struct TRefusal {
  std::u16string Text;
  // Position, counted from 1, of the expression the error blames, not of the call: in LEFT(Qty, 2)
  // it is 6, where Qty starts. It is 1 when the call as a whole is refused, as with COALESCE(Qty).
  int32_t Column;
  // The part of the message that varies; Error700 combines it with the line and column into the
  // full text that is compared.
  std::u16string Detail;
};

// Type lists as the messages word them, shared by the refusals below. Names and order are part of
// the expected text, so changing which types a group of arguments accepts means changing the list
// here.
const std::u16string kStrings = u"Char, GUID, or VarChar expression";
const std::u16string kIntegers = u"SmallInt, Integer, or BigInt expression";
const std::u16string kNumbers = u"SmallInt, Integer, BigInt, Float, or Decimal expression";

TEST(FunctionValidation, ArgumentsOutsideTheFunctionsRulesAreRefused) {
  // Messages show the blamed expression rebuilt as SQL, not as typed: the column Qty appears as
  // "Qty" in quotes and CURRENT_TIME as CURRENT_TIME(). Constants keep their quotes, so an empty
  // one is shown as ''.
  const TRefusal cases[] = {
      {u"COALESCE(Qty)", 1,
       u"Invalid expression COALESCE(\"Qty\") found, the COALESCE function must contain more than one "
       u"argument"},
      {u"QUOTEDSTR(Note USING 'ab')", 22, u"Invalid expression 'ab' found, only a single character allowed"},
      {u"QUOTEDSTR(Note USING '')", 22, u"Invalid expression '' found, only a single character allowed"},
      {u"QUOTEDSTR(Note USING Code)", 22, u"Expected constant value expression but instead found \"Code\""},
      {u"LEFT(Qty, 2)", 6, u"Expected " + kStrings + u" but instead found \"Qty\""},
      {u"LEFT(Note, 2.5)", 12, u"Expected " + kIntegers + u" but instead found 2.5"},
      {u"ROUND(Price TO 1.5)", 16, u"Expected " + kIntegers + u" but instead found 1.5"},
      {u"SQRT(Note)", 6, u"Expected " + kNumbers + u" but instead found \"Note\""},
      {u"CONCAT(Qty WITH Note)", 8, u"Expected " + kStrings + u" but instead found \"Qty\""},
      {u"IF(Note THEN 1 ELSE 2)", 4,
       u"Expected Boolean, SmallInt, Integer, or BigInt expression but instead found \"Note\""},
      {u"EXTRACT(HOUR FROM Born)", 19,
       u"Expected Time, Timestamp, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, "
       u"Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or "
       u"Interval Hour To MSecond expression but instead found \"Born\""},
      {u"EXTRACT(MONTH FROM INTERVAL '1' YEAR)", 20,
       u"Expected Date, Timestamp, or Interval Year To Month expression but instead found INTERVAL '1' "
       u"YEAR"},
      {u"EXTRACT(WEEK FROM CURRENT_TIME)", 19,
       u"Expected Date or Timestamp expression but instead found CURRENT_TIME()"},
      {u"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR '')", 38,
       u"Invalid expression '' found, the decimal character cannot be empty"},
      {u"CAST(Born AS VARCHAR(10) DATE FORMAT Note)", 38,
       u"Expected constant value expression but instead found \"Note\""},
      {u"CAST(Born AS VARCHAR(10) TIME FORMAT 'hh' AM LITERAL 1 PM LITERAL 'p')", 54,
       u"Expected " + kStrings + u" but instead found 1"},
      {u"NULLIF(Qty, (1, 2))", 14, u"Expected expression but instead found (1, 2)"},
      {u"COALESCE(Qty, (1, 2))", 16, u"Invalid expression (1, 2) found, row values not allowed"},
  };
  // One session serves the whole table, while each text gets an expression of its own, so a
  // refused text leaves no tree behind for the next case.
  TFakeSession session;
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    const TCompileError error = CompileError(expr);
    EXPECT_EQ(error.Code, 700);
    // The line is 1 throughout because no text contains a line break.
    EXPECT_EQ(U8(error.Message), U8(Error700(1, c.Column, c.Detail)));
    // A refused expression must not leave a half-validated tree for a caller to evaluate.
    EXPECT_EQ(expr.GetTokens(), nullptr);
  }
}

// A placeholder argument is declared with the type its place asks for.
TEST(FunctionValidation, PlaceholderArgumentsTakeTheTypeOfTheirPlace) {
  struct TCase {
    std::u16string Text;
    // Each type is written as TypeOf gives it, with a space between two of them, in the order of
    // the question marks. LEFT(?, ?) therefore expects a text, "1/0/0/0/0", followed by an
    // integer, "6/0/0/0/0". The text has length 0 because its place asks for a type but sets no
    // length.
    std::string Declarations;  // "type" of each declaration, in order
  };
  const TCase cases[] = {
      {u"SELECT a FROM t WHERE LEFT(?, ?) = y", "1/0/0/0/0 6/0/0/0/0"},
      {u"SELECT a FROM t WHERE SUBSTRING(? FROM ? FOR ?) = y", "1/0/0/0/0 6/0/0/0/0 6/0/0/0/0"},
      {u"SELECT a FROM t WHERE SQRT(?) + ROUND(? TO ?) > 1", "8/0/0/0/0 8/0/0/0/0 6/0/0/0/0"},
      {u"SELECT a FROM t WHERE EXTRACT(YEAR FROM ?) = 1", "12/0/0/0/0"},
      {u"SELECT a FROM t WHERE IF(? THEN 1 ELSE 2) = a", "4/0/0/0/0"},
      {u"SELECT a FROM t WHERE CASE WHEN ? THEN y END = y", "4/0/0/0/0"},
      {u"SELECT a FROM t WHERE QUOTEDSTR(y USING ?) = y", "1/0/0/0/0"},
      {u"SELECT a FROM t WHERE CAST(? AS INTEGER) = a", "6/0/0/0/0"},
      {u"SELECT a FROM t WHERE COALESCE(?, a) = 1", "6/0/0/0/0"},
      {u"SELECT a FROM t WHERE LENGTH(?) = 1", "1/0/0/0/0"},
      {u"SELECT a FROM t WHERE RAND(?) = 1", "6/0/0/0/0"},
  };
  // These texts are whole queries, so their tables and columns have to come from a catalog; the
  // plain session of the other tests serves single expressions.
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    std::string declarations;
    // The root's first argument is the list of declarations, with one argument per placeholder.
    // Joining them into one string also catches a missing, extra or reordered declaration, not
    // just a wrong type.
    const TCVLExprToken* list = expr.GetTokens()->GetArgumentTokens(0);
    for (int32_t i = 0; i < list->GetNumArguments(); ++i)
      declarations += (declarations.empty() ? "" : " ") + TypeOf(list->GetArgumentTokens(i));
    EXPECT_EQ(declarations, c.Declarations);
  }
}

// Conditions that are Boolean-valued calls become comparisons with TRUE
// when the expression asks for it.
TEST(FunctionValidation, BooleanCallsStandingAsConditionsAreRewritten) {
  TFakeSession session;
  // ABORTED and CASE stand beside the ordinary calls because they too are function references in
  // the tree, although they are written without parentheses.
  for (const std::u16string text : {u"IF(Active THEN Active ELSE FALSE)", u"COALESCE(Active, FALSE)",
                                    u"IFNULL(Active THEN TRUE ELSE Active)", u"ABORTED",
                                    u"CASE WHEN Qty > 1 THEN Active ELSE FALSE END"}) {
    SCOPED_TRACE(U8(text));
    TTestExpr expr(session, text);
    // Set before Compile, since the rewriting is part of compiling. Active alone in a condition
    // would become Active = TRUE; here the call takes that left side, under a new root.
    expr.TransformBooleans = true;
    ASSERT_NO_THROW(expr.Compile());
    const TCVLExprToken* root = expr.GetTokens();
    EXPECT_EQ(root->GetTokenType(), ttBINARY);
    EXPECT_EQ(root->GetTokenOperator(), toEQ);
    EXPECT_EQ(root->GetLeftToken()->GetTokenType(), ttFUNCREF);
  }
}

// ---- Stored functions ----

/// An expression that knows one stored function, Scale(Value Decimal(19,2),
/// Times Integer) returning Float, and records its catalog reads.
class TFunctionExpr : public TTestExpr {
 public:
  using TTestExpr::TTestExpr;

  // Reads begun and not yet ended, not a total: Begin adds one and End takes one away, so balanced
  // calls return it to 0.
  int32_t Reads = 0;
  std::vector<std::u16string> Found;

  void BeginReadTokenCatalog(TCVLExprToken* /*Token*/) override { ++Reads; }
  void EndReadTokenCatalog(TCVLExprToken* /*Token*/) override { --Reads; }
  // Only function references are handled here; columns such as Price and Small go to the base
  // class, which binds them as in the other tests. The Float set on the call's token is what
  // becomes the type of the whole expression, "8/0/0/0/0".
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override {
    if (ReferenceType != ttFUNCREF) return TTestExpr::BindReference(Token, ReferenceType);
    if (!SameString(Token->GetName(), u"Scale"))
      ExpressionError(u"The function " + Token->GetName() + u" does not exist", Token->GetLine(),
                      Token->GetCol());
    Token->SetDataType(kTypeFloat);
  }
  // Index counts from 0. Null from index 2 on tells the caller that the parameters have ended,
  // which is how the 3 in Scale(Price, 2, 3) comes to be refused. The name can be ignored because
  // BindReference accepts Scale alone. The returned pointer hands the new token to the caller.
  TCVLTokenTreePtr GetFunctionParamToken(const std::u16string& /*FunctionName*/, int32_t Index) override {
    if (Index > 1) return nullptr;
    TCVLTokenTreePtr parameter(new TCVLExprToken());
    parameter->SetTokenType(ttPARAM);
    parameter->SetDataType(Index == 0 ? kTypeDecimal : kTypeInteger);
    if (Index == 0) parameter->SetScale(2);
    return parameter;
  }
  void FunctionFound(TCVLExprToken* Token) override { Found.push_back(Token->GetName()); }
};

TEST(FunctionValidation, AStoredFunctionsArgumentsAreCheckedAgainstItsParameters) {
  TFakeSession session;
  {
    // Small is a SmallInt given to an Integer parameter: the types need not be equal, only
    // acceptable.
    TFunctionExpr expr(session, u"Scale(Price, Small)");
    ASSERT_EQ(U8(CompileError(expr).Message), "");
    EXPECT_EQ(TypeOf(expr.GetTokens()), "8/0/0/0/0");
    EXPECT_EQ(expr.Reads, 1);  // held until the unlock walk
    EXPECT_EQ(expr.Found, std::vector<std::u16string>{u"Scale"});
  }
  {
    // Fewer arguments than parameters pass.
    TFunctionExpr expr(session, u"Scale(Price)");
    EXPECT_EQ(U8(CompileError(expr).Message), "");
  }
  // A parameter accepts more than a built-in function's integer argument does. For the Integer
  // parameter Times the list includes NULL, Float, Decimal and the single-field intervals, where
  // kIntegers names three types, but a Date such as Born is still refused.
  const TRefusal refusals[] = {
      {u"Scale(Price, 2, 3)", 17, u"Invalid expression 3 found, invalid number of parameters specified"},
      {u"Scale(Price, Born)", 14,
       u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found \"Born\""},
  };
  for (const TRefusal& c : refusals) {
    SCOPED_TRACE(U8(c.Text));
    TFunctionExpr expr(session, c.Text);
    EXPECT_EQ(U8(CompileError(expr).Message), U8(Error700(1, c.Column, c.Detail)));
  }
}

// ---- The function table ----

// Every SQL name the table lists leads the parser to the table's code.
TEST(FunctionTable, TheSQLNamesOfEachCodeParseToThatCode) {
  // The arguments that make a call of each name valid, by code.
  const auto arguments = [](TCVLTokenOperator Code) -> std::u16string {
    // The arguments need only parse, because the test stops before types are checked; a number
    // therefore serves even for functions that take text. What matters is the form: the separating
    // keywords, the number of arguments, or none at all.
    switch (Code) {
      case toABORTED:
      case toLOADINGUPDATES:
      case toOPERATION:
      case toPI:
      case toCURCOMPUTER:
      case toCURDATABASE:
      case toCURDATE:
      case toCURGUID:
      case toCURSESSIONID:
      case toCURTIME:
      case toCURTIMESTAMP:
      case toCURUSER:
      case toCURVERSION:
      case toERRORCODE:
      case toERRORMSG:
        return u"";
      case toATAN2:
      case toLASTIDENTITY:
      case toNULLIF:
      case toCOALESCE:
        return u"(1, 2)";
      case toPOWER:
        return u"(1 TO 2)";
      case toLEFT:
      case toRIGHT:
      case toREPEATSTR:
        return u"('a' FOR 2)";
      case toCONCAT:
        return u"('a' WITH 'b')";
      case toPOS:
      case toOCCURS:
        return u"('a' IN 'b')";
      case toSUBSTRING:
        return u"('a' FROM 1)";
      case toREPLACE:
        return u"('a' WITH 'b' IN 'c')";
      case toIIF:
      case toIFNULL:
        return u"(1 THEN 2 ELSE 3)";
      case toCAST:
        return u"(1 AS INTEGER)";
      case toICASE:
        // The leading space matters, as this is appended directly to the name and has no
        // parenthesis to separate the two.
        return u" WHEN TRUE THEN 1 END";
      case toBOF:
      case toEOF:
      case toROWCOUNT:
      case toSENSITIVE:
      case toCOLCOUNT:
        return u"(c)";
      case toCOLNAME:
        return u"(c, 1)";
      case toROWSAFFECTED:
      case toSTMTRESULT:
        return u"(s)";
      case toEXISTS:
        return u"(SELECT 1 FROM t)";
      // A function called with one plain argument needs no case. One added to the table with any
      // other form does, or its text will not parse.
      default:
        return u"(1)";
    }
  };
  TFakeSession session;
  int32_t names = 0;
  for (const analysis::TFunctionEntry& entry : analysis::kFunctionTable) {
    // Names are separated by a comma and a space. For "AB, CD" the first pass finds the comma at
    // 2, takes "AB" and continues at 4; the second finds none, takes "CD" whole and empties the
    // rest, which ends the loop. An entry with no names is passed over.
    std::u16string_view rest = entry.SQLNames;
    while (!rest.empty()) {
      const size_t comma = rest.find(u", ");
      const std::u16string name(rest.substr(0, comma));
      rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 2);
      // "EXTRACT(DAY FROM" and "TRIM(BOTH" carry the opening of the call.
      const bool opened = name.find(u'(') != std::u16string::npos;
      // The two general codes come first and get a fixed text, whatever the name. A name that
      // already holds a parenthesis is only completed: "TRIM(BOTH" gets " 'a' FROM 'b')" and an
      // EXTRACT opening gets " 1)". Other names get the arguments listed for their code.
      const std::u16string text = entry.Code == toEXTRACT ? u"EXTRACT(DAY FROM 1)"
                                  : entry.Code == toTRIM  ? u"TRIM(BOTH 'a' FROM 'b')"
                                  : opened ? name + (name.starts_with(u"TRIM") ? u" 'a' FROM 'b')" : u" 1)")
                                           : name + arguments(entry.Code);
      SCOPED_TRACE(U8(text));
      TTestExpr expr(session, text);
      // The table also holds aggregates, EXISTS with its query and the error functions, so the
      // parser is allowed all of these at once.
      expr.Options = {poAllowParameters, poAllowAggregates, poAllowQueries, poAllowExceptionHandling};
      // Parse without Compile: names such as t in the EXISTS query are never looked up, so they
      // need not exist in the session.
      TCVLTokenTreePtr tree = expr.Parse();
      ASSERT_NE(tree, nullptr);
      // A call always names its part, so the parser answers with the specific code: DAY gives
      // toEXTRACTDAY and BOTH gives toTRIMBOTH, never the general codes of the table.
      const TCVLTokenOperator expected = entry.Code == toEXTRACT ? toEXTRACTDAY
                                         : entry.Code == toTRIM  ? toTRIMBOTH
                                                                 : entry.Code;
      EXPECT_EQ(tree->GetTokenType(), ttFUNCREF);
      EXPECT_EQ(tree->GetTokenOperator(), expected);
      ++names;
    }
  }
  // Guards against a loop that passes because the table is empty or its names are no longer split.
  // It is a lower bound, so adding names does not disturb it.
  EXPECT_GT(names, 100);
}

// The table's aggregate family and the SQL unit's aggregate test (which the
// builder, the tree walks and the select-column names use) name the same
// codes.
TEST(FunctionTable, AggregateFamilyIsWhatTheSQLUnitCallsAggregate) {
  for (const analysis::TFunctionEntry& entry : analysis::kFunctionTable) {
    SCOPED_TRACE(entry.Code);
    // Comparing the two answers for equality catches a difference either way: an aggregate the SQL
    // unit does not know, and a plain function it takes for an aggregate.
    EXPECT_EQ(entry.Family == analysis::TFunctionFamily::kAggregate, IsAggregateOperator(entry.Code));
  }
  EXPECT_FALSE(IsAggregateOperator(toADD));
}

}  // namespace
}  // namespace cvl::test
