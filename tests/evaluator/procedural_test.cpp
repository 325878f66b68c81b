// Procedural statements run through the local evaluator: routines made
// through the catalog's calls from SQL text and run by EvaluateRoutine, each
// leaving a trace of status messages; blocks with their jumps, FINALLY and
// EXCEPTION clauses, the loops, a block entered again while it runs,
// transactions, messages and session settings, and the parameter copies of
// a call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/evaluator_support.h"
#include "evaluator/internal/cvlevaltokens.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvltype.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using evaluator::ArgumentOf;
using test::CatchCVL;
using test::U8;

/// What a routine run left: its status messages, the error that left it
/// (code 0 without one) and a function's result as text.
struct TRun {
  std::vector<std::string> Trace;
  ECVLException Error{0, u""};
  // Stays empty for a NULL result as well as for a routine that leaves no value, so an empty
  // Result alone doesn't say which of these happened.
  std::string Result;
};

/// A session with the local evaluator and the database Main in memory,
/// with the table Orders (row ID, Amount).
class Procedural : public test::TEvaluatorSessionTest {
 protected:
  // The handler records the text before it calls OnMessage, so a hook finds its own message
  // already in Trace. The hook runs inside the SET STATUS MESSAGE statement, which lets a test act
  // in the middle of a routine, for instance insert a row or enter the body again.
  Procedural() {
    Context.SetOnStatusMessage([this](const std::u16string& Text, bool) {
      Trace.push_back(U8(Text));
      if (OnMessage) OnMessage(Text);
    });
    test::CreateTable(*Main, u"Orders",
                      [](TCVLBaseTable& Table) { Table.GetColumns().AddColumn(u"Amount", kTypeInteger); });
  }

  /// A procedure (or, with Returns, a function) of the body's statements,
  /// made through the catalog's calls.
  TCVLRoutine& Create(const std::u16string& Body, const std::u16string& Returns = u"") {
    // A new name for each call, R1, R2 and so on, so one test can make many routines in the same
    // database without a name clash.
    const std::u16string name = u"R" + IntToString(++Routines);
    // With Returns "INTEGER" the first call gives FUNCTION "R1" () RETURNS INTEGER, then BEGIN,
    // the body and END. END follows Body directly, so the bodies end their last statement with a
    // line break themselves.
    const std::u16string text = (Returns.empty() ? u"PROCEDURE \"" : u"FUNCTION \"") + name + u"\" ()" +
                                (Returns.empty() ? u"" : u" RETURNS " + Returns) + u"\r\nBEGIN\r\n" + Body +
                                u"END";
    TCVLRoutine* routine = nullptr;
    if (Returns.empty())
      routine = Main->BeginCreateProcedure(name);
    else
      routine = Main->BeginCreateFunction(name);
    // Armed once Begin has succeeded: an exception from compiling, building or End cancels the
    // creation that was begun. The casts pick the Cancel call that matches the kind of routine.
    TCVLScopeExit cancel([&] {
      if (auto* procedure = dynamic_cast<TCVLProcedure*>(routine))
        Main->CancelCreateProcedure(procedure);
      else if (auto* function = dynamic_cast<TCVLFunction*>(routine))
        Main->CancelCreateFunction(function);
    });
    // The order matters: Compile turns this text into the token tree, and the three Build calls
    // below read that tree for the parameters, the result and the module.
    routine->GetDefinition().SetExpression(text);
    routine->Compile();
    const TCVLExprToken& tokens = *routine->GetDefinition().GetTokens();
    routine->BuildParams(tokens);
    routine->BuildResultParam(tokens);
    routine->BuildModule(tokens);
    if (auto* procedure = dynamic_cast<TCVLProcedure*>(routine))
      Main->EndCreateProcedure(*procedure);
    else
      Main->EndCreateFunction(*static_cast<TCVLFunction*>(routine));
    // Released after End has returned, so a creation that End refuses is still cancelled.
    cancel.Release();
    return *routine;
  }

