/*
 * Checks the process-wide environment object against the machine it runs on, together with free
 * helpers for string buffers, identifiers, joined strings and byte tests. Process, host, user and
 * file answers are compared with what POSIX calls such as getpid, gethostname, getpwuid and stat
 * report for the same process. These tests share the one object from Environment(), so the test
 * that needs a further locale adds it to a subclass instance of its own instead. The run needs a
 * writable /tmp and a loadable libm.so.6.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlrandom.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

TEST(EnvironmentTest, CalcElapsedTimeIsUnsignedAcrossTheWrap) {
  struct Case {
    uint32_t begin, end, elapsed;
  };
  // Elapsed time is the difference modulo 2^32. 4294967000 is 296 short of the wrap, so an end of
  // 296 gives 296 + 296 = 592, and the step from 4294967295 to 0 counts as 1.
  const Case cases[] = {
      {4294967000u, 296u, 592u},  // across the wrap
      {100u, 350u, 250u},        {0u, 0u, 0u}, {4294967295u, 0u, 1u}, {0u, 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TCVLEnvironment::CalcElapsedTime(c.begin, c.end), c.elapsed) << c.begin << " " << c.end;
  }
}

TEST(EnvironmentTest, TickCountFollowsSleep) {
  TCVLEnvironment& env = Environment();
  const uint32_t begin = env.GetTickCount();
  env.Sleep(30);
  const uint32_t elapsed = TCVLEnvironment::CalcElapsedTime(begin, env.GetTickCount());
  EXPECT_GE(elapsed, 29u);  // the tick truncates to whole milliseconds
  // A sleep may overrun on a busy machine, so this limit is loose. It still catches a reversed
  // subtraction, which would wrap to a value near 2^32.
  EXPECT_LT(elapsed, 10000u);

  const uint32_t before = env.GetTickCount();
  env.Sleep(0);
  env.YieldThread();
  EXPECT_LT(TCVLEnvironment::CalcElapsedTime(before, env.GetTickCount()), 10000u);

  // The coarse count is the same clock, at most a tick or so behind: read
  // between two fine readings, it lies within them but for that tick (the
  // thread may be held up between the readings on a busy machine).
  for (int i = 0; i < 3; ++i) {
    const uint32_t fine = env.GetTickCount();
    const uint32_t coarse = env.GetCoarseTickCount();
    const uint32_t after = env.GetTickCount();
    // Both spans end at the latest reading, so neither subtraction runs backwards. Measuring from
    // fine to coarse could give a small negative number, which wraps to a huge unsigned one. The
    // added 100 ms is the lag allowed to the coarse clock.
    EXPECT_LT(TCVLEnvironment::CalcElapsedTime(coarse, after),
              TCVLEnvironment::CalcElapsedTime(fine, after) + 100u);
    env.Sleep(30);
    // The coarse clock moves in steps, so a 30 ms sleep may show as somewhat less; hence 20 and
    // not 29.
    EXPECT_GE(TCVLEnvironment::CalcElapsedTime(coarse, env.GetCoarseTickCount()), 20u);
  }
}

TEST(EnvironmentTest, ProcessIdentityIsThisProcessAndHost) {
  TCVLEnvironment& env = Environment();
  EXPECT_EQ(env.GetProcessID(), static_cast<int32_t>(::getpid()));
  char host[256] = {};
  // One byte is held back because gethostname need not terminate a name it had to cut; the zeroed
  // array then still ends the string.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(U8(env.GetComputerName()), host);
  EXPECT_FALSE(env.GetComputerName().empty());
  // getpwuid gives null for a user without an account entry, and the environment is then expected
  // to answer with an empty name.
  const passwd* user = ::getpwuid(::getuid());
  EXPECT_EQ(U8(env.GetUserName()), user == nullptr ? "" : user->pw_name);
}

TEST(EnvironmentTest, ThreadIDsDifferBetweenThreads) {
  const uintptr_t mine = Environment().GetThreadID();
  // Starting from this thread's own number makes the test fail if the worker never stores one. The
  // join must come before the comparison, since it makes the worker's write visible here.
  uintptr_t other = mine;
  std::thread worker([&other] { other = Environment().GetThreadID(); });
  worker.join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(Environment().GetThreadID(), mine);
}

TEST(EnvironmentTest, FixedFoldersAndProperties) {
  TCVLEnvironment& env = Environment();
  EXPECT_EQ(env.GetTempDirectory(), u"/tmp");
  EXPECT_EQ(env.GetCommonDataDirectory(), u"/etc");
  EXPECT_TRUE(env.GetWindowsDirectory().empty());
  EXPECT_TRUE(env.GetSystemDirectory().empty());
  EXPECT_TRUE(env.GetModuleFileName().empty());
  EXPECT_EQ(env.GetOSPlatform(), TCVLOSPlatform::opUnknown);
  EXPECT_EQ(env.GetOSVersion().Raw(), 0);
  // Both per-user folders follow HOME as it stands now, and an unset HOME means empty text, not a
  // fallback folder.
  const char* home = std::getenv("HOME");
  const std::u16string expected = home == nullptr ? u"" : UTF8ToUTF16(home);
  EXPECT_EQ(env.GetAppDataDirectory(), expected);
  EXPECT_EQ(env.GetDocumentsDirectory(), expected);
}

TEST(EnvironmentTest, TempFileNamesAreNewEmptyAndUnique) {
  TCVLEnvironment& env = Environment();
  std::set<std::u16string> names;
  // The files stay on disk until the loop is over. Removing each one at once would free its name,
  // and a later repeat would then be legitimate.
  for (int i = 0; i < 20; ++i) {
    const std::u16string name = env.GetTempFileName();
    ASSERT_EQ(name.rfind(u"/tmp/cvl", 0), 0u) << U8(name);
    EXPECT_EQ(name.size(), 14u) << U8(name);  // "/tmp/cvl" and six characters
    struct stat info {};
    ASSERT_EQ(::stat(U8(name).c_str(), &info), 0) << U8(name);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_TRUE(names.insert(name).second) << "repeated " << U8(name);
  }
  for (const auto& name : names) std::remove(U8(name).c_str());
}

TEST(EnvironmentTest, LastErrorIsPerThreadErrnoWithItsText) {
  TCVLEnvironment& env = Environment();
  env.SetLastError(ENOENT);
  EXPECT_EQ(env.GetLastError(), ENOENT);
  EXPECT_EQ(errno, ENOENT);
  int32_t seenByOther = -1;
  std::thread worker([&env, &seenByOther] {
    env.SetLastError(EACCES);
    seenByOther = env.GetLastError();
  });
  worker.join();
  EXPECT_EQ(seenByOther, EACCES);
  // errno belongs to the thread, so the worker's EACCES must not replace the ENOENT set here
  // earlier.
  EXPECT_EQ(env.GetLastError(), ENOENT);

  EXPECT_EQ(env.ErrorMessage(ENOENT), u"No such file or directory");
  EXPECT_FALSE(env.ErrorMessage(123456).empty());  // unknown numbers still get a text

  env.SetLastError(EACCES);
  // The engine error is caught first, so that it is reported as a failure even if a wider handler
  // would accept it too.
  try {
    env.RaiseLastError();
  } catch (const ECVLException&) {
    FAIL() << "RaiseLastError raised an engine error";
  } catch (const EGeneralException& e) {
    EXPECT_EQ(e.GetMessage(), u"Permission denied");
  }
}

TEST(EnvironmentTest, LoadsLibraryAndResolvesSymbols) {
  TCVLEnvironment& env = Environment();
  TCVLLibraryHandle handle = env.LoadLibrary(u"libm.so.6");
  ASSERT_TRUE(env.LibraryLoaded(handle));
  using CosFunction = double (*)(double);
  auto* cosine = reinterpret_cast<CosFunction>(env.GetFunctionPtr(handle, u"cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(env.GetFunctionPtr(handle, u"no_such_function_here"), nullptr);
  // Freeing takes the handle by reference and sets it to 0, the value for "not loaded". That makes
  // a second call harmless.
  env.FreeLibrary(handle);
  EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(env.LibraryLoaded(handle));
  env.FreeLibrary(handle);  // a 0 handle is left alone
  EXPECT_EQ(handle, 0u);
  // In glibc a null handle given to dlsym means a search through everything loaded, where cos
  // might be found. Handle 0 must give null instead.
  EXPECT_EQ(env.GetFunctionPtr(0, u"cos"), nullptr);

  EXPECT_EQ(env.LoadLibrary(u"/no/such/library.so"), 0u);
}

TEST(EnvironmentTest, EightBitTextIsUTF8WhateverTheCodePage) {
  TCVLEnvironment& env = Environment();
  const std::u16string text = u"Gr\u00f6\u00dfe \u20ac \U0001F600";
  // The literal is split because a hexadecimal escape swallows the hex digits after it: \x9F
  // followed by "e" would be read as one number. The text covers sequences of one to four bytes,
  // the last a surrogate pair in UTF-16.
  const std::string bytes =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  for (int32_t codePage : {0, 1252, 65001}) {
    EXPECT_EQ(env.MapStringToAnsi(text, codePage), bytes) << codePage;
    EXPECT_EQ(env.MapStringToUnicode(bytes, codePage), text) << codePage;
  }
  EXPECT_EQ(env.LocaleToCodePage(1048576), 0);
  EXPECT_EQ(EncodeString(text), bytes);

  std::vector<char> buffer;
  InitStringBuffer(buffer, 8);
  // Eight characters were asked for; the ninth byte is the terminator.
  ASSERT_EQ(buffer.size(), 9u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '\0'), 9);
  // The explicit length 10 takes the view past the embedded zero, so the copy itself has to stop
  // there and drop "tail". Without a zero the whole text is taken.
  EXPECT_EQ(CopyStringBuffer(std::string_view("\xC3\xA9t\xC3\xA9\0tail", 10)), u"\u00e9t\u00e9");
  EXPECT_EQ(CopyStringBuffer("no terminator"), u"no terminator");
}

TEST(EnvironmentTest, GUIDTextForm) {
  const std::u16string guid = GUIDAsString();
  // 32 digits, four dashes and two braces make 38 characters. The groups of 8, 4, 4, 4 and 12
  // digits put the dashes at positions 10, 15, 20 and 25.
  ASSERT_EQ(guid.size(), 38u) << U8(guid);
  for (size_t i = 0; i < guid.size(); ++i) {
    const size_t position = i + 1;  // positions counted from 1
    const char16_t c = guid[i];
    if (position == 1) {
      EXPECT_EQ(c, u'{');
    } else if (position == 38) {
      EXPECT_EQ(c, u'}');
    } else if (position == 10 || position == 15 || position == 20 || position == 25) {
      EXPECT_EQ(c, u'-') << position;
    } else {
      EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << U8(guid);
    }
  }
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen.insert(GUIDAsString()).second);
}

// A random identifier uses all 128 bits: unlike a GUID's, its version digit
// (index 15) is not fixed.
TEST(EnvironmentTest, RandomIDHasTheGUIDFormAndNoFixedBits) {
  std::set<std::u16string> seen;
  std::set<char16_t> versionDigits;
  for (int i = 0; i < 200; ++i) {
    const std::u16string id = RandomIDAsString();
    ASSERT_EQ(id.size(), 38u) << U8(id);
    EXPECT_EQ(id.front(), u'{');
    EXPECT_EQ(id[9], u'-');
    EXPECT_EQ(id[24], u'-');
    EXPECT_EQ(id.back(), u'}');
    EXPECT_TRUE(seen.insert(id).second);
    versionDigits.insert(id[15]);
  }
  // A fixed digit would leave one value in the set. With 200 random draws from 16 digits, seeing
  // four or fewer is practically impossible.
  EXPECT_GT(versionDigits.size(), 4u);
}

TEST(EnvironmentTest, StringsArrayToStringJoinsWithCRLF) {
  const std::vector<std::u16string> strings{u"a", u"b", u"c"};
  struct Case {
    int32_t count;
    std::u16string text;
  };
  // The break goes between strings and not after the last. A count of 0 or less gives empty text,
  // and one beyond the list, 7 for three strings, stops at its end.
  const Case cases[] = {
      {2, u"a\r\nb"}, {3, u"a\r\nb\r\nc"}, {1, u"a"}, {0, u""}, {-1, u""}, {7, u"a\r\nb\r\nc"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringsArrayToString(strings, c.count), c.text) << c.count;
}

TEST(EnvironmentTest, UnicodeByteTests) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool preamble, unicodeChars;
  };
  // Only the order FF FE counts as a preamble. The character test wants a pair with a zero in one
  // half, in either order; a lone zero byte is too short, and the zero in the fourth byte of the
  // first row does not count.
  const Case cases[] = {
      {{0xFF, 0xFE, 0x41, 0x00}, true, false},
      {{0xFE, 0xFF}, false, false},
      {{0xFF}, false, false},
      {{}, false, false},
      {{0x41, 0x00}, false, true},
      {{0x00, 0x41}, false, true},
      {{0x41, 0x42}, false, false},
      {{0x00}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsUnicodePreamble(c.bytes), c.preamble) << c.bytes.size();
    EXPECT_EQ(ContainsUnicodeChars(c.bytes), c.unicodeChars) << c.bytes.size();
  }
}

// An environment whose start-up lists one further locale.
class EnvironmentWithLocale : public TCVLEnvironment {
 public:
  // Takes effect through Initialize, called on the finished object; a virtual call made in the
  // base constructor would not reach this override.
  void PopulateLocales() override { AddLocale(7, u"Extra", u"EX"); }
};

TEST(EnvironmentTest, LocaleLookupsConsultTheList) {
  TCVLEnvironment& env = Environment();
  EXPECT_EQ(env.GetNumLocales(), 0);
  EXPECT_EQ(env.GetLocales(0), nullptr);
  EXPECT_TRUE(env.ValidLocale(0));
  EXPECT_FALSE(env.ValidLocale(7));
  // Locale 0 is valid although the list is empty. Its name depends on the second argument, UNI for
  // 1 and ANSI for 0, and case and trailing blanks are ignored.
  EXPECT_TRUE(env.ValidLocaleName(u"uni  ", 1));
  EXPECT_FALSE(env.ValidLocaleName(u"UNI", 0));
  // Bits 20 and 21 of the number add _CI and _AI to the name, and the low bits hold the locale: 3
  // << 20 is locale 0 with both.
  EXPECT_EQ(env.GetCollationName(3 << 20, 1), u"UNI_CI_AI");

  EnvironmentWithLocale extra;
  extra.Initialize();
  ASSERT_EQ(extra.GetNumLocales(), 1);
  ASSERT_NE(extra.GetLocales(0), nullptr);
  EXPECT_EQ(extra.GetLocales(0)->GetShortName(), u"EX");
  EXPECT_EQ(extra.GetLocales(1), nullptr);
  EXPECT_EQ(extra.GetLocales(-1), nullptr);
  EXPECT_TRUE(extra.ValidLocale(7));
  EXPECT_TRUE(extra.ValidLocaleName(u"extra", 0));
  EXPECT_EQ(extra.ConvertLocaleNameToID(u"EXTRA", 1), 7);
  EXPECT_EQ(extra.ConvertIDToLocaleName(7, 1), u"Extra");
  EXPECT_EQ(extra.GetCollationName(7 | (1 << 20), 1), u"Extra_CI");
  std::vector<std::u16string> names;
  extra.GetLocaleNames(names, 0);
  // The built-in locale comes first in the names, though GetNumLocales counts only the added one.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ANSI", u"Extra"}));
}

}  // namespace
}  // namespace cvl
