// Jobs: the names of days, ordinals and months, and the CREATE JOB and DROP
// JOB text.
#include <array>
#include <string_view>

#include "config/cvljobs.h"
#include "config/cvlusers.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

constexpr std::array<std::u16string_view, 7> kDayNames = {u"Mon", u"Tue", u"Wed", u"Thu",
                                                          u"Fri", u"Sat", u"Sun"};
constexpr std::array<std::u16string_view, 12> kMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<std::u16string_view, 5> kOrdinalNames = {u"First", u"Second", u"Third", u"Fourth",
                                                              u"Last"};

template <size_t N>
std::u16string NameAt(const std::array<std::u16string_view, N>& Names, int32_t Index) {
  if (Index < 1 || Index > static_cast<int32_t>(N)) return {};
  return std::u16string(Names[static_cast<size_t>(Index - 1)]);
}

/// The names of the chosen entries joined with ", ".
template <size_t N>
std::u16string ChosenNames(const std::array<std::u16string_view, N>& Names,
                           bool (TCVLJob::*Chosen)(int32_t) const, const TCVLJob& Job) {
  std::u16string text;
  for (int32_t i = 1; i <= static_cast<int32_t>(N); ++i) {
    if (!(Job.*Chosen)(i)) continue;
    if (!text.empty()) text += u", ";
    text += Names[static_cast<size_t>(i - 1)];
  }
  return text;
}

std::u16string Name(const std::u16string& Value) {
  return QuotedString(Value, u'"');
}

std::u16string Text(const std::u16string& Value) {
  return QuotedString(Value, u'\'');
}

}  // namespace

std::u16string JobDayName(int32_t Day) {
  return NameAt(kDayNames, Day);
}

std::u16string JobMonthName(int32_t Month) {
  return NameAt(kMonthNames, Month);
}

std::u16string JobOrdinalName(int32_t Ordinal) {
  return NameAt(kOrdinalNames, Ordinal);
}

std::u16string TCVLJob::GetDayNames() const {
  return ChosenNames(kDayNames, &TCVLJob::GetDays, *this);
}

std::u16string TCVLJob::GetMonthNames() const {
  return ChosenNames(kMonthNames, &TCVLJob::GetMonths, *this);
}

std::u16string TCVLJob::GetDayOfMonthName() const {
  if (FDayOfMonth == 0) return {};
  return JobOrdinalName(FDayOfMonth) + u" " + JobDayName(FDayOfWeek);
}

std::u16string TCVLJob::ScheduleSQL() const {
  const std::u16string days = UpperCaseString(GetDayNames());
  const std::u16string interval = IntToString(FInterval);
  switch (FRunType) {
    case kJobRunOnce:
      return u"ONCE";
    case kJobRunDaily:
      return u"DAILY ON " + days;
    case kJobRunWeekly:
      return u"WEEKLY ON " + days;
    case kJobRunMonthly: {
      std::u16string line = u"MONTHLY";
      if (FDayOfMonth == 0)
        line += u" ON DAY " + IntToString(FDayNumber);
      else
        line += u" ON " + UpperCaseString(GetDayOfMonthName());
      return line + u" OF " + UpperCaseString(GetMonthNames());
    }
    case kJobRunEveryDays:
      return u"EVERY " + interval + u" DAYS";
    case kJobRunEveryWeeks:
      return u"EVERY " + interval + u" WEEKS ON " + days;
    case kJobRunHourly:
      return u"HOURLY ON " + days;
    case kJobRunEveryHours:
      return u"EVERY " + interval + u" HOURS ON " + days;
    case kJobRunEveryMinutes:
      return u"EVERY " + interval + u" MINUTES ON " + days;
    case kJobRunAtServerStart:
      return u"AT SERVER START";
    default:
      return {};
  }
}

std::u16string TCVLJob::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                     bool /*Restricted*/) {
  // A run user that no longer exists is named as stored: the text must not
  // turn the job into one that runs as another user.
  const TCVLUser* user = GetRunUser();
  std::u16string sql = u"CREATE JOB " + Name(GetName());
  sql += u"\r\nRUN AS " + Name(user != nullptr ? user->GetName() : FRunUserName);
  sql += u"\r\nFROM DATE " + Text(DateToSQLStr(FStartDate)) + u" TO DATE " + Text(DateToSQLStr(FEndDate));
  sql += u"\r\n" + ScheduleSQL();
  sql += u"\r\nBETWEEN TIME " + Text(TimeToSQLStr(FStartTime, true)) + u" AND TIME " +
         Text(TimeToSQLStr(FEndTime, true));
  if (!FRunCategory.empty()) sql += u"\r\nCATEGORY " + Text(FRunCategory);
  const std::u16string& body = FDefinition->GetExpression();
  const size_t begin = body.find(u"BEGIN");
  sql += u"\r\n" + TrimCatalogExpression(begin == std::u16string::npos ? body : body.substr(begin));
  const std::u16string description = TrimCatalogExpression(GetDescription());
  if (!description.empty()) sql += u"\r\nDESCRIPTION " + Text(description);
  sql += u"\r\nVERSION " + DecimalToSQLStr(FUserVersion, 2);
  const std::u16string attributes = TrimCatalogExpression(GetAttributes());
  if (!attributes.empty()) sql += u"\r\nATTRIBUTES " + Text(attributes);
  return sql;
}

std::u16string TCVLJob::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP JOB " + Name(GetName());
}

}  // namespace cvl
