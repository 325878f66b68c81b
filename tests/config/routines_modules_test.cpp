// External procedures and functions run in the routines module built beside
// these tests, reached through the configuration's own module services.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/cvlexprvalidater.h"
#include "config/cvlconfig.h"
#include "config/cvlroutines.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "security_support.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// A configuration with the session's compilers and the modules "Calc"
/// (the routines library), "Filter" (a text filter) and "Gone" (no
/// library).
class TRoutineModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's symbols here, so a library with a missing symbol fails in
    // SetUp and not in the middle of a call. This reference also keeps the library loaded after a
    // routine has closed its module.
    Library = ::dlopen(CVL_TEST_MODULE_ROUTINES, RTLD_NOW | RTLD_LOCAL);  // the instance the module loads
    ASSERT_NE(Library, nullptr);
    SetOutput =
        reinterpret_cast<void (*)(const unsigned char*, int32_t, int32_t)>(::dlsym(Library, "TestSetOutput"));
    HandleCounts = reinterpret_cast<void (*)(int32_t*, int32_t*)>(::dlsym(Library, "TestHandleCounts"));
    ASSERT_NE(SetOutput, nullptr);
    ASSERT_NE(HandleCounts, nullptr);
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    Config.SetBuilder(&Builder);
    Calc = &AddModule(u"Calc", UTF8ToUTF16(CVL_TEST_MODULE_ROUTINES));
    AddModule(u"Filter", UTF8ToUTF16(CVL_TEST_MODULE_FILTER));
    AddModule(u"Gone", u"/nonexistent/module.so");
    // The counters live in the library and not in the fixture, so they need not start at 0.
    // Handles subtracts this starting point.
    HandleCounts(&OpensBefore, &ClosesBefore);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed ASSERT in SetUp, hence the null checks. The
    // output is withdrawn before dlclose because the function pointer must not be used once the
    // library is unloaded, and the bytes it was given belonged to a vector of the finished test.
    if (SetOutput != nullptr) SetOutput(nullptr, 0, -1);
    if (Library != nullptr) ::dlclose(Library);
  }

  // The name, path and lock slot are set before the module joins the list. The unique_ptr lets go
  // only after Add has returned, so an Add that throws still frees the module.
  TCVLModule& AddModule(const std::u16string& Name, const std::u16string& Path) {
    auto module = std::make_unique<TCVLModule>(&Config);
    module->SetName(Name);
    module->SetPath(Path);
    module->SetLockSlot(Config.GetNewModuleLockSlot());
    Config.GetModules().Add(module.get());
    return *module.release();
  }
  /// A routine built from its definition, as CREATE builds it.
  template <typename TRoutine>
  std::unique_ptr<TRoutine> Build(const std::u16string& Name, const std::u16string& Definition) {
    auto routine = std::make_unique<TRoutine>(&Config, nullptr, nullptr);
    routine->SetName(Name);
    routine->GetDefinition().SetExpression(Definition);
    // The order matters: Compile makes the tokens that the three Build steps read. If a step
    // throws, the unique_ptr frees the half-built routine.
    routine->Compile();
    const TCVLExprToken& tokens = *routine->GetDefinition().GetTokens();
    routine->BuildParams(tokens);
    routine->BuildResultParam(tokens);
    routine->BuildModule(tokens);
    return routine;
  }
  /// Handles opened and closed in the library since SetUp.
  std::pair<int32_t, int32_t> Handles() {
    int32_t opens = 0;
    int32_t closes = 0;
    HandleCounts(&opens, &closes);
    return {opens - OpensBefore, closes - ClosesBefore};
  }

  TCVLConfig Config{kCharacterSetUnicode, test::TestSettings()};
  TCVLExprParser Parser;
  TCVLExprValidater Validater;
  TCVLExprBuilder Builder;
  TCVLModule* Calc = nullptr;
  void* Library = nullptr;
  void (*SetOutput)(const unsigned char*, int32_t, int32_t) = nullptr;
  void (*HandleCounts)(int32_t*, int32_t*) = nullptr;
  int32_t OpensBefore = 0;
  int32_t ClosesBefore = 0;
};

// Adds an integer value at the end of the list and returns it for the caller to fill.
// OutputWithResult takes the last value as the result, so the result has to be added last.
TCVLParamValue* AddValue(TCVLParamValues& Values, const std::u16string& Name, int32_t Type) {
  TCVLParamValue* value = Values.CreateNew();
  value->SetName(Name);
  value->SetParamType(Type);
  value->SetDataType(kTypeInteger);
  return value;
}

/// The output stream of Values with the result (the last value) set to
/// Result.
std::vector<unsigned char> OutputWithResult(const TCVLParamValues& Values, int32_t Result) {
  // Saving and loading through a stream gives a separate set of values, so the answer can be
  // written without touching Values, whose own result the test checks later. The position goes
  // back to 0 because Load reads from where the stream stands.
  TCVLMemoryStream copy(kCharacterSetUnicode);
  Values.Save(copy);
  copy.SetPosition(0);
  TCVLParamValues answered(kCharacterSetUnicode);
  answered.Load(copy);
  answered.GetItem(answered.GetCount() - 1)->SetAsInteger(Result);
  TCVLMemoryStream stream(kCharacterSetUnicode);
  answered.SaveOutputParams(stream);
  // The bytes are copied out because the stream's memory goes when the stream does.
  return {stream.GetMemory(), stream.GetMemory() + stream.GetSize()};
}

