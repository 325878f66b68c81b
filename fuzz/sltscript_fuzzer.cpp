// libFuzzer target over a logic-test script's record parser (slt/): any
// bytes parse without a crash, and every record it gives keeps the
// parser's promises (lines in order, types and sort modes it knows, a
// well-formed hash). A broken promise prints and aborts, so that libFuzzer
// keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "slt/cvlsltscript.h"

namespace {

[[noreturn]] void Fail(const char* What, int32_t Line) {
  std::fprintf(stderr, "sltscript check failed at line %d: %s\n", Line, What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  int32_t previous = 0;
  for (const cvl::slt::TRecord& record : cvl::slt::ParseScript(input)) {
    if (record.Line <= previous || static_cast<size_t>(record.Line) > Size)
      Fail("line out of order", record.Line);
    previous = record.Line;
    switch (record.Kind) {
      case cvl::slt::TRecordKind::Malformed:
        if (record.Error.empty()) Fail("a malformed record without a reason", record.Line);
        break;
      case cvl::slt::TRecordKind::Query:
        if (record.Sql.empty() || record.Types.empty() ||
            record.Types.find_first_not_of("IRT") != std::string_view::npos)
          Fail("a query without SQL or with unknown types", record.Line);
        if (record.SortMode != "nosort" && record.SortMode != "rowsort" && record.SortMode != "valuesort")
          Fail("an unknown sort mode", record.Line);
        if (record.Hashed && (record.Hash.size() != 32 || !record.Values.empty() || record.HashedCount < 0))
          Fail("a malformed hash", record.Line);
        break;
      case cvl::slt::TRecordKind::Statement:
        if (record.Sql.empty()) Fail("a statement without SQL", record.Line);
        break;
      default:
        break;
    }
  }
  return 0;
}