  /// Runs the routine's compiled body as the routine managers do.
  TRun Run(TCVLRoutine& Routine) {
    TCVLExprToken* tokens = Routine.GetDefinition().GetTokens();
    TCVLLocalExprEvaluator& evaluator = Evaluator();
    // A test may run several routines; clearing here keeps the messages of an earlier run out of
    // this one's trace.
    Trace.clear();
    TRun run;
    {
      // The bracket is declared before the release guard and therefore ends after it: Reset still
      // finds the context installed, and the context is taken back last.
      TCVLEvaluatorContextGuard bracket(evaluator, Context);
      TCVLScopeExit release([&] { evaluator.Reset(tokens); });
      evaluator.Initialize(tokens);
      // The error is caught inside the bracket, so the result and the context below can be read
      // after a failed run too.
      run.Error = CatchCVL([&] { evaluator.EvaluateRoutine(tokens); });
      // The result is the first argument of the routine's returns clause. It must be read before
      // this scope ends, because the release guard then resets the tokens that hold it.
      if (TCVLExprToken* result = ArgumentOf(ArgumentOf(tokens, kRoutineReturns), 0))
        if (const TCVLValue* value = result->GetValue(); value != nullptr && !value->GetNull())
          run.Result = U8(value->GetAsString());
      // What the run set in its context is copied while the bracket still has that context
      // installed.
      Ran.Assign(*evaluator.GetContext());
    }
    run.Trace = Trace;
    // Whatever the run pushed must be gone again, whether it succeeded or failed. Since the check
    // sits here, each test that goes through Run makes it.
    EXPECT_EQ(evaluator.GetValueStackCount(), 0);
    return run;
  }
  TRun Run(const std::u16string& Body, const std::u16string& Returns = u"") {
    return Run(Create(Body, Returns));
  }

  // The cast is unchecked and relies on the database being a local one, whose table managers are
  // of this type.
  TCVLTableManager& Orders() {
    return static_cast<TCVLTableManager&>(Main->OpenTableManager(u"", u"Orders", false));
  }

  // Initialized before the constructor's body runs, which needs it to create Orders.
  TCVLLocalDatabaseManager* Main = UseDatabases({u"Main"});
  /// The context as the last run left it.
  TCVLEvaluatorContext Ran;
  // The live trace of the run in progress. Run copies it into its TRun; the token tests, which go
  // through RunBody, read it here.
  std::vector<std::string> Trace;
  // Called with each status message while the statement that sent it is still running; left empty,
  // it is skipped.
  std::function<void(const std::u16string&)> OnMessage;
  int32_t Routines = 0;
};

// Text goes into the SQL literal as it stands, so it must not hold a single quote, which would end
// the literal early.
std::u16string Say(const char16_t* Text) {
  return std::u16string(u"SET STATUS MESSAGE TO '") + Text + u"';\r\n";
}

/// Says the handled error's code and message.
const std::u16string kSayError =
    u"SET STATUS MESSAGE TO CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG();\r\n";

// ---- Blocks, jumps and clauses --------------------------------------------------------------------

