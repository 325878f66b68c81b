// libFuzzer target over the zip reader: every input is checked by CheckZip
// (fuzz/zip_check.h). A failure prints its description and aborts, so that
// libFuzzer keeps the input as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/zip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::zipcheck::TResult result = cvl::zipcheck::CheckZip(input);
  if (result.Outcome == cvl::zipcheck::TOutcome::Failed) {
    std::fprintf(stderr, "zip check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
