/*
 * Carries out the environment's operations with POSIX calls, turning the system's 8-bit text into
 * UTF-16 on the way in and UTF-16 into UTF-8 on the way out. A system look-up that fails gives an
 * empty text, null or 0; RaiseLastError is the one that turns errno into an exception. Locale
 * questions pass the object's own list to the free routines of the same names. The clock source
 * can be replaced at run time and so has a mutex, while the locale list has none and must be
 * complete before threads share the object.
 */
#include "foundation/cvlenv.h"

#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "foundation/cvlerror.h"
#include "foundation/cvlrandom.h"
#include "foundation/cvlutf.h"

namespace cvl {

TCVLEnvironment::TCVLEnvironment() = default;

TCVLEnvironment::~TCVLEnvironment() {
  FreeLocales();
}

void TCVLEnvironment::PopulateLocales() {}

// Runs as a separate step after construction because PopulateLocales is virtual: called from the
// constructor, it would reach this class's empty version and not a descendant's.
void TCVLEnvironment::Initialize() {
  PopulateLocales();
}

void TCVLEnvironment::AddLocale(int32_t id, const std::u16string& name, const std::u16string& shortName) {
  FLocales.push_back(std::make_unique<TCVLLocale>(id, name, shortName));
}

void TCVLEnvironment::FreeLocales() noexcept {
  FLocales.clear();
}

const TCVLLocale* TCVLEnvironment::GetLocales(int32_t index) const noexcept {
  if (index < 0 || index >= GetNumLocales()) return nullptr;
  return FLocales[static_cast<size_t>(index)].get();
}

// ---- Clock -----------------------------------------------------------------------

TCVLParsedTimeStamp SystemClock(bool UTC) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  const time_t seconds = now.tv_sec;
  // The reentrant forms write into the local parts, so several threads can split a moment at once
  // without sharing a result.
  if ((UTC ? gmtime_r(&seconds, &parts) : localtime_r(&seconds, &parts)) == nullptr) return {};
  // tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3. Nanoseconds are
  // cut, not rounded: 999999999 gives 999.
  return TCVLParsedTimeStamp{parts.tm_year + 1900,
                             parts.tm_mon + 1,
                             parts.tm_mday,
                             parts.tm_hour,
                             parts.tm_min,
                             parts.tm_sec,
                             static_cast<int32_t>(now.tv_nsec / 1000000)};
}

TCVLParsedTimeStamp TCVLEnvironment::ReadClock(bool UTC) const {
  TCVLClockSource source;
  {
    std::lock_guard<std::mutex> guard(FClockLock);
    source = FClockSource;
  }
  // The source runs outside the lock, so that it may itself read or replace
  // the clock.
  return source ? source(UTC) : SystemClock(UTC);
}

TCVLClockSource TCVLEnvironment::SetClockSource(TCVLClockSource source) {
  std::lock_guard<std::mutex> guard(FClockLock);
  // The old source leaves the field by move and goes to the caller, so a test can put it back with
  // a second call.
  return std::exchange(FClockSource, std::move(source));
}

// ---- Properties --------------------------------------------------------------

namespace {

std::u16string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::u16string() : UTF8ToUTF16(home);
}

// strerror_r comes in two forms: the XSI one returns a status and fills the
// buffer, the GNU one returns the text (which may or may not be the buffer).
[[maybe_unused]] const char* StrErrorText(int status, const char* buffer) {
  return status == 0 ? buffer : "";
}
// The return type of strerror_r picks one of these two overloads at compile time; the other one
// stays unused, hence the attribute.
[[maybe_unused]] const char* StrErrorText(const char* text, const char*) {
  return text;
}

}  // namespace

uint32_t TCVLEnvironment::GetTickCount() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // The casts keep the low 32 bits: 4294967301 ms gives 5, and the unsigned subtraction in
  // CalcElapsedTime still yields the right interval across that wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