TEST_F(TRoutineModulesTest, AnExternalFunctionGetsItsResultFromItsModuleOpenedOnce) {
  auto tax = Build<TCVLFunction>(
      u"Tax", u"FUNCTION \"Tax\" (IN \"Amount\" INTEGER) RETURNS INTEGER EXTERNAL NAME \"calc\"");
  EXPECT_EQ(tax->GetImplementationType(), kRoutineExternal);
  EXPECT_EQ(tax->GetModuleName(), u"Calc");  // found ignoring case, kept in the module's spelling
  EXPECT_EQ(&tax->GetModule(), Calc);

  TCVLParamValues values(kCharacterSetUnicode);
  AddValue(values, u"Amount", kParamTypeInput)->SetAsInteger(200);
  // The result starts at 0, so the 38 expected below can only come from the library's output.
  AddValue(values, u"Result", kParamTypeResult)->SetAsInteger(0);
  const std::vector<unsigned char> output = OutputWithResult(values, 38);
  SetOutput(output.data(), static_cast<int32_t>(output.size()), -1);

  tax->CallExternalRoutine(values);
  EXPECT_EQ(values.GetItem(1)->GetAsInteger(), 38);
  EXPECT_EQ(values.GetItem(0)->GetAsInteger(), 200);
  // Cleared so that the second call has to deliver the result itself.
  values.GetItem(1)->SetAsInteger(0);
  tax->CallExternalRoutine(values);
  EXPECT_EQ(values.GetItem(1)->GetAsInteger(), 38);
  EXPECT_EQ(Handles(), std::make_pair(1, 0)) << "one handle for both calls";
  EXPECT_EQ(Calc->GetModuleInstanceCount(), 1);

  tax->CloseModule();
  EXPECT_EQ(tax->GetModuleHandle(), 0u);
  EXPECT_EQ(Handles(), std::make_pair(1, 1));
  EXPECT_EQ(Calc->GetModuleInstanceCount(), 0) << "the close gives the load back";
  EXPECT_EQ(Calc->GetModuleInstance(), 0u);

  // A routine still open when it goes closes its handle.
  tax->OpenModule();
  // The reopen raised the opens from 1 to 2; the destructor has to bring the closes up to 2 as
  // well.
  tax.reset();
  EXPECT_EQ(Handles(), std::make_pair(2, 2));
  EXPECT_EQ(Calc->GetModuleInstanceCount(), 0);
}

TEST_F(TRoutineModulesTest, ModulesThatAreMissingOfAnotherTypeOrUnloadableAreRefused) {
  struct Case {
    const char16_t* Module;
    int32_t ErrorCode;
    const char* Message;
  } cases[] = {
      {u"Nowhere", 401, "The module Nowhere does not exist"},
      {u"Filter", 202,
       "An error occurred with the module Filter (The module is not a External Routines module)"},
  };
  for (const Case& c : cases) {
    try {
      // Both names fail while the routine is being built, before a library is called: Nowhere is
      // not in the configuration's list, and Filter is there but has another type.
      Build<TCVLProcedure>(u"Ship",
                           u"PROCEDURE \"Ship\" () EXTERNAL NAME \"" + std::u16string(c.Module) + u"\"");
      ADD_FAILURE() << "no error for " << test::U8(c.Module);
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), c.ErrorCode);
      EXPECT_EQ(test::U8(e.GetErrorMsg()), c.Message);
    }
  }

  // A module whose library cannot be loaded: the routine stays closed and
  // the module holds no load.
  auto ship = std::make_unique<TCVLProcedure>(&Config, nullptr, nullptr);
  // Set up by hand and not through Build, so the failure comes from the call, which has to open
  // the module first.
  ship->SetName(u"Ship");
  ship->SetImplementationType(kRoutineExternal);
  TCVLModule& gone = *Config.GetModules().FindModule(u"Gone");
  ship->SetModule(&gone);
  TCVLParamValues values(kCharacterSetUnicode);
  EXPECT_THROW(ship->CallExternalRoutine(values), ECVLException);
  EXPECT_EQ(ship->GetModuleHandle(), 0u);
  EXPECT_EQ(gone.GetModuleInstanceCount(), 0);

  // A call the library fails passes on its error text; the handle stays.
  auto fail = std::make_unique<TCVLProcedure>(&Config, nullptr, nullptr);
  fail->SetName(u"fail");
  fail->SetImplementationType(kRoutineExternal);
  fail->SetModule(Calc);
  try {
    // This module opens normally, so the error comes from the routine call, with the library's own
    // text placed after the module's name.
    fail->CallExternalRoutine(values);
    ADD_FAILURE() << "no error from the library";
  } catch (const ECVLException& e) {
    EXPECT_EQ(test::U8(e.GetErrorMsg()),
              "An error occurred with the module Calc (Module execution error: boom)");
  }
  EXPECT_NE(fail->GetModuleHandle(), 0u);
  fail.reset();
  // The one handle belongs to fail and was closed by its destructor; ship never got one.
  EXPECT_EQ(Handles(), std::make_pair(1, 1));
}

}  // namespace
}  // namespace cvl
