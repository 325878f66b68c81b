// The logic-test runner: its record parser, its printing, ordering and
// hashing of results, and a small script run through the local engine.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "slt/cvlsltdialect.h"
#include "slt/cvlsltresult.h"
#include "slt/cvlsltrunner.h"
#include "slt/cvlsltscript.h"

namespace cvl::slt {
namespace {

// A statement's SQL runs to the next blank line, and a query's runs to its "----" line or, without
// one, to the blank line. The first header ends in \r\n to check that the carriage return does not
// become part of the last word.
TEST(ScriptParser, ReadsEachRecordKind) {
  const std::vector<TRecord> records = ParseScript(
      "# a comment\n"
      "statement ok\r\n"
      "CREATE TABLE t(a INTEGER,\n"
      "  b INTEGER)\n"
      "\n"
      "skipif other\n"
      "onlyif cvl\n"
      "statement error\n"
      "SELECT\n"
      "\n\n"
      "hash-threshold 3\n"
      "\n"
      "query IT rowsort lbl\n"
      "SELECT a, b\n"
      "  FROM t\n"
      "----\n"
      "1\n"
      "(empty)\n"
      "\n"
      "query I\n"
      "SELECT 1\n"
      "----\n"
      "12 values hashing to 0123456789abcdef0123456789abcdef\n"
      "\n"
      "query R valuesort\n"
      "SELECT 2\n"
      "\n"
      "halt\n");
  // Fatal on a mismatch, because the checks below index up to records[6].
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].Kind, TRecordKind::Statement);
  // Lines count from 1 and comment lines count too, so the record after "# a comment" starts at 2.
  EXPECT_EQ(records[0].Line, 2);
  EXPECT_FALSE(records[0].ExpectError);
  // SQL lines are joined by a newline with their indentation kept, and no newline follows the last
  // one.
  EXPECT_EQ(records[0].Sql, "CREATE TABLE t(a INTEGER,\n  b INTEGER)");

  EXPECT_EQ(records[1].Kind, TRecordKind::Statement);
  EXPECT_EQ(records[1].Line, 6);
  EXPECT_TRUE(records[1].ExpectError);
  ASSERT_EQ(records[1].Conditions.size(), 2u);
  EXPECT_FALSE(records[1].Conditions[0].OnlyIf);
  EXPECT_EQ(records[1].Conditions[0].Engine, "other");
  EXPECT_TRUE(records[1].Conditions[1].OnlyIf);
  EXPECT_EQ(records[1].Sql, "SELECT");

  EXPECT_EQ(records[2].Kind, TRecordKind::HashThreshold);
  EXPECT_EQ(records[2].Threshold, 3);

  const TRecord& values = records[3];
  EXPECT_EQ(values.Kind, TRecordKind::Query);
  EXPECT_EQ(values.Types, "IT");
  EXPECT_EQ(values.SortMode, "rowsort");
  EXPECT_EQ(values.Label, "lbl");
  EXPECT_EQ(values.Sql, "SELECT a, b\n  FROM t");
  EXPECT_TRUE(values.HasResult);
  EXPECT_FALSE(values.Hashed);
  // "(empty)" stays as written and is not turned into an empty string, since FormatCell prints an
  // empty text the same way and the two are compared as printed.
  EXPECT_EQ(values.Values, (std::vector<std::string>{"1", "(empty)"}));

  const TRecord& hashed = records[4];
  // The header is just "query I"; a sort mode left out reads as "nosort".
  EXPECT_EQ(hashed.SortMode, "nosort");
  EXPECT_TRUE(hashed.Hashed);
  EXPECT_EQ(hashed.HashedCount, 12);
  EXPECT_EQ(hashed.Hash, "0123456789abcdef0123456789abcdef");
  // The hash line fills HashedCount and Hash and is not also kept as an expected value.
  EXPECT_TRUE(hashed.Values.empty());

  EXPECT_EQ(records[5].Kind, TRecordKind::Query);
  // Without a "----" line the query has no expected result, which is still a valid record.
  EXPECT_FALSE(records[5].HasResult);
  EXPECT_EQ(records[5].Sql, "SELECT 2");
  EXPECT_EQ(records[6].Kind, TRecordKind::Halt);
}