TEST_F(Procedural, BlocksAndLoopsFollowTheirJumpsClausesAndConditions) {
  // A case without Error expects the routine to end normally; Message is compared when Error is
  // not 0.
  struct TCase {
    const char* Name;
    std::u16string Body;
    std::vector<std::string> Trace;
    int32_t Error = 0;
    std::u16string Message = u"";
  };
  // Some cases carry more than their names tell. In the nested handlers "1234 outer" after "77
  // inner" shows that ending the inner handler brings the outer error back for ERRORCODE(). In the
  // first REPEAT, N = 2 iterates and N = 3 meets UNTIL, so the LEAVE at 5 is not reached. The
  // array sum is 7 + 7 = 14, which shows that the default reached both the first and the last
  // element.
  const std::vector<TCase> cases = {
      {"LEAVE of an outer block ends both lists; each FINALLY runs",
       u"Outer: BEGIN\r\n Inner: BEGIN\r\n" + Say(u"a") + u"LEAVE Outer;\r\n" + Say(u"inner rest") +
           u"FINALLY\r\n" + Say(u"inner finally") + u"END;\r\n" + Say(u"outer rest") + u"FINALLY\r\n" +
           Say(u"outer finally") + u"END;\r\n" + Say(u"after"),
       {"a", "inner finally", "outer finally", "after"}},
      {"LEAVE of its own block ends only that block",
       u"Inner: BEGIN\r\n" + Say(u"a") + u"LEAVE Inner;\r\n" + Say(u"rest") + u"END;\r\n" + Say(u"after"),
       {"a", "after"}},
      {"an error leaves through FINALLY and goes on",
       u"BEGIN\r\n" + Say(u"a") + u"RAISE ERROR CODE 1234 MESSAGE 'boom';\r\n" + Say(u"rest") +
           u"FINALLY\r\n" + Say(u"finally") + u"END;\r\n" + Say(u"after"),
       {"a", "finally"},
       1234,
       u"boom"},
      {"EXCEPTION handles an error; the routine goes on",
       u"BEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'boom';\r\n" + Say(u"rest") + u"EXCEPTION\r\n" +
           Say(u"handled") + u"END;\r\n" + Say(u"after"),
       {"handled", "after"}},
      {"a bare RAISE in EXCEPTION raises the handled error again; ERRORCODE() there is its code",
       u"BEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'boom';\r\nEXCEPTION\r\n" + kSayError + u"RAISE;\r\n" +
           Say(u"rest") + u"END;\r\n" + Say(u"after"),
       {"1234 boom"},
       1234,
       u"boom"},
      {"a bare RAISE in a branch inside EXCEPTION raises it too",
       u"BEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'boom';\r\nEXCEPTION\r\nIF 1 = 1 THEN\r\nRAISE;\r\nEND "
       u"IF;\r\n" +
           Say(u"rest") + u"END;\r\n",
       {},
       1234,
       u"boom"},
      {"after a nested handler ends, the outer handled error is the one raised again",
       u"BEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'outer';\r\nEXCEPTION\r\nBEGIN\r\n"
       u"RAISE ERROR CODE 77 MESSAGE 'inner';\r\nEXCEPTION\r\n" +
           kSayError + u"END;\r\n" + kSayError + u"IF 1 = 1 THEN\r\nRAISE;\r\nEND IF;\r\nEND;\r\n",
       {"77 inner", "1234 outer"},
       1234,
       u"outer"},
      {"an error raised inside EXCEPTION replaces the handled one",
       u"BEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'boom';\r\nEXCEPTION\r\nRAISE ERROR CODE 99 MESSAGE "
       u"'other';\r\n"
       u"END;\r\n",
       {},
       99,
       u"other"},
      {"IF takes the first true branch, else ELSE",
       u"IF 1 = 2 THEN\r\n" + Say(u"one") + u"ELSEIF 2 = 2 THEN\r\n" + Say(u"two") + u"ELSE\r\n" +
           Say(u"else") + u"END IF;\r\nIF 1 = 2 THEN\r\n" + Say(u"no") + u"ELSE\r\n" + Say(u"else") +
           u"END IF;\r\n",
       {"two", "else"}},
      {"CASE with a selector, then its ELSE",
       u"CASE 3 WHEN 1 THEN\r\n" + Say(u"one") + u"WHEN 3 THEN\r\n" + Say(u"three") + u"ELSE\r\n" +
           Say(u"else") + u"END CASE;\r\nCASE WHEN 1 = 2 THEN\r\n" + Say(u"no") + u"ELSE\r\n" + Say(u"else") +
           u"END CASE;\r\n",
       {"three", "else"}},
      {"REPEAT runs its body before testing UNTIL; ITERATE and LEAVE",
       u"DECLARE N INTEGER DEFAULT 0;\r\nR: REPEAT\r\nSET N = N + 1;\r\n"
       u"SET STATUS MESSAGE TO CAST(N AS VARCHAR(5));\r\nIF N = 2 THEN\r\nITERATE R;\r\nEND IF;\r\n"
       u"IF N = 5 THEN\r\nLEAVE R;\r\nEND IF;\r\nUNTIL N >= 3\r\nEND REPEAT;\r\n"
       u"REPEAT\r\nSET STATUS MESSAGE TO 'once';\r\nUNTIL 1 = 1\r\nEND REPEAT;\r\n",
       {"1", "2", "3", "once"}},
      {"REPEAT ends through LEAVE",
       u"DECLARE N INTEGER DEFAULT 0;\r\nR: REPEAT\r\nSET N = N + 1;\r\n"
       u"IF N = 4 THEN\r\nLEAVE R;\r\nEND IF;\r\nUNTIL 1 = 2\r\nEND REPEAT;\r\n"
       u"SET STATUS MESSAGE TO CAST(N AS VARCHAR(5));\r\n",
       {"4"}},
      {"LOOP goes on after ITERATE and ends with LEAVE; an outer LEAVE passes through it",
       u"DECLARE N INTEGER DEFAULT 0;\r\nL: LOOP\r\nSET N = N + 1;\r\nIF N < 3 THEN\r\nITERATE L;\r\nEND "
       u"IF;\r\n"
       u"SET STATUS MESSAGE TO CAST(N AS VARCHAR(5));\r\nLEAVE L;\r\nEND LOOP;\r\n"
       u"B: BEGIN\r\nLOOP\r\nLEAVE B;\r\nEND LOOP;\r\n" +
           Say(u"rest") + u"END;\r\n" + Say(u"after"),
       {"3", "after"}},
      {"WHILE tests before each pass; LEAVE ends it",
       u"DECLARE N INTEGER DEFAULT 0;\r\nWHILE 1 = 2 DO\r\n" + Say(u"never") +
           u"END WHILE;\r\nW: WHILE N < 10 DO\r\nSET N = N + 1;\r\nIF N = 2 THEN\r\nLEAVE W;\r\nEND IF;\r\n"
           u"END WHILE;\r\nSET STATUS MESSAGE TO CAST(N AS VARCHAR(5));\r\n",
       {"2"}},
      {"declarations: NULL without DEFAULT, an array's DEFAULT fills it",
       u"DECLARE A, B INTEGER;\r\nDECLARE C INTEGER ARRAY[3] DEFAULT 7;\r\n"
       u"IF A IS NULL AND B IS NULL THEN\r\n" +
           Say(u"nulls") + u"END IF;\r\nSET STATUS MESSAGE TO CAST(C[1] + C[3] AS VARCHAR(5));\r\n",
       {"nulls", "14"}},
      {"an inner declaration hides an outer one until its block ends",
       u"DECLARE X INTEGER DEFAULT 1;\r\nBEGIN\r\nDECLARE X INTEGER DEFAULT 2;\r\n"
       u"SET STATUS MESSAGE TO CAST(X AS VARCHAR(5));\r\nEND;\r\nSET STATUS MESSAGE TO CAST(X AS "
       u"VARCHAR(5));\r\n",
       {"2", "1"}},
  };
  for (const TCase& c : cases) {
    // Names the case in each failure message below, as all cases share the same assertions.
    SCOPED_TRACE(c.Name);
    const TRun run = Run(c.Body);
    EXPECT_EQ(run.Trace, c.Trace);
    EXPECT_EQ(run.Error.GetErrorCode(), c.Error) << U8(run.Error.GetErrorMsg());
    if (c.Error != 0) {
      EXPECT_EQ(run.Error.GetErrorMsg(), c.Message);
    }
  }
}

