// A real X display for the window tests that need a window manager: Xvfb on
// a display number it picks itself (a free one), of the screen size a test
// asks for (1280 x 1024 unless told), with openbox managing the
// windows, and the X server's own view of them (xprop, xwininfo). The Qt of
// the test binary runs on the offscreen platform, so the tests that need the
// display run in a child process of the same binary on the xcb platform.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace cvl::app::test {

/// The standard output of Command run by the shell (empty when it cannot
/// run).
inline std::string CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

/// The window ids ("0x...") that an xprop line of windows lists, in order.
inline std::vector<unsigned long> WindowIds(const std::string& xpropLine) {
  std::vector<unsigned long> ids;
  for (size_t at = xpropLine.find("0x"); at != std::string::npos; at = xpropLine.find("0x", at + 2))
    ids.push_back(std::strtoul(xpropLine.c_str() + at, nullptr, 16));
  return ids;
}

/// Xvfb with one screen of Width x Height pixels and openbox, stopped
/// when the object goes.
class TXDisplay {
 public:
  explicit TXDisplay(int width = 1280, int height = 1024) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int ends[2];
    if (::pipe(ends) != 0) {
      FError = "no pipe for Xvfb";
      return;
    }
    FServer = ::fork();
    if (FServer == 0) {
      // Xvfb writes the number of the display it found free to fd 3.
      ::close(ends[0]);
      ::dup2(ends[1], 3);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    const std::string number = ReadLine(ends[0], std::chrono::seconds(30));
    ::close(ends[0]);
    if (FServer < 0 || number.empty()) {
      FError = "Xvfb did not start (is the package xvfb installed?)";
      return;
    }
    FName = ":" + number;
    // A window manager that exits before it is up (seen once on a loaded
    // machine, the display's second of a test) is started again; the error
    // of the last attempt holds what it wrote.
    for (int attempt = 1; attempt <= 3; ++attempt)
      if (StartManager()) return;
  }
  ~TXDisplay() {
    for (pid_t* pid : {&FManager, &FServer}) {
      if (*pid <= 0) continue;
      ::kill(*pid, SIGTERM);
      int status = 0;
      ::waitpid(*pid, &status, 0);
    }
  }
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  /// The X server runs; else ServerError() tells why not.
  bool ServerStarted() const noexcept { return !FName.empty(); }
  const std::string& ServerError() const noexcept { return FError; }
  /// The window manager runs on it; else ManagerError() tells why not.
  bool ManagerStarted() const noexcept { return ServerStarted() && FManagerError.empty(); }
  const std::string& ManagerError() const noexcept { return FManagerError; }
  /// The display's name (":N").
  const std::string& Name() const noexcept { return FName; }

  /// xprop's line of the root window's property Name.
  std::string Root(const std::string& property) const {
    return CommandOutput("xprop -display " + FName + " -root " + property + " 2>/dev/null");
  }

  /// Runs the tests Filter of this test binary in a child process on this
  /// display (xcb platform, no sharding, the leak suppressions of the file
  /// Suppressions); its exit status (-1: it was stopped after Limit), its
  /// output in Output.
  int RunTests(const std::string& filter, const std::string& suppressions, std::chrono::seconds limit,
               std::string& output) const {
    char outputPath[] = "/tmp/cvl_xchild_XXXXXX";
    const int file = ::mkstemp(outputPath);
    if (file < 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("DISPLAY", FName.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::unsetenv("GTEST_TOTAL_SHARDS");
      ::unsetenv("GTEST_SHARD_INDEX");
      ::unsetenv("GTEST_OUTPUT");
      const char* leaks = std::getenv("LSAN_OPTIONS");
      const std::string options =
          (leaks != nullptr && *leaks != 0 ? std::string(leaks) + ":" : std::string()) +
          "suppressions=" + suppressions;
      ::setenv("LSAN_OPTIONS", options.c_str(), 1);
      ::dup2(file, STDOUT_FILENO);
      ::dup2(file, STDERR_FILENO);
      const std::string filterArgument = "--gtest_filter=" + filter;
      ::execl("/proc/self/exe", "cvl_app_tests", filterArgument.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(file);
    int result = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child > 0) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    output = CommandOutput(std::string("cat ") + outputPath);
    std::filesystem::remove(outputPath);
    return result;
  }

 private:
  // Starts openbox on the display and waits for it to name its check
  // window on the root; false (FManagerError set, openbox stopped) if it
  // exits or does not within 30 seconds.
  bool StartManager() {
    char logPath[] = "/tmp/cvl_openbox_XXXXXX";
    const int log = ::mkstemp(logPath);
    FManager = ::fork();
    if (FManager == 0) {
      ::setenv("DISPLAY", FName.c_str(), 1);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(log >= 0 ? log : quiet, STDERR_FILENO);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (log >= 0) ::close(log);
    std::string ending = "it did not name its check window within 30 seconds";
    bool started = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FManager > 0 && std::chrono::steady_clock::now() < deadline) {
      if (!WindowIds(Root("_NET_SUPPORTING_WM_CHECK")).empty()) {
        started = true;
        break;
      }
      int status = 0;
      if (::waitpid(FManager, &status, WNOHANG) == FManager) {
        FManager = -1;
        ending = WIFEXITED(status) ? "it exited with status " + std::to_string(WEXITSTATUS(status))
                                   : "it was ended by signal " + std::to_string(WTERMSIG(status));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!started && FManager > 0) {
      ::kill(FManager, SIGTERM);
      int status = 0;
      ::waitpid(FManager, &status, 0);
      FManager = -1;
    }
    const std::string said = log >= 0 ? CommandOutput(std::string("cat ") + logPath) : std::string();
    if (log >= 0) std::filesystem::remove(logPath);
    FManagerError = started ? std::string()
                            : "the window manager openbox did not start on " + FName + " (" + ending +
                                  "; is the package openbox installed?)" +
                                  (said.empty() ? std::string() : ": " + said);
    return started;
  }

  static std::string ReadLine(int fd, std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  pid_t FServer = -1;
  pid_t FManager = -1;
  std::string FName;
  std::string FError;
  std::string FManagerError;
};

}  // namespace cvl::app::test
