/*
 * Checks the scanner that cuts SQL text into statements, keywords and tokens, replaces parameter
 * markers, classifies statements, and builds and splits dotted column names. The reading functions
 * share one protocol: the caller passes the text and a 1-based position by reference, and each
 * call returns a piece and moves the position past what it consumed. Reading is complete when the
 * position stands one past the last character. The helpers Statements, All and ScanParams drive
 * this protocol to the end and check that final position, so the case tables need to list only the
 * expected pieces.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlprescan.h"
#include "foundation/cvlsqltype.h"

namespace cvl {

namespace {

// Cuts SQL into statements the way a script runner does.
std::vector<std::u16string> Statements(std::u16string_view SQL, char16_t Terminator = u';') {
  std::vector<std::u16string> result;
  int32_t pos = 1;
  while (pos <= static_cast<int32_t>(SQL.size())) {
    const int32_t before = pos;
    result.push_back(NextSQLStatement(SQL, pos, Terminator));
    // A call that does not move the position would repeat forever, so it is reported and the loop
    // is left.
    if (pos <= before) {
      ADD_FAILURE() << "no progress at position " << before;
      break;
    }
  }
  // This also holds for empty text: the loop never runs and the position stays at 1, which is 0 +
  // 1.
  EXPECT_EQ(pos, static_cast<int32_t>(SQL.size()) + 1);
  return result;
}

// Reads every token (or keyword) until the reader answers empty.
std::vector<std::u16string> All(std::u16string (*Next)(std::u16string_view, int32_t&),
                                std::u16string_view SQL) {
  std::vector<std::u16string> result;
  int32_t pos = 1;
  for (;;) {
    std::u16string item = Next(SQL, pos);
    // An empty item is the only end signal. The last call still has to consume trailing blanks and
    // comments, or the position check below fails.
    if (item.empty()) break;
    result.push_back(std::move(item));
  }
  EXPECT_EQ(pos, static_cast<int32_t>(SQL.size()) + 1);
  return result;
}

using TTexts = std::vector<std::u16string>;

// A ParamFound that records its calls.
struct TRecorder {
  // Calls and Lists grow together, one entry per reported marker, in the order of the text.
  std::vector<std::pair<std::u16string, int32_t>> Calls;
  std::vector<TCVLParamValues*> Lists;
  TCVLParamFoundEvent Event() {
    // The callback captures this recorder by address, so the recorder must stay alive and in place
    // until the scan is over.
    return [this](const std::u16string& Name, int32_t ParamType, TCVLParamValues* Params) {
      Calls.emplace_back(Name, ParamType);
      Lists.push_back(Params);
    };
  }
};

// The parameter scan as the query component runs it.
std::u16string ScanParams(std::u16string_view SQL, TRecorder& Recorder, TCVLParamValues* Params = nullptr) {
  int32_t pos = 1;
  // With these arguments the scan runs through terminators to the end of the text: "A;B :p;C"
  // comes back whole as "A;B ?;C".
  std::u16string result = ParseSQL(SQL, pos, Params, Recorder.Event(), false, u';', false, false);
  EXPECT_EQ(pos, static_cast<int32_t>(SQL.size()) + 1);
  return result;
}

TEST(PreScanStatementTest, SplitsAtTerminatorsOutsideQuotesAndComments) {
  struct Case {
    std::u16string sql;
    TTexts statements;
  };
  const Case cases[] = {
      {u"SELECT 1; SELECT 'a;b'; -- x", {u"SELECT 1", u" SELECT 'a;b'", u" -- x"}},
      {u"SELECT \"a;b\" FROM t;SELECT 2", {u"SELECT \"a;b\" FROM t", u"SELECT 2"}},
      {u"SELECT 'it''s;' ; X", {u"SELECT 'it''s;' ", u" X"}},
      {u"A -- c;d\r\n;B", {u"A -- c;d\r\n", u"B"}},
      {u"A /* ; */ B; C /* x ; */", {u"A /* ; */ B", u" C /* x ; */"}},
      {u"A/*/;*/;B", {u"A/*/;*/", u"B"}},
      {u"A - - B; C", {u"A - - B", u" C"}},
      {u";;", {u"", u""}},
      {u"{CALL p};x", {u"{CALL p}", u"x"}},
      // Unterminated runs swallow the rest, terminators included.
      {u"SELECT 'a; SELECT 2", {u"SELECT 'a; SELECT 2"}},
      {u"SELECT \"a; SELECT 2", {u"SELECT \"a; SELECT 2"}},
      {u"SELECT 'a''", {u"SELECT 'a''"}},
      {u"A /* ; B", {u"A /* ; B"}},
      {u"A --", {u"A --"}},
      {u"A /", {u"A /"}},
      {u"A :", {u"A :"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Statements(c.sql), c.statements) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanStatementTest, KeepsMarkersAndHonoursOtherTerminators) {
  // Cutting leaves the markers as written; only the parameter scan turns them into "?".
  EXPECT_EQ(Statements(u"SELECT :A, :\"my b\" FROM t; X"), (TTexts{u"SELECT :A, :\"my b\" FROM t", u" X"}));
  // A marker's quoted name may hold the terminator.
  EXPECT_EQ(Statements(u"SELECT :\"a;b\"; X"), (TTexts{u"SELECT :\"a;b\"", u" X"}));
  EXPECT_EQ(Statements(u"A; B\nGO\nC", u'\n'), (TTexts{u"A; B\nGO\nC"})) << "blanks are never terminators";
  // With another terminator the quoting rules stay the same: the "!" inside the literal does not
  // cut.
  EXPECT_EQ(Statements(u"A! 'x!' B!C", u'!'), (TTexts{u"A", u" 'x!' B", u"C"}));
}