// The first function computes (20 + 1) * 2 = 42, so the changed variable, not its default, goes
// into the result. The second fails before its RETURN, so Run finds no value and Result stays
// empty.
TEST_F(Procedural, AFunctionReturnsItsValueAndAnErrorKeepsTheRoutineFromReturning) {
  TRun run = Run(u"DECLARE X INTEGER DEFAULT 20;\r\nSET X = X + 1;\r\nRETURN X * 2;\r\n", u"INTEGER");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Result, "42");

  run = Run(u"RAISE ERROR CODE 5 MESSAGE 'no';\r\nRETURN 1;\r\n", u"INTEGER");
  EXPECT_EQ(run.Error.GetErrorCode(), 5);
  EXPECT_EQ(run.Result, "");
}

// N = 1 and N = 2 end their pass with ITERATE and go straight into the next one. The condition is
// tested before the first pass and after N = 3, 4 and 5, the last test ending the loop: 4 in all.
// If the iterated passes tested it too, the count would be 6.
TEST_F(Procedural, AWhilePassEndedByIterateDoesNotEvaluateItsConditionAgain) {
  TCVLRoutine& routine = Create(
      u"DECLARE N INTEGER DEFAULT 0;\r\nW: WHILE N < 5 DO\r\nSET N = N + 1;\r\n"
      u"SET STATUS MESSAGE TO CAST(N AS VARCHAR(5));\r\nIF N < 3 THEN\r\nITERATE W;\r\nEND IF;\r\n"
      u"END WHILE;\r\n");
  int32_t tests = 0;
  // Counts the notifications for a token that hangs directly under the WHILE. A token deeper in
  // the condition, such as N, has the comparison above it and does not count.
  Context.SetOnNotification([&](TCVLExprToken* Token, const std::exception_ptr*) {
    const TCVLExprToken* upper = Token->GetUpperToken();
    if (upper != nullptr && upper->GetTokenType() == ttCONTROL && upper->GetTokenOperator() == toWHILE)
      ++tests;
  });
  const TRun run = Run(routine);
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Before the first pass, then after the passes 3, 4 and 5 only.
  EXPECT_EQ(tests, 4);
}