// The steady clock is CLOCK_MONOTONIC; its coarse reading is the same clock
// as of the last tick, read without asking the hardware.
uint32_t TCVLEnvironment::GetCoarseTickCount() const {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return GetTickCount();
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

std::u16string TCVLEnvironment::GetTempDirectory() const {
  return u"/tmp";
}

std::u16string TCVLEnvironment::GetTempFileName() const {
  std::string path = EncodeString(GetTempDirectory());
  if (path.empty() || path.back() != '/') path += '/';
  path += "cvlXXXXXX";
  // mkstemp replaces the six X and creates the file empty and exclusively.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return std::u16string();
  ::close(fd);
  // The empty file stays on disk after the descriptor is closed, which keeps the name taken;
  // removing it is left to the caller.
  return UTF8ToUTF16(path);
}

std::u16string TCVLEnvironment::GetAppDataDirectory() const {
  return HomeDirectory();
}

std::u16string TCVLEnvironment::GetCommonDataDirectory() const {
  return u"/etc";
}

std::u16string TCVLEnvironment::GetDocumentsDirectory() const {
  return HomeDirectory();
}

std::u16string TCVLEnvironment::GetComputerName() const {
  std::vector<char> buffer;
  InitStringBuffer(buffer, 256);
  // One byte less than the buffer holds is offered, so the last zero survives even when the system
  // cuts a long name without ending it.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::u16string();
  return CopyStringBuffer(std::string_view(buffer.data(), buffer.size()));
}

std::u16string TCVLEnvironment::GetUserName() const {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles, 1024, 2048 and so on, until it has
    // reached 1 MiB; after that ERANGE falls through to the empty result.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return std::u16string();
    // pw_name points into buffer, so the text is converted before the buffer goes.
    return UTF8ToUTF16(found->pw_name);
  }
}

int32_t TCVLEnvironment::GetProcessID() const {
  return static_cast<int32_t>(::getpid());
}

uintptr_t TCVLEnvironment::GetThreadID() const {
  return static_cast<uintptr_t>(::pthread_self());
}

int32_t TCVLEnvironment::GetLastError() const {
  return errno;
}

void TCVLEnvironment::SetLastError(int32_t value) const {
  errno = value;
}

// ---- Text conversions --------------------------------------------------------

int32_t TCVLEnvironment::LocaleToCodePage(int32_t /*localeID*/) const noexcept {
  return 0;
}

std::u16string TCVLEnvironment::MapStringToUnicode(std::string_view value, int32_t /*codePage*/) const {
  return UTF8ToUTF16(value);
}

std::string TCVLEnvironment::MapStringToAnsi(std::u16string_view value, int32_t /*codePage*/) const {
  return UTF16ToUTF8(value);
}

// ---- Locales ---------------------------------------------------------------------

bool TCVLEnvironment::ValidLocale(int32_t localeID) const {
  // The cvl:: prefix is needed here and in the look-ups below: without it the member of the same
  // name would hide the free routine.
  return cvl::ValidLocale(FLocales, localeID);
}

bool TCVLEnvironment::ValidLocaleName(const std::u16string& localeName, int32_t characterSet) const {
  return cvl::ValidLocaleName(FLocales, localeName, characterSet);
}

int32_t TCVLEnvironment::ConvertLocaleNameToID(const std::u16string& localeName, int32_t characterSet) const {
  return cvl::ConvertLocaleNameToID(FLocales, localeName, characterSet);
}

std::u16string TCVLEnvironment::ConvertIDToLocaleName(int32_t localeID, int32_t characterSet) const {
  return cvl::ConvertIDToLocaleName(FLocales, localeID, characterSet);
}

void TCVLEnvironment::GetLocaleNames(std::vector<std::u16string>& list, int32_t characterSet) const {
  cvl::GetLocaleNames(FLocales, list, characterSet);
}

std::u16string TCVLEnvironment::GetCollationName(int32_t id, int32_t characterSet) const {
  return cvl::GetCollationName(FLocales, id, characterSet);
}

// ---- Operating system ------------------------------------------------------------

