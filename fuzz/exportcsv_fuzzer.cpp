// libFuzzer target over the export-file readers: every input is checked by
// CheckExportCsv (fuzz/exportcsv_check.h). A failure prints its description
// and aborts, so that libFuzzer keeps the input as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/exportcsv_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const cvl::exportcheck::TResult result = cvl::exportcheck::CheckExportCsv(input);
  if (result.Outcome == cvl::exportcheck::TOutcome::Failed) {
    std::fprintf(stderr, "export check failed: %s\n", result.Detail.c_str());
    std::abort();
  }
  return 0;
}
