// External modules: the libraries built beside this test (a filter, an
// ANSI-only filter, one accepting no type, a routines module), and a fake
// loader that counts loads and answers entry points of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlmoduleapi.h"
#include "config/cvlmoduleloader.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "security_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// A loader whose one library ("fake") exports the entry points in Entries;
/// every other path fails to load.
struct TFakeLoader : TCVLModuleLoader {
  // A path ending in "fake" gets the handle 7, and any other path gets 0, the answer for a failed
  // load. Loads goes up in both cases, so it counts attempts and not successes.
  uintptr_t LoadLibrary(const std::u16string& Path) override {
    ++Loads;
    return Path.ends_with(u"fake") ? 7 : 0;
  }
  // The name is logged before the lookup, so Resolved also holds names that Entries lacks. The
  // caching test compares its size before and after a second load to show that nothing was asked
  // again.
  void* GetEntryPoint(uintptr_t, const char* Name) override {
    Resolved.push_back(Name);
    auto found = Entries.find(Name);
    return found != Entries.end() ? found->second : nullptr;
  }
  // Counts real frees. With cached libraries this differs from the number of UnloadModule calls,
  // and the caching test relies on that difference.
  bool FreeLibrary(uintptr_t) override {
    ++Frees;
    return true;
  }
  std::u16string GetLastErrorText() const override { return u"no such file"; }

  std::map<std::string, void*> Entries;
  std::vector<std::string> Resolved;
  int Loads = 0;
  int Frees = 0;
};

// Stands in for the export ValidateCVLModule. Accepting 200 alone makes the fake library a "Text
// Filter", so asking it for type 300 has to fail.
CVLBool AcceptFilter(int32_t Type) {
  return Type == 200;
}
CVLBool OpenFake(uintptr_t* Handle) {
  *Handle = 9;
  return 1;
}
CVLBool CloseFake(uintptr_t) {
  return 1;
}

// A configuration with test settings that can build modules in place. The default character set is
// Unicode, which is what makes the ANSI-only library fail in LoadErrors.
struct TModuleConfig : TCVLConfig {
  explicit TModuleConfig(int32_t CharacterSet = kCharacterSetUnicode)
      : TCVLConfig(CharacterSet, test::TestSettings()) {}
  // The unique_ptr keeps the module until the list has it, so an exception from a setter or from
  // Add frees it. After that release() gives up the pointer without deleting, and the caller gets
  // a reference to the module now held in the list.
  TCVLModule& AddModule(const std::u16string& Name, const std::u16string& Path) {
    auto module = std::make_unique<TCVLModule>(this);
    module->SetName(Name);
    module->SetPath(Path);
    module->SetLockSlot(GetNewModuleLockSlot());
    GetModules().Add(module.get());
    return *module.release();
  }
};

