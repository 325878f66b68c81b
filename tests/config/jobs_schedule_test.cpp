// Job schedules: whether a job is due at a moment and when it is next due,
// for every run type, the date and time windows, and the clock of an
// environment. All moments are in 2021 (January 4 is a Monday).
#include <gtest/gtest.h>

#include <functional>

#include "foundation/cvlenv.h"
#include "jobs_support.h"

namespace cvl {
namespace {

using test::ChooseAllMonths;
using test::ChooseDays;
using test::Date;
using test::Stamp;
using test::Time;
using test::TTestConfig;

using TSetup = std::function<void(TCVLJob&)>;

// Only the run type is set. The dates and times stay as AddJob made them, and the cases below rely
// on a window over the year 2021 from 08:00 to 17:00.
void Once(TCVLJob& Job) {
  Job.SetRunType(kJobRunOnce);
}

void MondaysAndWednesdays(TCVLJob& Job) {
  Job.SetRunType(kJobRunDaily);
  // Days are numbered from Monday as 1, so 3 is Wednesday.
  ChooseDays(Job, {1, 3});
}

void MonthlyOnDay31(TCVLJob& Job) {
  Job.SetRunType(kJobRunMonthly);
  // A month without a day 31 uses its last day: February 28 is due, while March 30 is not, because
  // March has a day 31.
  Job.SetDayNumber(31);
  ChooseAllMonths(Job);
}

void LastFridayOfJanuary(TCVLJob& Job) {
  Job.SetRunType(kJobRunMonthly);
  Job.SetDayOfMonth(kJobDayOfMonthLast);
  // Day 5 is Friday. The last Friday of January 2021 is the 29th, and as no other month is chosen,
  // nothing follows it within the dates of the job.
  Job.SetDayOfWeek(5);
  Job.SetMonths(1, true);
}

TSetup Every(int32_t RunType, int32_t Interval) {
  // The lambda outlives this call, so it has to copy both values; references to the parameters
  // would dangle.
  return [RunType, Interval](TCVLJob& Job) {
    Job.SetRunType(RunType);
    Job.SetInterval(Interval);
    // All days are chosen so that the interval alone decides; a day left out could hide a wrong
    // count.
    ChooseDays(Job, {1, 2, 3, 4, 5, 6, 7});
  };
}

/// Hourly from 08:30 on every day.
void HourlyFromHalfPast(TCVLJob& Job) {
  Job.SetRunType(kJobRunHourly);
  // The minute of the start time applies to every hour, so this job is due at 9:30, 10:30 and so
  // on, not 60 minutes after its last run.
  Job.SetStartTime(Time(8, 30));
  ChooseDays(Job, {1, 2, 3, 4, 5, 6, 7});
}

// Widens the window so that a run may fall on either side of midnight; from 08:00 to 17:00 such
// moments would be refused by the time alone.
void WholeDay(TCVLJob& Job) {
  Job.SetStartTime(Time(0, 0));
  Job.SetEndTime(Time(23, 59, 59));
}

struct TDueCase {
  const char* Name;
  TSetup Setup;
  // A LastRun of 0 means the job has never run.
  int64_t LastRun;
  int64_t Now;
  bool Due;
};

TEST(JobSchedule, IsDueByRunType) {
  const int32_t jan4 = Date(2021, 1, 4);  // a Monday
  // Day and week intervals count calendar days: a run on January 4 at 9:00 is due again on the 7th
  // at 8:00, though 72 hours have not passed. Hour intervals count clock hours: from 10:00, every
  // 2 hours is not due at 11:30 but is at 12:00. Minute intervals must carry over the hour, so
  // 10:50 plus 15 gives 11:05.
  const TDueCase cases[] = {
      {"once, never run", Once, 0, Stamp(jan4, Time(9, 0)), true},
      {"once that ran is never due again", Once, Stamp(jan4, Time(8, 0)), Stamp(jan4 + 30, Time(9, 0)),
       false},
      {"once before the time window", Once, 0, Stamp(jan4, Time(7, 59, 59)), false},
      {"once after the time window", Once, 0, Stamp(jan4, Time(17, 0, 1)), false},
      {"once before the date window", Once, 0, Stamp(Date(2020, 12, 31), Time(9, 0)), false},
      {"once after the date window", Once, 0, Stamp(Date(2022, 1, 1), Time(9, 0)), false},
      {"daily on a chosen day", MondaysAndWednesdays, 0, Stamp(jan4, Time(9, 0)), true},
      {"daily on a day not chosen", MondaysAndWednesdays, 0, Stamp(jan4 + 1, Time(9, 0)), false},
      {"daily, already run that day", MondaysAndWednesdays, Stamp(jan4, Time(8, 0)), Stamp(jan4, Time(16, 0)),
       false},
      {"monthly day 31 on February 28", MonthlyOnDay31, 0, Stamp(Date(2021, 2, 28), Time(9, 0)), true},
      {"monthly day 31 on February 27", MonthlyOnDay31, 0, Stamp(Date(2021, 2, 27), Time(9, 0)), false},
      {"monthly day 31 on March 30", MonthlyOnDay31, 0, Stamp(Date(2021, 3, 30), Time(9, 0)), false},
      {"monthly day 31 on March 31", MonthlyOnDay31, 0, Stamp(Date(2021, 3, 31), Time(9, 0)), true},
      {"last Friday on the last Friday", LastFridayOfJanuary, 0, Stamp(Date(2021, 1, 29), Time(9, 0)), true},
      {"last Friday on another Friday", LastFridayOfJanuary, 0, Stamp(Date(2021, 1, 22), Time(9, 0)), false},
      {"last Friday of a month not chosen", LastFridayOfJanuary, 0, Stamp(Date(2021, 2, 26), Time(9, 0)),
       false},
      {"every 3 days, 2 days on", Every(kJobRunEveryDays, 3), Stamp(jan4, Time(9, 0)),
       Stamp(jan4 + 2, Time(9, 0)), false},
      {"every 3 days, 3 days on", Every(kJobRunEveryDays, 3), Stamp(jan4, Time(9, 0)),
       Stamp(jan4 + 3, Time(8, 0)), true},
      {"every 2 weeks, 1 week on", Every(kJobRunEveryWeeks, 2), Stamp(jan4, Time(9, 0)),
       Stamp(jan4 + 7, Time(9, 0)), false},
      {"every 2 weeks, 2 weeks on", Every(kJobRunEveryWeeks, 2), Stamp(jan4, Time(9, 0)),
       Stamp(jan4 + 14, Time(9, 0)), true},
      {"hourly, the next hour before the start minute", HourlyFromHalfPast, Stamp(jan4, Time(10, 40)),
       Stamp(jan4, Time(11, 29)), false},
      {"hourly, the next hour at the start minute", HourlyFromHalfPast, Stamp(jan4, Time(10, 40)),
       Stamp(jan4, Time(11, 30)), true},
      {"hourly, the same hour", HourlyFromHalfPast, Stamp(jan4, Time(10, 31)), Stamp(jan4, Time(10, 59)),
       false},
      {"hourly, the next day", HourlyFromHalfPast, Stamp(jan4, Time(16, 40)), Stamp(jan4 + 1, Time(8, 30)),
       true},
      {"every 2 hours, one hour on", Every(kJobRunEveryHours, 2), Stamp(jan4, Time(10, 0)),
       Stamp(jan4, Time(11, 30)), false},
      {"every 2 hours, two hours on", Every(kJobRunEveryHours, 2), Stamp(jan4, Time(10, 0)),
       Stamp(jan4, Time(12, 0)), true},
      {"every 2 hours across midnight", Every(kJobRunEveryHours, 2), Stamp(jan4, Time(16, 0)),
       Stamp(jan4 + 1, Time(8, 0)), true},
      {"every 15 minutes, 14 minutes on", Every(kJobRunEveryMinutes, 15), Stamp(jan4, Time(10, 50)),
       Stamp(jan4, Time(11, 4)), false},
      {"every 15 minutes, 15 minutes on", Every(kJobRunEveryMinutes, 15), Stamp(jan4, Time(10, 50)),
       Stamp(jan4, Time(11, 5)), true},
      {"at server start, on a timer tick", [](TCVLJob& Job) { Job.SetRunType(kJobRunAtServerStart); }, 0,
       Stamp(jan4, Time(9, 0)), false},
      {"an unknown run type", [](TCVLJob& Job) { Job.SetRunType(10); }, 0, Stamp(jan4, Time(9, 0)), false},
  };
  for (const TDueCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new root and job for each case keep chosen days and months from adding up across cases.
    TTestConfig root;
    TCVLJob& job = test::AddJob(root);
    c.Setup(job);
    job.SetLastRun(c.LastRun);
    // The false says this is an ordinary timer tick, not the start of the server. A job for the
    // server start is therefore not due here.
    EXPECT_EQ(job.RequiresSchedulingAt(false, c.Now), c.Due);
  }
}

TEST(JobSchedule, EveryFifteenMinutesAfterTwentyThreeFiftyIsDueAtFivePastMidnight) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  Every(kJobRunEveryMinutes, 15)(job);
  // Without the wider window every check after midnight would be false for the wrong reason.
  WholeDay(job);
  const int32_t jan4 = Date(2021, 1, 4);
  // 23:50 plus 15 minutes is 00:05 on the next day. The elapsed time has to come from date and
  // time together; the time alone would go backwards from 23:50 to 0:00.
  job.SetLastRun(Stamp(jan4, Time(23, 50)));
  EXPECT_FALSE(job.RequiresSchedulingAt(false, Stamp(jan4, Time(23, 59))));
  EXPECT_FALSE(job.RequiresSchedulingAt(false, Stamp(jan4 + 1, Time(0, 0))));
  // One second short of the 15 minutes is not enough, so a started minute does not count as a full
  // one.
  EXPECT_FALSE(job.RequiresSchedulingAt(false, Stamp(jan4 + 1, Time(0, 4, 59))));
  EXPECT_TRUE(job.RequiresSchedulingAt(false, Stamp(jan4 + 1, Time(0, 5))));
}

TEST(JobSchedule, AtStartupOnlyServerStartJobsInTheirDatesAreDue) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  job.SetRunType(kJobRunAtServerStart);
  // The time window does not matter at start-up; the date window does.
  EXPECT_TRUE(job.RequiresSchedulingAt(true, Stamp(Date(2021, 6, 1), Time(3, 0))));
  EXPECT_FALSE(job.RequiresSchedulingAt(true, Stamp(Date(2022, 6, 1), Time(9, 0))));
  job.SetRunType(kJobRunOnce);
  // The same job at the same moment is refused at start-up and due on a tick, so the flag chooses
  // which run types are considered at all.
  EXPECT_FALSE(job.RequiresSchedulingAt(true, Stamp(Date(2021, 6, 1), Time(9, 0))));
  EXPECT_TRUE(job.RequiresSchedulingAt(false, Stamp(Date(2021, 6, 1), Time(9, 0))));
}

