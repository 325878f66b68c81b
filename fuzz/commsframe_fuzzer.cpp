// libFuzzer target over the frame reader of the communications manager:
// every input is checked by CheckCommsFrame (fuzz/comms_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/comms_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::commscheck::TResult result = cvl::commscheck::CheckCommsFrame(input);
  if (result.Outcome == cvl::commscheck::TOutcome::Failed) {
    std::fprintf(stderr, "commsframe check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