// A routine that runs again from inside itself (as a function calling
// itself does) works on fresh variables; the outer run's come back when the
// inner one ends.
TEST_F(Procedural, ABlockEnteredAgainWhileItRunsFindsItsOuterVariablesAfterward) {
  // Both runs start from X = 1 and A[2] = 5, so each computes X = 2 and A[2] = 5 + 2 = 7 and says
  // 2/7. The outer run is interrupted at its first statement by the inner one; had it gone on with
  // the inner run's values, it would say 3/10.
  TCVLRoutine& routine =
      Create(u"DECLARE X INTEGER DEFAULT 1;\r\nDECLARE A INTEGER ARRAY[2] DEFAULT 5;\r\n" + Say(u"call") +
             u"SET X = X + 1;\r\nSET A[2] = A[2] + X;\r\n"
             u"SET STATUS MESSAGE TO CAST(X AS VARCHAR(5)) || '/' || CAST(A[2] AS VARCHAR(5));\r\n");
  // The inner run evaluates this block directly, without going through EvaluateRoutine a second
  // time.
  TCVLExprToken* body = ArgumentOf(routine.GetDefinition().GetTokens(), kRoutineBody);
  int32_t depth = 0;
  // No count can be -1, so the test also fails if the hook did not get to run the inner block.
  int32_t stacked = -1;
  OnMessage = [&](const std::u16string& Text) {
    // The inner run says "call" as well; depth keeps that message from entering the block again
    // without end. The other messages are of no interest here.
    if (Text != u"call" || depth > 0) return;
    ++depth;
    Evaluator().EvaluateBlock(body);
    // Read after the inner run has ended but inside the outer one, so a value the inner run left
    // on the stack would raise the count above 2.
    stacked = Evaluator().GetValueStackCount();
  };
  const TRun run = Run(routine);
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"call", "call", "2/7", "2/7"}));
  // The outer run's two values are still stacked while it runs.
  EXPECT_EQ(stacked, 2);
}

