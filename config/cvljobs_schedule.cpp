// Jobs: whether a job is due at a moment, and when it is next due.
//
// Both read local time stamps (milliseconds since 0001-01-01). A schedule
// whose time window is empty is never due and has no next run: the window
// is empty when the start is not before the end taken without its
// milliseconds (the end always carries 999 of them, so "between 10:00 and
// 10:00" is empty). The search for the next run skips what cannot match (no day
// or month chosen, a day number or ordinal that no month has, the days
// before an interval has passed), so it ends within a year of candidates
// whatever the record holds.
#include <algorithm>

#include "config/cvljobs.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"

namespace cvl {

namespace {

constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;

/// A time stamp split into its date and its time of day.
struct TMoment {
  int32_t Date = 0;
  int32_t Time = 0;
  explicit TMoment(int64_t TimeStamp)
      : Date(DateFromTimeStamp(TimeStamp)), Time(TimeFromTimeStamp(TimeStamp)) {}
};

TCVLParsedTime TimeParts(int32_t Time) {
  TCVLParsedTime parts;
  ParseTime(Time, parts);
  return parts;
}

int32_t HourOf(int32_t Time) {
  return TimeParts(Time).Hour;
}

int32_t MinuteOf(int32_t Time) {
  return TimeParts(Time).Minute;
}

int64_t At(int64_t Date, int32_t Time) {
  return Date * kMSecsPerDay + Time;
}

bool AnyChosen(bool (TCVLJob::*Chosen)(int32_t) const noexcept, const TCVLJob& Job, int32_t Count) {
  for (int32_t i = 1; i <= Count; ++i)
    if ((Job.*Chosen)(i)) return true;
  return false;
}

}  // namespace

bool TCVLJob::DayChosen(int32_t Date) const {
  return GetDays(ISODayOfWeek(Date));
}

bool TCVLJob::MonthlyDayFits(int32_t Date) const {
  TCVLParsedDate parts;
  ParseDate(Date, parts);
  if (!GetMonths(parts.Month)) return false;
  if (FDayOfMonth != 0) return IsDayofMonth(Date, FDayOfMonth, FDayOfWeek);
  return parts.Day == FDayNumber || (FDayNumber > parts.Day && Date == LastDayOfMonth(Date));
}

bool TCVLJob::EmptyTimeWindow() const {
  int32_t end = FEndTime;
  SetMilliSeconds(end, 0);
  return FStartTime >= end;
}

bool TCVLJob::CannotMatch() const {
  switch (FRunType) {
    case kJobRunDaily:
    case kJobRunWeekly:
    case kJobRunEveryWeeks:
    case kJobRunHourly:
    case kJobRunEveryHours:
    case kJobRunEveryMinutes:
      return !AnyChosen(&TCVLJob::GetDays, *this, 7);
    case kJobRunMonthly:
      if (!AnyChosen(&TCVLJob::GetMonths, *this, 12)) return true;
      if (FDayOfMonth == 0) return FDayNumber < 1;
      return FDayOfMonth < kJobDayOfMonthFirst || FDayOfMonth > kJobDayOfMonthLast || FDayOfWeek < 1 ||
             FDayOfWeek > 7;
    default:
      return false;
  }
}

bool TCVLJob::RequiresScheduling(bool IsStartup, const TCVLEnvironment& Env) const {
  return RequiresSchedulingAt(IsStartup, CurrentTimeStamp(false, Env));
}

bool TCVLJob::RequiresSchedulingAt(bool IsStartup, int64_t Now) const {
  if (EmptyTimeWindow() || FEndDate < FStartDate) return false;
  const TMoment now(Now);
  const TMoment last(FLastRun);
  const bool dateWindow = FStartDate <= now.Date && now.Date <= FEndDate;
  if (IsStartup) return FRunType == kJobRunAtServerStart && dateWindow;
  const bool timeWindow = FStartTime <= now.Time && now.Time <= FEndTime;
  if (!dateWindow || !timeWindow) return false;
  const int64_t days = int64_t{now.Date} - last.Date;  // days since the last run
  const int64_t hours = days * 24 + HourOf(now.Time) - HourOf(last.Time);
  const bool startMinuteReached = MinuteOf(now.Time) >= MinuteOf(FStartTime);
  switch (FRunType) {
    case kJobRunOnce:
      return FLastRun == 0;
    case kJobRunDaily:
    case kJobRunWeekly:
      return DayChosen(now.Date) && days > 0;
    case kJobRunMonthly:
      return MonthlyDayFits(now.Date) && days > 0;
    case kJobRunEveryDays:
      return days >= FInterval;
    case kJobRunEveryWeeks:
      return DayChosen(now.Date) && days >= int64_t{7} * FInterval;
    case kJobRunHourly:
      return DayChosen(now.Date) && startMinuteReached && (days > 0 || (days == 0 && hours >= 1));
    case kJobRunEveryHours:
      return DayChosen(now.Date) && days >= 0 && hours >= FInterval && startMinuteReached;
    case kJobRunEveryMinutes: {
      if (!DayChosen(now.Date) || days < 0) return false;
      if (days == 0 && HourOf(now.Time) < HourOf(last.Time)) return false;
      return hours * 60 + MinuteOf(now.Time) - MinuteOf(last.Time) >= FInterval;
    }
    default:
      return false;
  }
}

int64_t TCVLJob::NextRun(const TCVLEnvironment& Env) const {
  return NextRunAt(CurrentTimeStamp(false, Env));
}

int64_t TCVLJob::NextRunAt(int64_t Now) const {
  if (EmptyTimeWindow()) return 0;
  if ((FRunType == kJobRunOnce && FLastRun != 0) || FRunType < kJobRunOnce || FRunType > kJobRunEveryMinutes)
    return 0;
  if (CannotMatch()) return 0;
  const TMoment last(FLastRun);
  int64_t candidate = std::max(Now, FLastRun);
  {
    const TMoment start(candidate);
    candidate = start.Date < FStartDate ? At(FStartDate, FStartTime)
                                        : At(start.Date, std::max(FStartTime, start.Time));
  }
  // The first date on which the interval since the last run has passed.
  int64_t firstDate = 0;
  if (FRunType == kJobRunEveryDays) firstDate = int64_t{last.Date} + FInterval;
  if (FRunType == kJobRunEveryWeeks) firstDate = int64_t{last.Date} + int64_t{7} * FInterval;
  if (firstDate > FEndDate) return 0;
  while (true) {
    const TMoment c(candidate);
    if (c.Date > FEndDate) return 0;
    const int64_t nextDay = At(int64_t{c.Date} + 1, FStartTime);
    if (c.Time > FEndTime || c.Date < firstDate) {
      candidate = std::max(nextDay, At(firstDate, FStartTime));
      continue;
    }
    int64_t step = 0;  // the hour or minute step on a chosen day that is too early
    switch (FRunType) {
      case kJobRunOnce:
      case kJobRunEveryDays:
        return candidate;
      case kJobRunDaily:
      case kJobRunWeekly:
      case kJobRunEveryWeeks:
        if (DayChosen(c.Date)) return candidate;
        break;
      case kJobRunMonthly:
        if (MonthlyDayFits(c.Date)) return candidate;
        break;
      case kJobRunHourly:
      case kJobRunEveryHours: {
        if (!DayChosen(c.Date)) break;
        const int64_t hours = FRunType == kJobRunHourly ? 1 : FInterval;
        if (c.Date > last.Date || HourOf(last.Time) + hours <= HourOf(c.Time)) return candidate;
        step = hours * kMSecsPerHour;
        break;
      }
      case kJobRunEveryMinutes:
        if (!DayChosen(c.Date)) break;
        if (c.Date > last.Date || HourOf(last.Time) < HourOf(c.Time) ||
            int64_t{MinuteOf(last.Time)} + FInterval <= MinuteOf(c.Time))
          return candidate;
        step = int64_t{FInterval} * kMSecsPerMinute;
        break;
      default:
        return 0;
    }
    const TMoment stepped(candidate + step);
    if (step <= 0 || stepped.Date != c.Date) {
      // No step, or one into the next day: that day from its start time.
      candidate = nextDay;
      continue;
    }
    TCVLParsedTime parts = TimeParts(stepped.Time);
    const TCVLParsedTime start = TimeParts(FStartTime);
    if (FRunType != kJobRunEveryMinutes) parts.Minute = start.Minute;
    parts.Second = FRunType == kJobRunEveryMinutes ? start.Second : 0;
    parts.MSecond = 0;
    int32_t time = 0;
    MakeTime(parts, time);
    candidate = At(c.Date, time);
  }
}

}  // namespace cvl
