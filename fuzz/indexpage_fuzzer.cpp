// libFuzzer target over an index page's bytes: every input is checked by
// CheckIndexPage (fuzz/indexpage_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/indexpage_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::storagecheck::TResult result = cvl::storagecheck::CheckIndexPage(input);
  if (result.Outcome == cvl::storagecheck::TOutcome::Failed) {
    std::fprintf(stderr, "indexpage check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
