// slt_run FILE... [--differences FILE]: runs each logic-test script on a
// fresh in-memory database of the local engine and prints, per file,
// "FILE: N passed, M failed, K listed differences (RULE n, ...)" after a
// line for each failure. Exit status 0 when no record failed, 1 when one did, 2 on a
// usage or file error.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "slt/cvlsltrunner.h"
#include "storage/cvlfilesystem.h"

namespace {

// Scripts are text files of a few megabytes; anything far larger is refused
// rather than read into memory.
constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

std::string ReadFile(const std::string& Path) {
  cvl::TCVLFileSystem& files = cvl::DefaultFileSystem();
  const int32_t handle = files.Open(Path, true, false);
  if (handle < 0) throw std::runtime_error(Path + ": cannot be opened");
  struct TClose {
    cvl::TCVLFileSystem& Files;
    int32_t Handle;
    ~TClose() { Files.Close(Handle); }
  } close{files, handle};
  cvl::TCVLFileStatus status;
  if (files.Stat(handle, status) != 0) throw std::runtime_error(Path + ": cannot be read");
  if (status.Size < 0 || status.Size > kMaxFileBytes) throw std::runtime_error(Path + ": too large");
  std::string text(static_cast<size_t>(status.Size), '\0');
  int64_t done = 0;
  while (done < status.Size) {
    const int64_t read = files.PRead(handle, text.data() + done, status.Size - done, done);
    if (read <= 0) throw std::runtime_error(Path + ": cannot be read");
    done += read;
  }
  return text;
}

std::string BaseName(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts;
  std::string differencesPath;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--differences" && i + 1 < argc) {
      differencesPath = argv[++i];
    } else if (!argument.empty() && argument.front() == '-') {
      scripts.clear();
      break;
    } else {
      scripts.push_back(argument);
    }
  }
  if (scripts.empty()) {
    std::cerr << "usage: slt_run FILE... [--differences FILE]\n";
    return 2;
  }
  try {
    cvl::slt::TDifferences differences;
    if (!differencesPath.empty()) differences.Load(ReadFile(differencesPath));
    bool failed = false;
    for (const std::string& script : scripts) {
      const std::string name = BaseName(script);
      cvl::slt::TScriptRunner runner;
      const cvl::slt::TScriptSummary summary = runner.Run(name, ReadFile(script), differences, std::cout);
      std::cout << name << ": " << summary.Passed << " passed, " << summary.Failed << " failed, "
                << summary.ListedDifferences << " listed differences";
      std::string byRule;
      for (const auto& [rule, count] : summary.ByRule)
        byRule += (byRule.empty() ? "" : ", ") + rule + " " + std::to_string(count);
      if (!byRule.empty()) std::cout << " (" << byRule << ")";
      std::cout << std::endl;
      failed = failed || summary.Failed > 0;
    }
    return failed ? 1 : 0;
  } catch (const std::exception& error) {
    std::cerr << "slt_run: " << error.what() << '\n';
    return 2;
  }
}
