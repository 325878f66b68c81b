// A fake migrator module for the tests: a loader that hands out the entry
// points a test names, and the calls every migrator answers alike (type
// check, open, close and one integer parameter "Path"), each logged in
// MigratorCalls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/cvlmoduleapi.h"
#include "config/cvlmoduleloader.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"

namespace cvl::test {

/// What the fake module was asked, in order.
inline std::vector<std::string> MigratorCalls;

/// Loads every path; the entry points are those in Entries.
struct TFakeModuleLoader : TCVLModuleLoader {
  uintptr_t LoadLibrary(const std::u16string&) override {
    ++Loads;
    return 3;
  }
  void* GetEntryPoint(uintptr_t, const char* Name) override {
    auto found = Entries.find(Name);
    return found != Entries.end() ? found->second : nullptr;
  }
  bool FreeLibrary(uintptr_t) override { return true; }
  std::u16string GetLastErrorText() const override { return {}; }
  std::map<std::string, void*> Entries;
  int Loads = 0;
};

template <typename F>
void* ModuleEntry(F* Function) {
  return reinterpret_cast<void*>(Function);
}

/// A module's answer of a text in two calls: its length without a buffer,
/// then the text.
inline CVLBool ModuleText(std::u16string_view Value, CVLWideChar* Buffer, int32_t* Length) {
  if (Buffer == nullptr)
    *Length = static_cast<int32_t>(Value.size());
  else
    std::copy(Value.begin(), Value.end(), Buffer);
  return 1;
}

inline CVLBool MigratorValidate(int32_t Type) {
  return Type == 400;
}
inline CVLBool MigratorOpen(uintptr_t* Handle) {
  MigratorCalls.push_back("Open");
  *Handle = 1;
  return 1;
}
inline CVLBool MigratorClose(uintptr_t) {
  MigratorCalls.push_back("Close");
  return 1;
}
/// One integer input parameter "Path".
inline CVLBool MigratorGetParams(uintptr_t, void* Data, int32_t* Size) {
  if (Data == nullptr) MigratorCalls.push_back("GetParams");
  TCVLParamValues params(kCharacterSetUnicode);
  TCVLParamValue* param = params.CreateNew();
  param->SetName(u"Path");
  param->SetParamType(kParamTypeInput);
  param->SetDataType(kTypeInteger);
  TCVLMemoryStream stream(kCharacterSetUnicode);
  params.Save(stream);
  if (Data == nullptr)
    *Size = static_cast<int32_t>(stream.GetSize());
  else
    std::copy(stream.GetMemory(), stream.GetMemory() + stream.GetSize(), static_cast<uint8_t*>(Data));
  return 1;
}
inline CVLBool MigratorSetParams(uintptr_t, void*, int32_t) {
  MigratorCalls.push_back("SetParams");
  return 1;
}

/// The entry points above under their exported names.
inline std::map<std::string, void*> BasicMigratorEntries() {
  return {{"ValidateCVLModule", ModuleEntry(&MigratorValidate)},
          {"OpenCVLModule", ModuleEntry(&MigratorOpen)},
          {"CloseCVLModule", ModuleEntry(&MigratorClose)},
          {"GetCVLParams", ModuleEntry(&MigratorGetParams)},
          {"SetCVLParams", ModuleEntry(&MigratorSetParams)}};
}

}  // namespace cvl::test
