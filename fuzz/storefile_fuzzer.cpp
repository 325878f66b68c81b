// libFuzzer target over the header readers of store listings and restores: every input is
// checked by CheckStoreFileHeader (fuzz/local_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/local_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::localcheck::TResult result = cvl::localcheck::CheckStoreFileHeader(input);
  if (result.Outcome == cvl::localcheck::TOutcome::Failed) {
    std::fprintf(stderr, "storefile check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
