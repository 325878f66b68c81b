// Triggers and jobs with their schedules, the other CREATE and ALTER forms,
// routine definition texts, DROP, RENAME, ENABLE, DISABLE, GRANT and REVOKE:
// statement texts against their trees, refusals against their messages and
// positions.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql/parse_ddl_support.h"

namespace cvl {
namespace {

using test::DumpDdl;
using test::ExpectDumps;
using test::ExpectRefusals;
using test::U8;

// Slots First to Last of the statement's tree, joined by ", ".
std::string Slots(std::u16string_view Text, int32_t First, int32_t Last) {
  const test::TDdlParsed parsed = test::ParseDdl(Text);
  // A refused text comes back as a string starting with "error: ", so the caller's comparison
  // fails with the parser's message and no slot is read from a tree that may not exist.
  if (!parsed.Error.empty()) return "error: " + parsed.Error;
  std::string slots;
  // Both ends are inclusive: First 4 and Last 9 give six entries.
  for (int32_t i = First; i <= Last; ++i) {
    if (i > First) slots += ", ";
    // A slot past the end of the tree gives "(none)", while a slot that exists but is empty gives
    // the dash from DumpTree. The two must stay distinct, or a tree that has lost its last slots
    // would look like one whose optional clauses were left out. The bound is tested first, so
    // GetArgumentTokens is not asked for an index past the end.
    slots +=
        i < parsed.Tree->GetNumArguments() ? test::DumpTree(parsed.Tree->GetArgumentTokens(i)) : "(none)";
  }
  return slots;
}

// The arguments of a trigger routine with an empty body.
constexpr const char* kTriggerRoutine =
    " [CLAUSE, CLAUSE [ROWVARIABLE, ROWVARIABLE id=1], -, -, -, BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, "
    "-]]";

// Each case gives only the clauses between the trigger's name and its body; the loop adds the
// rest. In the trees the subtype is the moment (BEFORE, AFTER, INSTEADOF or ERROR) and the id is
// the operation: 1 INSERT, 2 UPDATE, 3 DELETE, 4 ALL and 5 LOAD UPDATE. The slots are the trigger,
// the OF columns, the table, the AT position, the WHEN condition and the description.
TEST(ParseDdlObjectsTest, TriggerClauses) {
  struct TCase {
    const char16_t* Clauses;
    const char* Dump;  // slots 0 (without the routine's arguments) to 5
  };
  const TCase cases[] = {
      {u"BEFORE INSERT ON t", "TRIGGER:BEFORE id=1 name=tr, -, TABLE name=t, -, -, -"},
      {u"AFTER UPDATE OF a, b ON t AT 2 WHEN a > 1",
       "TRIGGER:AFTER id=2 name=tr, CLAUSE [COLUMN name=a, COLUMN name=b], TABLE name=t, CONST '2' dt=6, "
       "CLAUSE "
       "'a > 1\n' [BINARY:GT dt=4 {COLUMNREF name=a [-, -], CONST '1' dt=6}], -"},
      {u"INSTEAD OF ALL OF a ON t",
       "TRIGGER:INSTEADOF id=4 name=tr, CLAUSE [COLUMN name=a], TABLE name=t, -, -, -"},
      {u"after delete on t", "TRIGGER:AFTER id=3 name=tr, -, TABLE name=t, -, -, -"},
      {u"AFTER LOAD UPDATE ON t", "TRIGGER:AFTER id=5 name=tr, -, TABLE name=t, -, -, -"},
      // An ERROR trigger's condition may ask for the error.
      {u"ERROR DELETE ON t WHEN ERRORCODE() = 1005",
       "TRIGGER:ERROR id=3 name=tr, -, TABLE name=t, -, CLAUSE 'ERRORCODE() = 1005\n' [BINARY:EQ dt=4 "
       "{FUNCREF:ERRORCODE dt=6, CONST '1005' dt=6}], -"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Clauses));
    // The line break before BEGIN shows up in the expected trees: the text kept for a WHEN
    // condition runs up to the word BEGIN, so a > 1 is stored with a newline at its end. Changing
    // this separator changes those strings.
    const std::u16string text =
        u"CREATE TRIGGER tr " + std::u16string(c.Clauses) + u"\nBEGIN END DESCRIPTION 'd'";
    const test::TDdlParsed parsed = test::ParseDdl(text);
    ASSERT_EQ(parsed.Error, "");
    // The count is asserted first because the lines below read slots 0 to 5 by number.
    ASSERT_EQ(parsed.Tree->GetNumArguments(), 6);
    std::string dump = test::DumpTree(parsed.Tree->GetArgumentTokens(0));
    // The routine part is the same for each case, so it is checked once here and then cut off.
    // Without this assertion the resize below could remove the wrong characters, or wrap to a huge
    // size when the dump is shorter than the suffix.
    ASSERT_TRUE(dump.ends_with(kTriggerRoutine)) << dump;
    dump.resize(dump.size() - std::string(kTriggerRoutine).size());
    for (int32_t i = 1; i < 5; ++i) dump += ", " + test::DumpTree(parsed.Tree->GetArgumentTokens(i));
    // The ", -" is a fixed ending that matches the last entry of each Dump and is not read from
    // slot 5. That slot holds the 'd' which the loop put in the text, and the next line compares
    // it.
    EXPECT_EQ(dump + ", -", std::string(c.Dump));
    EXPECT_EQ(test::DumpTree(parsed.Tree->GetArgumentTokens(5)), "CONST 'd' dt=1 len=1");
  }
  // ERRORCODE and RETRY depend on the trigger's moment, so the parser has to know it before it
  // reads the condition and the body. Both are refused in an AFTER trigger, at the word itself: in
  // the WHEN row t is at column 35, WHEN at 37 and ERRORCODE at 42. The table of a trigger takes
  // no schema, and the error points at the dot.
  ExpectRefusals({
      // Only an update (or all operations) before, after or instead of the
      // change names columns.
      {u"CREATE TRIGGER tr AFTER INSERT OF a ON t BEGIN END", "Expected ON but instead found OF", 1, 32},
      {u"CREATE TRIGGER tr ERROR UPDATE OF a ON t BEGIN END", "Expected ON but instead found OF", 1, 32},
      {u"CREATE TRIGGER tr INSTEAD UPDATE ON t BEGIN END", "Expected OF but instead found UPDATE", 1, 27},
      {u"CREATE TRIGGER tr DURING INSERT ON t BEGIN END",
       "Expected BEFORE, AFTER, ERROR, INSTEAD OF but instead found DURING", 1, 19},
      {u"CREATE TRIGGER tr AFTER SELECT ON t BEGIN END",
       "Expected ALL, INSERT, UPDATE, DELETE, LOAD UPDATE but instead found SELECT", 1, 25},
      {u"CREATE TRIGGER tr AFTER LOAD INSERT ON t BEGIN END", "Expected UPDATE but instead found INSERT", 1,
       30},
      {u"CREATE TRIGGER tr AFTER UPDATE OF a, 5 ON t BEGIN END", "Expected column name but instead found 5",
       1, 38},
      {u"CREATE TRIGGER tr AFTER DELETE ON s.t BEGIN END",
       "Invalid expression . found, schema qualifier not allowed", 1, 36},
      {u"CREATE TRIGGER tr AFTER DELETE ON t WHEN ERRORCODE() = 1005 BEGIN END",
       "Invalid expression ERRORCODE found, exception handling statements and functions not allowed", 1, 42},
      // The body of an ERROR trigger alone may retry.
      {u"CREATE TRIGGER tr AFTER DELETE ON t BEGIN RETRY; END",
       "Invalid expression RETRY found, exception handling statements and functions not allowed", 1, 43},
      {u"CREATE TRIGGER tr AFTER DELETE ON t", "Missing BEGIN", 1, 35},
  });
  // The counterpart of the RETRY refusal above: the same body is accepted once AFTER is replaced
  // by ERROR.
  EXPECT_EQ(test::ParseDdl(u"CREATE TRIGGER tr ERROR DELETE ON t BEGIN RETRY; END").Error, "");
}

// The stored text is not the statement as written. It is the kind of object, the name in double
// quotes, a line break, and then the source from BEGIN up to the next clause. The event, the
// table, the schedule and the user are left out, as they have slots of their own.
TEST(ParseDdlObjectsTest, TriggerAndJobKeepTheirDefinitionTexts) {
  const test::TDdlParsed trigger = test::ParseDdl(
      u"CREATE TRIGGER \"t\"\"r\" AFTER INSERT ON t\r\nBEGIN\r\n  -- note\r\nEND DESCRIPTION 'x'");
  ASSERT_EQ(trigger.Error, "");
  // Line breaks and comments inside the body are kept as written, and the quote in the name stays
  // doubled. The text stops where DESCRIPTION begins, not where END finishes, so the space between
  // them is part of it.
  EXPECT_EQ(U8(trigger.Tree->GetTokenConstant()), "TRIGGER \"t\"\"r\"\r\nBEGIN\r\n  -- note\r\nEND ");
  const test::TDdlParsed job = test::ParseDdl(
      u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN TIME '00:00' AND TIME "
      u"'23:59' CATEGORY 'c' BEGIN END VERSION 2");
  ASSERT_EQ(job.Error, "");
  // The name was written without quotes and gets them here, so a name has one form in the text
  // however it was typed. VERSION, like DESCRIPTION above, ends the kept text.
  EXPECT_EQ(U8(job.Tree->GetTokenConstant()), "JOB \"j\"\r\nBEGIN END ");
}

// A job has sixteen slots: the job, the user, the two dates, six for the schedule (4 to 9), the
// two ends of the time window (10 and 11), then category, description, version and attributes.
TEST(ParseDdlObjectsTest, JobStatement) {
  // Plain numbers stand in for dates and times, which shows that the parser does not check the
  // type of these operands, and having 1, 2, 3 and 4 makes a swapped slot visible. ONCE fills only
  // the first schedule slot, with a CLAUSE that shows no id, so five dashes follow it.
  EXPECT_EQ(
      DumpDdl(u"CREATE JOB j RUN AS \"the user\" FROM 1 TO 2 ONCE BETWEEN 3 AND 4 CATEGORY 'c' BEGIN END "
              u"DESCRIPTION 'd' VERSION 5 ATTRIBUTES 'a'"),
      "DYNSTATEMENT:CREATE 'JOB \"j\"\r\nBEGIN END ' id=5 [JOB name=j [CLAUSE, -, -, -, -, BLOCK:NAMED "
      "[BLOCKCLAUSE, BLOCKCLAUSE, -, -]], USER name=the user, CONST '1' dt=6, CONST '2' dt=6, CLAUSE, -, -, "
      "-, "
      "-, -, CONST '3' dt=6, CONST '4' dt=6, CONST 'c' dt=1 len=1, CONST 'd' dt=1 len=1, CONST '5' dt=6, "
      "CONST "
      "'a' dt=1 len=1]");
  // A job that is only altered repeats its whole definition.
  EXPECT_EQ(Slots(u"ALTER JOB j RUN AS u FROM NULL TO NULL DAILY BETWEEN NULL AND NULL BEGIN END", 12, 15),
            "-, -, -, -");
}

// Slot 4 holds the kind of schedule as an id, slot 5 the number after EVERY, slot 6 the weekdays,
// slot 7 the day of the month, slot 8 the ordinal with its weekday, and slot 9 the months. The ids
// run from 1 for DAILY to 9 for AT SERVER START, and ONCE shows none.
TEST(ParseDdlObjectsTest, JobSchedules) {
  struct TCase {
    const char16_t* Schedule;
    const char* Slots;  // slots 4 to 9
  };
  // Weekdays and months are stored by position, not in the order written: seven places from
  // Monday, twelve from January. Thus Mon, wed, FRI fills places 0, 2 and 4, and the names come
  // out as Mon, Wed and Fri whatever the letter case. Ordinals and their weekdays become numbers:
  // LAST Fri is 5 with a 5 below it, since LAST counts as 5 and Friday is the fifth day, while
  // second Tue is 2 with a 2 below it.
  const TCase cases[] = {
      {u"ONCE", "CLAUSE, -, -, -, -, -"},
      {u"DAILY", "CLAUSE id=1, -, -, -, -, -"},
      {u"DAILY ON Sun", "CLAUSE id=1, -, CLAUSE [-, -, -, -, -, -, CONST 'Sun'], -, -, -"},
      {u"WEEKLY ON Mon, wed, FRI",
       "CLAUSE id=2, -, CLAUSE [CONST 'Mon', -, CONST 'Wed', -, CONST 'Fri', -, -], -, -, -"},
      {u"MONTHLY ON DAY 15 OF Jan",
       "CLAUSE id=3, -, -, CONST '15' dt=6, -, CLAUSE [CONST 'Jan', -, -, -, -, -, -, -, -, -, -, -]"},
      {u"MONTHLY ON LAST Fri OF Jan, Jul",
       "CLAUSE id=3, -, -, -, CONST '5' dt=6 [CONST '5' dt=6], CLAUSE [CONST 'Jan', -, -, -, -, -, CONST "
       "'Jul', -, -, "
       "-, -, -]"},
      {u"MONTHLY ON second Tue OF dec",
       "CLAUSE id=3, -, -, -, CONST '2' dt=6 [CONST '2' dt=6], CLAUSE [-, -, -, -, "
       "-, -, -, -, -, -, -, CONST 'Dec']"},
      // Without an ordinal word the ordinal's text stays empty.
      {u"MONTHLY ON Sun OF Feb",
       "CLAUSE id=3, -, -, -, CONST dt=6 [CONST '7' dt=6], CLAUSE [-, CONST 'Feb', -, -, -, -, -, -, -, -, "
       "-, -]"},
      {u"EVERY 2 DAYS", "CLAUSE id=4, CONST '2' dt=6, -, -, -, -"},
      {u"EVERY 2 WEEKS ON Thu",
       "CLAUSE id=5, CONST '2' dt=6, CLAUSE [-, -, -, CONST 'Thu', -, -, -], -, -, -"},
      {u"HOURLY", "CLAUSE id=6, -, -, -, -, -"},
      {u"HOURLY ON Tue", "CLAUSE id=6, -, CLAUSE [-, CONST 'Tue', -, -, -, -, -], -, -, -"},
      {u"EVERY 3 HOURS", "CLAUSE id=7, CONST '3' dt=6, -, -, -, -"},
      {u"EVERY 30 MINUTES ON Sat, Sun",
       "CLAUSE id=8, CONST '30' dt=6, CLAUSE [-, -, -, -, -, CONST 'Sat', CONST 'Sun'], -, -, -"},
      {u"AT SERVER START", "CLAUSE id=9, -, -, -, -, -"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Schedule));
    // The dates and the time window are the same for each case and lie outside slots 4 to 9, so a
    // difference here comes from the schedule. If a schedule is refused, Slots returns the error
    // text and the comparison shows it.
    EXPECT_EQ(Slots(u"CREATE JOB j RUN AS u FROM NULL TO NULL " + std::u16string(c.Schedule) +
                        u" BETWEEN TIME '00:00' AND TIME '23:59' BEGIN END",
                    4, 9),
              c.Slots);
  }
}

