// libFuzzer target over the readers of the remote statement, procedure and script replies:
// every input is checked by CheckStatementReply (fuzz/stmtreply_check.h).
// A failure prints its description and aborts, so that libFuzzer keeps the
// input as a crash; crashes, sanitizer reports, leaks and allocations beyond
// -malloc_limit_mb are caught by the build's sanitizers and by libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/stmtreply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::stmtreplycheck::TResult result = cvl::stmtreplycheck::CheckStatementReply(input);
  if (result.Outcome == cvl::stmtreplycheck::TOutcome::Failed) {
    std::fprintf(stderr, "stmtreply check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