// Y is already declared when the default of Z fails: 100000 is beyond the 32767 a SMALLINT can
// hold. The innermost block therefore ends halfway through its declarations, with Y to give back.
// The handler of the block around it still reads X as 1, and its bare RAISE passes the error 1011
// on to the caller.
TEST_F(Procedural, AFailingDeclarationGivesBackWhatItStackedAndTheOuterVariablesStayUsable) {
  const TRun run =
      Run(u"DECLARE X INTEGER DEFAULT 1;\r\nBEGIN\r\nBEGIN\r\nDECLARE Y INTEGER DEFAULT 2;\r\n"
          u"DECLARE Z SMALLINT DEFAULT 100000;\r\n" +
          Say(u"never") +
          u"END;\r\nEXCEPTION\r\nSET STATUS MESSAGE TO CAST(X AS VARCHAR(5));\r\nRAISE;\r\nEND;\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 1011) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, std::vector<std::string>{"1"});
  // Run checks that the value stack is empty again.
}

// ---- RAISE without arguments and RETRY (token trees as a trigger has them) ---------------------

class ProceduralTokens : public Procedural {
 protected:
  // Builds one token and links its arguments by plain pointer, while Pool owns them all. A nullptr
  // among Args holds the position of an argument the statement does not have, since the evaluator
  // finds arguments by position.
  TCVLExprToken* Make(TCVLTokenType Type, TCVLTokenOperator Op = toNONE,
                      std::initializer_list<TCVLExprToken*> Args = {}) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(Type);
    token->SetTokenOperator(Op);
    for (TCVLExprToken* arg : Args) token->AddArgument(arg);
    // The vector may move its unique_ptrs as it grows, but not the tokens, so pointers handed out
    // earlier stay valid.
    Pool.push_back(std::move(token));
    return Pool.back().get();
  }
  // The tree of a SET STATUS MESSAGE statement with a constant text. No compiler runs over these
  // trees, so the constant's type and length are set by hand.
  TCVLExprToken* Message(const std::u16string& Text) {
    TCVLExprToken* text = Make(ttCONST);
    text->SetDataType(kTypeChar);
    text->SetLength(static_cast<int32_t>(Text.size()));
    text->SetTokenConstant(Text);
    return Make(ttCONTROL, toSETSTATUSMSG, {text});
  }
  /// A routine body (a named block) holding Statements.
  TCVLExprToken* Body(std::initializer_list<TCVLExprToken*> Statements) {
    // The statements go into the second clause. The first one is present but empty, and the two
    // nulls are clauses this block does without.
    return Make(ttBLOCK, toNAMED,
                {Make(ttBLOCKCLAUSE), Make(ttBLOCKCLAUSE, toNONE, Statements), nullptr, nullptr});
  }
  /// Runs a procedure of Body; Ran holds the context it left.
  ECVLException RunBody(TCVLExprToken* Body) {
    // The block is the sixth argument of the routine; the five before it are absent, so this
    // procedure has no parameters and no result.
    TCVLExprToken* routine = Make(ttPROCEDURE, toNONE, {nullptr, nullptr, nullptr, nullptr, nullptr, Body});
    Trace.clear();
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    const ECVLException error = CatchCVL([&] { Evaluator().EvaluateRoutine(routine); });
    // As in Run, the context is copied before the bracket ends. CatchCVL has already taken the
    // error, so the copy and the Reset below also happen after a failed body.
    Ran.Assign(*Evaluator().GetContext());
    Evaluator().Reset(routine);
    return error;
  }
  // Keeps the tokens alive until the fixture goes, so trees can be linked in any order and reused
  // within a test.
  std::vector<std::unique_ptr<TCVLExprToken>> Pool;
};

TEST_F(ProceduralTokens, ABareRaiseRaisesTheCurrentErrorAgainAndWithoutOneDoesNothing) {
  for (bool current : {false, true}) {
    // Set before RunBody brackets the evaluator with Context, so the routine starts with this
    // error as its current one, although no handler encloses the RAISE.
    Context.SetCurException(current ? std::make_exception_ptr(ECVLException(1234, u"row failed", 3, 9))
                                    : std::exception_ptr());
    const ECVLException error =
        RunBody(Body({Make(ttCONTROL, toRAISE, {nullptr, nullptr}), Message(u"after")}));
    EXPECT_EQ(error.GetErrorCode(), current ? 1234 : 0) << current;
    EXPECT_EQ(Trace, current ? std::vector<std::string>{} : std::vector<std::string>{"after"}) << current;
    if (current) {
      EXPECT_EQ(error.GetErrorMsg(), u"row failed");
      EXPECT_EQ(error.GetErrorLine(), 3);
      EXPECT_EQ(error.GetErrorColumn(), 9);
    }
  }
}

// ABORT comes first and does not end the routine, as "a" is still said after it. RETRY then leaves
// the inner block and the body together, so "rest" is not reached. Neither counts as an error; the
// caller learns of them through the flags in the context.
TEST_F(ProceduralTokens, RetryEndsTheRoutineAndSetsTheRetryFlagAndAbortSetsTheAbortFlag) {
  // Made ahead of the blocks because it is one of their statements; its target, the body, exists
  // only later and is linked then.
  TCVLExprToken* retry = Make(ttCONTROL, toRETRY);
  TCVLExprToken* inner =
      Make(ttBLOCK, toNAMED,
           {Make(ttBLOCKCLAUSE), Make(ttBLOCKCLAUSE, toNONE, {Message(u"a"), retry}), nullptr, nullptr});
  TCVLExprToken* body = Body({Make(ttCONTROL, toABORT), inner, Message(u"rest")});
  // RETRY's target is the routine's body, the outermost block.
  retry->SetSourceToken(body);
  const ECVLException error = RunBody(body);
  EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetErrorMsg());
  EXPECT_EQ(Trace, std::vector<std::string>{"a"});
  EXPECT_TRUE(Ran.GetRetryAfterException());
  EXPECT_TRUE(Ran.GetAborted());
}