TEST(ParseDdlObjectsTest, JobScheduleRefusals) {
  // The trailing space belongs to the head. It makes the head 40 characters long, so the first
  // character of a schedule is column 41 of the statement.
  const std::u16string head = u"CREATE JOB j RUN AS u FROM NULL TO NULL ";
  struct TCase {
    const char16_t* Schedule;
    const char* Error;
    int32_t Column;  // counted from the schedule's first character
  };
  // Most texts stop soon after the wrong word, as the parser reports the first error and does not
  // read on. Day and month names are the three-letter forms without quotes, so Monday, "Mon" and
  // January are refused. A trailing comma promises another day, so the BETWEEN after it is
  // reported as a missing day. Duplicates are found without regard to case, at the second mention.
  // EVERY 2 WEEKS needs its ON list, although the list can be left out after DAYS, HOURS or
  // MINUTES.
  const TCase cases[] = {
      {u"WEEKLY ON Mon, Mon BETWEEN", "Invalid expression Mon found, duplicate day specified", 16},
      {u"WEEKLY ON Monday BETWEEN", "Invalid expression Monday found, at least one day must be specified",
       11},
      {u"WEEKLY ON \"Mon\" BETWEEN", "Invalid expression \"Mon\" found, at least one day must be specified",
       11},
      {u"WEEKLY ON Mon, BETWEEN", "Invalid expression BETWEEN found, at least one day must be specified", 16},
      {u"WEEKLY Mon", "Expected ON but instead found Mon", 8},
      {u"MONTHLY ON DAY 1 OF Jan, jan", "Invalid expression jan found, duplicate month specified", 26},
      {u"MONTHLY ON DAY 1 OF January",
       "Invalid expression January found, at least one month must be specified", 21},
      {u"MONTHLY ON FIRST Monday OF Jan", "Invalid expression Monday found, a day must be specified", 18},
      {u"MONTHLY ON DAY 1 Jan", "Expected OF but instead found Jan", 18},
      {u"MONTHLY DAY 1 OF Jan", "Expected ON but instead found DAY", 9},
      {u"EVERY 2 WEEKS BETWEEN", "Expected ON but instead found BETWEEN", 15},
      {u"EVERY 2 YEARS", "Expected MINUTES, HOURS, DAYS, WEEKS but instead found YEARS", 9},
      {u"FORTNIGHTLY",
       "Expected ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START but instead found "
       "FORTNIGHTLY",
       1},
      {u"AT SERVER BEGIN", "Expected START but instead found BEGIN", 11},
      // The time window is required for every schedule.
      {u"AT SERVER START BEGIN END", "Expected BETWEEN but instead found BEGIN", 17},
      {u"ONCE BETWEEN NULL OR NULL", "Expected AND but instead found OR", 19},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Schedule));
    const test::TDdlParsed parsed = test::ParseDdl(head + c.Schedule);
    EXPECT_EQ(parsed.Error, c.Error);
    // The head's length is added to the column of the case. For the duplicate Mon, which is 16
    // characters into its schedule, the parser has to report column 56.
    EXPECT_EQ(parsed.Column, static_cast<int32_t>(head.size()) + c.Column);
  }
  // These errors lie before the schedule, so the shared head cannot be used, and the columns count
  // from the start of the statement.
  ExpectRefusals({
      {u"CREATE JOB j RUN u", "Expected AS but instead found u", 1, 18},
      {u"CREATE JOB j RUN AS u TO NULL", "Expected FROM but instead found TO", 1, 23},
      {u"CREATE JOB j RUN AS u FROM NULL ONCE", "Expected TO but instead found ONCE", 1, 33},
  });
}