struct TNextCase {
  const char* Name;
  TSetup Setup;
  int64_t LastRun;
  int64_t Now;
  // A Next of 0 means there is no further run.
  int64_t Next;
};

TEST(JobSchedule, NextRunByRunType) {
  const int32_t jan4 = Date(2021, 1, 4);  // a Monday
  // When the next run falls on a later day, it begins at the start time of the window and not at
  // the time of the last run: every 3 days after January 4 at 10:00 gives the 7th at 8:00. Every
  // 15 minutes after 16:50 would be 17:05, past the end at 17:00, so it moves to 8:00 the next
  // day. A run that would land after the last date gives 0, as for the Monday that follows
  // December 30.
  const TNextCase cases[] = {
      {"once, never run: now", Once, 0, Stamp(jan4, Time(9, 15)), Stamp(jan4, Time(9, 15))},
      {"once that ran: none", Once, Stamp(jan4, Time(8, 0)), Stamp(jan4, Time(9, 0)), 0},
      {"once before the start date: its start", Once, 0, Stamp(Date(2020, 6, 1), Time(12, 0)),
       Stamp(Date(2021, 1, 1), Time(8, 0))},
      {"once after the end date: none", Once, 0, Stamp(Date(2022, 1, 1), Time(9, 0)), 0},
      {"daily, before the start time of a chosen day", MondaysAndWednesdays, 0, Stamp(jan4, Time(6, 0)),
       Stamp(jan4, Time(8, 0))},
      {"daily, after the end time: the next chosen day", MondaysAndWednesdays, 0, Stamp(jan4, Time(18, 0)),
       Stamp(jan4 + 2, Time(8, 0))},
      {"daily, on a day not chosen", MondaysAndWednesdays, 0, Stamp(jan4 + 1, Time(9, 0)),
       Stamp(jan4 + 2, Time(8, 0))},
      {"daily, past the last chosen day of the window", MondaysAndWednesdays, 0,
       Stamp(Date(2021, 12, 30), Time(9, 0)), 0},
      {"monthly day 31 in February", MonthlyOnDay31, 0, Stamp(Date(2021, 2, 1), Time(9, 0)),
       Stamp(Date(2021, 2, 28), Time(8, 0))},
      {"last Friday of January", LastFridayOfJanuary, 0, Stamp(Date(2021, 1, 1), Time(9, 0)),
       Stamp(Date(2021, 1, 29), Time(8, 0))},
      {"last Friday of January, once it passed", LastFridayOfJanuary, 0, Stamp(Date(2021, 1, 30), Time(9, 0)),
       0},
      {"every 3 days", Every(kJobRunEveryDays, 3), Stamp(jan4, Time(10, 0)), Stamp(jan4, Time(11, 0)),
       Stamp(jan4 + 3, Time(8, 0))},
      {"every 2 weeks on Mondays",
       [](TCVLJob& Job) { Every(kJobRunEveryWeeks, 2)(Job), ChooseDays(Job, {1}); }, Stamp(jan4, Time(10, 0)),
       Stamp(jan4 + 1, Time(9, 0)), Stamp(jan4 + 14, Time(8, 0))},
      {"every 3 days beyond the end date", Every(kJobRunEveryDays, 3), Stamp(Date(2021, 12, 30), Time(10, 0)),
       Stamp(Date(2021, 12, 30), Time(11, 0)), 0},
      {"hourly: the next hour at the start minute", HourlyFromHalfPast, Stamp(jan4, Time(10, 40)),
       Stamp(jan4, Time(10, 45)), Stamp(jan4, Time(11, 30))},
      {"every 2 hours", Every(kJobRunEveryHours, 2), Stamp(jan4, Time(10, 40)), Stamp(jan4, Time(10, 45)),
       Stamp(jan4, Time(12, 0))},
      {"every 15 minutes", Every(kJobRunEveryMinutes, 15), Stamp(jan4, Time(10, 40)),
       Stamp(jan4, Time(10, 41, 30)), Stamp(jan4, Time(10, 56))},
      {"every 15 minutes past the end time: the next day", Every(kJobRunEveryMinutes, 15),
       Stamp(jan4, Time(16, 50)), Stamp(jan4, Time(16, 51)), Stamp(jan4 + 1, Time(8, 0))},
      {"at server start: none", [](TCVLJob& Job) { Job.SetRunType(kJobRunAtServerStart); }, 0,
       Stamp(jan4, Time(9, 0)), 0},
      {"weekly without a day: none", [](TCVLJob& Job) { Job.SetRunType(kJobRunWeekly); }, 0,
       Stamp(jan4, Time(9, 0)), 0},
  };
  for (const TNextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestConfig root;
    TCVLJob& job = test::AddJob(root);
    c.Setup(job);
    job.SetLastRun(c.LastRun);
    EXPECT_EQ(job.NextRunAt(c.Now), c.Next);
  }
}

