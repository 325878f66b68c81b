// The operating-system environment: every dealing of the engine with the
// operating system that is not file or socket input and output. A
// TCVLEnvironment object answers the clock, the locale list, the conversion
// between 8-bit text (UTF-8) and UTF-16, folders, the identity of the
// computer, user, process and thread, the last system error and its text,
// sleeping, the 32-bit millisecond tick count and the loading of shared
// libraries. Beside it live a few text routines: zero-terminated byte
// buffers, new GUID text, joining lines, and byte-order-mark tests.
//
// An engine owns its environment and hands it to the code it runs, so that a
// test can give one engine a fixed clock (SetClockSource) or an environment
// of its own kind, whose operating-system operations (the virtual ones)
// answer as the test needs. Code that has no engine uses the process-wide
// object, Environment(). Environments are independent of one another.
//
// Thread-safety: every operation may be called from any thread without
// locking. The locale list is filled once, by Initialize, and is read-only
// afterwards; replacing the clock source is serialised with its readers;
// LastError reads and writes the calling thread's own errno.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcollation.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvltype.h"

namespace cvl {

/// The operating-system family; this system always reports opUnknown.
enum class TCVLOSPlatform : int32_t { opUnknown = 0, opWindows9x = 1, opWindowsNT = 2 };

/// A loaded shared library, as LoadLibrary returns it; 0 for none.
using TCVLLibraryHandle = uintptr_t;

/// Gives the current moment split into calendar parts, in Coordinated
/// Universal Time when its argument is true, else in local time.
using TCVLClockSource = std::function<TCVLParsedTimeStamp(bool UTC)>;

/// The operating system's clock (the parts are all 0 when the system cannot
/// split the moment).
TCVLParsedTimeStamp SystemClock(bool UTC);

/// The operating-system services and the clock of one engine (or, as
/// Environment(), of the code that has no engine).
class TCVLEnvironment : public TCVLBaseObject {
 public:
  TCVLEnvironment();
  ~TCVLEnvironment() override;

  /// Fills the locale list; adds nothing in this system.
  virtual void PopulateLocales();
  /// Called once after construction; calls PopulateLocales.
  virtual void Initialize();

  // ---- Clock ---------------------------------------------------------------

  /// The current moment from this environment's clock: its source, or the
  /// operating system's clock while it has none.
  TCVLParsedTimeStamp ReadClock(bool UTC) const;
  /// Puts source in place of this environment's clock (an empty source
  /// restores the operating system's clock) and returns the source it
  /// replaced.
  TCVLClockSource SetClockSource(TCVLClockSource source);

  // ---- Properties ----------------------------------------------------------
  // Every operation that asks the operating system is virtual, so that a
  // test's environment can answer in its place (a fault, a fixed identity).

  /// Always 0.
  Currency GetOSVersion() const noexcept { return Currency(); }
  /// Always opUnknown.
  TCVLOSPlatform GetOSPlatform() const noexcept { return TCVLOSPlatform::opUnknown; }
  /// Milliseconds of the monotonic clock, truncated to 32 bits (wraps at 2^32).
  virtual uint32_t GetTickCount() const;
  /// The same count from the clock's coarse reading: as much as one tick of
  /// the system (a few milliseconds) behind, and a fraction of the cost to
  /// read. For checks, many times a second, whether an interval has passed;
  /// a test's environment that sets its own tick count answers it here too.
  virtual uint32_t GetCoarseTickCount() const;
  /// "/tmp".
  virtual std::u16string GetTempDirectory() const;
  /// Creates a new, empty file with a unique name in the folder that
  /// GetTempDirectory names and returns its path; the empty text when the file cannot be created
  /// (LastError then holds the reason).
  virtual std::u16string GetTempFileName() const;
  /// Empty.
  std::u16string GetWindowsDirectory() const { return std::u16string(); }
  /// Empty.
  std::u16string GetSystemDirectory() const { return std::u16string(); }
  /// The environment variable HOME; empty when it is not set.
  virtual std::u16string GetAppDataDirectory() const;
  /// "/etc".
  virtual std::u16string GetCommonDataDirectory() const;
  /// The environment variable HOME; empty when it is not set.
  virtual std::u16string GetDocumentsDirectory() const;
  /// Empty.
  std::u16string GetModuleFileName() const { return std::u16string(); }
  /// The computer's host name.
  virtual std::u16string GetComputerName() const;
  /// The login name of the process's real user; empty when the user ID has
  /// no entry in the password database.
  virtual std::u16string GetUserName() const;
  /// This process's ID.
  virtual int32_t GetProcessID() const;
  /// The calling thread's identifier; distinct for the live threads.
  virtual uintptr_t GetThreadID() const;
  /// The calling thread's errno.
  virtual int32_t GetLastError() const;
  virtual void SetLastError(int32_t value) const;
  int32_t GetNumLocales() const noexcept { return static_cast<int32_t>(FLocales.size()); }
  /// The listed locale at index (from 0); null when index is out of range.
  const TCVLLocale* GetLocales(int32_t index) const noexcept;

