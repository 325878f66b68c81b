// libFuzzer target over the index manager's reader of an index file: header blocks, pages and the free
// list, read, verified, walked and changed, or (option) repaired: every input is checked by CheckIndexFile
// (fuzz/indexfile_check.h). A failure prints its description and aborts, so that libFuzzer keeps the input
// as a crash; crashes, sanitizer reports, leaks and allocations beyond -malloc_limit_mb are caught by the
// build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/indexfile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::tablescheck::TResult result = cvl::tablescheck::CheckIndexFile(input);
  if (result.Outcome == cvl::tablescheck::TOutcome::Failed) {
    std::fprintf(stderr, "indexfile check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