/// The message of the 202 that Action raises.
template <typename Action>
std::string Error202(Action action) {
  // Only ECVLException is caught; another exception type leaves the helper and fails the test by
  // itself. A wrong error code is recorded as a failure but the message is still returned, and
  // when nothing is raised the result is an empty text, so the caller's comparison runs in each of
  // these cases.
  try {
    action();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 202);
    return test::U8(e.GetErrorMsg());
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST(TCVLModuleTest, TypeAndCharacterSetOfLibraries) {
  TModuleConfig config;
  // Type 0 and type 10 are different answers: 0 is a library that loads but accepts no known type,
  // 10 with character set -1 is a path that cannot be loaded. The character set 0 does not rule
  // out Unicode, since the plain filter also reports 0 and yet loads under a Unicode configuration
  // in the tests below.
  struct Case {
    const char* Path;
    int32_t Type;
    const char16_t* TypeName;
    int32_t CharSet;
  } cases[] = {{CVL_TEST_MODULE_FILTER, 200, u"Text Filter", 0},
               {CVL_TEST_MODULE_ANSI, 200, u"Text Filter", 0},
               {CVL_TEST_MODULE_NONE, 0, u"", 0},
               {CVL_TEST_MODULE_ROUTINES, 100, u"External Routines", 0},
               {"/nonexistent/module.so", 10, u"", -1}};
  for (const Case& c : cases) {
    // The count is read before the new module is added, so each round gets a name of its own, such
    // as M0 and then M1.
    TCVLModule& module = config.AddModule(u"M" + UTF8ToUTF16(std::to_string(config.GetModules().GetCount())),
                                          UTF8ToUTF16(c.Path));
    EXPECT_EQ(module.GetModuleType(), c.Type) << c.Path;
    EXPECT_EQ(module.GetModuleTypeName(), c.TypeName) << c.Path;
    EXPECT_EQ(module.GetModuleCharSet(), c.CharSet) << c.Path;
    // The questions above have to load the library to find their answers. A count that stayed
    // above 0 would keep the library loaded after a mere query.
    EXPECT_EQ(module.GetModuleInstanceCount(), 0);
    EXPECT_EQ(module.GetModuleInstance(), 0u) << "each question gives its load back";
  }
}

TEST(TCVLModuleTest, LoadErrors) {
  TModuleConfig config;
  // This library accepts the type 200 but only character set 0. For Unicode its check shifts the
  // mask right by one, and (1 >> 1) & 1 is 0, so the load is refused for the character set and not
  // for the type.
  TCVLModule& ansi = config.AddModule(u"Ansi", UTF8ToUTF16(CVL_TEST_MODULE_ANSI));
  EXPECT_EQ(
      Error202([&] { ansi.LoadModule(200); }),
      "An error occurred with the module Ansi (The module is not compiled to use the Unicode character set)");
  EXPECT_EQ(ansi.GetModuleInstanceCount(), 0) << "a failing load leaves the count as it was";
  EXPECT_EQ(ansi.GetModuleInstance(), 0u);

  // CheckModuleType raises for a type the library does not accept and returns quietly for the
  // right one. The message names the type that was asked for, here 300, and not the type the
  // module has.
  TCVLModule& filter = config.AddModule(u"Filter", UTF8ToUTF16(CVL_TEST_MODULE_FILTER));
  EXPECT_EQ(Error202([&] { filter.CheckModuleType(300); }),
            "An error occurred with the module Filter (The module is not a Word Generator module)");
  EXPECT_NO_THROW(filter.CheckModuleType(200));

  TCVLModule& missing = config.AddModule(u"Missing", u"/nonexistent/module.so");
  // The operating system's text differs between platforms, so only the fixed beginning is
  // compared. rfind with position 0 can match nowhere but at the start, which makes it a prefix
  // test.
  const std::string message = Error202([&] { missing.LoadModule(200); });
  EXPECT_EQ(message.rfind(
                "An error occurred with the module Missing (The module could not be loaded (OS Error: ", 0),
            0u)
      << message;
  EXPECT_NE(message.find("nonexistent"), std::string::npos) << "the loader's own text: " << message;
  EXPECT_EQ(missing.GetModuleInstanceCount(), 0);
}

TEST(TCVLModuleTest, FilterThroughRealLibraryAndHandles) {
  TModuleConfig config;
  TCVLModule& filter = config.AddModule(u"Filter", UTF8ToUTF16(CVL_TEST_MODULE_FILTER));
  // The order is load, open, calls, close, unload: OpenModule needs the loaded library, and the
  // handle has to be closed while the library is still there. The 42 expected below is the
  // constant the test library hands out.
  filter.LoadModule(200);
  uintptr_t handle = filter.OpenModule();
  EXPECT_EQ(handle, 42u);
  // The library keeps an upper-case copy of the text, which then comes back through
  // GetCVLOutputText, first its length and then its characters. The comma and the space pass
  // unchanged because only a to z are mapped.
  filter.CallTextFilter(handle, 0, u"html", u"Hello, world");
  EXPECT_EQ(filter.GetText(), u"HELLO, WORLD");
  // The library's close function answers 0 for any handle but 42, so passing 0 on to it would
  // raise just as 5 does below. No error here means that a zero handle is dropped before the call.
  uintptr_t zero = 0;
  EXPECT_NO_THROW(filter.CloseModule(zero));
  EXPECT_EQ(zero, 0u);
  uintptr_t wrong = 5;  // the library refuses it
  EXPECT_NE(Error202([&] { filter.CloseModule(wrong); }).find("module call CloseCVLModule"),
            std::string::npos);
  EXPECT_EQ(wrong, 0u) << "the handle is 0 also after a failed close";
  filter.CloseModule(handle);
  EXPECT_EQ(handle, 0u);
  filter.UnloadModule();
  EXPECT_EQ(filter.GetModuleInstance(), 0u);
  EXPECT_EQ(
      Error202([&] {
        // The filter was unloaded above, so it is loaded again first. Its type is right, but the
        // library exports no CallCVLWordGenerator, so the error comes from the missing entry point
        // and not from the type check.
        std::u16string word;
        int32_t position = 1;
        filter.LoadModule(200);
        filter.CallWordGenerator(42, 0, u"x", position, word, false);
      }),
      "An error occurred with the module Filter (An error occurred with the module call CallCVLWordGenerator "
      "(OS Error: " +
          test::U8(SystemModuleLoader().GetLastErrorText()) + "))");
}

// Runs routines in the real library and looks at both sides of the call. The test opens the
// library itself to reach its TestLastInput and TestSetOutput, which share global buffers with the
// entry points the module calls; a second copy of the library would leave those buffers
// unconnected.
class TCVLModuleRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Library =
        ::dlopen(CVL_TEST_MODULE_ROUTINES, RTLD_NOW | RTLD_LOCAL);  // the same instance the module loads
    ASSERT_NE(Library, nullptr);
    // The functions are extern "C", so dlsym finds them under their plain names. The pointer types
    // must match the library's definitions by hand, and since a std::vector crosses the boundary,
    // both sides have to be built with the same standard library.
    LastInput = reinterpret_cast<void (*)(std::vector<unsigned char>*)>(::dlsym(Library, "TestLastInput"));
    SetOutput =
        reinterpret_cast<void (*)(const unsigned char*, int32_t, int32_t)>(::dlsym(Library, "TestSetOutput"));
    Module = &Config.AddModule(u"Routines", UTF8ToUTF16(CVL_TEST_MODULE_ROUTINES));
    Module->LoadModule(100);
    Handle = Module->OpenModule();
    // The order fixes the indexes used later: A is 0, B is 1 and C is 2. A is only sent, while B
    // and C, the latter with type 3, are also read back from the output.
    Add(u"A", kParamTypeInput)->SetAsInteger(5);
    Add(u"B", kParamTypeOutput)->SetAsInteger(1);
    Add(u"C", 3)->SetAsInteger(2);
  }
  void TearDown() override {
    // The handle is closed before its library is unloaded. SetOutput points into the library, so
    // it must run before dlclose; it empties the output and sets the second size back to -1,
    // because the globals would outlast this test if the library stays mapped.
    Module->CloseModule(Handle);
    Module->UnloadModule();
    SetOutput(nullptr, 0, -1);
    ::dlclose(Library);
  }
  // The data type is set before the parameter is returned, since callers go straight on to
  // SetAsInteger.
  TCVLParamValue* Add(const std::u16string& Name, int32_t Type) {
    TCVLParamValue* param = Params.CreateNew();
    param->SetName(Name);
    param->SetParamType(Type);
    param->SetDataType(kTypeInteger);
    return param;
  }
  /// The output form of B and C with these values.
  std::vector<unsigned char> Output(int32_t B, int32_t C) {
    // Works on a copy made by saving and loading Params, so B and C in the fixture keep their own
    // values. Saving leaves the stream at its end, hence the step back to position 0 before
    // loading.
    TCVLParamValues values(kCharacterSetUnicode);
    TCVLMemoryStream copy(kCharacterSetUnicode);
    Params.Save(copy);
    copy.SetPosition(0);
    values.Load(copy);
    values.GetItem(1)->SetAsInteger(B);
    values.GetItem(2)->SetAsInteger(C);
    TCVLMemoryStream stream(kCharacterSetUnicode);
    values.SaveOutputParams(stream);
    return {stream.GetMemory(), stream.GetMemory() + stream.GetSize()};
  }

  TModuleConfig Config;
  TCVLModule* Module = nullptr;
  uintptr_t Handle = 0;
  TCVLParamValues Params{kCharacterSetUnicode};
  void* Library = nullptr;
  void (*LastInput)(std::vector<unsigned char>*) = nullptr;
  void (*SetOutput)(const unsigned char*, int32_t, int32_t) = nullptr;
};

