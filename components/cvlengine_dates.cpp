// The engine component's date and interval arithmetic on framework
// date-times, through the engine's own routines.
#include "components/cvlengine.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"

namespace cvl {

namespace {

// Milliseconds in a day, 24 * 60 * 60 * 1000. FromTimeStamp divides by it to get the whole-day
// part of a time stamp.
constexpr int64_t kMSecsPerDay = 86400000;

// The engine routines take the interval kind as a plain integer, so the enumerators must keep the
// numbers the engine expects; reordering the enum would silently change the arithmetic.
int32_t YearMonthSubType(TCVLYearMonthIntervalType Type) {
  return static_cast<int32_t>(Type);
}

int32_t DayTimeSubType(TCVLDayTimeIntervalType Type) {
  return static_cast<int32_t>(Type);
}

// The engine gives 0 (no date) for a result outside the years it holds; as a
// framework date-time that would read as 1899-12-30, so it is refused.
[[noreturn]] void NoDateError() {
  db::ConvertError(u"Invalid date or time value", {});
}

// Negative values are refused along with 0, so the conversion sees day numbers from 1 upwards.
db::TDateTime FromDate(int32_t Date) {
  if (Date <= 0) NoDateError();
  return {DateToNativeDate(Date)};
}

// The test is on whole days, because a stamp on day 0 can still carry a time of day and so be
// above 0. The division truncates toward zero: 86399999 gives 0 and is refused, 86400000 gives 1
// and passes.
db::TDateTime FromTimeStamp(int64_t TimeStamp) {
  if (TimeStamp / kMSecsPerDay <= 0) NoDateError();
  return {TimeStampToNativeDateTime(TimeStamp)};
}

// No check here, unlike the two helpers above: a result of 0 is converted like any other time.
db::TDateTime FromTime(int32_t Time) {
  return {TimeToNativeTime(Time)};
}

}  // namespace

// The sum is made on the engine's day number and comes back through FromDate, so a result outside
// the engine's years raises an error instead of returning a date.
db::TDateTime TCVLEngine::AddYearMonthToDate(db::TDateTime Date, int32_t YearMonth,
                                             TCVLYearMonthIntervalType IntervalType) {
  return FromDate(
      AddYearMonthIntervalToDate(NativeDateToDate(Date.Value), YearMonth, YearMonthSubType(IntervalType)));
}

// Uses the time stamp form rather than the date form, so the time of day is part of what the
// engine works on.
db::TDateTime TCVLEngine::AddYearMonthToDateTime(db::TDateTime DateTime, int32_t YearMonth,
                                                 TCVLYearMonthIntervalType IntervalType) {
  return FromTimeStamp(AddYearMonthIntervalToTimeStamp(NativeDateTimeToTimeStamp(DateTime.Value), YearMonth,
                                                       YearMonthSubType(IntervalType)));
}

// FromTime refuses nothing, so how a sum past midnight comes out is decided by the engine routine
// alone.
db::TDateTime TCVLEngine::AddDayTimeToTime(db::TDateTime Time, int64_t DayTime,
                                           TCVLDayTimeIntervalType IntervalType) {
  return FromTime(
      AddDayTimeIntervalToTime(NativeTimeToTime(Time.Value), DayTime, DayTimeSubType(IntervalType)));
}

db::TDateTime TCVLEngine::AddDayTimeToDateTime(db::TDateTime DateTime, int64_t DayTime,
                                               TCVLDayTimeIntervalType IntervalType) {
  return FromTimeStamp(AddDayTimeIntervalToTimeStamp(NativeDateTimeToTimeStamp(DateTime.Value), DayTime,
                                                     DayTimeSubType(IntervalType)));
}

// The result is an interval, not a date, so it is returned as the engine gives it; 0 is a proper
// answer here and is not refused.
int32_t TCVLEngine::SubtractDateFromDateAsYearMonth(db::TDateTime Date1, db::TDateTime Date2,
                                                    TCVLYearMonthIntervalType IntervalType) {
  return SubtractDateFromDateAsYearMonthInterval(NativeDateToDate(Date1.Value), NativeDateToDate(Date2.Value),
                                                 YearMonthSubType(IntervalType));
}

// Day-time intervals are 64 bits wide, year-month ones 32; a caller must not narrow this result.
int64_t TCVLEngine::SubtractDateFromDateAsDayTime(db::TDateTime Date1, db::TDateTime Date2,
                                                  TCVLDayTimeIntervalType IntervalType) {
  return SubtractDateFromDateAsDayTimeInterval(NativeDateToDate(Date1.Value), NativeDateToDate(Date2.Value),
                                               DayTimeSubType(IntervalType));
}

int64_t TCVLEngine::SubtractTimeFromTimeAsDayTime(db::TDateTime Time1, db::TDateTime Time2,
                                                  TCVLDayTimeIntervalType IntervalType) {
  return SubtractTimeFromTimeAsDayTimeInterval(NativeTimeToTime(Time1.Value), NativeTimeToTime(Time2.Value),
                                               DayTimeSubType(IntervalType));
}

// Both sides are converted to time stamps, so the time of day counts, unlike in
// SubtractDateFromDateAsDayTime, which passes dates.
int64_t TCVLEngine::SubtractDateTimeFromDateTimeAsDayTime(db::TDateTime DateTime1, db::TDateTime DateTime2,
                                                          TCVLDayTimeIntervalType IntervalType) {
  return SubtractTimeStampFromTimeStampAsDayTimeInterval(NativeDateTimeToTimeStamp(DateTime1.Value),
                                                         NativeDateTimeToTimeStamp(DateTime2.Value),
                                                         DayTimeSubType(IntervalType));
}

// Subtraction has its own engine routine; YearMonth is handed over as it is, not negated and
// added.
db::TDateTime TCVLEngine::SubtractYearMonthFromDate(db::TDateTime Date, int32_t YearMonth,
                                                    TCVLYearMonthIntervalType IntervalType) {
  return FromDate(SubtractYearMonthIntervalFromDate(NativeDateToDate(Date.Value), YearMonth,
                                                    YearMonthSubType(IntervalType)));
}

db::TDateTime TCVLEngine::SubtractYearMonthFromDateTime(db::TDateTime DateTime, int32_t YearMonth,
                                                        TCVLYearMonthIntervalType IntervalType) {
  return FromTimeStamp(SubtractYearMonthIntervalFromTimeStamp(NativeDateTimeToTimeStamp(DateTime.Value),
                                                              YearMonth, YearMonthSubType(IntervalType)));
}

db::TDateTime TCVLEngine::SubtractDayTimeFromTime(db::TDateTime Time, int64_t DayTime,
                                                  TCVLDayTimeIntervalType IntervalType) {
  return FromTime(
      SubtractDayTimeIntervalFromTime(NativeTimeToTime(Time.Value), DayTime, DayTimeSubType(IntervalType)));
}

// Taking away more than the stamp holds leaves a day part of 0 or less, which FromTimeStamp turns
// into an error.
db::TDateTime TCVLEngine::SubtractDayTimeFromDateTime(db::TDateTime DateTime, int64_t DayTime,
                                                      TCVLDayTimeIntervalType IntervalType) {
  return FromTimeStamp(SubtractDayTimeIntervalFromTimeStamp(NativeDateTimeToTimeStamp(DateTime.Value),
                                                            DayTime, DayTimeSubType(IntervalType)));
}

}  // namespace cvl
