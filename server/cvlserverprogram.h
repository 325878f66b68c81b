// The server program: its settings file, and the run of a server engine
// until the process is asked to stop.
//
// The settings file holds one "Name=Value" per line; blank lines and lines
// starting with "#" are skipped, names are matched ignoring case, and an
// unknown name, a value that is not a whole number where one is wanted, or
// one outside its range is an error naming its line. ConfigPath is
// required. The names:
//   Address, Port, ConfigPath, Name, Description, ThreadCacheSize, Timeout,
//   MaxConnections, MaxFrameSize, MaxBodySize, MaxFrameSizeBeforeLogin,
//   MaxBodySizeBeforeLogin, LoginDelay, MaxLoginDelay, EncryptedOnly,
//   AuthorizedAddresses,
//   BlockedAddresses (comma-separated patterns), DeadSessionInterval,
//   DeadSessionExpiration, MaxDeadSessions, RunJobs, JobRunCategory,
//   Tracing, EncryptionPassword, CommsEncryptionPassword, Signature,
//   AdminPassword, MaxUserConnections, AdminReserveConnections.
// LoginDelay and MaxLoginDelay are the login guard's first and longest
// delay in milliseconds (client_server/cvlloginguard.h).
// Port 0 lets the system pick a port; the program prints the port it listens
// on as "Listening on port N" once it serves. With Tracing on it prints one
// line per request received and per reply sent (FormatServerTrace).
//
// The last four are secrets: the password of encrypted tables' files, the
// password of encrypted client connections, the signature that marks the
// engine's files and streams, and the password a new configuration gives its
// administrator. Each defaults to the
// engine's built-in value; a blank one is refused, and so is an
// administrator password longer than a login may send. While a built-in
// value is in use the program warns at start, on the standard error and in
// the configuration's log.
//
// Thread-safety: RunServerProgram belongs to the process's main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/cvlconfigroot.h"

namespace cvl {

class TCVLCommsTrace;
class TCVLServerEngineManager;

/// What a settings file sets (the engine's defaults where it is silent).
struct TCVLServerProgramSettings {
  std::u16string Address;
  int32_t Port = 12010;
  std::u16string ConfigPath;
  std::u16string Name = u"CVLSrvr";
  std::u16string Description = u"Corvalith Server";
  int32_t ThreadCacheSize = 10;
  int32_t Timeout = 180;
  int32_t MaxConnections = 4096;
  int32_t MaxUserConnections = 256;
  int32_t AdminReserveConnections = 16;
  int32_t MaxFrameSize = 64 * 1024 * 1024;
  int32_t MaxBodySize = 64 * 1024 * 1024;
  int32_t MaxFrameSizeBeforeLogin = 64 * 1024;
  int32_t MaxBodySizeBeforeLogin = 64 * 1024;
  int32_t LoginDelay = 1000;
  int32_t MaxLoginDelay = 30000;
  bool EncryptedOnly = false;
  std::vector<std::u16string> AuthorizedAddresses{u"*"};
  std::vector<std::u16string> BlockedAddresses;
  int32_t DeadSessionInterval = 30;
  int32_t DeadSessionExpiration = 300;
  int32_t MaxDeadSessions = 64;
  bool RunJobs = true;
  std::u16string JobRunCategory;
  bool Tracing = false;
  std::u16string EncryptionPassword{kDefaultEncryptionPassword};
  std::u16string CommsEncryptionPassword{kDefaultEncryptionPassword};
  std::u16string Signature{kDefaultSignature};
  std::u16string AdminPassword{kDefaultAdminPassword};
};

/// Reads a settings file's text (UTF-8); raises ECVLException 9999 naming
/// the line of the first fault.
TCVLServerProgramSettings ParseServerSettings(const std::string& Text);
/// The line printed for a trace record of a client's connection:
/// "Trace <time> <client address> "<session name>" <function> (<code>)",
/// then "request" or "reply <result code>", the frame's size, compression
/// and milliseconds taken, and ": <text>" when the record carries one (its
/// line breaks become spaces). A login's record carries no text.
std::string FormatServerTrace(const std::u16string& Address, const std::u16string& SessionName,
                              const TCVLCommsTrace& Trace);
/// Gives the engine the settings (before it opens); with Tracing, every
/// trace record goes to the standard output as its FormatServerTrace line.
void ApplyServerSettings(const TCVLServerProgramSettings& Settings, TCVLServerEngineManager& Engine);
/// One warning per secret setting that still holds the built-in value.
std::vector<std::u16string> DefaultSecretWarnings(const TCVLServerProgramSettings& Settings);
/// The usage text (what --help prints) with ProgramName as the command.
std::string ServerProgramUsage(const std::string& ProgramName);
/// The program: "--help" or "-h" prints the usage on the standard output
/// and answers 0. Otherwise it reads the settings file named by its one
/// argument, opens a server engine with them and serves until SIGTERM or
/// SIGINT, then closes the engine (every session closed, every file
/// flushed). 0 after a clean stop, 1 when the engine failed to open or
/// close, 2 for a wrong call (the usage goes to the standard error) or
/// settings file; the reason goes to the standard error.
int RunServerProgram(int ArgumentCount, char** Arguments);

}  // namespace cvl