// CREATE and ALTER of the same object use the same slot layout, even where ALTER reads fewer
// clauses. ALTER TEXT FILTER takes no TYPE and no MODULE but keeps both slots empty, so the
// description stays in slot 3 for both statements.
TEST(ParseDdlObjectsTest, ConfigurationObjects) {
  // The catalog slot of a database has three states: TRUE for ENCRYPTED, FALSE for UNENCRYPTED and
  // empty when nothing was said. IN MEMORY leaves no mark except the empty path slot. A store has
  // seventeen slots, shared by LOCAL and REMOTE: the path is in slot 1, while address, host, port
  // and service have slots 2 to 5, of which a remote store fills one of each pair. Slot 11 takes
  // the encryption password from either spelling, but only ENCRYPTED also sets slot 10.
  ExpectDumps({
      {u"CREATE DATABASE d PATH '/data/d' ENCRYPTED CATALOG DESCRIPTION 'x' ATTRIBUTES 'y'",
       "DYNSTATEMENT:CREATE id=1 [DATABASE name=d, CONST '/data/d' dt=1 len=7, CONST 'TRUE' dt=4, CONST 'x' "
       "dt=1 "
       "len=1, CONST 'y' dt=1 len=1]"},
      {u"CREATE DATABASE d IN MEMORY", "DYNSTATEMENT:CREATE id=1 [DATABASE name=d, -, -, -, -]"},
      {u"ALTER DATABASE d IN MEMORY UNENCRYPTED CATALOG",
       "DYNSTATEMENT:ALTER id=1 [DATABASE name=d, -, CONST 'FALSE' dt=4, -, -]"},
      {u"CREATE USER bob PASSWORD 'pw' DESCRIPTION 'x'",
       "DYNSTATEMENT:CREATE id=14 [USER name=bob, CONST 'pw' dt=1 len=2, CONST 'x' dt=1 len=1, -]"},
      {u"CREATE ROLE r ATTRIBUTES 'a'", "DYNSTATEMENT:CREATE id=9 [ROLE name=r, -, CONST 'a' dt=1 len=1]"},
      {u"CREATE MODULE m PATH 'm.so'",
       "DYNSTATEMENT:CREATE id=17 [MODULE name=m, CONST 'm.so' dt=1 len=4, -]"},
      {u"CREATE TEXT FILTER f TYPE 'pdf' MODULE m DESCRIPTION 'x'",
       "DYNSTATEMENT:CREATE id=11 [TEXTFILTER name=f, CONST 'pdf' dt=1 len=3, MODULE name=m, CONST 'x' dt=1 "
       "len=1]"},
      {u"ALTER TEXT FILTER f DESCRIPTION 'x'",
       "DYNSTATEMENT:ALTER id=11 [TEXTFILTER name=f, -, -, CONST 'x' dt=1 "
       "len=1]"},
      {u"CREATE WORD GENERATOR w MODULE m", "DYNSTATEMENT:CREATE id=16 [WORDGEN name=w, MODULE name=m, -]"},
      {u"ALTER WORD GENERATOR w", "DYNSTATEMENT:ALTER id=16 [WORDGEN name=w, -, -]"},
      {u"CREATE MIGRATOR g MODULE m DESCRIPTION 'z'",
       "DYNSTATEMENT:CREATE id=7 [MIGRATOR name=g, MODULE name=m, CONST 'z' dt=1 len=1]"},
      {u"ALTER MIGRATOR g DESCRIPTION 'z'",
       "DYNSTATEMENT:ALTER id=7 [MIGRATOR name=g, -, CONST 'z' dt=1 len=1]"},
      {u"CREATE STORE s AS LOCAL PATH '/s' DESCRIPTION 'x'",
       "DYNSTATEMENT:CREATE id=6 [STORE name=s, CONST '/s' dt=1 len=2, -, -, -, -, -, -, -, -, -, -, -, -, "
       "-, CONST "
       "'x' dt=1 len=1, -]"},
      {u"CREATE STORE s AS REMOTE ADDRESS '10.0.0.1' PORT 12010 USER u PASSWORD 'pw' STORE s2 SIGNATURE "
       u"'sig' "
       u"ENCRYPTED WITH PASSWORD 'k' COMPRESSION 6 TIMEOUT 30 PING 10 ATTRIBUTES 'a'",
       "DYNSTATEMENT:CREATE id=6 [STORE name=s, -, CONST '10.0.0.1' dt=1 len=8, -, CONST '12010' dt=6, -, "
       "USER "
       "name=u, CONST 'pw' dt=1 len=2, STORE name=s2, CONST 'sig' dt=1 len=3, CLAUSE, CONST 'k' dt=1 len=1, "
       "CONST "
       "'6' dt=6, CONST '30' dt=6, CONST '10' dt=6, -, CONST 'a' dt=1 len=1]"},
      {u"ALTER STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'pw' STORE s2 ENCRYPTION PASSWORD "
       u"'k'",
       "DYNSTATEMENT:ALTER id=6 [STORE name=s, -, -, CONST 'h' dt=1 len=1, -, CONST 'svc' dt=1 len=3, USER "
       "name=u, "
       "CONST 'pw' dt=1 len=2, STORE name=s2, -, -, CONST 'k' dt=1 len=1, -, -, -, -, -]"},
  });
  // Where two clauses can stand in the same place the message does not always name both: CREATE
  // DATABASE d has neither PATH nor IN MEMORY, and only IN is reported as missing. For a remote
  // store the pairs are named in full, ADDRESS with HOST and PORT with SERVICE. USER has to be
  // followed by its PASSWORD before the name of the remote store.
  ExpectRefusals({
      {u"CREATE DATABASE d", "Missing IN", 1, 17},
      {u"CREATE DATABASE d IN FILE", "Expected MEMORY but instead found FILE", 1, 22},
      {u"CREATE DATABASE d IN MEMORY ENCRYPTED", "Missing CATALOG", 1, 37},
      {u"CREATE USER u", "Missing PASSWORD", 1, 13},
      {u"CREATE TEXT FILTER f MODULE m", "Expected TYPE but instead found MODULE", 1, 22},
      {u"ALTER TEXT FILTER f TYPE 'x'", "Expected end of expression but instead found TYPE", 1, 21},
      {u"CREATE MIGRATOR g", "Missing MODULE", 1, 17},
      {u"CREATE WORD g MODULE m", "Expected GENERATOR but instead found g", 1, 13},
      {u"CREATE STORE s AS REMOTE PORT 80", "Expected ADDRESS, HOST but instead found PORT", 1, 26},
      {u"CREATE STORE s AS REMOTE HOST 'h' USER u", "Expected PORT, SERVICE but instead found USER", 1, 35},
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u STORE s2",
       "Expected PASSWORD but instead found STORE", 1, 49},
      {u"CREATE STORE s AS SHARED PATH 'x'", "Expected LOCAL, REMOTE but instead found SHARED", 1, 19},
      // ENCRYPTION PASSWORD is not read once WITH PASSWORD has given it.
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE s2 ENCRYPTED WITH PASSWORD 'a' "
       u"ENCRYPTION PASSWORD 'b'",
       "Expected end of expression but instead found ENCRYPTION", 1, 99},
  });
}