// A record the parser cannot read is reported and skipped up to its blank
// line; the next record is read as usual.
TEST(ScriptParser, MalformedRecordsAreReportedAndSkipped) {
  // In order: an unknown kind, an unknown outcome, no SQL, an unknown type letter, an unknown sort
  // mode, a word too many, no SQL before "----", a digest that is too short, a value after a hash
  // line, a negative threshold, one too large for an integer, a condition without an engine, and a
  // condition with no record under it.
  const std::vector<std::string> scripts = {
      "frobnicate\nSELECT 1\n",
      "statement maybe\nSELECT 1\n",
      "statement ok\n",
      "query X nosort\nSELECT 1\n",
      "query I sideways\nSELECT 1\n",
      "query I nosort a b\nSELECT 1\n",
      "query I nosort\n----\n1\n",
      "query I nosort\nSELECT 1\n----\n3 values hashing to 0123\n",
      "query I nosort\nSELECT 1\n----\n3 values hashing to 0123456789abcdef0123456789abcdef\n4\n",
      "hash-threshold -1\n",
      "hash-threshold 99999999999999999999999\n",
      "skipif\nstatement ok\nSELECT 1\n",
      "onlyif cvl\n",
  };
  for (const std::string& script : scripts) {
    // Each script ends in a newline, so the one added in front of the good statement makes the
    // blank line that ends the bad record.
    const std::vector<TRecord> records = ParseScript(script + "\nstatement ok\nSELECT 2\n");
    ASSERT_FALSE(records.empty()) << script;
    // The newline in the search text matters: it picks the script whose digest stops at 0123 and
    // not the next one, whose full digest merely starts with those digits.
    const bool hashLineAsValue = script.find("hashing to 0123\n") != std::string::npos;
    if (hashLineAsValue) {
      // Not a hash line: a value like any other.
      EXPECT_EQ(records[0].Kind, TRecordKind::Query) << script;
      EXPECT_FALSE(records[0].Hashed) << script;
    } else {
      EXPECT_EQ(records[0].Kind, TRecordKind::Malformed) << script;
      EXPECT_FALSE(records[0].Error.empty()) << script;
    }
    // The last record is checked, so the test does not depend on how many records the bad text
    // gave.
    EXPECT_EQ(records.back().Kind, TRecordKind::Statement) << script;
    EXPECT_EQ(records.back().Sql, "SELECT 2") << script;
  }
}

