// libFuzzer target over the part of a cursor reply that a remote cursor
// reads (the cursor-state block and the row batch): every input is checked
// by CheckCursorReply (fuzz/cursorbatch_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/cursorbatch_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::storagecheck::TResult result = cvl::storagecheck::CheckCursorReply(input);
  if (result.Outcome == cvl::storagecheck::TOutcome::Failed) {
    std::fprintf(stderr, "cursorbatch check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
