// The server program as a child process: started on a settings file with
// its standard output read through a pipe (it prints the port it listens
// on) and its standard error, when asked, written to a file; stopped by a
// signal, waited for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace cvl::test {

class TServerProcess {
 public:
  /// Starts the program on SettingsPath; its standard error goes to
  /// ErrorPath when one is given.
  explicit TServerProcess(const std::string& SettingsPath, const std::string& ErrorPath = {}) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      if (!ErrorPath.empty()) {
        const int error = ::open(ErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error < 0) ::_exit(126);
        ::dup2(error, STDERR_FILENO);
      }
      ::execl(CVL_SERVER_PROGRAM, CVL_SERVER_PROGRAM, SettingsPath.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    FOutput = pipeEnds[0];
  }
  ~TServerProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      Wait();
    }
    if (FOutput >= 0) ::close(FOutput);
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  /// The port of "Listening on port N"; 0 when the program printed
  /// something else or nothing within two minutes (a loaded machine).
  int32_t WaitForPort() {
    const std::string line = ReadLine(std::chrono::minutes(2));
    int port = 0;
    if (std::sscanf(line.c_str(), "Listening on port %d", &port) != 1) return 0;
    return port;
  }
  /// What the program printed after its port, up to the end of its output.
  std::string RestOfOutput() { return ReadLine(std::chrono::minutes(2), true); }

  void Signal(int SignalNumber) { ::kill(FPid, SignalNumber); }
  /// The program's process number (-1 once waited for).
  pid_t GetPid() const { return FPid; }
  /// As Wait, but -2 when the program still runs after Limit.
  int Wait(std::chrono::milliseconds Limit) {
    if (FPid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(FPid, &status, WNOHANG);
      if (done == FPid) break;
      if (std::chrono::steady_clock::now() > deadline) return -2;
      ::usleep(10000);
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  /// The exit status (or 128 + the signal that ended it); -1 when waited
  /// for already.
  int Wait() {
    if (FPid <= 0) return -1;
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0) {
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string ReadLine(std::chrono::steady_clock::duration Limit, bool ToEnd = false) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{FOutput, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(FOutput, &c, 1) != 1) break;
      if (c == '\n' && !ToEnd) break;
      text += c;
    }
    return text;
  }

  pid_t FPid = -1;
  int FOutput = -1;
};

}  // namespace cvl::test
