// libFuzzer target over the SQL statement parser and the text builder: every
// input is checked by CheckStatement (fuzz/parse_check.h). A failure prints
// its description and aborts, so that libFuzzer keeps the input as a crash;
// crashes, sanitizer reports and leaks are caught by the build's sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/parse_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const cvl::fuzzcheck::TResult result = cvl::fuzzcheck::CheckStatement(text);
  if (result.Outcome == cvl::fuzzcheck::TOutcome::Failed) {
    std::fprintf(stderr, "parse check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