std::u16string TCVLEnvironment::ErrorMessage(int32_t errorCode) const {
  std::vector<char> buffer;
  InitStringBuffer(buffer, 256);
  const char* text = StrErrorText(::strerror_r(errorCode, buffer.data(), buffer.size() - 1), buffer.data());
  return CopyStringBuffer(text == nullptr ? std::string_view() : std::string_view(text));
}

void TCVLEnvironment::RaiseLastError() const {
  // errno is read as the argument, before ErrorMessage allocates or calls the system, either of
  // which may change it.
  throw EGeneralException(ErrorMessage(GetLastError()));
}

void TCVLEnvironment::Sleep(uint32_t value) const {
  if (value == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(value)));
}

void TCVLEnvironment::YieldThread() const {
  std::this_thread::yield();
}

TCVLLibraryHandle TCVLEnvironment::LoadLibrary(const std::u16string& libraryFileName) const {
  const std::string name = EncodeString(libraryFileName);
  return reinterpret_cast<TCVLLibraryHandle>(::dlopen(name.c_str(), RTLD_LAZY));
}

void TCVLEnvironment::FreeLibrary(TCVLLibraryHandle& handle) const {
  if (handle == 0) return;
  void* library = reinterpret_cast<void*>(handle);
  // Cleared first, so code that runs while the library unloads and looks at the same variable
  // finds nothing to free a second time.
  handle = 0;
  ::dlclose(library);
}

void* TCVLEnvironment::GetFunctionPtr(TCVLLibraryHandle handle, const std::u16string& functionName) const {
  if (handle == 0) return nullptr;
  const std::string name = EncodeString(functionName);
  return ::dlsym(reinterpret_cast<void*>(handle), name.c_str());
}

// ---- The process-wide object ----------------------------------------------------

TCVLEnvironment& Environment() {
  // The outer static holds back other callers until Initialize has returned; with the inner one
  // alone, a second thread could get the object while its locales are still being added. If
  // Initialize throws, the next call runs it again on the same instance. Initialize must not call
  // Environment() itself, as that would re-enter the unfinished static.
  static TCVLEnvironment& environment = []() -> TCVLEnvironment& {
    static TCVLEnvironment instance;
    instance.Initialize();
    return instance;
  }();
  return environment;
}

namespace {
// The unit's start-up creates the environment before any engine call.
[[maybe_unused]] const bool kEnvironmentStarted = (Environment(), true);
}  // namespace

// ---- Unit routines ----------------------------------------------------------------

void InitStringBuffer(std::vector<char>& buffer, size_t size) {
  buffer.assign(size + 1, '\0');
}

std::u16string CopyStringBuffer(std::string_view buffer) {
  const size_t end = buffer.find('\0');
  return UTF8ToUTF16(buffer.substr(0, end));
}

std::string EncodeString(std::u16string_view value) {
  return UTF16ToUTF8(value);
}

std::u16string GUIDAsString() {
  // A version-4 (random) GUID: the first 32-bit field, two 16-bit fields and
  // eight bytes.
  uint8_t bytes[16];
  RandomBytes(bytes, sizeof bytes);
  // The high half of the byte becomes 4 and the low half stays random: 0xAB turns into 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are fixed, to 10, so the byte's first hex digit is 8, 9, A or B: 0xFF
  // turns into 0xBF.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return GUIDText(bytes);
}

std::u16string StringsArrayToString(std::span<const std::u16string> strings, int32_t count) {
  std::u16string text;
  const size_t n = count <= 0 ? 0 : std::min(strings.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += u"\r\n";
    text += strings[i];
  }
  return text;
}

bool ContainsUnicodePreamble(std::span<const uint8_t> bytes) noexcept {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

bool ContainsUnicodeChars(std::span<const uint8_t> bytes) noexcept {
  // UTF-16 text that begins with an ASCII character has one zero in its first pair: "A" is 41 00
  // or 00 41. A first character such as U+4E2D has none and gives false.
  return bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0);
}

}  // namespace cvl
