// Environment objects side by side: each engine's own clock and operating
// system, and the process-wide one for code that has no engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "datetime_support.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlformat.h"
#include "foundation/cvlutf.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::D;
using test::T;
using test::U8;

// An environment of a test's own kind: its own computer name and temporary
// folder, and a fixed clock.
class TTestEnvironment : public TCVLEnvironment {
 public:
  TTestEnvironment(std::u16string computerName, std::u16string tempDirectory, TCVLParsedTimeStamp now)
      : FComputerName(std::move(computerName)), FTempDirectory(std::move(tempDirectory)) {
    Initialize();
    SetClockSource([now](bool) { return now; });
  }

  std::u16string GetComputerName() const override { return FComputerName; }
  std::u16string GetTempDirectory() const override { return FTempDirectory; }

 private:
  std::u16string FComputerName;
  std::u16string FTempDirectory;
};

// Puts a fixed clock in place of the process-wide one while the object lives.
class DefaultClockAt {
 public:
  explicit DefaultClockAt(TCVLParsedTimeStamp now)
      : FPrevious(Environment().SetClockSource([now](bool) { return now; })) {}
  ~DefaultClockAt() { Environment().SetClockSource(FPrevious); }
  DefaultClockAt(const DefaultClockAt&) = delete;
  DefaultClockAt& operator=(const DefaultClockAt&) = delete;

 private:
  TCVLClockSource FPrevious;
};

TEST(EnvironmentObjectTest, CodeGivenAnEnvironmentReadsItsClock) {
  const DefaultClockAt in2100({2100, 1, 1, 8, 0, 0, 0});
  TTestEnvironment a(u"alpha", u"/tmp", {2026, 3, 1, 0, 30, 15, 250});
  TTestEnvironment b(u"beta", u"/tmp", {1999, 12, 31, 23, 59, 59, 999});

  EXPECT_EQ(CurrentDate(false, a), D(2026, 3, 1));
  EXPECT_EQ(CurrentTime(false, a), T(0, 30, 15, 250));
  EXPECT_EQ(CurrentTimeStamp(true, b), DateToTimeStamp(D(1999, 12, 31), false) + T(23, 59, 59, 999));
  EXPECT_EQ(GetCurrentYear(b), 1999);
  EXPECT_EQ(CurrentDate(false), D(2100, 1, 1));  // no environment given: the process-wide one

  // A two-digit year lies in the hundred years from 50 before the year of
  // the clock the reader is given; the time stamp reader hands its
  // environment on to the date reader.
  TCVLDateFormat dates;
  GetDateFormat(u"dd/mm/yy", dates);
  TCVLTimeFormat times;
  GetTimeFormat(u"hh:mm", u"AM", u"PM", times);
  struct Case {
    const TCVLEnvironment& env;
    int32_t year;
  };
  for (const Case& c : {Case{a, 2049}, Case{b, 1949}, Case{Environment(), 2149}}) {
    int32_t date = 0;
    EXPECT_TRUE(FormattedStrToDate(u"01/02/49", dates, date, c.env));
    EXPECT_EQ(date, D(c.year, 2, 1));
    int64_t timeStamp = 0;
    EXPECT_TRUE(FormattedStrToTimeStamp(u"01/02/49 10:30", dates, times, timeStamp, c.env));
    EXPECT_EQ(timeStamp, DateToTimeStamp(D(c.year, 2, 1), false) + T(10, 30));
  }

  // Putting one environment back on the system clock leaves the others alone.
  EXPECT_TRUE(a.SetClockSource({}));
  const int64_t unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  EXPECT_NEAR(static_cast<double>(CurrentTimeStamp(true, a)),
              static_cast<double>(int64_t{719163} * 86400000 + unixMs), 2000.0);
  EXPECT_EQ(GetCurrentYear(b), 1999);
  EXPECT_EQ(GetCurrentYear(), 2100);
}

TEST(EnvironmentObjectTest, EachEnvironmentAnswersForItsOwnOperatingSystem) {
  char folder[] = "/tmp/cvlenvXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const TTestEnvironment a(u"alpha", UTF8ToUTF16(folder), {});
  const TTestEnvironment b(u"beta", u"/no/such/folder", {});  // temporary files fail here
  const TCVLEnvironment& asEnvironment = a;

  EXPECT_EQ(asEnvironment.GetComputerName(), u"alpha");
  EXPECT_EQ(b.GetComputerName(), u"beta");
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(U8(Environment().GetComputerName()), host);

  // GetTempFileName makes its file in the folder of its own environment.
  const std::string inFolder = U8(asEnvironment.GetTempFileName());
  EXPECT_EQ(inFolder.rfind(std::string(folder) + "/cvl", 0), 0u) << inFolder;
  struct stat info {};
  EXPECT_EQ(::stat(inFolder.c_str(), &info), 0) << inFolder;
  b.SetLastError(0);
  EXPECT_EQ(b.GetTempFileName(), u"");
  EXPECT_EQ(b.GetLastError(), ENOENT);
  const std::string inTmp = U8(Environment().GetTempFileName());
  EXPECT_EQ(inTmp.rfind("/tmp/cvl", 0), 0u) << inTmp;

  std::remove(inFolder.c_str());
  std::remove(inTmp.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace cvl