// ---- Transactions, messages and settings ---------------------------------------------------------

TEST_F(Procedural, ATransactionRolledBackLeavesNoRowAndACommittedOneKeepsIt) {
  // Rows is the table's total after the case, not the case's own share: the three cases insert
  // into the same table, so the rolled back row leaves 0 and the two commits bring it to 1 and
  // then 2.
  struct TCase {
    const char16_t* End;
    int32_t Rows;
  };
  for (const TCase& c : {TCase{u"ROLLBACK;", 0}, TCase{u"COMMIT;", 1}, TCase{u"COMMIT NO FLUSH;", 2}}) {
    bool inTransaction = false;
    // Runs at the message between START TRANSACTION and the closing statement, so the row is
    // inserted inside the routine's transaction and the ending decides whether it stays.
    OnMessage = [&](const std::u16string&) {
      inTransaction = Main->GetInTransaction();
      TCVLTableManager& orders = Orders();
      std::unique_ptr<TCVLRowsetRow> row = orders.CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, orders.GetColumns(), &orders);
      values.SetRow(row.get());
      // Item 0 is the row ID, so Amount is item 1.
      values.GetItem(1)->SetAsInteger(5);
      values.SetModified(true);
      int32_t number = 0, version = 0, counter = 0;
      EXPECT_TRUE(orders.Insert(values, number, version, counter, false));
    };
    const TRun run =
        Run(u"START TRANSACTION ON TABLES 'Orders' TIMEOUT 100;\r\n" + Say(u"insert") + c.End + u"\r\n");
    EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
    EXPECT_TRUE(inTransaction);
    // Checked for all three endings: none of them may leave the transaction open for the next
    // case, which starts its own.
    EXPECT_FALSE(Main->GetInTransaction());
    EXPECT_EQ(Orders().GetRowCount(), c.Rows) << U8(c.End);
  }
  // Outside a transaction COMMIT fails with the database's error.
  EXPECT_EQ(Run(u"COMMIT;\r\n").Error.GetErrorCode(), 404);
}

// The log, progress and status statements end up in handlers of the context, the cache sizes in
// the session, and LOG WARNING EVENT in the session's event log. The test looks for each in its
// own place.
TEST_F(Procedural, MessagesGoToTheContextsEventsAndSettingsToTheSession) {
  std::vector<std::string> logged;
  std::vector<int32_t> progress;
  Context.SetOnLogMessage([&](const std::u16string& Text) { logged.push_back(U8(Text)); });
  Context.SetOnProgress([&](int32_t Percent, bool&) { progress.push_back(Percent); });
  const TRun plain = Run(u"SET LOG MESSAGE TO 'noted';\r\nSET PROGRESS TO 40;\r\n" + Say(u"status") +
                         u"LOG WARNING EVENT 'watch out';\r\nSET STATEMENT CACHE TO 7;\r\n"
                         u"SET PROCEDURE CACHE TO 9;\r\n");
  EXPECT_EQ(plain.Error.GetErrorCode(), 0) << U8(plain.Error.GetErrorMsg());
  EXPECT_EQ(plain.Trace, std::vector<std::string>{"status"});
  // The last entry is compared, so anything reported earlier does not disturb the test; the same
  // holds for the progress below.
  EXPECT_EQ(logged.back(), "noted");
  EXPECT_EQ(progress.back(), 40);
  EXPECT_EQ(Session->GetStatementCacheSize(), 7);
  EXPECT_EQ(Session->GetProcedureCacheSize(), 9);
  // The log can hold other events too, so the search goes by the function code the evaluator logs
  // under, and then compares category and text.
  bool found = false;
  for (const test::TLogged& event : test::ReadLog(*Session))
    if (event.FunctionCode == TCVLLocalExprEvaluator::kLogEventFunction)
      found = event.Category == kLogWarning && U8(event.Description) == "watch out";
  EXPECT_TRUE(found);

  // Without the events set the statements do nothing.
  Context.SetOnLogMessage(nullptr);
  Context.SetOnProgress(nullptr);
  // This takes away the fixture's own handler too, so the run below leaves no trace and is judged
  // by its error code.
  Context.SetOnStatusMessage(nullptr);
  EXPECT_EQ(Run(u"SET LOG MESSAGE TO 'x';\r\nSET PROGRESS TO 1;\r\n" + Say(u"y")).Error.GetErrorCode(), 0);
}

