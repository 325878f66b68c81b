// libFuzzer target over the BLOB file manager's reader of a BLOB file: header, block chains, verify and
// (option) repair: every input is checked by CheckBlobFile (fuzz/chainfile_check.h). A failure prints its
// description and aborts, so that libFuzzer keeps the input as a crash; crashes, sanitizer reports, leaks,
// endless walks (timeouts) and allocations beyond -malloc_limit_mb are caught by the build's sanitizers and
// by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/chainfile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::chaincheck::TResult result = cvl::chaincheck::CheckBlobFile(input);
  if (result.Outcome == cvl::chaincheck::TOutcome::Failed) {
    std::fprintf(stderr, "blobfile check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
