// The local evaluator: its contexts, the runtime values of the procedural
// language, USE inside a routine and a configuration statement's bracket.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvljobs.h"
#include "config/cvlusers.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"
#include "storage/row_support.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ExpectEngineError;

/// Token trees built by hand; the nodes are freed with the pool (a node
/// never frees its children).
class TTokens {
 public:
  TCVLExprToken* Make(TCVLTokenType Type, TCVLTokenOperator Op = toNONE,
                      std::initializer_list<TCVLExprToken*> Args = {}) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(Type);
    token->SetTokenOperator(Op);
    for (TCVLExprToken* arg : Args) token->AddArgument(arg);
    FPool.push_back(std::move(token));
    return FPool.back().get();
  }
  TCVLExprToken* Integer(int32_t Value) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(kTypeInteger);
    token->SetTokenConstant(IntToString(Value));
    return token;
  }
  TCVLExprToken* Text(const std::u16string& Value) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(kTypeChar);
    token->SetLength(static_cast<int32_t>(Value.size()));
    token->SetTokenConstant(Value);
    return token;
  }
  TCVLExprToken* Named(TCVLTokenType Type, const std::u16string& Name) {
    TCVLExprToken* token = Make(Type);
    token->SetName(Name);
    return token;
  }
  TCVLExprToken* RefTo(TCVLTokenType Type, TCVLExprToken* Source,
                       std::initializer_list<TCVLExprToken*> Args = {}) {
    TCVLExprToken* token = Make(Type, toNONE, Args);
    token->SetSourceToken(Source);
    token->AssignType(*Source);
    return token;
  }

 private:
  std::vector<std::unique_ptr<TCVLExprToken>> FPool;
};

// ---- Runtime values ---------------------------------------------------------------------------

TEST(EvaluatorValues, AnArrayCountsFromOneAndCardinalityIsItsHighestElementMade) {
  TTokens tokens;
  TCVLExprToken* array = tokens.Named(ttARRAY, u"Scores");
  array->SetDataType(kTypeInteger);
  tokens.Make(ttCONTROL, toDECLARE, {tokens.Make(ttCLAUSE, toNONE, {array}), nullptr, tokens.Integer(3)});
  const auto element = [&](int32_t Index) {
    return tokens.RefTo(ttARRAYELEMENTREF, array, {tokens.Make(ttCLAUSE, toNONE, {tokens.Integer(Index)})});
  };
  TCVLExprToken* cardinality = tokens.Make(ttFUNCREF, toCARDINALITY, {tokens.RefTo(ttARRAYREF, array)});
  cardinality->SetDataType(kTypeInteger);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  for (int32_t outside : {0, 4}) {
    TCVLExprToken* reference = element(outside);
    evaluator.Evaluate(reference);
    ExpectEngineError([&] { (void)reference->GetValue()->GetNull(); }, 1011,
                      u"An error occurred with the array Scores (The value " + IntToString(outside) +
                          u" is out of the range of permissible index values)");
  }
  evaluator.Evaluate(cardinality);
  EXPECT_EQ(cardinality->GetValue()->GetAsInteger(), 0);

  TCVLExprToken* second = element(2);
  evaluator.Evaluate(second);
  EXPECT_TRUE(second->GetValue()->GetNull());
  evaluator.Evaluate(cardinality);
  EXPECT_EQ(cardinality->GetValue()->GetAsInteger(), 2);

  // A write through the reference lands in the element the array holds.
  second->GetValue()->SetAsInteger(7);
  auto& values = dynamic_cast<TCVLArrayValuesValue&>(*array->GetValue());
  EXPECT_EQ(values.GetValue(2)->GetAsInteger(), 7);
  EXPECT_TRUE(values.GetValue(3)->GetNull());
  EXPECT_EQ(values.Cardinality(), 3);
}

TEST(EvaluatorValues, ADistinctSetKeepsItsValuesSortedAndUniqueOnlyWhenAsked) {
  struct TCase {
    bool Unique;
    std::u16string Held;
    std::vector<bool> Added;
  };
  for (const TCase& c :
       {TCase{true, u"a,b", {true, true, false}}, TCase{false, u"a,b,b", {true, true, false}}}) {
    TCVLAggregateValues set(kCharacterSetUnicode);
    TCVLContainedValue value(kCharacterSetUnicode);
    value.SetDataType(kTypeChar);
    value.SetLength(10);
    std::vector<bool> added;
    for (const char16_t* text : {u"b", u"a", u"b"}) {
      value.SetAsString(text);
      added.push_back(set.AddValue(value, c.Unique));
    }
    EXPECT_EQ(set.GetValuesAsString(u","), c.Held) << c.Unique;
    EXPECT_EQ(added, c.Added) << c.Unique;
  }
}

