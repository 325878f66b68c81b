// The job statements run from their SQL text: each schedule's fields, the
// job's windows, user and body, and the statements that rename, switch,
// reset and drop jobs.
#include <gtest/gtest.h>

#include <string>

#include "config/cvljobs.h"
#include "evaluator/config_support.h"

namespace cvl {
namespace {

using E = TCVLLocalExprEvaluator;
using test::ConfigurationStatements;

// ---- Job schedules ------------------------------------------------------------------------------------

/// "1" for each chosen day (Monday first) or month (January first).
std::string Days(const TCVLJob& Job) {
  std::string days;
  for (int32_t day = 1; day <= 7; ++day) days += Job.GetDays(day) ? '1' : '0';
  return days;
}
std::string Months(const TCVLJob& Job) {
  std::string months;
  for (int32_t month = 1; month <= 12; ++month) months += Job.GetMonths(month) ? '1' : '0';
  return months;
}

TEST_F(ConfigurationStatements, EachScheduleSetsItsFieldsAndALaterAlterClearsWhatTheNewOneDoesNotUse) {
  struct TCase {
    const char16_t* Schedule;
    int32_t RunType;
    int32_t Interval;
    const char* Days;
    int32_t DayNumber;
    int32_t DayOfMonth;
    int32_t DayOfWeek;
    const char* Months;
  };
  // Run in order: the first creates the job, every later one alters it, so
  // each case also shows that the fields of the case before are cleared.
  const TCase cases[] = {
      {u"DAILY", 1, 0, "1111111", 0, 0, 0, "000000000000"},
      {u"MONTHLY ON LAST FRI OF JAN, JUL", 3, 0, "0000000", 0, 5, 5, "100000100000"},
      {u"MONTHLY ON DAY 15 OF JAN, FEB, MAR, APR, MAY, JUN, JUL, AUG, SEP, OCT, NOV, DEC", 3, 0, "0000000",
       15, 0, 0, "111111111111"},
      {u"EVERY 30 MINUTES", 8, 30, "1111111", 0, 0, 0, "000000000000"},
      {u"WEEKLY ON MON", 2, 0, "1000000", 0, 0, 0, "000000000000"},
      {u"EVERY 2 WEEKS ON MON, FRI", 5, 2, "1000100", 0, 0, 0, "000000000000"},
      {u"HOURLY ON SAT, SUN", 6, 0, "0000011", 0, 0, 0, "000000000000"},
      {u"EVERY 4 HOURS", 7, 4, "1111111", 0, 0, 0, "000000000000"},
      {u"EVERY 3 DAYS", 4, 3, "0000000", 0, 0, 0, "000000000000"},
      {u"AT SERVER START", 9, 0, "0000000", 0, 0, 0, "000000000000"},
      {u"ONCE", 0, 0, "0000000", 0, 0, 0, "000000000000"},
  };
  bool first = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::U8(c.Schedule));
    Succeeds(std::u16string(first ? u"CREATE" : u"ALTER") +
             u" JOB Nightly RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' " + c.Schedule +
             u" BETWEEN TIME '01:00:00' AND TIME '02:30:00' BEGIN END");
    first = false;
    const TCVLJob* job = Job(u"Nightly");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetRunType(), c.RunType);
    EXPECT_EQ(job->GetInterval(), c.Interval);
    EXPECT_EQ(Days(*job), c.Days);
    EXPECT_EQ(job->GetDayNumber(), c.DayNumber);
    EXPECT_EQ(job->GetDayOfMonth(), c.DayOfMonth);
    EXPECT_EQ(job->GetDayOfWeek(), c.DayOfWeek);
    EXPECT_EQ(Months(*job), c.Months);
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  }
}