TEST(PreScanStatementTest, PositionsOutsideTheText) {
  const std::u16string sql = u"AB;CD";
  // Position 4 is the "C", since counting starts at 1. Reading to the end leaves 6, one past the
  // five characters.
  int32_t pos = 4;
  EXPECT_EQ(NextSQLStatement(sql, pos, u';'), u"CD");
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(NextSQLStatement(sql, pos, u';'), u"");
  EXPECT_EQ(pos, 6);
  // A position beyond the end is left alone and not pulled back to the end, so a caller's loop
  // test still sees the text as finished.
  pos = 100;
  EXPECT_EQ(NextSQLStatement(sql, pos, u';'), u"");
  EXPECT_EQ(pos, 100);
  // Positions below 1 start at the first character and end at 4, behind the semicolon. INT32_MIN
  // is included because subtracting 1 from it to get an index would overflow.
  for (int32_t start : {0, -5, INT32_MIN}) {
    pos = start;
    EXPECT_EQ(NextSQLStatement(sql, pos, u';'), u"AB") << start;
    EXPECT_EQ(pos, 4) << start;
  }
  pos = 1;
  EXPECT_EQ(NextSQLStatement(u"", pos, u';'), u"");
  EXPECT_EQ(pos, 1);
}

// Every text over the characters that open or close runs, up to five long:
// no scan hangs or reads past the text, a statement is exactly the text it
// consumed less its terminator, and the parameter scan of text whose colons
// name nothing gives the text back unchanged.
TEST(PreScanStatementTest, NoTextIsLostOrOverReadOnShortTexts) {
  // Nine characters in lengths 1 to 5 give 9 + 81 + 729 + 6561 + 59049 = 66429 texts. The letter
  // stands for ordinary text; the others start, end or separate runs.
  const std::u16string alphabet = u"a;'\"-/*:\n";
  std::u16string sql;
  std::vector<size_t> digits;
  for (size_t length = 1; length <= 5; ++length) {
    // The digits are indexes into the alphabet and count like an odometer whose first wheel turns
    // fastest.
    digits.assign(length, 0);
    for (;;) {
      sql.clear();
      for (size_t d : digits) sql += alphabet[d];
      int32_t pos = 1;
      while (pos <= static_cast<int32_t>(sql.size())) {
        const int32_t before = pos;
        const std::u16string piece = NextSQLStatement(sql, pos, u';');
        // An ASSERT is needed here, not an EXPECT: it leaves the test at once, where a stuck
        // position would otherwise keep this loop running.
        ASSERT_GT(pos, before) << testing::PrintToString(sql);
        // The position counts from 1 and substr from 0. The consumed range includes the terminator
        // if there was one, which is why the next check allows both forms.
        const std::u16string consumed = sql.substr(before - 1, pos - before);
        ASSERT_TRUE(consumed == piece || consumed == piece + u";") << testing::PrintToString(sql);
      }
      ASSERT_EQ(pos, static_cast<int32_t>(sql.size()) + 1) << testing::PrintToString(sql);
      for (auto* next : {NextSQLKeyword, NextSQLToken}) {
        pos = 1;
        // Five characters can hold at most five items if each one consumes something, so reaching
        // 6 means the reader is stuck.
        for (int guard = 0; !next(sql, pos).empty(); ++guard)
          ASSERT_LT(guard, 6) << testing::PrintToString(sql);
        ASSERT_EQ(pos, static_cast<int32_t>(sql.size()) + 1) << testing::PrintToString(sql);
      }
      TRecorder recorder;
      const std::u16string scanned = ScanParams(sql, recorder);
      // Text in which a marker was found must change, so it is compared only when the callback was
      // never called. ScanParams checks the end position in either case.
      if (recorder.Calls.empty()) {
        ASSERT_EQ(scanned, sql);
      }
      // Advances to the next text. A digit that reaches 9 goes back to 0 and carries into the next
      // one, so {8, 0} is followed by {0, 1}. When the carry runs off the end, all texts of this
      // length are done.
      size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

TEST(PreScanKeywordTest, ReadsWordsPastEverythingElse) {
  struct Case {
    std::u16string sql;
    TTexts words;
  };
  // Literals, quoted names, comments and punctuation are all skipped, and text with nothing else
  // gives no words. Digits, underscores and the accented Latin letter belong to words, but the
  // Cyrillic letter separates them, so only the "x" behind it is read.
  const Case cases[] = {
      {u"  /* c */ (select", {u"select"}},
      {u"'x' update", {u"update"}},
      {u";;", {}},
      {u"", {}},
      {u"-- only a comment\r\n/* and another */", {}},
      {u"CREATE\tTEXT\r\nINDEX", {u"CREATE", u"TEXT", u"INDEX"}},
      {u"a.b(c_1, 2){x}", {u"a", u"b", u"c_1", u"2", u"x"}},
      {u"\"quoted name\" t", {u"t"}},
      {u"caf\u00e9 \u0436x", {u"caf\u00e9", u"x"}},
      {u"'unterminated word", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(All(NextSQLKeyword, c.sql), c.words) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanTokenTest, ReadsWordsLiteralsAndSingleCharacters) {
  struct Case {
    std::u16string sql;
    TTexts tokens;
  };
  // Unlike the keyword reader, this one returns literals and quoted names whole, with their quotes
  // and doubled quotes but without the line breaks inside them. Other characters come one at a
  // time, so "<=" is two tokens. Terminators and braces are skipped like blanks. One minus is a
  // token, while two start a comment, which hides the "c" of "a-b--c".
  const Case cases[] = {
      {u"  'it''s' rest", {u"'it''s'", u"rest"}},
      {u", a", {u",", u"a"}},
      {u"abc,d", {u"abc", u",", u"d"}},
      {u";; -- c\n /* d */", {}},
      {u"a<=b", {u"a", u"<", u"=", u"b"}},
      {u"{fn x}", {u"fn", u"x"}},
      {u"'a\r\nb' \"c\nd\"", {u"'ab'", u"\"cd\""}},
      {u"x 'open", {u"x", u"'open"}},
      {u"a-b--c", {u"a", u"-", u"b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(All(NextSQLToken, c.sql), c.tokens) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanParamTest, ReplacesNamedMarkersAndReportsThem) {
  struct Case {
    std::u16string sql;
    std::u16string scanned;
    TTexts names;
  };
  // A marker is a colon directly followed by a word or by a closed, non-empty quoted name; the
  // name is reported without its quotes. A double colon, a colon before a blank and an unclosed or
  // empty quoted name stay in the text untouched. Names may start with a digit. A name used twice
  // is reported twice, once for each "?", so positions in the statement and calls match one to
  // one.
  const Case cases[] = {
      {u"SELECT * FROM T WHERE A = :A", u"SELECT * FROM T WHERE A = ?", {u"A"}},
      {u"SELECT :\"my b\", :c_2 FROM t", u"SELECT ?, ? FROM t", {u"my b", u"c_2"}},
      {u"SELECT :A+:A;", u"SELECT ?+?;", {u"A", u"A"}},
      {u"SELECT '10:30', \":x\" -- :y\n/* :z */", u"SELECT '10:30', \":x\" -- :y\n/* :z */", {}},
      {u"SELECT a :: b, : c, :", u"SELECT a :: b, : c, :", {}},
      {u"SELECT :\"\"x", u"SELECT :\"\"x", {}},
      {u"SELECT :\"open", u"SELECT :\"open", {}},
      {u"SELECT :1x, :\u00e9t\u00e9", u"SELECT ?, ?", {u"1x", u"\u00e9t\u00e9"}},
      {u"A;B :p;C", u"A;B ?;C", {u"p"}},
  };
  for (const Case& c : cases) {
    TRecorder recorder;
    EXPECT_EQ(ScanParams(c.sql, recorder), c.scanned) << testing::PrintToString(c.sql);
    TTexts names;
    for (const auto& [name, type] : recorder.Calls) {
      names.push_back(name);
      EXPECT_EQ(type, 1) << "markers are input parameters";
    }
    EXPECT_EQ(names, c.names) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanParamTest, PassesTheListOnAndWorksWithoutCallback) {
  TRecorder recorder;
  auto* list = reinterpret_cast<TCVLParamValues*>(&recorder);  // only compared, never used
  EXPECT_EQ(ScanParams(u"X :a :b", recorder, list), u"X ? ?");
  // The list pointer arrives unchanged with each marker, so two markers record it twice.
  EXPECT_EQ(recorder.Lists, (std::vector<TCVLParamValues*>{list, list}));

  int32_t pos = 1;
  // Markers are replaced even when there is neither a list nor a callback to tell about them. The
  // position ends at 7, one past the six characters.
  EXPECT_EQ(ParseSQL(u"X = :a", pos, nullptr, nullptr, false, u';', false, false), u"X = ?");
  EXPECT_EQ(pos, 7);
}

// A marker or a lone colon does not end the item being read: the reader passes the blank and joins
// the next word to it.
TEST(PreScanParamTest, MarkersInWordAndTokenReading) {
  int32_t pos = 1;
  EXPECT_EQ(NextSQLKeyword(u": x", pos), u":x");
  pos = 1;
  EXPECT_EQ(NextSQLToken(u":a b", pos), u"?b");
}

TEST(PreScanTypeTest, ClassifiesByFirstWords) {
  using T = TCVLSQLStatementType;
  struct Case {
    std::u16string sql;
    T type;
  };
  // Case, leading comments and an opening parenthesis do not matter, and reading stops mattering
  // once the leading words have settled the type. DELETE alone already means a row delete, and
  // only a following FILE changes that. TEMPORARY is passed over to reach TABLE. After TEXT a
  // third word decides between filter and index, whereas CREATE WORD is enough without its third
  // word.
  const Case cases[] = {
      {u"select 1", T::stSelect},
      {u"-- note\r\nCREATE TABLE t", T::stCreateTable},
      {u"/* x */ (Insert INTO t)", T::stInsert},
      {u"UPDATE t SET a = 1", T::stUpdate},
      {u"DELETE FROM t", T::stDelete},
      {u"DELETE", T::stDelete},
      {u"DELETE FILE x", T::stDeleteFile},
      {u"RENAME JOB j TO k", T::stRenameJob},
      {u"RENAME FILE a TO b", T::stRenameFile},
      {u"CREATE DATABASE d", T::stCreateDatabase},
      {u"create temporary table t", T::stCreateTable},
      {u"CREATE TEXT FILTER f", T::stCreateTextFilter},
      {u"CREATE TEXT INDEX i", T::stCreateTextIndex},
      {u"CREATE WORD", T::stCreateWordGenerator},
      {u"CREATE PROCEDURE p", T::stCreateProcedure},
      {u"DROP DATABASE d", T::stDropDatabase},
      {u"DROP TEXT INDEX i", T::stDropTextFilter},
      {u"DROP WORD GENERATOR w", T::stDropWordGenerator},
      {u"DROP PROCEDURE p", T::stDropProcedure},
      {u"ALTER USER u", T::stAlterUser},
      {u"ALTER TEXT FILTER f", T::stAlterTextFilter},
      {u"ALTER MIGRATOR m", T::stAlterMigrator},
      {u"ALTER FUNCTION f", T::stAlterFunction},
      {u"RENAME DATABASE a TO b", T::stRenameDatabase},
      {u"RENAME TEXT FILTER a", T::stRenameTextFilter},
      {u"RENAME PROCEDURE a", T::stRenameProcedure},
      {u"GRANT ALL ON t TO u", T::stGrant},
      {u"REVOKE ALL", T::stRevoke},
      {u"REPAIR TABLE t", T::stRepairTable},
      {u"VERIFY TABLE t", T::stVerifyTable},
      {u"OPTIMIZE TABLE t", T::stOptimizeTable},
      {u"EMPTY TABLE t", T::stEmptyTable},
      {u"EXPORT TABLE t", T::stExportTable},
      {u"IMPORT TABLE t", T::stImportTable},
      {u"SET BACKUPS STORE TO s", T::stSetBackupsStore},
      {u"BACKUP DATABASE d", T::stBackupDatabase},
      {u"RESTORE DATABASE d", T::stRestoreDatabase},
      {u"SET UPDATES STORE", T::stSetUpdatesStore},
      {u"SAVE UPDATES", T::stSaveDatabaseUpdates},
      {u"LOAD UPDATES", T::stLoadDatabaseUpdates},
      {u"PUBLISH DATABASE", T::stPublishDatabase},
      {u"UNPUBLISH DATABASE", T::stUnpublishDatabase},
      {u"MIGRATE DATABASE d", T::stMigrateDatabase},
      {u"DISCONNECT SERVER SESSION 3", T::stDisconnectServerSession},
      {u"REMOVE SERVER SESSION 3", T::stRemoveServerSession},
      {u"SET FILES STORE", T::stSetFilesStore},
      {u"COPY FILE a TO b", T::stCopyFile},
      {u"SET INFORMATION COLLATE", T::stSetInformationCollate},
      {u"COMPARE DATABASE d", T::stCompareDatabase},
      {u"ENABLE JOB j", T::stEnableJob},
      {u"ENABLE JOBS", T::stEnableJobs},
      {u"ENABLE TRIGGER t", T::stEnableTrigger},
      {u"ENABLE TRIGGERS", T::stEnableTiggers},
      {u"ENABLE DEFAULTS", T::stEnableDefaults},
      {u"ENABLE GENERATED", T::stEnableGenerated},
      {u"DISABLE JOB j", T::stDisableJob},
      {u"DISABLE JOBS", T::stDisableJobs},
      {u"DISABLE TRIGGER t", T::stDisableTrigger},
      {u"DISABLE TRIGGERS", T::stDisableTriggers},
      {u"DISABLE DEFAULTS", T::stDisableDefaults},
      {u"DISABLE GENERATED", T::stDisableGenerated},
      {u"SET STATEMENT CACHE", T::stSetStatementCache},
      {u"SET PROCEDURE CACHE", T::stSetProcedureCache},
  };
  for (const Case& c : cases) {
    // The function returns a plain number, so the enumerator has to be cast for the comparison.
    EXPECT_EQ(SQLStatementType(c.sql), static_cast<int32_t>(c.type)) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanTypeTest, CodesBeyondTheNamesAndUnknownForms) {
  struct Case {
    std::u16string sql;
    int32_t code;
  };
  // Anything not recognised gives 0, including forms that break off too early, such as "CREATE
  // TEXT". Words are compared whole, so "SELECTED" is not SELECT, and a quoted or commented SELECT
  // is never seen as a word. The first word decides, so a query that starts with WITH gives 0
  // although it contains SELECT.
  const Case cases[] = {
      {u"SCRIPT BEGIN END", 107},
      {u"CALL p()", 108},
      {u"WITH x AS (SELECT 1) SELECT * FROM x", 0},
      {u"ENABLE STATEMENT LOGGING", 0},
      {u"DISABLE STATEMENT LOGGING", 0},
      {u"CREATE TEXT", 0},
      {u"CREATE TEXT SEARCH", 0},
      {u"CREATE", 0},
      {u"DROP COLUMN", 0},
      {u"SET", 0},
      {u"DISCONNECT SERVER", 0},
      {u"REMOVE SESSION", 0},
      {u"REPAIR t", 0},
      {u"'SELECT' x", 0},
      {u"", 0},
      {u"  -- SELECT\r\n  /* SELECT */", 0},
      {u"SELECTED", 0},
      {u":p SELECT", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SQLStatementType(c.sql), c.code) << testing::PrintToString(c.sql);
  }
}

TEST(PreScanOriginTest, BuildsDottedNames) {
  struct Case {
    std::u16string database, schema, table, column, defaultSchema, origin;
  };
  // Empty parts are left out together with their dots. Without a database the default schema is
  // dropped too, compared without regard to case: "default" matches "Default" and leaves "T.C".
  // With a database an empty schema is filled in from the default, because "Sales.Customers.Name"
  // would read back with Sales as the schema.
  const Case cases[] = {
      {u"", u"default", u"T", u"C", u"Default", u"T.C"},
      {u"", u"Other", u"T", u"C", u"Default", u"Other.T.C"},
      {u"", u"", u"Customers", u"Name", u"Default", u"Customers.Name"},
      {u"Sales", u"", u"Customers", u"Name", u"Default", u"Sales.Default.Customers.Name"},
      {u"Sales", u"Other", u"T", u"C", u"Default", u"Sales.Other.T.C"},
      {u"", u"", u"", u"Expr", u"Default", u"Expr"},
      {u"", u"", u"", u"", u"Default", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildOrigin(c.database, c.schema, c.table, c.column, c.defaultSchema), c.origin)
        << testing::PrintToString(c.origin);
  }
}

TEST(PreScanOriginTest, ParsesFromTheRight) {
  struct Case {
    std::u16string origin;
    TTexts parts;  // database, schema, table, column
  };
  // With up to four parts the last is the column and missing ones on the left stay empty, so "C.D"
  // is table and column. With more than four, the first four are kept and the rest dropped. A
  // trailing dot means an empty column, not a missing one: "T." gives table "T".
  const Case cases[] = {
      {u"A.B.C.D", {u"A", u"B", u"C", u"D"}},
      {u"B.C.D", {u"", u"B", u"C", u"D"}},
      {u"C.D", {u"", u"", u"C", u"D"}},
      {u"D", {u"", u"", u"", u"D"}},
      {u"", {u"", u"", u"", u""}},
      {u"A.B.C.D.E.F", {u"A", u"B", u"C", u"D"}},
      {u"T.", {u"", u"", u"T", u""}},
      {u"..", {u"", u"", u"", u""}},
  };
  for (const Case& c : cases) {
    // Starting from "stale" shows that each output is written, even when its part is missing from
    // the text; an output left alone would fail the comparison.
    TTexts parts(4, u"stale");
    ParseOrigin(c.origin, parts[0], parts[1], parts[2], parts[3]);
    EXPECT_EQ(parts, c.parts) << testing::PrintToString(c.origin);
  }
}

}  // namespace
}  // namespace cvl