// Equal start and end times count as no window at all, although the end is stored with 999
// milliseconds added. The check comes before the run type, so start-up is refused as well.
TEST(JobSchedule, AnEmptyTimeWindowIsNeverDueAndHasNoNextRun) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  const int64_t now = Stamp(Date(2021, 1, 4), Time(10, 0));
  for (int32_t runType : {kJobRunOnce, kJobRunDaily, kJobRunEveryMinutes, kJobRunAtServerStart}) {
    SCOPED_TRACE(runType);
    job.SetRunType(runType);
    ChooseDays(job, {1, 2, 3, 4, 5, 6, 7});
    // The start and end are set again in every round, because the round before left the end one
    // second later.
    job.SetStartTime(Time(10, 0));
    job.SetEndTime(Time(10, 0));  // becomes 10:00:00.999
    EXPECT_EQ(job.NextRunAt(now), 0);
    EXPECT_FALSE(job.RequiresSchedulingAt(false, now));
    EXPECT_FALSE(job.RequiresSchedulingAt(true, now));
    job.SetEndTime(Time(10, 0, 1));  // one second is a window
    // With a real window the three other types are due on a tick. A job for the server start still
    // is not, since the flag is false.
    EXPECT_EQ(job.RequiresSchedulingAt(false, now), runType != kJobRunAtServerStart);
  }
}