TEST_F(ConfigurationStatements, AJobTakesItsWindowsUserAndBodyAndRunsAsWritten) {
  test::AddUser(*Session, u"Dave");
  Succeeds(
      u"CREATE JOB Nightly RUN AS Dave FROM DATE '2026-02-01' TO DATE '2026-03-31' DAILY ON MON, TUE "
      u"BETWEEN TIME '01:00:00' AND TIME '02:30:00' CATEGORY 'Upkeep' BEGIN END DESCRIPTION 'Night work' "
      u"VERSION 1.5 ATTRIBUTES 'a=1'");
  TCVLJob* job = Job(u"Nightly");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetRunUserName(), u"Dave");
  EXPECT_EQ(job->GetRunCategory(), u"Upkeep");
  EXPECT_EQ(job->GetDescription(), u"Night work");
  EXPECT_EQ(job->GetAttributes(), u"a=1");
  EXPECT_EQ(job->GetUserVersion(), Currency::FromRaw(15000));
  // The stored text gives the dates and times back as the statement wrote
  // them.
  const std::u16string sql = job->GetCreateSQL(false, false, false);
  for (const char16_t* part : {u"FROM DATE '2026-02-01' TO DATE '2026-03-31'", u"DAILY ON MON, TUE",
                               u"BETWEEN TIME '01:00' AND TIME '02:30:00.999'"})
    EXPECT_NE(sql.find(part), std::u16string::npos) << test::U8(part) << " in " << test::U8(sql);
  // The body compiles and runs.
  TCVLJob* prepared = Session->PrepareJob(u"Nightly");
  ASSERT_NE(prepared, nullptr);

  // A run user that does not exist: nothing changes, the error is logged
  // under ALTER JOB's function code.
  const ECVLException missing =
      Run(u"ALTER JOB Nightly RUN AS Nobody FROM DATE '2026-02-01' TO DATE '2026-03-31' ONCE "
          u"BETWEEN TIME '01:00:00' AND TIME '02:30:00' BEGIN END");
  EXPECT_NE(missing.GetErrorCode(), 0);
  EXPECT_TRUE(LoggedError(E::kAlterJobFunction));
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  ASSERT_NE(Job(u"Nightly"), nullptr);
  EXPECT_EQ(Job(u"Nightly")->GetRunUserName(), u"Dave");
  EXPECT_EQ(Job(u"Nightly")->GetRunType(), kJobRunDaily);
}

TEST_F(ConfigurationStatements, JobsAreRenamedSwitchedResetAndDropped) {
  Succeeds(
      u"CREATE JOB Nightly RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' ONCE "
      u"BETWEEN TIME '01:00:00' AND TIME '02:00:00' BEGIN END");
  Succeeds(u"RENAME JOB Nightly TO Daily");
  EXPECT_EQ(Job(u"Nightly"), nullptr);
  ASSERT_NE(Job(u"Daily"), nullptr);
  Succeeds(u"DISABLE JOBS");
  EXPECT_FALSE(Session->JobEnabled(u"Daily"));
  Succeeds(u"ENABLE JOB Daily");
  EXPECT_TRUE(Session->JobEnabled(u"Daily"));
  Succeeds(u"DISABLE JOB Daily");
  EXPECT_FALSE(Session->JobEnabled(u"Daily"));
  Succeeds(u"ENABLE JOBS");
  EXPECT_TRUE(Session->JobEnabled(u"Daily"));
  Session->GetConfigManager()->BeginUpdate();
  Job(u"Daily")->SetLastRun(1234);
  Session->GetConfigManager()->EndUpdate();
  Succeeds(u"RESET JOB Daily");
  EXPECT_EQ(Job(u"Daily")->GetLastRun(), 0);
  Succeeds(u"DROP JOB Daily");
  EXPECT_EQ(Job(u"Daily"), nullptr);
  EXPECT_NE(Run(u"DROP JOB Daily").GetErrorCode(), 0);
  EXPECT_TRUE(LoggedError(E::kDropJobFunction));
}

}  // namespace
}  // namespace cvl