// ---- Parameters ---------------------------------------------------------------------------------

TEST_F(ProceduralTokens, ParametersTakeTheirArgumentsInAndGiveThemBackOutByTheirType) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  // Four parameters, one per type, and a fifth without an argument.
  struct TParam {
    // Typed says whether the parameter gets a data type and the value -1 before the call.
    int32_t Type;
    bool Typed;
  };
  const std::vector<TParam> kinds = {{kParamTypeInput, true},
                                     {kParamTypeOutput, true},
                                     {kParamTypeInOut, false},
                                     {kParamTypeResult, true},
                                     {kParamTypeInput, true}};
  TCVLParamValues params(kCharacterSetUnicode);
  for (const TParam& kind : kinds) {
    TCVLParamValue* param = params.CreateNew();
    param->SetParamType(kind.Type);
    // The untyped parameter is left as created, to show that it takes its type from the argument.
    // In the others -1 marks a value that nothing was copied over.
    if (!kind.Typed) continue;
    param->SetDataType(kTypeInteger);
    param->SetAsInteger(-1);
  }
  // The arguments: integer variables 10, 20, 30, 40; none for the fifth.
  std::vector<TCVLExprToken*> variables;
  TCVLExprToken* call = Make(ttPROCREF);
  // One argument fewer than there are parameters, so the fifth has nothing to take.
  for (int32_t i = 0; i < 4; ++i) {
    TCVLExprToken* variable = Make(ttVARIABLE);
    variable->SetName(u"V" + IntToString(i));
    variable->SetDataType(kTypeInteger);
    evaluator.GetTokenValue(variable)->SetAsInteger((i + 1) * 10);
    // The argument refers to the variable through its source token. The variables are what the
    // test reads back after the call.
    TCVLExprToken* reference = Make(ttVARIABLEREF);
    reference->SetSourceToken(variable);
    reference->AssignType(*variable);
    call->AddArgument(reference);
    variables.push_back(variable);
  }
  // The arguments must be evaluated before AssignInputParams copies their values into the
  // parameters.
  evaluator.EvaluateParams(call);
  evaluator.AssignInputParams(params, call);
  const auto param = [&](int32_t I) { return params.GetItem(I); };
  EXPECT_EQ(param(0)->GetAsInteger(), 10);
  EXPECT_EQ(param(1)->GetAsInteger(), -1) << "an output parameter takes nothing in";
  EXPECT_EQ(param(2)->GetDataType(), kTypeInteger) << "an untyped parameter takes its argument's type";
  EXPECT_EQ(param(2)->GetAsInteger(), 30);
  EXPECT_EQ(param(3)->GetAsInteger(), -1);
  EXPECT_TRUE(param(4)->GetNull()) << "a parameter without an argument is NULL";

  // The values 100 to 103 differ from those passed in, so each variable shows whether it was
  // written. The input's variable keeps 10; the other three take 101, 102 and 103.
  for (int32_t i = 0; i < 4; ++i) param(i)->SetAsInteger(100 + i);
  evaluator.AssignOutputParams(params, call);
  const std::vector<int32_t> out = {10, 101, 102, 103};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(variables[i]->GetValue()->GetAsInteger(), out[i]) << i;

  // An argument value without a type takes the parameter's.
  TCVLExprToken* bare = Make(ttPROCREF, toNONE, {Make(ttCLAUSE), Make(ttCLAUSE)});
  // The second argument belongs to the output parameter, which holds 101 by now. The first belongs
  // to an input parameter, which gives nothing back.
  evaluator.AssignOutputParams(params, bare);
  const TCVLValue& taken = *bare->GetArgumentTokens(1)->GetValue();
  EXPECT_EQ(taken.GetDataType(), kTypeInteger);
  EXPECT_EQ(taken.GetAsInteger(), 101);
}

}  // namespace
}  // namespace cvl