TEST_F(TCVLModuleRoutineTest, ParameterStreamsPassByteExact) {
  // 70 and 80 differ from the starting values 1 and 2, so the checks at the end can tell a value
  // that was read back from one left alone.
  const std::vector<unsigned char> output = Output(70, 80);
  SetOutput(output.data(), static_cast<int32_t>(output.size()), -1);
  // The expected input has to be saved before the call, because CallRoutine changes B from 1 to 70
  // and C from 2 to 80 in the same Params.
  TCVLMemoryStream expected(kCharacterSetUnicode);
  Params.Save(expected);
  Module->CallRoutine(Handle, u"Run", Params);
  std::vector<unsigned char> input;
  LastInput(&input);
  EXPECT_EQ(input,
            std::vector<unsigned char>(expected.GetMemory(), expected.GetMemory() + expected.GetSize()));
  EXPECT_EQ(Params.GetItem(0)->GetAsInteger(), 5) << "an input parameter is not read back";
  EXPECT_EQ(Params.GetItem(1)->GetAsInteger(), 70);
  EXPECT_EQ(Params.GetItem(2)->GetAsInteger(), 80);
}

TEST_F(TCVLModuleRoutineTest, ReportedSizesAndStreamsAreChecked) {
  SetOutput(nullptr, 0, -1);
  Module->CallRoutine(Handle, u"Run", Params);
  EXPECT_EQ(Params.GetItem(1)->GetAsInteger(), 1) << "an empty output leaves the values";

  std::vector<unsigned char> output = Output(70, 80);
  // The first call reports the true size and the second 100 bytes more, though the library copies
  // only what fits. Believing the second size would mean reading 100 bytes beyond the buffer, so
  // the module must raise.
  SetOutput(output.data(), static_cast<int32_t>(output.size()), static_cast<int32_t>(output.size()) + 100);
  EXPECT_NE(Error202([&] { Module->CallRoutine(Handle, u"Run", Params); }).find("Module execution error: "),
            std::string::npos);

  // Both calls now report the same size, so a check of sizes cannot catch this one. The error has
  // to come from reading the shortened stream.
  output.resize(output.size() - 3);  // the last value cut short
  SetOutput(output.data(), static_cast<int32_t>(output.size()), -1);
  EXPECT_NE(Error202([&] { Module->CallRoutine(Handle, u"Run", Params); }).find("Module execution error: "),
            std::string::npos);

  // A routine name that begins with f makes the library answer 0. The module then fetches the
  // error text through the open handle, its length 4 first and then "boom".
  EXPECT_EQ(Error202([&] { Module->CallRoutine(Handle, u"fail", Params); }),
            "An error occurred with the module Routines (Module execution error: boom)");
  // The library ignores the handle and still refuses the routine, so the quiet return is the
  // module's doing. A caller with handle 0 gets no sign that the routine failed.
  EXPECT_NO_THROW(Module->CallRoutine(0, u"fail", Params)) << "no error text can be asked through handle 0";
}

