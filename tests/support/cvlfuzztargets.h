// The fuzz regression tests of the loaders and readers: each fuzzer target
// has a name (the folder of its kept inputs and of its seeds) and the check
// the fuzzer runs on one input. These run the kept inputs and the seeds of a
// list of targets through their checks. A check's result has an Outcome
// (Loaded, Refused or Failed) and a Detail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/cvlkeptinputs.h"

namespace cvl::test {

/// One fuzzer target: its name and its check.
template <class TResult>
struct TFuzzTarget {
  const char* Name;
  TResult (*Check)(std::string_view);
};

/// Every input kept in Folder/<target>/ runs through its target's check and
/// does not fail (it is loaded or refused). With EachTargetHasInputs a target
/// without inputs fails the test. Returns how many inputs ran.
template <class TResult, size_t N>
int32_t ExpectKeptInputsPass(const TFuzzTarget<TResult> (&Targets)[N], const std::string& Folder,
                             bool EachTargetHasInputs) {
  int32_t inputs = 0;
  for (const TFuzzTarget<TResult>& target : Targets) {
    const std::vector<std::filesystem::path> files = KeptInputs(Folder + "/" + target.Name);
    if (EachTargetHasInputs) {
      EXPECT_FALSE(files.empty()) << "no kept inputs for " << target.Name;
    }
    for (const std::filesystem::path& file : files) {
      ++inputs;
      const TResult result = target.Check(ReadKeptInput(file));
      EXPECT_NE(result.Outcome, decltype(result.Outcome)::Failed)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
  return inputs;
}

/// Every target has seeds in fuzz/seeds/<target>/, and each is loaded.
template <class TResult, size_t N>
void ExpectSeedsLoad(const TFuzzTarget<TResult> (&Targets)[N]) {
  for (const TFuzzTarget<TResult>& target : Targets) {
    const std::vector<std::filesystem::path> files = KeptInputs(std::string("fuzz/seeds/") + target.Name);
    EXPECT_FALSE(files.empty()) << "no seeds in fuzz/seeds/" << target.Name;
    for (const std::filesystem::path& file : files) {
      const TResult result = target.Check(ReadKeptInput(file));
      EXPECT_EQ(result.Outcome, decltype(result.Outcome)::Loaded)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
}

}  // namespace cvl::test
