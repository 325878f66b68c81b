/*
 * Turns clock readings and floating native day counts into integer engine dates, times and
 * millisecond timestamps and back, and answers calendar questions. Incoming native values pass
 * through SplitNative, outgoing ones through EncodeNative, and the two treat days before
 * 1899-12-30 as mirror images. The calendar helpers check the day number, parse it into parts and
 * finish with day-number arithmetic. No state is kept between calls.
 */
#include "foundation/cvlclock.h"

#include <cmath>

#include "foundation/cvlnumtext.h"
#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl {

namespace {

constexpr int32_t kNativeEpoch = 693594;  // 1899-12-30
constexpr double kMSecsPerDayF = 86400000.0;

// Milliseconds of a native date-time, rounded half to even; false when the
// value is not finite or the result could not be encoded.
bool NativeToMSecs(double value, int64_t& ms) {
  const double scaled = value * kMSecsPerDayF;
  // The bound lies below 2^63 (about 9.22e18), so the cast to int64_t further down cannot
  // overflow.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18) return false;
  double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  // The tie test works on the floored value, so negatives round the same way: 2.5 stays 2, 3.5
  // becomes 4, and -2.5 floors to -3, which is odd, and becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  ms = static_cast<int64_t>(whole);
  return true;
}

void SplitNative(double value, int64_t& date, int32_t& time) {
  int64_t ms = 0;
  if (!NativeToMSecs(value, ms)) {
    date = 0;
    time = 0;
    return;
  }
  // Division truncates toward zero and the time drops the sign. A value of -0.25 gives ms =
  // -21,600,000, hence day 693,594 at 06:00, the same result as for +0.25.
  date = kNativeEpoch + ms / kMSecsPerDay;
  time = static_cast<int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
}

[[noreturn]] void NativeConversionError() {
  throw EConvertError(u"Invalid date or time value");
}

double EncodeNative(int64_t date, int32_t time) {
  if (date <= 0 || time < 0 || time >= kMSecsPerDay) NativeConversionError();
  int64_t p = (date - kNativeEpoch) * kMSecsPerDay;
  // Before the epoch the time must move the value further from zero, as SplitNative expects: day
  // 693,593 at 06:00 gives -86,400,000 - 21,600,000, which is -1.25.
  p = p < 0 ? p - time : p + time;
  return static_cast<double>(p) / kMSecsPerDayF;
}

}  // namespace

// ---------------------------------------------------------------------------
// The clock

int32_t CurrentDate(bool UTC, const TCVLEnvironment& Env) {
  // One reading supplies year, month and day, so they cannot straddle midnight.
  const TCVLParsedTimeStamp now = Env.ReadClock(UTC);
  int32_t date = 0;
  MakeDate(TCVLParsedDate{now.Year, now.Month, now.Day}, date, false);
  return date;
}

int32_t CurrentTime(bool UTC, const TCVLEnvironment& Env) {
  const TCVLParsedTimeStamp now = Env.ReadClock(UTC);
  int32_t time = 0;
  MakeTime(TCVLParsedTime{now.Hour, now.Minute, now.Second, now.MSecond}, time);
  return time;
}

int64_t CurrentTimeStamp(bool UTC, const TCVLEnvironment& Env) {
  int64_t timeStamp = 0;
  MakeTimeStamp(Env.ReadClock(UTC), timeStamp, false);
  return timeStamp;
}

int32_t GetCurrentYear(const TCVLEnvironment& Env) {
  TCVLParsedDate today;
  ParseDate(CurrentDate(false, Env), today);
  return today.Year;
}

// ---------------------------------------------------------------------------
// Native date-time

int64_t NativeDateTimeToTimeStamp(double value) {
  int64_t date = 0;
  int32_t time = 0;
  SplitNative(value, date, time);
  return date * kMSecsPerDay + time;
}

int32_t NativeDateToDate(double value) {
  int64_t date = 0;
  int32_t time = 0;
  SplitNative(value, date, time);
  // A day count beyond 32 bits does not survive the cast, and gives 0 rather than a wrapped date.
  if (date != static_cast<int32_t>(date)) return 0;
  return static_cast<int32_t>(date);
}