// ---- Contexts ----------------------------------------------------------------------------------

TEST(EvaluatorContext, ARowVariableWithoutARowRaisesNamingTheOperationAndTheCallersContextComesBack) {
  struct TCase {
    TCVLTableOperation Operation;
    const char16_t* Word;
  };
  TTokens tokens;
  TCVLExprToken* old = tokens.Named(ttROWVARIABLE, u"OLD");
  TCVLExprToken* column = tokens.RefTo(ttROWCOLUMNREF, old);
  column->SetPosition(0);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  TCVLEvaluatorContext outer;
  outer.SetEvaluationState(TCVLEvaluationState::esStepInto);
  TCVLEvaluatorContextGuard bracket(evaluator, outer);
  TCVLEvaluatorContext* installed = evaluator.GetContext();
  installed->SetLoadingUpdates(true);

  for (const TCase& c :
       {TCase{TCVLTableOperation::toInsertRow, u"INSERT"}, TCase{TCVLTableOperation::toUpdateRow, u"UPDATE"},
        TCase{TCVLTableOperation::toDeleteRow, u"DELETE"}, TCase{TCVLTableOperation::toLoadRow, u"All"}}) {
    TCVLEvaluatorContext trigger;
    trigger.SetOperationType(c.Operation);
    TCVLContainedValue target(kCharacterSetUnicode);
    std::unique_ptr<TCVLColumns> columns = test::MakeColumns(kCharacterSetUnicode);
    test::TTestRowValues row(kCharacterSetUnicode, *columns, false);
    ExpectEngineError(
        [&] { evaluator.EvaluateRowExpression(trigger, row, column, target); }, 1011,
        std::u16string(u"An error occurred with the row OLD (The row value cannot be referenced in an ") +
            c.Word + u" operation)");
    ASSERT_EQ(evaluator.GetContext(), installed);
    EXPECT_EQ(installed->GetEvaluationState(), TCVLEvaluationState::esStepInto);
    EXPECT_TRUE(installed->GetLoadingUpdates());
    EXPECT_EQ(installed->GetCurrentRowValues(), nullptr);
    EXPECT_EQ(installed->GetOperationType(), TCVLTableOperation::toInsertRow);
  }
  bracket.End();
  EXPECT_EQ(evaluator.GetContext(), nullptr);
}

/// A session with the local evaluator and two databases in memory, "Main"
/// open.
class EvaluatorSession : public ::testing::Test {
 protected:
  EvaluatorSession()
      : Faults(new test::TFaultFileSystem()),
        Local(std::unique_ptr<TCVLFileSystem>(Faults)),
        Session(Local.NewSession()) {
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    test::AddDatabase(*Session, u"Main", u"", true);
    test::AddDatabase(*Session, u"Other", u"", true);
    Main = Session->OpenDatabase(u"Main", TCVLLockType::ltShared);
    Context.SetDatabaseManager(Main);
  }
  TCVLLocalExprEvaluator& Evaluator() {
    return dynamic_cast<TCVLLocalExprEvaluator&>(*Session->GetEvaluator());
  }

  test::TFaultFileSystem* Faults;  // owned by the engine
  /// The local engine hands its sessions the local evaluator.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLDatabaseManager* Main = nullptr;
  TCVLEvaluatorContext Context;
  TTokens Tokens;
};

TEST_F(EvaluatorSession, NestedContextsLeaveTheOuterDatabaseRowAndStateAlone) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  std::unique_ptr<TCVLColumns> columns = test::MakeColumns(kCharacterSetUnicode);
  test::TTestRowValues outerRow(kCharacterSetUnicode, *columns, false);
  test::TTestRowValues innerRow(kCharacterSetUnicode, *columns, false);
  Context.SetCurrentRowValues(&outerRow);
  TCVLEvaluatorContextGuard outer(evaluator, Context);
  TCVLEvaluatorContext* installed = evaluator.GetContext();
  installed->SetAborted(true);
  for (bool raise : {false, true}) {
    TCVLEvaluatorContext inner;
    inner.SetDatabaseManager(nullptr);
    inner.SetCurrentRowValues(&innerRow);
    inner.SetEvaluationState(TCVLEvaluationState::esStop);
    try {
      TCVLEvaluatorContextGuard nested(evaluator, inner);
      EXPECT_EQ(evaluator.GetContext()->GetCurrentRowValues(), &innerRow);
      EXPECT_FALSE(evaluator.GetContext()->GetAborted());
      if (raise) throw ECVLException(900, u"inner");
    } catch (const ECVLException&) {
      EXPECT_TRUE(raise);
    }
    ASSERT_EQ(evaluator.GetContext(), installed) << raise;
    EXPECT_EQ(installed->GetDatabaseManager(), Main);
    EXPECT_EQ(installed->GetCurrentDatabaseManager(), Main);
    EXPECT_EQ(installed->GetCurrentRowValues(), &outerRow);
    EXPECT_EQ(installed->GetEvaluationState(), TCVLEvaluationState::esRun);
    EXPECT_TRUE(installed->GetAborted());
  }
}