// A view keeps the text of its query on the statement node, and an index has no such text.
TEST(ParseDdlObjectsTest, ViewsAndIndexes) {
  // The kept query text stops at the WITH of the check option, so it ends in the space before that
  // word, and neither the check option nor the description is part of it.
  EXPECT_EQ(
      DumpDdl(u"CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION DESCRIPTION 'x' VERSION 1 ATTRIBUTES 'y'"),
      "DYNSTATEMENT:CREATE 'SELECT a FROM t ' id=15 [VIEW name=v, QUERY [CLAUSE, CLAUSE, CLAUSE:ALL "
      "[SELECTCOLUMN 'a ' [COLUMNREF name=a [-, -]]], -, -, -, CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]], "
      "-, "
      "-, -, -, -], CONST 'TRUE' dt=4, CONST 'x' dt=1 len=1, CONST '1' dt=6, CONST 'y' dt=1 len=1]");
  // WITHOUT CHECK OPTION stores FALSE, where WITH stores TRUE in the same slot 2.
  EXPECT_EQ(Slots(u"ALTER VIEW v AS SELECT a FROM t WITHOUT CHECK OPTION", 2, 5),
            "CONST 'FALSE' dt=4, -, -, -");
  // A column of a plain index has three arguments, with the collation second and the direction
  // third. An explicit ASC is recorded and differs from no direction at all, as b and c show.
  // Slots 4 to 6 stay empty here because they belong to text indexes, which keeps NO BACKUP FILES
  // in slot 7 for both kinds.
  EXPECT_EQ(
      DumpDdl(u"CREATE INDEX i ON t (a COLLATE ANSI_CI DESC, b ASC, c) DESCRIPTION 'x' NO BACKUP FILES"),
      "DYNSTATEMENT:CREATE id=4 [INDEX name=i, TABLE name=t, CLAUSE [COLUMN name=a [-, CLAUSE:COLLATE "
      "[COLLATIONREF name=ANSI_CI], CLAUSE:DESC], COLUMN name=b [-, -, CLAUSE:ASC], COLUMN name=c [-, -, "
      "-]], "
      "CONST 'x' dt=1 len=1, -, -, -, CONST 'TRUE' dt=4]");
  // The text index fills the slots that a plain index leaves empty: word length in 4, the filter
  // type column in 5 and the word generator in 6. Its column has only two arguments, as there is
  // no direction to store.
  EXPECT_EQ(
      DumpDdl(u"CREATE TEXT INDEX ti ON t (body COLLATE ANSI) INDEXED WORD LENGTH 30 FILTER TYPE COLUMN kind "
              u"WORD GENERATOR w NO BACKUP FILES"),
      "DYNSTATEMENT:CREATE id=12 [INDEX name=ti, TABLE name=t, CLAUSE [COLUMN name=body [-, CLAUSE:COLLATE "
      "[COLLATIONREF name=ANSI]]], -, CONST '30' dt=6, COLUMN name=kind, WORDGEN name=w, CONST 'TRUE' dt=4]");
  EXPECT_EQ(Slots(u"ALTER TEXT INDEX ti ON t (a) DESCRIPTION 'x'", 0, 3),
            "INDEX name=ti, TABLE name=t, CLAUSE [COLUMN name=a [-, -]], CONST 'x' dt=1 len=1");
  // In the FROM of a view one qualifier is accepted and two are not. For d.s.t the error is
  // therefore at the second dot, column 35, because it is this dot that turns d into a database
  // name. The parameter is likewise refused at the question mark itself, not at the start of the
  // query.
  ExpectRefusals({
      // The query of a view takes no parameters.
      {u"CREATE VIEW v AS SELECT a FROM t WHERE a = ?",
       "Invalid expression ? found, dynamic parameter references not allowed", 1, 44},
      {u"CREATE VIEW v AS SELECT a FROM d.s.t", "Invalid expression . found, database qualifier not allowed",
       1, 35},
      {u"CREATE VIEW v AS SELECT a FROM t WITH OPTION", "Expected CHECK but instead found OPTION", 1, 39},
      {u"CREATE INDEX i ON t a", "Expected ( but instead found a", 1, 21},
      {u"CREATE INDEX i ON t (a, b", "Missing )", 1, 25},
      // A text index has one column and no direction.
      {u"CREATE TEXT INDEX ti ON t (a, b)", "Expected ) but instead found ,", 1, 29},
      {u"CREATE TEXT INDEX ti ON t (a DESC)", "Expected ) but instead found DESC", 1, 30},
      {u"CREATE TEXT ti ON t (a)", "Expected INDEX, FILTER but instead found ti", 1, 13},
  });
}

