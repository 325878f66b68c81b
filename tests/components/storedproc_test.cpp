// The stored-procedure component: parameters from the engine, ExecProc
// with an output parameter, the name's letter case, and the missing name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/cvlcomps.h"
#include "components/framework/dbparams.h"
#include "comps_support.h"

namespace cvl {
namespace {

using test::RaisedMessage;

class StoredProcTest : public test::TComponentsTest {
 protected:
  // The base fixture goes first because Run, which creates the procedure, is called on what it has
  // set up. Twice gives the tests one input and one output parameter to work with.
  void SetUp() override {
    TComponentsTest::SetUp();
    Run(u"CREATE PROCEDURE \"Twice\" (IN n INTEGER, OUT r INTEGER)\r\nBEGIN\r\n  SET r = n * 2;\r\nEND");
  }
  // Only the name is set, and an empty one is accepted here, so a missing name comes to light when
  // the component is used.
  std::unique_ptr<TCVLStoredProc> Proc(const std::u16string& Name) {
    std::unique_ptr<TCVLStoredProc> proc = Make<TCVLStoredProc>();
    proc->SetStoredProcName(Name);
    return proc;
  }
};

TEST_P(StoredProcTest, ExecProcFillsTheOutputParameterAndStaysClosed) {
  std::unique_ptr<TCVLStoredProc> proc = Proc(u"Twice");
  db::TParams copied;
  // The parameters are read before any Prepare. They come in declaration order, n and then r, and
  // reading them must leave the component unprepared with no database flag set.
  proc->CopyParams(copied);
  ASSERT_EQ(copied.Count(), 2);
  EXPECT_EQ(copied[0].ParamType(), db::TParamType::ptInput);
  EXPECT_EQ(copied[1].ParamType(), db::TParamType::ptOutput);
  EXPECT_FALSE(proc->GetPrepared());
  EXPECT_TRUE(proc->GetDatabaseFlags().Empty());

  proc->Prepare();
  proc->ParamByName(u"n").SetAsInteger(21);
  // With n = 21 the body's n * 2 puts 42 into r. The result comes back through the parameter, so
  // no cursor may be left open.
  proc->ExecProc();
  EXPECT_FALSE(proc->Active());
  EXPECT_EQ(proc->ParamByName(u"r").AsInteger(), 42);
  EXPECT_GE(proc->GetExecutionTime(), 0.0);
  EXPECT_EQ(OpenCursors(), 0);
}

TEST_P(StoredProcTest, ANameInOtherLetterCaseKeepsTheSpellingAndParametersButDisconnects) {
  std::unique_ptr<TCVLStoredProc> proc = Proc(u"Twice");
  proc->Prepare();
  // TWICE differs from Twice in case alone, so the spelling and both parameters stay, yet the
  // assignment still unprepares the component. Other is a different name and drops the parameters.
  proc->SetStoredProcName(u"TWICE");
  EXPECT_EQ(proc->GetStoredProcName(), u"Twice");
  EXPECT_EQ(proc->GetParamCount(), 2);
  EXPECT_FALSE(proc->GetPrepared());
  EXPECT_TRUE(proc->GetDatabaseFlags().Empty());
  proc->SetStoredProcName(u"Other");
  EXPECT_EQ(proc->GetStoredProcName(), u"Other");
  EXPECT_EQ(proc->GetParamCount(), 0);
}

TEST_P(StoredProcTest, NoNameIsRefused) {
  const std::vector<std::function<void(TCVLStoredProc&)>> actions = {[](TCVLStoredProc& P) { P.Prepare(); },
                                                                     [](TCVLStoredProc& P) { P.ExecProc(); }};
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    // Each action gets its own component, so the second cannot pass or fail on state left by the
    // first.
    std::unique_ptr<TCVLStoredProc> proc = Proc(u"");
    EXPECT_EQ(RaisedMessage([&] { actions[i](*proc); }), u"No procedure name specified");
    EXPECT_TRUE(proc->GetDatabaseFlags().Empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Both, StoredProcTest, test::kBothModes, test::ModeName);

}  // namespace
}  // namespace cvl