  // ---- Text conversions (the code page arguments are not used) ------------

  /// Always 0, the platform's default code page.
  int32_t LocaleToCodePage(int32_t localeID) const noexcept;
  /// The bytes decoded as UTF-8.
  std::u16string MapStringToUnicode(std::string_view value, int32_t codePage) const;
  /// The text encoded as UTF-8, so that MapStringToUnicode gives it back.
  std::string MapStringToAnsi(std::u16string_view value, int32_t codePage) const;

  // ---- Locales ---------------------------------------------------------------

  // The look-ups of cvlcollation.h over this object's locale list.

  /// True for locale 0 and for a listed locale's ID.
  bool ValidLocale(int32_t localeID) const;
  /// True for the built-in name of the character set ("ANSI" under 0, "UNI"
  /// under 1) or a listed locale's name, case-insensitive, trailing blanks
  /// ignored.
  bool ValidLocaleName(const std::u16string& localeName, int32_t characterSet) const;
  /// 0 for the built-in name, else the first listed locale of that name; 0
  /// when nothing matches.
  int32_t ConvertLocaleNameToID(const std::u16string& localeName, int32_t characterSet) const;
  /// The built-in name for 0, else the first listed locale's name; empty when
  /// nothing matches.
  std::u16string ConvertIDToLocaleName(int32_t localeID, int32_t characterSet) const;
  /// The built-in name for the character set, then every listed locale's name.
  void GetLocaleNames(std::vector<std::u16string>& list, int32_t characterSet) const;
  /// The locale name followed by "_CI", "_AI", "_KI", "_WI" for bits 20 to 23.
  std::u16string GetCollationName(int32_t id, int32_t characterSet) const;

  // ---- Operating system --------------------------------------------------------

  /// EndTicks minus BeginTicks in unsigned 32-bit arithmetic (correct across
  /// one wrap of the tick count).
  static uint32_t CalcElapsedTime(uint32_t beginTicks, uint32_t endTicks) noexcept {
    return endTicks - beginTicks;
  }
  /// The system's text for an errno value.
  virtual std::u16string ErrorMessage(int32_t errorCode) const;
  /// Raises EGeneralException with ErrorMessage of the current LastError.
  [[noreturn]] void RaiseLastError() const;
  /// Suspends the calling thread for value milliseconds (0 returns at once);
  /// the whole 32-bit range is slept in full, without overflow.
  virtual void Sleep(uint32_t value) const;
  /// Gives up the rest of the calling thread's time slice.
  virtual void YieldThread() const;
  /// Loads a shared library with lazy binding; 0 when it cannot be loaded.
  virtual TCVLLibraryHandle LoadLibrary(const std::u16string& libraryFileName) const;
  bool LibraryLoaded(TCVLLibraryHandle handle) const noexcept { return handle != 0; }
  /// Sets a non-zero handle to 0, then closes its library; 0 is left alone.
  virtual void FreeLibrary(TCVLLibraryHandle& handle) const;
  /// The address of an exported symbol; null when the library does not export
  /// it (or handle is 0).
  virtual void* GetFunctionPtr(TCVLLibraryHandle handle, const std::u16string& functionName) const;

 protected:
  /// Appends a locale to the list (for PopulateLocales of a descendant).
  void AddLocale(int32_t id, const std::u16string& name, const std::u16string& shortName);
  /// Frees every listed locale.
  void FreeLocales() noexcept;

 private:
  TCVLLocaleList FLocales;
  mutable std::mutex FClockLock;  // guards FClockSource
  TCVLClockSource FClockSource;   // empty: the operating system's clock
};

/// The process-wide environment, for code that has no engine: created and
/// initialized on first use (the unit's start-up touches it) and freed when
/// the process ends.
TCVLEnvironment& Environment();

// ---- Unit routines ---------------------------------------------------------

/// Makes buffer size + 1 zero bytes: room for size bytes and a terminator.
void InitStringBuffer(std::vector<char>& buffer, size_t size);
/// The bytes up to the first 0 (or the end), decoded as UTF-8.
std::u16string CopyStringBuffer(std::string_view buffer);
/// The text encoded as UTF-8.
std::string EncodeString(std::u16string_view value);
/// A new random GUID in its 38-character text form, upper-case digits:
/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::u16string GUIDAsString();
/// The first count strings joined with CR LF between them; count is limited
/// to the strings given, and a count of 0 or less gives the empty text.
std::u16string StringsArrayToString(std::span<const std::u16string> strings, int32_t count);
/// True when bytes has at least 2 bytes and starts with FF FE.
bool ContainsUnicodePreamble(std::span<const uint8_t> bytes) noexcept;
/// True when bytes has at least 2 bytes and one of the first two is 0.
bool ContainsUnicodeChars(std::span<const uint8_t> bytes) noexcept;

}  // namespace cvl