TEST_F(EvaluatorSession, UseInsideARoutineEndsWithTheMainDatabaseCurrentAndTheOtherClosed) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  for (bool raise : {false, true}) {
    const auto use = [&] { return Tokens.Make(ttCONTROL, toUSEDB, {Tokens.Named(ttDATABASE, u"Other")}); };
    TCVLExprToken* statements = Tokens.Make(ttBLOCKCLAUSE, toNONE, {use(), use()});
    // A statement without a handler raises after the USE.
    if (raise) statements->AddArgument(Tokens.Make(ttCONTROL, toABORT));
    TCVLExprToken* body = Tokens.Make(ttBLOCK, toNONE, {nullptr, statements, nullptr, nullptr});
    TCVLExprToken* routine =
        Tokens.Make(ttPROCEDURE, toNONE, {nullptr, nullptr, nullptr, nullptr, nullptr, body});

    // Each statement notes the database it runs against.
    std::vector<TCVLDatabaseManager*> seen;
    Context.SetOnNotification([&](TCVLExprToken*, const std::exception_ptr* Error) {
      if (Error == nullptr) seen.push_back(evaluator.GetContext()->GetCurrentDatabaseManager());
    });
    TCVLEvaluatorContextGuard bracket(evaluator, Context);
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateRoutine(routine); });
    EXPECT_EQ(error.GetErrorCode(), raise ? 900 : 0);
    ASSERT_EQ(seen.size(), 2U) << raise;
    EXPECT_EQ(seen[0], Main);
    TCVLDatabaseManager* other = seen[1];
    ASSERT_NE(other, Main);
    EXPECT_EQ(static_cast<TCVLLocalDatabaseManager*>(other)->GetDatabase().GetName(), u"Other");
    EXPECT_EQ(evaluator.GetContext()->GetCurrentDatabaseManager(), Main) << raise;
    EXPECT_EQ(evaluator.GetContext()->GetDatabaseManager(), Main) << raise;
    EXPECT_FALSE(other->GetOpened()) << raise;
    EXPECT_TRUE(Main->GetOpened());
  }
}

TEST_F(EvaluatorSession, CreateUserCommitsOrCancelsAndTheSessionSeesTheFunctionCode) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  TCVLEvaluatorContextGuard bracket(evaluator, Context);
  for (bool fail : {true, false}) {
    TCVLExprToken* statement = Tokens.Make(
        ttDYNSTATEMENT, toCREATE,
        {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"Dave pw"), Tokens.Text(u"Reviews"), nullptr});
    statement->SetTokenID(kKindUser);
    if (fail) Faults->FailWrite(1, test::TFaultFileSystem::TFault::fError);
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(statement); });
    EXPECT_EQ(error.GetErrorCode() != 0, fail);
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
    const auto* user = static_cast<TCVLUser*>(Session->GetConfig()->GetUsers()->FindByName(u"Dave", false));
    ASSERT_EQ(user != nullptr, !fail);
    if (!fail) {
      EXPECT_EQ(user->GetDescription(), u"Reviews");
    }
    bool logged = false;
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == TCVLLocalExprEvaluator::kCreateUserFunction &&
          event.ErrorCode == error.GetErrorCode())
        logged = true;
    EXPECT_EQ(logged, fail);
  }
}

TEST_F(EvaluatorSession, AJobRunsThroughTheEvaluatorAndItsErrorLeavesNoContextBehind) {
  struct TCase {
    const char16_t* Body;
    int32_t Error;
  };
  for (const TCase& c : {TCase{u"", 0}, TCase{u"COMMIT;\r\n", 900}}) {
    const std::u16string name = c.Error == 0 ? u"Quiet" : u"Failing";
    TCVLJob* job = Session->BeginCreateJob(name);
    job->GetDefinition().SetExpression(u"JOB " + name + u"\r\nBEGIN\r\n" + c.Body + u"END");
    Session->EndCreateJob(*job);
    Session->ExecuteJob(*Session->PrepareJob(name));
    // The run's outcome is the last event of the job function.
    test::TLogged last{};
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == 94) last = event;
    EXPECT_EQ(last.Category, c.Error == 0 ? kLogInformation : kLogError) << test::U8(last.Description);
    if (c.Error != 0) {
      EXPECT_EQ(last.ErrorCode, c.Error);
    }
    EXPECT_EQ(Evaluator().GetContext(), nullptr);
  }
}

}  // namespace
}  // namespace cvl
