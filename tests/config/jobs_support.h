// Dates, times and jobs for the job tests: calendar values built from their
// parts, and a job added to a test configuration with a whole-year window
// of 2021 from 08:00 to 17:00.
#pragma once

#include <memory>
#include <string>

#include "config/cvljobs.h"
#include "config_support_root.h"
#include "foundation/cvldatetime.h"

namespace cvl::test {

inline int32_t Date(int32_t Year, int32_t Month, int32_t Day) {
  int32_t date = 0;
  EXPECT_TRUE(MakeDate({Year, Month, Day}, date, false));
  return date;
}

inline int32_t Time(int32_t Hour, int32_t Minute, int32_t Second = 0, int32_t MSecond = 0) {
  int32_t time = 0;
  EXPECT_TRUE(MakeTime({Hour, Minute, Second, MSecond}, time));
  return time;
}

inline int64_t Stamp(int32_t Date, int32_t Time) {
  return DateToTimeStamp(Date, false) + Time;
}

/// A job "Nightly" in Root's job list, running as RunUser (when given),
/// with the window 2021-01-01 to 2021-12-31, 08:00 to 17:00.
inline TCVLJob& AddJob(TTestConfig& Root, TCVLUser* RunUser = nullptr,
                       const std::u16string& Name = u"Nightly") {
  std::unique_ptr<TCVLConfigObject> object(Root.GetJobs().GetNewObject());
  auto& job = static_cast<TCVLJob&>(*object);
  job.SetName(Name);
  job.SetLockSlot(Root.GetNewJobLockSlot());
  job.SetRunUser(RunUser);
  job.SetStartDate(Date(2021, 1, 1));
  job.SetEndDate(Date(2021, 12, 31));
  job.SetStartTime(Time(8, 0));
  job.SetEndTime(Time(17, 0));
  Root.GetJobs().Add(object.release());
  return job;
}

/// Chooses exactly the listed days (1 Monday to 7 Sunday).
inline void ChooseDays(TCVLJob& Job, std::initializer_list<int32_t> Days) {
  for (int32_t day = 1; day <= 7; ++day) Job.SetDays(day, false);
  for (int32_t day : Days) Job.SetDays(day, true);
}

inline void ChooseAllMonths(TCVLJob& Job) {
  for (int32_t month = 1; month <= 12; ++month) Job.SetMonths(month, true);
}

}  // namespace cvl::test