TEST(ScriptParser, ConditionsChooseTheEngine) {
  struct TCase {
    std::vector<TCondition> Conditions;
    bool Runs;
  };
  // Every condition must hold and an empty list always runs. In the last case "onlyif cvl" holds,
  // but "skipif cvl" still rules the record out.
  const std::vector<TCase> cases = {
      {{}, true},
      {{{false, "other"}}, true},
      {{{false, "cvl"}}, false},
      {{{true, "cvl"}}, true},
      {{{true, "other"}}, false},
      {{{true, "cvl"}, {false, "cvl"}}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(RunsOn(c.Conditions, kEngineName), c.Runs) << c.Conditions.size();
}

TEST(ScriptResults, ValuesPrintByTheirColumnType) {
  const auto integer = [](int64_t Value) {
    return TCell{TCell::TKind::Integer, Value, 0, std::to_string(Value)};
  };
  // The text "?" appears in no expected value, so a real cell passes only if its number is what
  // gets printed.
  const auto real = [](double Value) { return TCell{TCell::TKind::Real, 0, Value, "?"}; };
  const auto text = [](std::string Value) { return TCell{TCell::TKind::Text, 0, 0, std::move(Value)}; };
  struct TCase {
    char Type;
    TCell Cell;
    std::string Printed;
  };
  const std::vector<TCase> cases = {
      {'I', TCell{}, "NULL"},
      {'R', TCell{}, "NULL"},
      {'T', TCell{}, "NULL"},
      {'I', integer(-42), "-42"},
      {'I', real(7.9), "7"},
      {'I', real(-7.9), "-7"},
      {'I', real(1e300), "9223372036854775807"},
      {'I', text("12abc"), "12"},
      {'I', text("abc"), "0"},
      {'R', integer(3), "3.000"},
      {'R', real(-0.0625), "-0.062"},
      {'R', real(2.0 / 3), "0.667"},
      {'R', text("1.5x"), "1.500"},
      {'T', text(""), "(empty)"},
      {'T', text("a\tb\x7f"), "a@b@"},
      {'T', integer(5), "5"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatCell(c.Type, c.Cell), c.Printed) << c.Type << " " << c.Printed;
}

TEST(ScriptResults, SortModesAndHash) {
  // With two columns the rows are (b, 2), (a, 10) and (a, 1). rowsort moves whole rows, valuesort
  // orders the six values with no regard to rows. Both compare as text, so "10" comes before "2".
  const std::vector<std::string> values = {"b", "2", "a", "10", "a", "1"};
  EXPECT_EQ(Arrange(values, 2, "nosort"), values);
  EXPECT_EQ(Arrange(values, 2, "rowsort"), (std::vector<std::string>{"a", "1", "a", "10", "b", "2"}));
  EXPECT_EQ(Arrange(values, 2, "valuesort"), (std::vector<std::string>{"1", "10", "2", "a", "a", "b"}));
  EXPECT_EQ(HashValues({"1", "2"}), "6ddb4095eb719e2a9f0a3f95677d24e0");
  // An empty result still has a digest, so it needs no special case in a caller.
  EXPECT_EQ(HashValues({}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ScriptDifferences, LinesAreReadOrRefused) {
  TDifferences differences;
  // An entry reads file:line, a rule and, for some rules, "=>" with the result the engine gives
  // instead. The result keeps its inner blank, as in "1 2.500".
  differences.Load("# comment\n\nselect1.test:12 one-sign\r\nother.test:7 float-division => 1 2.500\n");
  ASSERT_NE(differences.Find("select1.test", 12), nullptr);
  EXPECT_EQ(differences.Find("select1.test", 12)->Rule, "one-sign");
  EXPECT_EQ(differences.Find("select1.test", 12)->Result, "");
  ASSERT_NE(differences.Find("other.test", 7), nullptr);
  EXPECT_EQ(differences.Find("other.test", 7)->Result, "1 2.500");
  EXPECT_EQ(differences.Find("select1.test", 7), nullptr);
  EXPECT_EQ(differences.Find("select2.test", 12), nullptr);
  // The last two lines show that the rule decides about the result: float-division must have one
  // and one-sign must not.
  for (const char* bad :
       {"select1.test 12 one-sign", "select1.test:12", "select1.test:x one-sign", ":12 one-sign",
        "select1.test:999999999999 one-sign", "select1.test:12 no-such-rule",
        "select1.test:12 float-division", "select1.test:12 one-sign => 1"}) {
    // A new object for each line, so that a refusal can come only from that line and not from an
    // earlier entry.
    TDifferences refused;
    EXPECT_THROW(refused.Load(bad), std::runtime_error) << bad;
  }
}

// Each rewrite changes spelling only; quoted text and statements that need
// none pass unchanged.
TEST(ScriptSpelling, RewritesSpellingOnly) {
  struct TCase {
    const char* Sql;
    const char* Adapted;
    std::vector<std::string> Rewrites;
    bool MissingObjectAllowed;
  };
  // TEXT changes only where it is a type, not as a column name or in quotes. DISTINCT is dropped
  // from MAX, where duplicates cannot change the answer, but kept in SUM, where they can.
  // Parentheses go only when they enclose a cross join, not a subquery. Words are cut out without
  // closing the gap, hence the double blanks in the adapted text.
  const TCase cases[] = {
      {"CREATE TABLE t(a INTEGER, b TEXT, c REAL)",
       "CREATE TABLE t(a INTEGER, b VARCHAR(256), c FLOAT)",
       {"text-type", "real-type"},
       false},
      {"SELECT CAST ( a AS REAL ), 'TEXT' FROM t",
       "SELECT CAST ( a AS FLOAT ), 'TEXT' FROM t",
       {"real-type"},
       false},
      {"SELECT text FROM t", "SELECT text FROM t", {}, false},
      {"CREATE UNIQUE INDEX i1 ON t (a DESC,b)",
       "ALTER TABLE t ADD CONSTRAINT i1 UNIQUE (a, b)",
       {"unique-index"},
       false},
      {"DROP VIEW IF EXISTS v1", "DROP VIEW v1", {"drop-if-exists"}, true},
      {"DROP VIEW v1", "DROP VIEW v1", {}, false},
      {"SELECT * FROM t AS x CROSS JOIN u AS y", "SELECT * FROM t AS x , u AS y", {"cross-join"}, false},
      {"SELECT 1 FROM ( t CROSS JOIN u )", "SELECT 1 FROM  t , u ", {"cross-join"}, false},
      {"SELECT 1 FROM (SELECT a FROM t) AS s", "SELECT 1 FROM (SELECT a FROM t) AS s", {}, false},
      {"SELECT COUNT ( ALL a ), MAX(DISTINCT b), SUM(DISTINCT a) FROM t",
       "SELECT COUNT (  a ), MAX( b), SUM(DISTINCT a) FROM t",
       {"aggregate-all", "min-max-distinct"},
       false},
      {"SELECT 'CROSS JOIN', \"TEXT\" FROM t", "SELECT 'CROSS JOIN', \"TEXT\" FROM t", {}, false},
      {"SELECT - - 1", "SELECT - - 1", {}, false},
  };
  for (const TCase& c : cases) {
    const TAdaptedSql adapted = AdaptSpelling(c.Sql);
    EXPECT_EQ(adapted.Sql, c.Adapted) << c.Sql;
    // Compared as a vector, so the order of the names counts as well as the names.
    EXPECT_EQ(adapted.Rewrites, c.Rewrites) << c.Sql;
    // Once IF EXISTS is cut, dropping a missing view is an error to the engine; this flag is what
    // remains to say that the script accepts it.
    EXPECT_EQ(adapted.MissingObjectAllowed, c.MissingObjectAllowed) << c.Sql;
  }
  // Every rewrite applied is one of the listed ones.
  for (const TCase& c : cases)
    for (const std::string& name : c.Rewrites) {
      // The names come from the table above, which the previous loop has already compared with
      // what AdaptSpelling returned.
      bool listed = false;
      for (const auto& [rewrite, description] : SpellingRewrites()) listed = listed || rewrite == name;
      EXPECT_TRUE(listed) << name;
    }
}

// A script through the engine: each outcome is counted where it belongs,
// and every line of the log names the record.
TEST(ScriptRunner, RunsAScriptThroughTheEngine) {
  // The line numbers noted beside the records are the keys for the differences loaded below and
  // for the places expected in the log, so adding or removing a script line shifts all that
  // follow. The final query expects a wrong value on purpose: it would count as a failure if
  // "halt" did not stop the run.
  const std::string script =
      "statement ok\n"
      "CREATE TABLE t1(a INTEGER, b INTEGER)\n"
      "\n"
      "statement ok\n"
      "INSERT INTO t1(a,b) VALUES(1,20)\n"
      "\n"
      "statement ok\n"
      "INSERT INTO t1(b,a) VALUES(10,2)\n"
      "\n"
      "statement ok\n"
      "INSERT INTO t1(a,b) VALUES(3,NULL)\n"
      "\n"
      "statement error\n"
      "INSERT INTO nowhere VALUES(1)\n"
      "\n"
      "query II rowsort\n"  // line 16: passes
      "SELECT a, b FROM t1\n"
      "----\n"
      "1\n20\n2\n10\n3\nNULL\n"
      "\n"
      "query I nosort\n"  // line 26: passes (hashed)
      "SELECT a FROM t1 ORDER BY a\n"
      "----\n"
      "3 values hashing to c0710d6b4f15dfa88f600b0e6b624077\n"
      "\n"
      "query I nosort\n"  // line 31: fails
      "SELECT a FROM t1 ORDER BY a DESC\n"
      "----\n"
      "1\n2\n3\n"
      "\n"
      "query R nosort\n"  // line 38: differs, listed with the rule's result
      "SELECT 7 / 2\n"
      "----\n"
      "3.000\n"
      "\n"
      "query I nosort\n"  // line 43: passes but listed
      "SELECT 8\n"
      "----\n"
      "8\n"
      "\n"
      "onlyif other\n"  // line 48: not for this engine
      "query I nosort\n"
      "SELECT 9\n"
      "----\n"
      "0\n"
      "\n"
      "statement ok\n"  // line 54: fails
      "SELECT FROM\n"
      "\n"
      "query II nosort\n"  // line 57: fails (columns)
      "SELECT 1\n"
      "----\n"
      "1\n1\n"
      "\n"
      "query I nosort\n"  // line 63: refused by a rule, listed
      "SELECT - - 1\n"
      "----\n"
      "1\n"
      "\n"
      "query I nosort\n"  // line 68: listed with a rule it does not follow
      "SELECT 1 +\n"
      "----\n"
      "1\n"
      "\n"
      "query R nosort\n"  // line 73: listed with another result than it gives
      "SELECT 9 / 2\n"
      "----\n"
      "4.000\n"
      "\n"
      "skipif other\n"
      "halt\n"
      "\n"
      "query I nosort\n"
      "SELECT 1\n"
      "----\n"
      "0\n";
  TDifferences differences;
  differences.Load(
      "mini.test:38 float-division => 3.500\nmini.test:43 one-sign\nmini.test:63 one-sign\n"
      "mini.test:68 one-sign\nmini.test:73 float-division => 4.000\n");
  std::ostringstream log;
  TScriptRunner runner;
  // The name given here must match the one in the entries, or none of them would be found.
  const TScriptSummary summary = runner.Run("mini.test", script, differences, log);
  EXPECT_EQ(summary.Passed, 7) << log.str();
  EXPECT_EQ(summary.Failed, 6) << log.str();
  EXPECT_EQ(summary.ListedDifferences, 2) << log.str();
  // A rule is counted only where its entry held, so the counts add up to ListedDifferences.
  EXPECT_EQ(summary.ByRule, (std::map<std::string, int32_t>{{"float-division", 1}, {"one-sign", 1}}))
      << log.str();
  std::vector<std::string> places;
  std::istringstream lines(log.str());
  // Cutting at a colon followed by a blank keeps the colon inside "mini.test:31".
  for (std::string line; std::getline(lines, line);) places.push_back(line.substr(0, line.find(": ")));
  // One line for each failure, in script order; passes, skipped records and differences that held
  // write nothing.
  EXPECT_EQ(places, (std::vector<std::string>{"mini.test:31", "mini.test:43", "mini.test:54", "mini.test:57",
                                              "mini.test:68", "mini.test:73"}))
      << log.str();
}

}  // namespace
}  // namespace cvl::slt
