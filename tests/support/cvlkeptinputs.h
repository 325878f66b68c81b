// Kept inputs of the fuzz regression tests: the files of a folder of the
// source tree (fuzz seeds, inputs that once failed a fuzzer) and their bytes.
// The source tree is found through CVL_SOURCE_DIR (tests/CMakeLists.txt).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvl::test {

/// A path of the source tree, given relative to its root
/// ("tests/sql/fuzz_regressions").
inline std::filesystem::path SourcePath(std::string_view Relative) {
  return std::filesystem::path(CVL_SOURCE_DIR) / Relative;
}

/// The regular files of the folder Relative (to the source root), sorted by
/// name; dot files are not inputs. Empty when the folder does not exist.
inline std::vector<std::filesystem::path> KeptInputs(std::string_view Relative) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = SourcePath(Relative);
  if (!std::filesystem::is_directory(dir)) return files;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

/// The whole content of File.
inline std::string ReadKeptInput(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

/// Whether the fuzz regression tests also write what the code writes today
/// as the seeds in fuzz/seeds/ (CVL_WRITE_FUZZ_SEEDS set in the environment).
inline bool WritingFuzzSeeds() {
  return std::getenv("CVL_WRITE_FUZZ_SEEDS") != nullptr;
}

/// Writes Bytes as the seed Name of the fuzz target Target.
inline void WriteFuzzSeed(std::string_view Target, const std::string& Name, const std::string& Bytes) {
  const std::filesystem::path dir = SourcePath(std::string("fuzz/seeds/") + std::string(Target));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / Name, std::ios::binary | std::ios::trunc) << Bytes;
}

}  // namespace cvl::test
