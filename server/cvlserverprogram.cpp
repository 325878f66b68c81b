// The server program's settings file and its run.
#include "server/cvlserverprogram.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlserver_engine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "local/cvllocalsession.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

namespace {

// The longest settings file read (a few lines of text are expected).
constexpr int64_t kMaxSettingsFileSize = 1024 * 1024;
// The longest password or signature taken.
constexpr size_t kMaxSecret = 1024;
// The function code of the server's start in its log.
constexpr int32_t kFunctionStartServer = 305;

// Line counts from 1. The exception leaves ParseServerSettings and is caught in RunServerProgram,
// which prints its text and answers exit status 2. Because the function never returns, Number and
// Flag can end in a call to it without a value to return.
[[noreturn]] void SettingsError(int32_t Line, const std::string& Text) {
  throw ECVLException(kServerGeneralErrorCode,
                      UTF8ToUTF16("Settings file line " + std::to_string(Line) + ": " + Text));
}

// Answers a view into the caller's own characters, so the text it came from has to outlive the
// result. Carriage return counts as blank: lines are split at the line feed alone, and a file with
// CR LF line ends would otherwise keep a CR at the end of each value. Text made up of blanks alone
// comes back empty.
std::string_view Trim(std::string_view Text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// The keys in ParseServerSettings' table are written in lower case, so a name has to pass through
// here before it is looked up; Flag uses it for the same reason.
std::string Lower(std::string_view Text) {
  std::string lower(Text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char holding a UTF-8 byte above 127 can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Both bounds are inclusive. A value too large for 32 bits, such as 2147483648, fails in
// from_chars and is reported as not a whole number, before the range check is reached.
int32_t Number(int32_t Line, std::string_view Value, int32_t Lowest, int32_t Highest) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(Value.data(), Value.data() + Value.size(), number);
  // from_chars stops at the first character it cannot use, so the end pointer has to be compared
  // too: "80x" parses as 80 without an error but leaves the x unread and is refused. A leading
  // plus sign is refused as well, while a minus sign parses and is left to the range check.
  if (error != std::errc() || end != Value.data() + Value.size() || Value.empty())
    SettingsError(Line, "\"" + std::string(Value) + "\" is not a whole number");
  if (number < Lowest || number > Highest)
    SettingsError(Line, std::to_string(number) + " lies outside " + std::to_string(Lowest) + " to " +
                            std::to_string(Highest));
  return number;
}

// Accepts true, yes and 1 or false, no and 0, in any case. Everything else raises an error, an
// empty value included, so a misspelt flag stops the start instead of silently counting as false.
bool Flag(int32_t Line, std::string_view Value) {
  const std::string lower = Lower(Value);
  if (lower == "true" || lower == "yes" || lower == "1") return true;
  if (lower == "false" || lower == "no" || lower == "0") return false;
  SettingsError(Line, "\"" + std::string(Value) + "\" is neither true nor false");
}

std::vector<std::u16string> Patterns(std::string_view Value) {
  std::vector<std::u16string> patterns;
  while (!Value.empty()) {
    const size_t comma = Value.find(',');
    const std::string_view item = Trim(Value.substr(0, comma));
    if (!item.empty()) patterns.push_back(UTF8ToUTF16(item));
    // Without a further comma the item just taken was the last one. Leaving here also keeps npos
    // out of the comma + 1 below, which would wrap round to 0 and repeat the same item without
    // end.
    if (comma == std::string_view::npos) break;
    Value.remove_prefix(comma + 1);
  }
  return patterns;
}

// The whole settings file through the engine's file system.
std::string ReadSettingsFile(const std::string& Path) {
  // The handle is a plain number that nothing closes by itself, hence the explicit Close on the
  // error path as well as on the normal one.
  TCVLFileSystem& files = DefaultFileSystem();
  const int32_t handle = files.Open(Path, true, false);
  if (handle < 0)
    throw ECVLException(kServerGeneralErrorCode, UTF8ToUTF16("Cannot open the settings file " + Path));
  std::string text;
  try {
    TCVLFileStatus status;
    // The size is checked before the buffer is made, so an oversized file costs no memory. A file
    // of exactly 1048576 bytes is still accepted.
    if (files.Stat(handle, status) != 0 || status.Size < 0 || status.Size > kMaxSettingsFileSize)
      throw ECVLException(kServerGeneralErrorCode,
                          UTF8ToUTF16("The settings file " + Path + " is missing or too large"));
    text.resize(static_cast<size_t>(status.Size));
    int64_t done = 0;
    // One PRead may deliver less than was asked for, so reading goes on from the offset reached.
    // Bytes appended to the file after Stat are not read.
    while (done < status.Size) {
      const int64_t read = files.PRead(handle, text.data() + done, status.Size - done, done);
      if (read <= 0) break;
      done += read;
    }
    // Cuts off the zero bytes that the first resize put in when fewer bytes arrived than Stat had
    // announced, so that the parser does not see them as text.
    text.resize(static_cast<size_t>(done));
  } catch (...) {
    files.Close(handle);
    throw;
  }
  files.Close(handle);
  return text;
}

// One line on the standard output per record: the threads of every
// connection trace at once.
void PrintTraceLine(const std::string& Line) {
  // The static mutex is made on the first call and shared by all callers; holding it over both the
  // write and the flush keeps one record's line whole.
  static std::mutex printing;
  const std::lock_guard<std::mutex> lock(printing);
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Builds one line that ends in a line feed, ready for PrintTraceLine. A record with result code 0
// and size 120 reads "reply 0, 120 bytes", one with a negative result code "request, 120 bytes".
// The info text follows after a colon when there is any.
std::string FormatServerTrace(const std::u16string& Address, const std::u16string& SessionName,
                              const TCVLCommsTrace& Trace) {
  // A request's record has no result yet.
  const bool reply = Trace.FResultCode >= 0;
  // Works on a copy, leaving the caller's record untouched. Each CR or LF in the info becomes a
  // space, so text of several lines stays within its record's single line.
  std::u16string info = Trace.FInfo;
  std::replace_if(
      info.begin(), info.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
  std::string line = "Trace " + UTF16ToUTF8(TimeStampToSQLStr(Trace.FDateTime, true)) + " " +
                     UTF16ToUTF8(Address) + " \"" + UTF16ToUTF8(SessionName) + "\" " +
                     UTF16ToUTF8(Trace.GetFunctionName()) + " (" + std::to_string(Trace.FFunctionCode) +
                     ") " + (reply ? "reply " + std::to_string(Trace.FResultCode) : std::string("request")) +
                     ", " + std::to_string(Trace.FSize) + " bytes, compression " +
                     std::to_string(Trace.FCompression) + ", " + std::to_string(Trace.FElapsedTime) + " ms";
  if (!info.empty()) line += ": " + UTF16ToUTF8(info);
  return line + "\n";
}

// Turns the text into settings through a table from lower-case name to a function that checks and
// stores the value. Fields whose names do not occur keep the defaults of
// TCVLServerProgramSettings, and a name given twice takes the later value. The first bad line ends
// the parse with an error, so no partly filled settings are returned.
TCVLServerProgramSettings ParseServerSettings(const std::string& Text) {
  TCVLServerProgramSettings settings;
  constexpr int32_t kMaxInt = 2147483647;
  using TSetter = std::function<void(int32_t Line, std::string_view Value)>;
  // This and the next factories return functions that refer to the field of the local settings
  // object itself, not to a copy. The table must therefore not be used after settings is gone.
  const auto number = [](int32_t& Field, int32_t Lowest, int32_t Highest) {
    return [&Field, Lowest, Highest](int32_t Line, std::string_view Value) {
      Field = Number(Line, Value, Lowest, Highest);
    };
  };
  const auto text = [](std::u16string& Field) {
    return [&Field](int32_t, std::string_view Value) { Field = UTF8ToUTF16(Value); };
  };
  const auto flag = [](bool& Field) {
    return [&Field](int32_t Line, std::string_view Value) { Field = Flag(Line, Value); };
  };
  const auto list = [](std::vector<std::u16string>& Field) {
    return [&Field](int32_t, std::string_view Value) { Field = Patterns(Value); };
  };
  // A secret: never blank (the line is not repeated in the message, it
  // holds the secret).
  const auto secret = [](std::u16string& Field, const char* Name, size_t MaxLength) {
    return [&Field, Name, MaxLength](int32_t Line, std::string_view Value) {
      if (Value.empty()) SettingsError(Line, std::string(Name) + " must not be blank");
      std::u16string value = UTF8ToUTF16(Value);
      // The length is measured after the conversion, in UTF-16 units, so a character outside the
      // basic plane counts as two.
      if (value.size() > MaxLength)
        SettingsError(Line,
                      std::string(Name) + " is longer than " + std::to_string(MaxLength) + " characters");
      Field = std::move(value);
    };
  };
  // A new setting needs its lower-case key here, its call in ApplyServerSettings and its name in
  // the list that ServerProgramUsage prints; nothing ties the three together.
  const std::map<std::string, TSetter> setters = {
      {"address", text(settings.Address)},
      {"port", number(settings.Port, 0, 65535)},
      {"configpath", text(settings.ConfigPath)},
      {"name", text(settings.Name)},
      {"description", text(settings.Description)},
      {"threadcachesize", number(settings.ThreadCacheSize, 0, 4096)},
      {"timeout", number(settings.Timeout, 1, 86400)},
      {"maxconnections", number(settings.MaxConnections, 1, 4096)},
      {"maxuserconnections", number(settings.MaxUserConnections, 1, 4096)},
      {"adminreserveconnections", number(settings.AdminReserveConnections, 0, 4096)},
      {"maxframesize", number(settings.MaxFrameSize, 1024, kMaxInt)},
      {"maxbodysize", number(settings.MaxBodySize, 1024, kMaxInt)},
      {"maxframesizebeforelogin", number(settings.MaxFrameSizeBeforeLogin, 1024, kMaxInt)},
      {"maxbodysizebeforelogin", number(settings.MaxBodySizeBeforeLogin, 1024, kMaxInt)},
      {"logindelay", number(settings.LoginDelay, 1, 3600000)},
      {"maxlogindelay", number(settings.MaxLoginDelay, 1, 3600000)},
      {"encryptedonly", flag(settings.EncryptedOnly)},
      {"authorizedaddresses", list(settings.AuthorizedAddresses)},
      {"blockedaddresses", list(settings.BlockedAddresses)},
      {"deadsessioninterval", number(settings.DeadSessionInterval, 1, 86400)},
      {"deadsessionexpiration", number(settings.DeadSessionExpiration, 0, kMaxInt)},
      {"maxdeadsessions", number(settings.MaxDeadSessions, 0, 4096)},
      {"runjobs", flag(settings.RunJobs)},
      {"jobruncategory", text(settings.JobRunCategory)},
      {"tracing", flag(settings.Tracing)},
      {"encryptionpassword", secret(settings.EncryptionPassword, "EncryptionPassword", kMaxSecret)},
      {"commsencryptionpassword",
       secret(settings.CommsEncryptionPassword, "CommsEncryptionPassword", kMaxSecret)},
      {"signature", secret(settings.Signature, "Signature", kMaxSecret)},
      // The administrator logs in with it: no longer than a login field.
      {"adminpassword",
       secret(settings.AdminPassword, "AdminPassword", static_cast<size_t>(kMaxLoginFieldLength))},
  };
  int32_t line = 0;
  std::string_view rest(Text);
  while (!rest.empty()) {
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // one an editor shows.
    ++line;
    const size_t end = rest.find('\n');
    const std::string_view raw = Trim(rest.substr(0, end));
    // Steps past the line feed, or to the end when the last line has none. For "Port=1\nName=x"
    // the feed is at 6, so 7 characters go and "Name=x" remains.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A # starts a comment only as the first non-blank character of a line. In "Port=80 # main" it
    // belongs to the value, which Number then refuses.
    if (raw.empty() || raw.front() == '#') continue;
    // Splits at the first equals sign, so a value may contain others: "Signature=a=b" sets "a=b".
    const size_t equals = raw.find('=');
    if (equals == std::string_view::npos) SettingsError(line, "a setting is written Name=Value");
    const std::string name = Lower(Trim(raw.substr(0, equals)));
    const auto setter = setters.find(name);
    if (setter == setters.end())
      SettingsError(line, "unknown setting \"" + std::string(Trim(raw.substr(0, equals))) + "\"");
    // The value is trimmed too, so blanks at either end of a password are not part of it.
    setter->second(line, Trim(raw.substr(equals + 1)));
  }
  // Checked after the whole text, since the settings may come in any order. The line reported is
  // the last one read, or 0 for an empty file.
  if (settings.ConfigPath.empty()) SettingsError(line, "ConfigPath is required");
  return settings;
}

// Copies the settings into the engine; RunServerProgram calls it before Open. It checks no ranges
// itself and relies on the bounds that ParseServerSettings enforced.
void ApplyServerSettings(const TCVLServerProgramSettings& Settings, TCVLServerEngineManager& Engine) {
  Engine.SetAddress(Settings.Address);
  Engine.SetPort(Settings.Port);
  Engine.GetSettings().SetConfigPath(Settings.ConfigPath);
  Engine.SetName(Settings.Name);
  Engine.SetDescription(Settings.Description);
  Engine.SetThreadCacheSize(Settings.ThreadCacheSize);
  Engine.SetTimeout(Settings.Timeout);
  Engine.SetMaxConnections(Settings.MaxConnections);
  Engine.SetMaxUserConnections(Settings.MaxUserConnections);
  Engine.SetAdminReserveConnections(Settings.AdminReserveConnections);
  Engine.SetMaxFrameSize(Settings.MaxFrameSize);
  Engine.SetMaxBodySize(Settings.MaxBodySize);
  Engine.SetMaxFrameSizeBeforeLogin(Settings.MaxFrameSizeBeforeLogin);
  Engine.SetMaxBodySizeBeforeLogin(Settings.MaxBodySizeBeforeLogin);
  // The casts to unsigned keep the value because the parser takes 1 to 3600000 for both delays; a
  // negative number would turn into a huge delay.
  Engine.GetLoginGuard().SetDelay(static_cast<uint32_t>(Settings.LoginDelay));
  Engine.GetLoginGuard().SetMaxDelay(static_cast<uint32_t>(Settings.MaxLoginDelay));
  Engine.SetEncryptedOnly(Settings.EncryptedOnly);
  Engine.GetAuthorizedAddresses().Assign(Settings.AuthorizedAddresses);
  Engine.GetBlockedAddresses().Assign(Settings.BlockedAddresses);
  Engine.SetDeadSessionInterval(Settings.DeadSessionInterval);
  Engine.SetDeadSessionExpiration(Settings.DeadSessionExpiration);
  Engine.SetMaxDeadSessions(Settings.MaxDeadSessions);
  Engine.SetRunJobs(Settings.RunJobs);
  Engine.SetJobRunCategory(Settings.JobRunCategory);
  Engine.SetTracing(Settings.Tracing);
  // The handler captures nothing, so it does not depend on Settings staying alive. Without tracing
  // the event is explicitly cleared, which also removes a handler set earlier on the same engine.
  if (Settings.Tracing) {
    Engine.SetOnServerEngineManagerTraceEvent(
        [](int32_t, const std::u16string&, Currency, const std::u16string& Address, const std::u16string&,
           const std::u16string& SessionName, const std::u16string&, int32_t, bool,
           TCVLCommsTrace& Trace) { PrintTraceLine(FormatServerTrace(Address, SessionName, Trace)); });
  } else {
    Engine.SetOnServerEngineManagerTraceEvent(nullptr);
  }
  Engine.GetSettings().SetEncryptionPassword(Settings.EncryptionPassword);
  Engine.GetSettings().SetCommsEncryptionPassword(Settings.CommsEncryptionPassword);
  Engine.GetSettings().SetSignature(Settings.Signature);
  // Reads the current security settings, changes the one field and writes them back, so the other
  // fields keep the engine's values.
  TCVLSecuritySettings security = Engine.GetSecuritySettings();
  security.AdminPassword = Settings.AdminPassword;
  Engine.SetSecuritySettings(security);
}

// Gives one warning for each of the four secrets that equals its built-in value, whether the
// setting was left out or written with that same value. The text names the setting to change and
// does not show the secret. The result is empty when all four differ.
std::vector<std::u16string> DefaultSecretWarnings(const TCVLServerProgramSettings& Settings) {
  std::vector<std::u16string> warnings;
  const auto check = [&](const std::u16string& Value, std::u16string_view BuiltIn, const char16_t* What,
                         const char16_t* Name) {
    if (Value == BuiltIn)
      warnings.push_back(std::u16string(u"Warning: ") + What + u" is the built-in one; set " + Name +
                         u" in the settings file");
  };
  check(Settings.EncryptionPassword, kDefaultEncryptionPassword, u"the password of encrypted tables' files",
        u"EncryptionPassword");
  check(Settings.CommsEncryptionPassword, kDefaultEncryptionPassword,
        u"the password of encrypted connections", u"CommsEncryptionPassword");
  check(Settings.Signature, kDefaultSignature, u"the signature", u"Signature");
  check(Settings.AdminPassword, kDefaultAdminPassword, u"the password of a new configuration's administrator",
        u"AdminPassword");
  return warnings;
}

// Printed to the standard output for --help and to the standard error for a wrong call. The names
// and exit statuses are written out by hand and have to follow ParseServerSettings and
// RunServerProgram when those change.
std::string ServerProgramUsage(const std::string& ProgramName) {
  return "usage: " + ProgramName + " SETTINGS-FILE\n" + "       " + ProgramName +
         " --help\n"
         "\n"
         "Serves the engine's sessions to remote clients over TCP with the settings of\n"
         "SETTINGS-FILE until SIGTERM or SIGINT, then closes every session and prints\n"
         "\"Stopped\". Once it serves it prints \"Listening on port N\".\n"
         "\n"
         "The settings file holds one Name=Value per line; blank lines and lines\n"
         "starting with # are skipped, and names are matched ignoring case.\n"
         "ConfigPath is required. The names:\n"
         "  Address, Port, ConfigPath, Name, Description, ThreadCacheSize, Timeout,\n"
         "  MaxConnections, MaxFrameSize, MaxBodySize, MaxFrameSizeBeforeLogin,\n"
         "  MaxBodySizeBeforeLogin, LoginDelay, MaxLoginDelay, EncryptedOnly,\n"
         "  AuthorizedAddresses, BlockedAddresses, DeadSessionInterval,\n"
         "  DeadSessionExpiration, MaxDeadSessions, RunJobs, JobRunCategory, Tracing,\n"
         "  EncryptionPassword, CommsEncryptionPassword, Signature, AdminPassword,\n"
         "  MaxUserConnections, AdminReserveConnections.\n"
         "\n"
         "Exit status: 0 after a clean stop, 1 when the server failed to start or\n"
         "to stop cleanly, 2 for a wrong call or settings file.\n";
}

// Runs in a fixed order: arguments, signal mask, settings, Open, wait for a stop signal, Close.
// The calling thread spends the serving time in sigwait, and the result is the process's exit
// status.
int RunServerProgram(int ArgumentCount, char** Arguments) {
  // The argument count may be 0, in which case there is no program name to read.
  const std::string programName = ArgumentCount > 0 ? Arguments[0] : "cvl_server";
  if (ArgumentCount == 2 &&
      (std::strcmp(Arguments[1], "--help") == 0 || std::strcmp(Arguments[1], "-h") == 0)) {
    std::fputs(ServerProgramUsage(programName).c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  if (ArgumentCount != 2) {
    std::fputs(ServerProgramUsage(programName).c_str(), stderr);
    return 2;
  }
  // The stop signals are taken by sigwait below: blocked before any thread
  // starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // A stop signal that arrives during the start stays pending while blocked, so it is not lost:
  // sigwait takes it at once when the start is done.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes while a reply is being written must not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  TCVLServerProgramSettings settings;
  try {
    // Reading and parsing share one handler, so an unreadable file and a bad line both end with
    // status 2, before an engine exists.
    settings = ParseServerSettings(ReadSettingsFile(Arguments[1]));
  } catch (const ECVLException& E) {
    std::fprintf(stderr, "%s\n", UTF16ToUTF8(E.GetErrorMsg()).c_str());
    return 2;
  }
  TCVLServerEngineManager engine;
  ApplyServerSettings(settings, engine);
  try {
    engine.Open();
  } catch (const std::exception& E) {
    // The library's own exceptions carry their message in UTF-16, which has to be converted; other
    // standard exceptions have what().
    const auto* error = dynamic_cast<const Exception*>(&E);
    std::fprintf(stderr, "The server did not start: %s\n",
                 error != nullptr ? UTF16ToUTF8(error->GetMessage()).c_str() : E.what());
    return 1;
  }
  // Reached only after Open succeeded, so a failed start prints its error alone. The warnings go
  // to the standard error and to the server's log, and serving goes on regardless.
  for (const std::u16string& warning : DefaultSecretWarnings(settings)) {
    std::fprintf(stderr, "%s\n", UTF16ToUTF8(warning).c_str());
    engine.LogServerEvent(kLogWarning, kFunctionStartServer, 0, warning);
  }
  // The port is asked of the engine and not taken from the settings, where 0 is an accepted value.
  std::printf("Listening on port %d\n", static_cast<int>(engine.GetListeningPort()));
  // Output to a pipe or file is buffered in blocks, so without the flush a program waiting for
  // this line would not see it while the server runs.
  std::fflush(stdout);
  int signal = 0;
  // sigwait answers 0 once it has taken SIGTERM or SIGINT and an error number otherwise, in which
  // case the wait is repeated. Which of the two arrived makes no difference.
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  // Both signals are still blocked here, so a second SIGTERM or SIGINT does not cut the closing
  // short.
  try {
    engine.Close();
  } catch (const std::exception& E) {
    const auto* error = dynamic_cast<const Exception*>(&E);
    std::fprintf(stderr, "The server did not stop cleanly: %s\n",
                 error != nullptr ? UTF16ToUTF8(error->GetMessage()).c_str() : E.what());
    return 1;
  }
  // Printed after Close returned without an error; a failed close has already answered 1, so this
  // line and status 0 go together.
  std::printf("Stopped\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace cvl