// For a routine the kept text starts with the kind and the quoted name, followed by a space and
// the source from the parameter list on. Unlike a trigger or a job, it includes the whole header,
// since parameters and return type are part of the definition.
TEST(ParseDdlObjectsTest, RoutinesKeepTheirDefinitionTexts) {
  const test::TDdlParsed function = test::ParseDdl(
      u"CREATE FUNCTION f (a INTEGER) RETURNS INTEGER BEGIN RETURN a; END DESCRIPTION 'x' VERSION 1.5");
  ASSERT_EQ(function.Error, "");
  // The name f gains its quotes, the rest is as written, and the text ends with the space before
  // DESCRIPTION.
  EXPECT_EQ(U8(function.Tree->GetTokenConstant()),
            "FUNCTION \"f\" (a INTEGER) RETURNS INTEGER BEGIN RETURN a; END ");
  // The return value is stored as one more parameter, named Result, in a CLAUSE of its own in slot
  // 2, although the statement gives it no name. The body is in slot 5.
  EXPECT_EQ(
      test::DumpTree(function.Tree->GetArgumentTokens(0)),
      "FUNCTION name=f [CLAUSE [PARAM:INPUT name=a [DATATYPE 'INTEGER' dt=6, -]], -, CLAUSE [PARAM:RESULT "
      "name=Result [DATATYPE 'INTEGER' dt=6]], -, -, BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, CONTROL:RETURN "
      "[COLUMNREF name=a [-, -]], -]]");
  // Slots 1 to 3 are description, version and attributes. The version may have a fraction: 1.5
  // arrives with dt=8, where the whole-number versions in the other tests have dt=6.
  EXPECT_EQ(
      Slots(u"CREATE FUNCTION f (a INTEGER) RETURNS INTEGER BEGIN RETURN a; END DESCRIPTION 'x' VERSION 1.5",
            1, 3),
      "CONST 'x' dt=1 len=1, CONST '1.5' dt=8, -");

  // The name holds quotes of its own, to show both forms at once: the node has the plain name, my
  // "p", while the kept text has it quoted again with the inner quotes doubled.
  const test::TDdlParsed external =
      test::ParseDdl(u"ALTER PROCEDURE \"my \"\"p\"\"\" (OUT r INTEGER) EXTERNAL NAME m ATTRIBUTES 'a'");
  ASSERT_EQ(external.Error, "");
  EXPECT_EQ(U8(external.Tree->GetTokenConstant()),
            "PROCEDURE \"my \"\"p\"\"\" (OUT r INTEGER) EXTERNAL NAME m ");
  // An external routine has no block. Its module is in slot 4, and slot 5, where the function
  // above has its body, stays empty. A procedure also leaves the result slot 2 empty.
  EXPECT_EQ(
      test::DumpTree(external.Tree.get()),
      "DYNSTATEMENT:ALTER 'PROCEDURE \"my \"\"p\"\"\" (OUT r INTEGER) EXTERNAL NAME m ' id=8 [PROCEDURE "
      "name=my \"p\" [CLAUSE [PARAM:OUTPUT name=r [DATATYPE 'INTEGER' dt=6, -]], -, -, -, MODULE name=m, -], "
      "-, "
      "-, CONST 'a' dt=1 len=1]");

  // RETURN is refused because the routine is a procedure, so the body has to be parsed with the
  // kind of routine known. RETURNS is required for a function, and its absence is reported at
  // BEGIN.
  ExpectRefusals({
      {u"CREATE FUNCTION f BEGIN RETURN 1; END", "Expected RETURNS but instead found BEGIN", 1, 19},
      // Only a function returns a value.
      {u"CREATE PROCEDURE p BEGIN RETURN 1; END",
       "Invalid expression RETURN found, RETURN statement not allowed", 1, 26},
      {u"CREATE FUNCTION f RETURNS INTEGER EXTERNAL m", "Expected NAME but instead found m", 1, 44},
  });
}

