// libFuzzer target over a cursor stream: every input is checked
// by CheckCursorStream (fuzz/cursorstream_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/cursorstream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::storagecheck::TResult result = cvl::cursorcheck::CheckCursorStream(input);
  if (result.Outcome == cvl::storagecheck::TOutcome::Failed) {
    std::fprintf(stderr, "cursorstream check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