TEST(TCVLModuleTest, SqlRecordAndLockSpace) {
  TModuleConfig config;
  TCVLModule& module = config.AddModule(u"Mod", u"lib/it's.so");
  module.SetDescription(u"A module");
  // The quote in the path is doubled inside the SQL literal. Setting the third flag, as in the
  // next check, blanks the path but keeps the PATH clause.
  EXPECT_EQ(module.GetCreateSQL(false, false, false),
            u"CREATE MODULE \"Mod\"\r\nPATH 'lib/it''s.so'\r\nDESCRIPTION 'A module'");
  EXPECT_EQ(module.GetCreateSQL(false, false, true),
            u"CREATE MODULE \"Mod\"\r\nPATH ''\r\nDESCRIPTION 'A module'");
  EXPECT_EQ(module.GetDropSQL(false, false), u"DROP MODULE \"Mod\"");
  config.SetPath(u"/etc/cfg");
  EXPECT_EQ(module.GetFullPath(), u"/etc/cfg/lib/it's.so");
  // Both numbers depend on the lock slot that AddModule took from a fresh configuration, so adding
  // another module earlier in this test may change them.
  EXPECT_EQ(module.GetLockSpaceOffset(TCVLLockType::ltShared), 50343938);
  EXPECT_EQ(module.GetLockIndex(TCVLLockType::ltExclusive), 12292);

  TCVLMemoryStream stream(kCharacterSetUnicode);
  module.Save(stream, false);
  stream.SetPosition(0);
  TCVLModule copy(&config);
  copy.Load(stream);
  EXPECT_EQ(copy.GetPath(), u"lib/it's.so");
  EXPECT_EQ(copy.GetLockSlot(), module.GetLockSlot());
  copy.SetPath(u"other.so");
  EXPECT_TRUE(copy.Compare(module, true)) << "the path takes no part in the comparison";
}