// These statements reuse the object ids of CREATE and ALTER, for instance 10 for a table, 13 for a
// trigger and 4 for an index, and mostly the slot positions too.
TEST(ParseDdlObjectsTest, DropRenameEnableDisable) {
  // A trigger's table is in slot 2, with slot 1 empty, because CREATE TRIGGER keeps its column
  // list in slot 1. The new name in a RENAME is a node of the same type as the old one and comes
  // last. The plural forms, TRIGGERS and JOBS, leave the name slot empty. ENABLE STATEMENT LOGGING
  // has two slots even without limits, while DISABLE has none at all. DROP names the table with
  // FROM, and the others with ON.
  ExpectDumps({
      {u"DROP DATABASE d KEEP CONTENTS", "DYNSTATEMENT:DROP id=1 [DATABASE name=d, CLAUSE]"},
      {u"DROP DATABASE d", "DYNSTATEMENT:DROP id=1 [DATABASE name=d, -]"},
      {u"DROP STORE s", "DYNSTATEMENT:DROP id=6 [STORE name=s, -]"},
      {u"DROP USER u", "DYNSTATEMENT:DROP id=14 [USER name=u]"},
      {u"DROP TEXT FILTER f", "DYNSTATEMENT:DROP id=11 [TEXTFILTER name=f]"},
      {u"DROP WORD GENERATOR w", "DYNSTATEMENT:DROP id=16 [WORDGEN name=w]"},
      {u"DROP TABLE t", "DYNSTATEMENT:DROP id=10 [TABLE name=t]"},
      // The slots of DROP INDEX line up with those of CREATE INDEX.
      {u"DROP INDEX i FROM t NO BACKUP FILES",
       "DYNSTATEMENT:DROP id=4 [INDEX name=i, TABLE name=t, -, -, -, -, -, CONST 'TRUE' dt=4]"},
      {u"DROP TRIGGER tr FROM t", "DYNSTATEMENT:DROP id=13 [TRIGGER name=tr, -, TABLE name=t]"},
      {u"DROP FUNCTION f", "DYNSTATEMENT:DROP id=3 [FUNCTION name=f]"},
      {u"RENAME TABLE t TO u", "DYNSTATEMENT:RENAME id=10 [TABLE name=t, TABLE name=u]"},
      {u"RENAME JOB j TO \"j 2\"", "DYNSTATEMENT:RENAME id=5 [JOB name=j, JOB name=j 2]"},
      {u"RENAME MIGRATOR g TO h", "DYNSTATEMENT:RENAME id=7 [MIGRATOR name=g, MIGRATOR name=h]"},
      {u"RENAME INDEX i ON t TO i2", "DYNSTATEMENT:RENAME id=4 [INDEX name=i, TABLE name=t, INDEX name=i2]"},
      {u"RENAME TRIGGER tr ON t TO tr2",
       "DYNSTATEMENT:RENAME id=13 [TRIGGER name=tr, -, TABLE name=t, TRIGGER name=tr2]"},
      {u"ENABLE TRIGGER tr ON t", "DYNSTATEMENT:ENABLE id=13 [TRIGGER name=tr, -, TABLE name=t]"},
      {u"DISABLE TRIGGERS ON t", "DYNSTATEMENT:DISABLE id=13 [-, -, TABLE name=t]"},
      {u"ENABLE JOB j", "DYNSTATEMENT:ENABLE id=5 [JOB name=j]"},
      {u"DISABLE JOBS", "DYNSTATEMENT:DISABLE id=5 [-]"},
      {u"ENABLE DEFAULTS ON t", "DYNSTATEMENT:ENABLE id=19 [TABLE name=t]"},
      {u"DISABLE GENERATED ON t", "DYNSTATEMENT:DISABLE id=20 [TABLE name=t]"},
      {u"ENABLE STATEMENT LOGGING", "DYNSTATEMENT:ENABLE id=25 [-, -]"},
      {u"ENABLE STATEMENT LOGGING MINIMUM EXECUTION 10 MAXIMUM LOGGED 100",
       "DYNSTATEMENT:ENABLE id=25 [CONST '10' dt=6, CONST '100' dt=6]"},
      {u"DISABLE STATEMENT LOGGING", "DYNSTATEMENT:DISABLE id=25"},
  });
  // The lists of expected words are compared in full, so a new kind of object in the parser's
  // lists means changing these strings. The three long lists are not the same: RENAME adds FILE to
  // the list of DROP, and CREATE adds TEMPORARY and TEXT INDEX. DROP has no separate form for a
  // text index, so the word after TEXT must be FILTER. A new name has to be an identifier, like
  // the old one, and 'v' in single quotes is refused.
  ExpectRefusals({
      {u"DROP TABLE db1.t", "Invalid expression . found, schema qualifier not allowed", 1, 15},
      {u"DROP INDEX i ON t", "Expected FROM but instead found ON", 1, 14},
      {u"DROP TEXT INDEX i", "Expected FILTER but instead found INDEX", 1, 11},
      {u"DROP DATABASE d KEEP", "Missing CONTENTS", 1, 20},
      {u"DROP SEQUENCE s",
       "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, "
       "TRIGGER, "
       "FUNCTION, PROCEDURE, STORE but instead found SEQUENCE",
       1, 6},
      {u"RENAME SEQUENCE s TO t",
       "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, "
       "TRIGGER, "
       "FUNCTION, PROCEDURE, STORE, FILE but instead found SEQUENCE",
       1, 8},
      {u"RENAME TABLE t u", "Expected TO but instead found u", 1, 16},
      {u"RENAME INDEX i TO j", "Expected ON but instead found TO", 1, 16},
      {u"RENAME USER u TO 'v'", "Expected user name but instead found 'v'", 1, 18},
      {u"CREATE SEQUENCE s",
       "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, "
       "INDEX, "
       "TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE but instead found SEQUENCE",
       1, 8},
      {u"ENABLE INDEX i",
       "Expected TRIGGER, TRIGGERS, JOB, JOBS, DEFAULTS, GENERATED, STATEMENT but instead found INDEX", 1, 8},
      {u"ENABLE TRIGGERS t", "Expected ON but instead found t", 1, 17},
      {u"ENABLE STATEMENT t", "Expected LOGGING but instead found t", 1, 18},
      // Only ENABLE reads the limits of statement logging.
      {u"DISABLE STATEMENT LOGGING MINIMUM EXECUTION 10",
       "Expected end of expression but instead found MINIMUM", 1, 27},
  });
}

