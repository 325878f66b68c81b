/*
 * Calls single grammar routines directly, without a statement around them, and checks the node
 * each one builds, the token it stops at and the errors it raises. TNamesParser makes the routines
 * callable, a TRoutine wraps one of them, and Parse runs it on one text with a new parser.
 * Routines that need options are wrapped first: Params and ColumnOptions bind a set and return a
 * TRoutine, which ExpectReads requests anew for each case. The tests go from plain names through
 * table qualifiers and privileges to parameter lists, RETURNS and column options.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/internal/cvlexprgrammar.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;
using test::U8;

// The parser with the name, parameter and column-option routines opened up.
class TNamesParser : public TCVLExprGrammar {
 public:
  using TCVLExprGrammar::ParseAuthorizationName;
  using TCVLExprGrammar::ParseBackupName;
  using TCVLExprGrammar::ParseColumnName;
  using TCVLExprGrammar::ParseColumnOptions;
  using TCVLExprGrammar::ParseConstraintName;
  using TCVLExprGrammar::ParseCursorRef;
  using TCVLExprGrammar::ParseDatabaseName;
  using TCVLExprGrammar::ParseFileName;
  using TCVLExprGrammar::ParseFunctionName;
  using TCVLExprGrammar::ParseIndexName;
  using TCVLExprGrammar::ParseJobName;
  using TCVLExprGrammar::ParseMigratorName;
  using TCVLExprGrammar::ParseModuleName;
  using TCVLExprGrammar::ParseParamName;
  using TCVLExprGrammar::ParseParams;
  using TCVLExprGrammar::ParsePrivilegeName;
  using TCVLExprGrammar::ParseProcedureName;
  using TCVLExprGrammar::ParseReturns;
  using TCVLExprGrammar::ParseRoleName;
  using TCVLExprGrammar::ParseStoreName;
  using TCVLExprGrammar::ParseTableName;
  using TCVLExprGrammar::ParseTextFilterName;
  using TCVLExprGrammar::ParseTriggerName;
  using TCVLExprGrammar::ParseUpdatesName;
  using TCVLExprGrammar::ParseUserName;
  using TCVLExprGrammar::ParseViewName;
  using TCVLExprGrammar::ParseWordGeneratorName;
};

using TRoutine = std::function<TCVLTokenTreePtr(TNamesParser&)>;

// One parse: the tree and the token left after it, or the error.
struct TParsed : test::TParseError {
  std::string Dump;  // the tree (with positions when asked for)
  std::string Rest;  // the token current after the parse
};

// Dump and Rest are filled in only after Routine returns, so both stay empty when it ends in an
// error. WithPositions adds line and column to the dump, as in COLUMN@1:3.
TParsed Parse(std::u16string_view Text, const TRoutine& Routine, bool WithPositions = false) {
  TNamesParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  TParsed result;
  test::RunParse(parser, expr, result, [&] {
    const TCVLTokenTreePtr tree = Routine(parser);
    result.Dump = DumpTree(tree.get(), WithPositions);
    // Shows how far the routine read: the parser stands on the first token it did not take. At the
    // end of the text this is an empty string.
    result.Rest = U8(parser.GetTokenAsLiteral());
  });
  return result;
}

// Runs a routine that adds arguments to a column node.
TRoutine ColumnOptions(TCVLParseOptions Options) {
  // Options is captured by value because the lambda runs after ColumnOptions has returned; a
  // reference to the parameter would dangle by then.
  return [Options](TNamesParser& p) {
    // ParseColumnOptions adds children to a node it is given, so the lambda makes a bare COLUMNREF
    // and returns that for the dump. No name is set on it, which is why the expected dumps show
    // none.
    TCVLTokenTreePtr column(new TCVLExprToken());
    column->SetTokenType(ttCOLUMNREF);
    p.ParseColumnOptions(*column, Options);
    return column;
  };
}

// One text read by a routine made with Options: the tree, and the token
// left after it.
struct TReadCase {
  const char16_t* Text;
  TCVLParseOptions Options;
  const char* Dump;
  const char* Rest;
};

// Reads each case's text with the routine Make gives for its options.
void ExpectReads(TRoutine (*Make)(TCVLParseOptions), std::span<const TReadCase> Cases) {
  for (const TReadCase& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    // Make is a plain function pointer, so Params and ColumnOptions can be passed by name, but a
    // lambda with captures cannot.
    const TParsed parsed = Parse(c.Text, Make(c.Options));
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Dump, c.Dump);
    EXPECT_EQ(parsed.Rest, c.Rest);
  }
}

TEST(ParseQueryNamesTest, EachNameRoutineMakesItsTokenTypeAndNamesItsItem) {
  struct TCase {
    // std::function accepts a pointer to a member function and calls it on the parser passed in.
    // This works only for routines that can be called with no further argument; ParseTableName and
    // ParseParams take options and go through lambdas instead.
    TRoutine Routine;
    const char* Type;
    // The item as the error messages word it, which can differ from the node type: AUTHORIZATION
    // goes with "user or role name".
    const char* Item;
  };
  const std::vector<TCase> cases = {
      {&TNamesParser::ParseDatabaseName, "DATABASE", "database name"},
      {&TNamesParser::ParseUserName, "USER", "user name"},
      {&TNamesParser::ParseRoleName, "ROLE", "role name"},
      {&TNamesParser::ParseAuthorizationName, "AUTHORIZATION", "user or role name"},
      {&TNamesParser::ParseStoreName, "STORE", "store name"},
      {&TNamesParser::ParseJobName, "JOB", "job name"},
      {&TNamesParser::ParseModuleName, "MODULE", "module name"},
      {&TNamesParser::ParseTextFilterName, "TEXTFILTER", "text filter name"},
      {&TNamesParser::ParseWordGeneratorName, "WORDGEN", "word generator name"},
      {&TNamesParser::ParseMigratorName, "MIGRATOR", "migrator name"},
      {&TNamesParser::ParseViewName, "VIEW", "view name"},
      {&TNamesParser::ParseIndexName, "INDEX", "index name"},
      {&TNamesParser::ParseTriggerName, "TRIGGER", "trigger name"},
      {&TNamesParser::ParseFunctionName, "FUNCTION", "function name"},
      {&TNamesParser::ParseProcedureName, "PROCEDURE", "procedure name"},
      {&TNamesParser::ParseConstraintName, "CONSTRAINT", "constraint name"},
      {&TNamesParser::ParseColumnName, "COLUMN", "column name"},
      {&TNamesParser::ParseFileName, "FILE", "file name"},
      {&TNamesParser::ParseBackupName, "BACKUP", "backup name"},
      {&TNamesParser::ParseUpdatesName, "UPDATES", "updates name"},
      {&TNamesParser::ParseCursorRef, "CURSORREF", "cursor name"},
      {&TNamesParser::ParseParamName, "PARAM", "parameter name"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    // Unquoted names keep their letter case; a quoted name loses its quotes
    // and a doubled quote inside becomes one.
    TParsed plain = Parse(u"  Customers next", c.Routine, true);
    // The two leading blanks put the name at column 3, and next is left over because a name
    // routine takes a single name.
    EXPECT_EQ(plain.Dump, std::string(c.Type) + "@1:3 name=Customers");
    EXPECT_EQ(plain.Rest, "next");
    EXPECT_EQ(Parse(uR"("Cust""s")", c.Routine).Dump, std::string(c.Type) + R"( name=Cust"s)");
    // A string constant is not a name.
    TParsed text = Parse(u"'Customers'", c.Routine);
    EXPECT_EQ(text.Error, std::string("Expected ") + c.Item + " but instead found 'Customers'");
    EXPECT_EQ(text.Column, 1);
    EXPECT_EQ(Parse(u"", c.Routine).Error, std::string("Missing ") + c.Item);
  }
}

TEST(ParseQueryNamesTest, TableNamesTakeSchemaAndDatabaseQualifiers) {
  const TCVLParseOptions schema{poAllowSchemaQualifier};
  const TCVLParseOptions both{poAllowSchemaQualifier, poAllowDatabaseQualifier};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    // Database name to fill in when the text gives none: t with main becomes db=main, but d.s.t
    // with x keeps db=d.
    const char16_t* Default;
    const char* Dump;
  };
  // A single qualifier can end up in either field. Information, in either letter case and quoted
  // or not, and DEFAULT go to src, and the default database still applies beside them. main goes
  // to db although only poAllowSchemaQualifier is set, and it wins over the default: main.Tables
  // with other gives db=main and no src.
  const TCase cases[] = {
      {u"t", {}, u"", "TABLE name=t"},
      {u"t", {}, u"main", "TABLE db=main name=t"},
      {u"Information.Tables", schema, u"", "TABLE src=Information name=Tables"},
      {u"information.t", schema, u"main", "TABLE db=main src=information name=t"},
      {u"DEFAULT.t", schema, u"", "TABLE src=DEFAULT name=t"},
      {u"main.Tables", schema, u"other", "TABLE db=main name=Tables"},
      {u"\"Information\".t", schema, u"", "TABLE src=Information name=t"},
      {u"main.Information.Tables", both, u"", "TABLE db=main src=Information name=Tables"},
      {u"d.s.\"t t\"", both, u"x", "TABLE db=d src=s name=t t"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    // Capturing by reference is fine here, since Parse runs the lambda before it returns and c is
    // still alive.
    const TParsed parsed =
        Parse(c.Text, [&](TNamesParser& p) { return p.ParseTableName(c.Options, c.Default); });
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Dump, c.Dump);
  }
}

TEST(ParseQueryNamesTest, TableNameRefusals) {
  const TCVLParseOptions schema{poAllowSchemaQualifier};
  const TCVLParseOptions both{poAllowSchemaQualifier, poAllowDatabaseQualifier};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    const char* Error;
    int32_t Column;
  };
  // A forbidden qualifier is reported at its dot, not at the name: in x.y.t with only the schema
  // option the first dot passes and the second, column 4, is refused. The database option does not
  // include the schema one, so Information.t fails at column 12.
  const TCase cases[] = {
      {u"x.t", {}, "Invalid expression . found, schema qualifier not allowed", 2},
      {u"Information.t",
       {poAllowDatabaseQualifier},
       "Invalid expression . found, schema qualifier not allowed",
       12},
      {u"x.y.t", schema, "Invalid expression . found, database qualifier not allowed", 4},
      {u"'Customers'", both, "Expected table name but instead found 'Customers'", 1},
      {u"x.", schema, "Missing table name", 2},
      {u"x.'t'", schema, "Expected table name but instead found 't'", 3},
      {u"x.y.", both, "Missing table name", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Parse(c.Text, [&](TNamesParser& p) { return p.ParseTableName(c.Options, u""); });
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Line, 1);
    EXPECT_EQ(parsed.Column, c.Column);
  }
}

TEST(ParseQueryNamesTest, PrivilegeWords) {
  // Letter case does not matter for the match, but the node keeps the word as written: insert
  // gives name=insert.
  for (const char16_t* word : {u"SELECT", u"insert", u"Update", u"DELETE", u"CREATE", u"ALTER", u"DROP",
                               u"MAINTAIN", u"BACKUP", u"RESTORE", u"execute"}) {
    EXPECT_EQ(Parse(word, &TNamesParser::ParsePrivilegeName).Dump, "PRIVILEGE name=" + U8(word));
  }
  const std::string list =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE";
  EXPECT_EQ(Parse(u"USAGE", &TNamesParser::ParsePrivilegeName).Error,
            "Expected " + list + " but instead found USAGE");
  // A quoted word is a name, never a privilege keyword.
  EXPECT_EQ(Parse(u"\"SELECT\"", &TNamesParser::ParsePrivilegeName).Error,
            "Expected " + list + " but instead found \"SELECT\"");
  EXPECT_EQ(Parse(u"", &TNamesParser::ParsePrivilegeName).Error, "Missing " + list);
}

TRoutine Params(TCVLParseOptions Options) {
  return [Options](TNamesParser& p) { return p.ParseParams(Options); };
}

TEST(ParseQueryNamesTest, ParameterLists) {
  const TCVLParseOptions out{poAllowOutParameters};
  // A PARAM has two slots, the data type and the description, with a dash when there is none, and
  // a parameter without a direction word is INPUT. Quotes turn a direction word into a name: INOUT
  // "out" bool gives an INPUTOUTPUT parameter called out. An empty pair of parentheses is
  // consumed, whereas poNoParameters leaves the opening one as the next token; the result is an
  // empty CLAUSE both times.
  const TReadCase cases[] = {
      {u"(a INTEGER, OUT b VARCHAR(20) DESCRIPTION 'result') x", out,
       "CLAUSE [PARAM:INPUT name=a [DATATYPE 'INTEGER' dt=6, -], "
       "PARAM:OUTPUT name=b [DATATYPE 'VARCHAR' dt=1 paren [CONST '20' dt=6, -], CONST 'result' dt=1 len=6]]",
       "x"},
      {u"(in a int, INOUT \"out\" bool)", out,
       "CLAUSE [PARAM:INPUT name=a [DATATYPE 'int' dt=6, -], PARAM:INPUTOUTPUT name=out [DATATYPE 'bool' "
       "dt=4, -]]",
       ""},
      // A job or trigger header reads no list at all.
      {u"(a INTEGER)", {poNoParameters}, "CLAUSE", "("},
      {u"()", {}, "CLAUSE", ""},
      {u"BEGIN", {}, "CLAUSE", "BEGIN"},
  };
  ExpectReads(Params, cases);
}

TEST(ParseQueryNamesTest, ParameterListRefusals) {
  const TCVLParseOptions out{poAllowOutParameters};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    const char* Error;
    int32_t Column;
  };
  // Without poAllowOutParameters, OUT and INOUT are still recognized as direction words and
  // refused where they stand, column 13 in the first case, rather than read as parameter names.
  const TCase cases[] = {
      {u"(a INTEGER, OUT b INTEGER)", {}, "Invalid expression OUT found, output parameters not allowed", 13},
      {u"(INOUT b INTEGER)", {}, "Invalid expression INOUT found, output parameters not allowed", 2},
      // No default value: only DESCRIPTION may follow the type.
      {u"(a INTEGER DEFAULT 1)", out, "Expected ) but instead found DEFAULT", 12},
      {u"(a INTEGER", out, "Missing )", 10},
      {u"(a)", out, "Expected data type but instead found )", 3},
      {u"(IN 'a' INTEGER)", out, "Expected parameter name but instead found 'a'", 5},
      {u"(a VARCHAR(20) DESCRIPTION)", out, "Expected expression but instead found )", 27},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Parse(c.Text, Params(c.Options));
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Column, c.Column);
  }
}

TEST(ParseQueryNamesTest, ReturnsClauseHoldsTheResultParameter) {
  // The text starts at the data type, without the word RETURNS. The name Result comes from the
  // routine, and the PARAM has only the type slot, with no place for a description as in a
  // parameter list.
  EXPECT_EQ(Parse(u"INTEGER", [](TNamesParser& p) { return p.ParseReturns({}); }).Dump,
            "CLAUSE [PARAM:RESULT name=Result [DATATYPE 'INTEGER' dt=6]]");
  // VARCHAR without a length still has its two inner slots, both empty, while INTEGER has none.
  EXPECT_EQ(Parse(u"VARCHAR", [](TNamesParser& p) { return p.ParseReturns({}); }).Dump,
            "CLAUSE [PARAM:RESULT name=Result [DATATYPE 'VARCHAR' dt=1 [-, -]]]");
  EXPECT_EQ(Parse(u"x", [](TNamesParser& p) { return p.ParseReturns({}); }).Error,
            "Expected data type but instead found x");
}

TEST(ParseQueryNamesTest, ColumnOptions) {
  const TCVLParseOptions direction{poAllowDirection};
  // Slot 0 is the collation; slot 1 exists only with poAllowDirection and is then added even when
  // no direction is written, so an empty text gives two dashes. The long and short words give the
  // same node: DESCENDING becomes CLAUSE:DESC.
  const TReadCase cases[] = {
      {u"COLLATE ANSI DESC", direction, "COLUMNREF [CLAUSE:COLLATE [COLLATIONREF name=ANSI], CLAUSE:DESC]",
       ""},
      {u"", direction, "COLUMNREF [-, -]", ""},
      {u"ascending", direction, "COLUMNREF [-, CLAUSE:ASC]", ""},
      {u"DESCENDING,", direction, "COLUMNREF [-, CLAUSE:DESC]", ","},
      {u"collate \"UNI_CI\"", {}, "COLUMNREF [CLAUSE:COLLATE [COLLATIONREF name=UNI_CI]]", ""},
      // Without a direction nothing is added for it and DESC is left.
      {u"DESC", {}, "COLUMNREF [-]", "DESC"},
      // COLLATE forbidden: an empty slot, and COLLATE is left for the caller.
      {u"COLLATE ANSI", TCVLParseOptions{poNoCollationRef, poAllowDirection}, "COLUMNREF [-, -]", "COLLATE"},
  };
  ExpectReads(ColumnOptions, cases);
  // A quoted name such as "UNI_CI" is accepted after COLLATE, but a string constant is not; the
  // error points at the constant, column 9.
  const TParsed missing = Parse(u"COLLATE 'ANSI'", ColumnOptions(direction));
  EXPECT_EQ(missing.Error, "Expected collation name but instead found 'ANSI'");
  EXPECT_EQ(missing.Column, 9);
}

}  // namespace
}  // namespace cvl