int32_t NativeTimeToTime(double value) {
  int64_t date = 0;
  int32_t time = 0;
  SplitNative(value, date, time);
  return time;
}

double TimeStampToNativeDateTime(int64_t timeStamp) {
  int64_t date = timeStamp / kMSecsPerDay;
  // EncodeNative rejects day 0, so a bare time needs the epoch day first. A negative timestamp
  // still raises, through its day or its remainder.
  if (date == 0) date = kNativeEpoch;
  return EncodeNative(date, static_cast<int32_t>(timeStamp % kMSecsPerDay));
}

double DateToNativeDate(int32_t date) {
  return EncodeNative(date, 0);
}

double TimeToNativeTime(int32_t time) {
  return EncodeNative(kNativeEpoch, time);
}

// ---------------------------------------------------------------------------
// Calendar helpers

void SetMilliSeconds(int32_t& time, int32_t mseconds) {
  TCVLParsedTime parts;
  ParseTime(time, parts);
  parts.MSecond = mseconds;
  MakeTime(parts, time);
}

int64_t GetSecondsBetween(int64_t timeStamp1, int64_t timeStamp2) {
  // The difference of two 64-bit values may need 65 bits; after division by 1,000 it fits again.
  __extension__ using Wide = __int128;
  return static_cast<int64_t>((static_cast<Wide>(timeStamp2) - timeStamp1) / 1000);
}

int32_t LastDayOfMonth(int32_t date) {
  if (date < 1 || date > kMaxDate) return 0;
  TCVLParsedDate parts;
  ParseDate(date, parts);
  // Subtracting the day of the month gives the last day of the previous month.
  return date - parts.Day + datetime_impl::MonthLength(parts.Year, parts.Month);
}

bool IsDayofMonth(int32_t date, int32_t occurrence, int32_t dayOfWeek) {
  if (date < 1 || date > kMaxDate || occurrence < 1 || occurrence > 5) return false;
  if (ISODayOfWeek(date) != dayOfWeek) return false;
  TCVLParsedDate parts;
  ParseDate(date, parts);
  // The last occurrence is the one whose next week leaves the month: with 30 days, the 24th
  // qualifies (31 > 30) and the 23rd does not.
  if (occurrence == 5) return parts.Day + 7 > datetime_impl::MonthLength(parts.Year, parts.Month);
  return (parts.Day - 1) / 7 + 1 == occurrence;
}

int32_t ISODayOfWeek(int32_t date) {
  return static_cast<int32_t>((int64_t{date} - 1) % 7 + 1);
}

int32_t ISODayOfYear(int32_t date) {
  if (date < 1 || date > kMaxDate) return 0;
  TCVLParsedDate parts;
  ParseDate(date, parts);
  return static_cast<int32_t>(date - datetime_impl::DayNumber(parts.Year, 1, 1) + 1);
}

int32_t ISOBeginOfYear(int32_t year) {
  if (year < 1 || year > 100001) return 0;
  const int32_t january1 = static_cast<int32_t>(datetime_impl::DayNumber(year, 1, 1));
  // Finds the first Monday on or after January 1, then steps back a week if it falls after January
  // 4. A Friday start gives January 4; a Thursday start gives January 5 and so December 29.
  int32_t monday = january1 + (8 - ISODayOfWeek(january1)) % 7;
  if (monday > january1 + 3) monday -= 7;
  return monday;
}

int32_t ISOWeekNumber(int32_t date) {
  if (date < 1 || date > kMaxDate) return 0;
  TCVLParsedDate parts;
  ParseDate(date, parts);
  const int32_t begin = ISOBeginOfYear(parts.Year);
  // The last valid date needs the start of the year after it, which is why ISOBeginOfYear accepts
  // one year more.
  const int32_t next = ISOBeginOfYear(parts.Year + 1);
  int32_t day = 0;
  if (date >= next)
    day = date - next + 1;
  else if (date < begin)
    day = date - ISOBeginOfYear(parts.Year - 1) + 1;
  else
    day = date - begin + 1;
  // Rounds up to whole weeks: day 7 is in week 1, day 8 in week 2.
  return day % 7 == 0 ? day / 7 : day / 7 + 1;
}

}  // namespace cvl
