// libFuzzer target over the preferences record readers: every input is
// checked by CheckPrefs (fuzz/prefs_check.h). A failure prints its
// description and aborts, so that libFuzzer keeps the input as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/prefs_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::prefscheck::TResult result = cvl::prefscheck::CheckPrefs(input);
  if (result.Outcome == cvl::prefscheck::TOutcome::Failed) {
    std::fprintf(stderr, "preferences check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