TEST(TCVLModuleTest, ModulesTableLoadsNothingForNonAdministrators) {
  TModuleConfig config;
  TFakeLoader loader;
  loader.Entries = {{"ValidateCVLModule", reinterpret_cast<void*>(&AcceptFilter)}};
  config.SetModuleLoader(&loader);
  TCVLModule& module = config.AddModule(u"Fake", u"/x/fake");
  // The type and character set can only be learned by loading the library, so without
  // administrator rights both columns stay empty, and the path is blanked in the SQL too.
  const TCVLModuleInformation row = module.GetInformation(false);
  EXPECT_EQ(loader.Loads, 0);
  EXPECT_EQ(row.Type, u"");
  EXPECT_EQ(row.CharacterSet, u"");
  EXPECT_EQ(row.CreateSQL, u"CREATE MODULE \"Fake\"\r\nPATH ''");
  const TCVLModuleInformation adminRow = module.GetInformation(true);
  EXPECT_GT(loader.Loads, 0);
  EXPECT_EQ(adminRow.Type, u"Text Filter");
  EXPECT_EQ(adminRow.FilePath, u"/x/fake");
  const auto& columns = TCVLModules::GetTableStructure().Columns;
  ASSERT_EQ(columns.size(), 9u);
  EXPECT_EQ(columns[5].Name, u"Type");
  EXPECT_EQ(columns[6].Name, u"CharacterSet");
}

TEST(TCVLModuleTest, CachedLibrariesStayLoadedAndAreValidatedAgain) {
  TModuleConfig config;
  TFakeLoader loader;
  // There is no ValidateCVLModuleCharacterSet among the entries, and the Unicode configuration
  // still loads the module. A library without that export is therefore accepted.
  loader.Entries = {{"ValidateCVLModule", reinterpret_cast<void*>(&AcceptFilter)},
                    {"OpenCVLModule", reinterpret_cast<void*>(&OpenFake)},
                    {"CloseCVLModule", reinterpret_cast<void*>(&CloseFake)}};
  config.SetModuleLoader(&loader);
  config.SetCacheModuleLibraries(true);
  std::vector<std::string> events;
  config.SetOnModuleLoad([&](TCVLModule&) { events.push_back("load"); });
  config.SetOnModuleUnload([&](TCVLModule&) { events.push_back("unload"); });
  TCVLModule& module = config.AddModule(u"Fake", u"/x/fake");
  module.LoadModule(200);
  module.UnloadModule();
  EXPECT_NE(module.GetModuleInstance(), 0u) << "kept while cached";
  EXPECT_EQ(loader.Frees, 0);
  const size_t resolved = loader.Resolved.size();
  module.LoadModule(200);
  EXPECT_EQ(loader.Resolved.size(), resolved) << "no entry point resolved again";
  // The library is already in memory, yet the type is checked on each load. The refused load must
  // not count, so the instance count stays at the 1 from the load before it.
  EXPECT_EQ(Error202([&] { module.LoadModule(300); }),
            "An error occurred with the module Fake (The module is not a Word Generator module)");
  EXPECT_EQ(module.GetModuleInstanceCount(), 1);
  module.UnloadModule();
  // With caching on, UnloadModule only lowers the count. This call is what frees the library,
  // once, and sets the instance to 0.
  config.UnloadAllModules();
  EXPECT_EQ(loader.Frees, 1);
  EXPECT_EQ(module.GetModuleInstance(), 0u);
  // The second load finds the cached library and reports no event, so there is one "load" against
  // three "unload", while the library was freed only once. A listener cannot pair the two events
  // or take "unload" to mean that the library is gone.
  EXPECT_EQ(events, (std::vector<std::string>{"load", "unload", "unload", "unload"}));
}

}  // namespace
}  // namespace cvl
