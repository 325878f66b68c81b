// Procedural statements and the blocks that hold them: the tree of each
// statement form with its fixed slots, labels, statement lists and block
// sections, and the refusals with their exact texts and positions.
#include <gtest/gtest.h>

#include <string>

#include "parse_proc_support.h"

namespace cvl {
namespace {

using test::ParseProc;
using test::TEntry;
using test::TreeOf;

// Statement forms and their trees.
struct TShape {
  const char16_t* Text;
  TCVLParseOptions Options;
  const char* Tree;
};

void ExpectShapes(TEntry Entry, std::initializer_list<TShape> Cases) {
  for (const TShape& c : Cases) {
    SCOPED_TRACE(test::U8(c.Text));
    EXPECT_EQ(TreeOf(c.Text, Entry, c.Options), c.Tree);
  }
}

TEST(ParseProcTest, SimpleStatementsAndLoops) {
  ExpectShapes(TEntry::Control,
               {
                   {u"ABORT;", {}, "CONTROL:ABORT"},
                   {u"retry;", {poAllowRetry}, "CONTROL:RETRY"},
                   {u"COMMIT;", {}, "CONTROL:COMMIT [-]"},
                   {u"COMMIT WORK NO FLUSH;", {}, "CONTROL:COMMIT [CLAUSE]"},
                   {u"COMMIT NO FLUSH;", {}, "CONTROL:COMMIT [CLAUSE]"},
                   {u"ROLLBACK;", {}, "CONTROL:ROLLBACK"},
                   {u"ROLLBACK WORK;", {}, "CONTROL:ROLLBACK"},
                   {u"ITERATE outer;", {}, "CONTROL:ITERATE name=outer"},
                   {u"LEAVE \"my loop\";", {}, "CONTROL:LEAVE name=my loop"},
                   {u"LEAVE;", {}, "CONTROL:LEAVE"},
                   {u"LOOP END LOOP;", {}, "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -]]"},
                   {u"LOOP ABORT; ROLLBACK; END LOOP;", {},
                    "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT, CONTROL:ROLLBACK], -, -]]"},
                   // A label before the list's first statement is read and not kept;
                   // later statements keep theirs.
                   {u"LOOP first: LOOP END LOOP; second: LOOP END LOOP second; END LOOP;", {},
                    "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:LOOP [BLOCK [BLOCKCLAUSE, "
                    "BLOCKCLAUSE, -, -]], CONTROL:LOOP name=second [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -]]], "
                    "-, -]]"},
                   // A list may end with its own FINALLY or EXCEPTION section.
                   {u"LOOP ABORT; EXCEPTION ROLLBACK; END LOOP;", {},
                    "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, BLOCKCLAUSE id=1 "
                    "[CONTROL:ROLLBACK]]]"},
                   {u"LOOP FINALLY ABORT; END LOOP;", {},
                    "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, BLOCKCLAUSE [CONTROL:ABORT]]]"},
               });
}

TEST(ParseProcTest, BlocksAndLabels) {
  ExpectShapes(
      TEntry::Body,
      {
          {u"BEGIN END", test::kProcedureOptions, "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, -]"},
          {u"begin abort; end", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -]"},
          // A labelled nested block keeps its label; nested blocks end with the terminator.
          {u"BEGIN inner: BEGIN ABORT; END; BEGIN END; END", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [BLOCK:NAMED name=inner [BLOCKCLAUSE, BLOCKCLAUSE "
           "[CONTROL:ABORT], -, -], BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, -]], -, -]"},
          // A loop takes the label; it may be repeated after END LOOP, also quoted.
          {u"BEGIN lbl: LOOP LEAVE lbl; END LOOP \"LBL\"; \"x y\": LOOP END LOOP; END", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:LOOP name=lbl [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE "
           "[CONTROL:LEAVE name=lbl], -, -]], CONTROL:LOOP name=x y [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -]]], "
           "-, -]"},
          {u"BEGIN ABORT; FINALLY COMMIT; ROLLBACK; END", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, BLOCKCLAUSE [CONTROL:COMMIT [-], "
           "CONTROL:ROLLBACK]]"},
          {u"BEGIN EXCEPTION RETRY; END", test::kErrorTriggerOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, BLOCKCLAUSE id=1 [CONTROL:RETRY]]"},
      });
}

TEST(ParseProcTest, ControlNodesTakeTheLineOfTheirFirstWord) {
  const test::TProcOutcome outcome =
      ParseProc(u"BEGIN\r\n  ABORT;\n  COMMIT\n  WORK;\n  x:\n LOOP\nEND LOOP;\nEND", TEntry::Body,
                test::kProcedureOptions, true);
  ASSERT_FALSE(outcome.Failed) << outcome.Msg;
  EXPECT_EQ(outcome.Tree,
            "BLOCK:NAMED@1:1 [BLOCKCLAUSE@2:3, BLOCKCLAUSE@2:3 [CONTROL:ABORT@2:3, CONTROL:COMMIT@3:3 [-], "
            "CONTROL:LOOP@6:2 name=x [BLOCK@7:1 [BLOCKCLAUSE@7:1, BLOCKCLAUSE@7:1, -, -]]], -, -]");
}

constexpr const char* kControlList =
    "BEGIN, DECLARE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    "ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
constexpr const char* kControlListWithRaise =
    "BEGIN, DECLARE, RAISE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

TEST(ParseProcTest, BlockAndLabelRefusals) {
  const TCVLParseOptions proc = test::kProcedureOptions;
  test::ExpectRefusals({
      // The outermost END is the last token of a routine.
      {u"BEGIN END;", TEntry::Body, proc, "Expected end of expression but instead found ;", 1, 10},
      {u"ABORT", TEntry::Body, proc, "Expected BEGIN but instead found ABORT", 1, 1},
      {u"BEGIN ABORT END", TEntry::Body, proc, "Expected ; but instead found END", 1, 13},
      {u"BEGIN ABORT;", TEntry::Body, proc, "Missing label name", 1, 12},
      {u"BEGIN BEGIN END END", TEntry::Body, proc, "Expected ; but instead found END", 1, 17},
      // Labels stand only before BEGIN and loops, and are names.
      {u"BEGIN lbl: ABORT; END", TEntry::Body, proc,
       "Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found ABORT", 1, 12},
      {u"BEGIN 12: LOOP END LOOP; END", TEntry::Body, proc, "Expected label name but instead found 12", 1, 7},
      {u"BEGIN lbl LOOP END LOOP; END", TEntry::Body, proc, "Expected : but instead found LOOP", 1, 11},
      // An unknown word reads as a label.
      {u"BEGIN SELEC x; END", TEntry::Body, proc, "Expected : but instead found x", 1, 13},
      {u"BEGIN\n  SELECT * FROM t;\nEND", TEntry::Body, proc, "Expected : but instead found *", 2, 10},
      // FOR passes the label check but is no statement.
      {u"BEGIN lbl: FOR x; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlList + " but instead found FOR"), 1, 12},
      {u"BEGIN EXCEPTION FOR x; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlListWithRaise + " but instead found FOR"), 1, 17},
      {u"BEGIN ELSE ABORT; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlList + " but instead found ELSE"), 1, 7},
      {u"BEGIN EXCEPTION ELSE; END", TEntry::Body, proc, "Expected END but instead found ELSE", 1, 17},
      {u"BEGIN LOOP ELSE; END LOOP; END", TEntry::Body, proc, "Expected END but instead found ELSE", 1, 12},
      // A loop without a label takes none after END LOOP; a labelled one only its own.
      {u"BEGIN LOOP END LOOP other; END", TEntry::Body, proc, "Expected  but instead found other", 1, 21},
      {u"BEGIN a: LOOP END LOOP b; END", TEntry::Body, proc, "Expected a but instead found b", 1, 24},
      // At most one of FINALLY and EXCEPTION.
      {u"BEGIN ABORT; FINALLY ABORT; EXCEPTION ABORT; END", TEntry::Body, proc,
       "Expected END but instead found EXCEPTION", 1, 29},
      {u"BEGIN EXCEPTION ABORT; FINALLY ABORT; END", TEntry::Body, proc, "Expected : but instead found ABORT", 1,
       32},
      // RETURN only where a value must be returned.
      {u"BEGIN RETURN 1; END", TEntry::Body, proc, "Invalid expression RETURN found, RETURN statement not allowed",
       1, 7},
      // RETRY only in ERROR triggers; DECLARE only at the start of a block.
      {u"BEGIN EXCEPTION RETRY; END", TEntry::Body, test::kTriggerOptions,
       "Invalid expression RETRY found, exception handling statements and functions not allowed", 1, 17},
      {u"LOOP END LOOP", TEntry::Control, {}, "Missing ;", 1, 13},
      {u"LOOP ABORT; END", TEntry::Control, {}, "Missing LOOP", 1, 15},
      {u"COMMIT NO WORK;", TEntry::Control, {}, "Expected FLUSH but instead found WORK", 1, 11},
      {u"\"ABORT\";", TEntry::Control, {}, (std::string("Expected ") + kControlList + " but instead found \"ABORT\""),
       1, 1},
      {u"FOR;", TEntry::Control, {poAllowExceptionHandling},
       (std::string("Expected ") + kControlListWithRaise + " but instead found FOR"), 1, 1},
      {u"", TEntry::Control, {}, (std::string("Missing ") + kControlList), 1, 1},
  });
}

TEST(ParseProcTest, DeepNestingIsRefusedNotCrashing) {
  // Nested blocks and loops up to the limit parse; beyond it error 700.
  std::u16string shallow = u"BEGIN ";
  for (int i = 0; i < 100; ++i) shallow += u"LOOP ";
  for (int i = 0; i < 100; ++i) shallow += u"END LOOP; ";
  shallow += u"END";
  EXPECT_FALSE(ParseProc(shallow, TEntry::Body, test::kProcedureOptions).Failed);

  std::u16string deep = u"BEGIN ";
  for (int i = 0; i < 5000; ++i) deep += u"BEGIN ";
  const test::TProcOutcome outcome = ParseProc(deep, TEntry::Body, test::kProcedureOptions);
  ASSERT_TRUE(outcome.Failed);
  EXPECT_EQ(outcome.Code, 700);
  EXPECT_EQ(outcome.Msg, "Invalid expression BEGIN found, expression nested too deeply");
  EXPECT_EQ(outcome.Column, 256 * 6 + 1);
}

}  // namespace
}  // namespace cvl