// One word opens two statements. If the first name after GRANT or REVOKE is a privilege, the list
// is one of privileges on an object; otherwise it is a list of roles.
TEST(ParseDdlObjectsTest, GrantAndRevoke) {
  // A privilege keeps its spelling, so execute stays in lower case and code that compares these
  // names has to allow for that. ALL PRIVILEGES becomes a single privilege named ALL. Those who
  // receive privileges are stored as AUTHORIZATION, and those who receive roles as USER; the
  // parser does not look up whether u or r is a user or a role.
  ExpectDumps({
      {u"GRANT SELECT, INSERT ON TABLE t TO u, r",
       "DYNSTATEMENT:GRANTPRIVILEGES [CLAUSE [PRIVILEGE name=SELECT, PRIVILEGE name=INSERT], TABLE name=t, "
       "CLAUSE "
       "[AUTHORIZATION name=u, AUTHORIZATION name=r]]"},
      {u"GRANT ALL PRIVILEGES ON DATABASE d TO u",
       "DYNSTATEMENT:GRANTPRIVILEGES [CLAUSE [PRIVILEGE name=ALL], DATABASE name=d, CLAUSE [AUTHORIZATION "
       "name=u]]"},
      {u"REVOKE execute ON PROCEDURE p FROM u",
       "DYNSTATEMENT:REVOKEPRIVILEGES [CLAUSE [PRIVILEGE name=execute], PROCEDURE name=p, CLAUSE "
       "[AUTHORIZATION "
       "name=u]]"},
      {u"REVOKE BACKUP, RESTORE ON STORE s FROM r",
       "DYNSTATEMENT:REVOKEPRIVILEGES [CLAUSE [PRIVILEGE name=BACKUP, PRIVILEGE name=RESTORE], STORE name=s, "
       "CLAUSE "
       "[AUTHORIZATION name=r]]"},
      {u"GRANT r1, r2 TO u",
       "DYNSTATEMENT:GRANTROLES [CLAUSE [ROLE name=r1, ROLE name=r2], CLAUSE [USER name=u]]"},
      {u"REVOKE r1 FROM u, v",
       "DYNSTATEMENT:REVOKEROLES [CLAUSE [ROLE name=r1], CLAUSE [USER name=u, USER name=v]]"},
  });
  // Once the first word has settled that privileges follow, a role name later in the list is an
  // error: in GRANT SELECT, r the r at column 15 is refused. ALL is only complete with PRIVILEGES.
  // GRANT wants TO and REVOKE wants FROM, for privileges and roles alike.
  ExpectRefusals({
      {u"GRANT ALL ON TABLE t TO u", "Expected PRIVILEGES but instead found ON", 1, 11},
      {u"GRANT SELECT ON SCHEMA s TO u",
       "Expected DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION but instead "
       "found SCHEMA",
       1, 17},
      {u"GRANT SELECT, r ON TABLE t TO u",
       "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE but "
       "instead "
       "found r",
       1, 15},
      {u"GRANT SELECT ON TABLE t FROM u", "Expected TO but instead found FROM", 1, 25},
      {u"REVOKE r TO u", "Expected FROM but instead found TO", 1, 10},
      {u"GRANT SELECT ON TABLE s.t TO u", "Invalid expression . found, schema qualifier not allowed", 1, 24},
  });
}

}  // namespace
}  // namespace cvl