TEST(JobSchedule, TheEnvironmentsClockIsNow) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  MondaysAndWednesdays(job);
  TCVLEnvironment env;
  TCVLParsedTimeStamp moment{2021, 1, 5, 12, 0, 0, 0};  // a Tuesday
  // The clock reads moment by reference, so changing a field below moves the time without setting
  // a new source. The variable has to live as long as the environment may ask for the time.
  env.SetClockSource([&moment](bool) { return moment; });
  EXPECT_FALSE(job.RequiresScheduling(false, env));
  EXPECT_EQ(job.NextRun(env), Stamp(Date(2021, 1, 6), Time(8, 0)));
  moment.Day = 6;
  EXPECT_TRUE(job.RequiresScheduling(false, env));
  // On a chosen day inside the window the next run is the present moment, 12:00, and not the start
  // time at 8:00 that has already passed.
  EXPECT_EQ(job.NextRun(env), Stamp(Date(2021, 1, 6), Time(12, 0)));
}

TEST(JobSchedule, AWideWindowWithoutAMatchEndsQuickly) {
  // Records can hold any values: an interval beyond the window, or a
  // window to the last date, must not make the search run day by day.
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  job.SetEndDate(kMaxDate);
  // This is the largest 32-bit value, so adding it to a positive day number does not fit into 32
  // bits. The sum has to be formed more widely, or it could wrap to a date within the window.
  Every(kJobRunEveryDays, 2147483647)(job);
  job.SetLastRun(Stamp(Date(2021, 1, 4), Time(9, 0)));
  EXPECT_EQ(job.NextRunAt(Stamp(Date(2021, 1, 5), Time(9, 0))), 0);
  job.SetRunType(kJobRunMonthly);
  // No month has a day 0, so although every month is chosen the search finds nothing and must
  // still end with 0.
  job.SetDayNumber(0);
  ChooseAllMonths(job);
  EXPECT_EQ(job.NextRunAt(Stamp(Date(2021, 1, 5), Time(9, 0))), 0);
}

}  // namespace
}  // namespace cvl
