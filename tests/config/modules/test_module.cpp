// A tiny module library for the module tests, built once per kind:
// CVL_TEST_MODULE_TYPE is the one type it accepts (0: none) and
// CVL_TEST_MODULE_CHARSETS the character sets it accepts (bit 0 ANSI, bit 1
// Unicode). It filters text to upper case (UTF-16 only), runs routines by
// keeping their input and answering the output the test set, and reports
// "boom" as its error text. TestLastInput and TestSetOutput let the test
// see the input and choose the output; TestHandleCounts tells how many
// handles were opened and closed.
#include <cstring>
#include <vector>

#include "config/cvlmoduleapi.h"

namespace {

std::vector<unsigned char> gInput;
std::vector<unsigned char> gOutput;
int32_t gSecondSize = -1;  // the size the second call reports (-1: the buffer's)
std::vector<CVLWideChar> gText;
int32_t gOpens = 0;
int32_t gCloses = 0;

CVLBool Fetch(const void* Source, int32_t Size, void* Buffer, int32_t* Length, int32_t Unit) {
  if (Buffer == nullptr) {
    *Length = Size;
    return 1;
  }
  const int32_t count = *Length < Size ? *Length : Size;
  if (count > 0) std::memcpy(Buffer, Source, static_cast<size_t>(count) * static_cast<size_t>(Unit));
  if (gSecondSize >= 0) *Length = gSecondSize;
  return 1;
}

}  // namespace

extern "C" {

CVLBool ValidateCVLModule(int32_t TypeOfModule) {
  return CVL_TEST_MODULE_TYPE != 0 && TypeOfModule == CVL_TEST_MODULE_TYPE;
}

CVLBool ValidateCVLModuleCharacterSet(int32_t CharacterSet) {
  return CharacterSet >= 0 && CharacterSet <= 1 && ((CVL_TEST_MODULE_CHARSETS >> CharacterSet) & 1) != 0;
}

CVLBool OpenCVLModule(uintptr_t* ModuleHandle) {
  *ModuleHandle = 42;
  ++gOpens;
  return 1;
}

CVLBool CloseCVLModule(uintptr_t ModuleHandle) {
  ++gCloses;
  return ModuleHandle == 42;
}

CVLBool GetCVLModuleErrorMsg(uintptr_t /*ModuleHandle*/, CVLWideChar* ErrorMsg, int32_t* ErrorMsgLength) {
  static const CVLWideChar kBoom[] = {'b', 'o', 'o', 'm'};
  const int32_t saved = gSecondSize;
  gSecondSize = -1;
  const CVLBool result = Fetch(kBoom, 4, ErrorMsg, ErrorMsgLength, 2);
  gSecondSize = saved;
  return result;
}

CVLBool CallCVLRoutine(uintptr_t /*ModuleHandle*/, const CVLWideChar* RoutineName, void* ParamData,
                       int32_t ParamDataSize) {
  const auto* bytes = static_cast<const unsigned char*>(ParamData);
  gInput.assign(bytes, bytes + (ParamData != nullptr ? ParamDataSize : 0));
  return RoutineName[0] != 'f';  // "fail..." fails
}

CVLBool GetCVLOutputParams(uintptr_t /*ModuleHandle*/, void* ParamData, int32_t* ParamDataSize) {
  return Fetch(gOutput.data(), static_cast<int32_t>(gOutput.size()), ParamData, ParamDataSize, 1);
}

CVLBool CallCVLTextFilter(uintptr_t /*ModuleHandle*/, const CVLWideChar* /*TypeName*/,
                          const CVLWideChar* TextData, int32_t TextLength) {
  gText.assign(TextData, TextData + TextLength);
  for (CVLWideChar& c : gText)
    if (c >= 'a' && c <= 'z') c = static_cast<CVLWideChar>(c - 'a' + 'A');
  return 1;
}

CVLBool GetCVLOutputText(uintptr_t /*ModuleHandle*/, CVLWideChar* TextData, int32_t* TextLength) {
  return Fetch(gText.data(), static_cast<int32_t>(gText.size()), TextData, TextLength, 2);
}

void TestLastInput(std::vector<unsigned char>* Input) {
  *Input = gInput;
}

void TestSetOutput(const unsigned char* Data, int32_t Size, int32_t SecondSize) {
  gOutput.assign(Data, Data + Size);
  gSecondSize = SecondSize;
}

void TestHandleCounts(int32_t* Opens, int32_t* Closes) {
  *Opens = gOpens;
  *Closes = gCloses;
}

}  // extern "C"
