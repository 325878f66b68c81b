// The clauses that say when a trigger fires (timing, operation, columns,
// table, position, condition) and as whom and when a job runs (user, date
// window, schedule with its day and month lists, time window, category).
#include <array>

#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// The order carries meaning: ParseDays uses the index as the slot number, and ParseDay turns it
// into a digit starting at 1 for Mon. Moving an entry changes the result of both.
constexpr std::array<std::u16string_view, 7> kDayWords = {u"Mon", u"Tue", u"Wed", u"Thu",
                                                          u"Fri", u"Sat", u"Sun"};
// The index is the slot number in the list built by ParseMonths, from 0 for Jan to 11 for Dec.
constexpr std::array<std::u16string_view, 12> kMonthWords = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Run types of a job schedule (the schedule clause's TokenID).
enum : int32_t {
  // Zero is a real run type here, so a TokenID of 0 on a schedule clause must not be taken for
  // "not set".
  kRunOnce = 0,
  kRunDaily = 1,
  kRunWeekly = 2,
  kRunMonthly = 3,
  kRunEveryDays = 4,
  kRunEveryWeeks = 5,
  kRunHourly = 6,
  kRunEveryHours = 7,
  kRunEveryMinutes = 8,
  kRunAtServerStart = 9,
};

// Trigger operations (the trigger name token's TokenID).
enum : int32_t {
  kTriggerInsert = 1,
  kTriggerUpdate = 2,
  kTriggerDelete = 3,
  kTriggerAll = 4,
  kTriggerLoad = 5
};

}  // namespace

// ---- Trigger ----

void TCVLExprGrammar::ParseTriggerClauses(TCVLExprToken& Statement, TCVLExprToken& Trigger,
                                          TCVLParseOptions Options) {
  // The timing goes into the operator of the trigger name token and the operation into its
  // TokenID. Both are read back below to decide whether a column list is allowed.
  if (SkipSymbol(u"BEFORE")) {
    Trigger.SetTokenOperator(toBEFORE);
  } else if (SkipSymbol(u"AFTER")) {
    Trigger.SetTokenOperator(toAFTER);
  } else if (SkipSymbol(u"ERROR")) {
    Trigger.SetTokenOperator(toERROR);
  } else if (SkipSymbol(u"INSTEAD")) {
    ErrorIfNotSkipSymbol(u"OF");
    Trigger.SetTokenOperator(toINSTEADOF);
  } else {
    ExpectedExpression(u"BEFORE, AFTER, ERROR, INSTEAD OF");
  }

  if (SkipSymbol(u"ALL")) {
    Trigger.SetTokenID(kTriggerAll);
  } else if (SkipSymbol(u"INSERT")) {
    Trigger.SetTokenID(kTriggerInsert);
  } else if (SkipSymbol(u"UPDATE")) {
    Trigger.SetTokenID(kTriggerUpdate);
  } else if (SkipSymbol(u"DELETE")) {
    Trigger.SetTokenID(kTriggerDelete);
  } else if (SkipSymbol(u"LOAD")) {
    // LOAD UPDATE has its own TokenID and does not count as an update in the test below, so it
    // cannot name columns.
    ErrorIfNotSkipSymbol(u"UPDATE");
    Trigger.SetTokenID(kTriggerLoad);
  } else {
    ExpectedExpression(u"ALL, INSERT, UPDATE, DELETE, LOAD UPDATE");
  }

  // Only an update (or every operation) fired before, after or instead of
  // the change can name the columns it watches.
  const bool isError = Trigger.GetTokenOperator() == toERROR;
  const bool watchesColumns =
      !isError && (Trigger.GetTokenID() == kTriggerUpdate || Trigger.GetTokenID() == kTriggerAll);
  TCVLTokenTreePtr columns;
  // When columns are not allowed, OF is left unread and the ON check below reports it, as in AFTER
  // INSERT OF x.
  if (watchesColumns && CheckSymbol(u"OF")) {
    columns = DdlClause();
    NextToken();
    do {
      DdlAppend(*columns, ParseColumnName());
    } while (SkipToken(u','));
  }
  // Appended even when null. The statement thus gains four arguments in a fixed order whatever was
  // written: columns, table, position, condition.
  DdlAppend(Statement, std::move(columns));

  ErrorIfNotSkipSymbol(u"ON");
  DdlAppend(Statement, DdlTableName(Options));
  DdlAppend(Statement, DdlOptionalValue(u"AT"));
  TCVLParseOptions conditionOptions = Options;
  // The option is added to a copy, so it reaches the condition of an ERROR trigger and nothing
  // else.
  if (isError) conditionOptions.Include(poAllowExceptionHandling);
  DdlAppend(Statement, ParseTriggerCondition(conditionOptions));
}

// Returns null without WHEN, which leaves the condition slot empty. Otherwise the clause holds the
// condition twice: parsed, as its argument, and as source text, as its constant.
TCVLTokenTreePtr TCVLExprGrammar::ParseTriggerCondition(TCVLParseOptions Options) {
  if (!SkipSymbol(u"WHEN")) return nullptr;
  TNestingLevel level(*this);
  TCVLTokenTreePtr clause = DdlClause();
  // The mark must be set after WHEN is consumed and before the condition is parsed, because
  // GetLiteralString below returns the text read since then.
  MarkLiteral();
  DdlAppend(*clause, ParseOr(Options));
  clause->SetTokenConstant(GetLiteralString());
  return clause;
}

// ---- Job ----

void TCVLExprGrammar::ParseJobClauses(TCVLExprToken& Statement) {
  // A job appends twelve arguments in all: user, from, to, schedule, the five schedule details,
  // the two ends of the time window, and category. Those that were not written are null, so the
  // positions do not move.
  DdlRequire({u"RUN", u"AS"});
  DdlAppend(Statement, ParseUserName());
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));

  // The schedule clause and its five slots: interval, days, day of the
  // month, weekday of the month, months.
  TCVLTokenTreePtr schedule = DdlClause();
  TCVLTokenTreePtr interval;
  TCVLTokenTreePtr days;
  TCVLTokenTreePtr dayOfMonth;
  TCVLTokenTreePtr weekdayOfMonth;
  TCVLTokenTreePtr months;
  // For run types where the day list may be left out; days then stays null. WEEKLY and EVERY n
  // WEEKS call ParseDays directly, since they require ON.
  const auto optionalDays = [&] {
    if (SkipSymbol(u"ON")) days = ParseDays();
  };
  if (SkipSymbol(u"ONCE")) {
    schedule->SetTokenID(kRunOnce);
  } else if (SkipSymbol(u"HOURLY")) {
    schedule->SetTokenID(kRunHourly);
    optionalDays();
  } else if (SkipSymbol(u"DAILY")) {
    schedule->SetTokenID(kRunDaily);
    optionalDays();
  } else if (SkipSymbol(u"WEEKLY")) {
    schedule->SetTokenID(kRunWeekly);
    ErrorIfNotSkipSymbol(u"ON");
    days = ParseDays();
  } else if (SkipSymbol(u"MONTHLY")) {
    schedule->SetTokenID(kRunMonthly);
    ErrorIfNotSkipSymbol(u"ON");
    // MONTHLY fills one of two slots. ON DAY 15 sets dayOfMonth to 15, while ON LAST Fri sets
    // weekdayOfMonth to the constant 5 with a child constant 5, the first for LAST and the second
    // for Fri.
    if (SkipSymbol(u"DAY")) {
      dayOfMonth = ParseValue(TCVLParseOptions{});
    } else {
      weekdayOfMonth = GetNewExprToken(ttCONST, toNONE);
      weekdayOfMonth->SetDataType(6);
      constexpr std::array<std::u16string_view, 5> kOrdinals = {u"FIRST", u"SECOND", u"THIRD", u"FOURTH",
                                                                u"LAST"};
      for (size_t i = 0; i < kOrdinals.size(); ++i) {
        if (SkipSymbol(kOrdinals[i])) {
          // The ordinal is kept as one digit, FIRST as 1 up to LAST as 5. LAST therefore means the
          // last such weekday, not the fifth.
          weekdayOfMonth->SetTokenConstant(std::u16string(1, static_cast<char16_t>(u'1' + i)));
          break;
        }
      }
      DdlAppend(*weekdayOfMonth, ParseDay());
    }
    ErrorIfNotSkipSymbol(u"OF");
    months = ParseMonths();
  } else if (SkipSymbol(u"EVERY")) {
    // The number comes before its unit, so the run type is not known until the next word is read.
    // EVERY 2 WEEKS ON Mon gives interval 2 and a day list.
    interval = ParseValue(TCVLParseOptions{});
    if (SkipSymbol(u"MINUTES")) {
      schedule->SetTokenID(kRunEveryMinutes);
      optionalDays();
    } else if (SkipSymbol(u"HOURS")) {
      schedule->SetTokenID(kRunEveryHours);
      optionalDays();
    } else if (SkipSymbol(u"DAYS")) {
      // No ON list is read for DAYS, unlike the other three units.
      schedule->SetTokenID(kRunEveryDays);
    } else if (SkipSymbol(u"WEEKS")) {
      schedule->SetTokenID(kRunEveryWeeks);
      ErrorIfNotSkipSymbol(u"ON");
      days = ParseDays();
    } else {
      ExpectedExpression(u"MINUTES, HOURS, DAYS, WEEKS");
    }
  } else if (SkipSymbol(u"AT")) {
    DdlRequire({u"SERVER", u"START"});
    schedule->SetTokenID(kRunAtServerStart);
  } else {
    ExpectedExpression(u"ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START");
  }
  // The details are appended to the statement itself, right after the schedule clause, and not as
  // children of that clause. All five go in whether filled or null.
  DdlAppend(Statement, std::move(schedule));
  DdlAppend(Statement, std::move(interval));
  DdlAppend(Statement, std::move(days));
  DdlAppend(Statement, std::move(dayOfMonth));
  DdlAppend(Statement, std::move(weekdayOfMonth));
  DdlAppend(Statement, std::move(months));

  ErrorIfNotSkipSymbol(u"BETWEEN");
  // The window's start has to be read as a plain value, so that the AND after it is left for the
  // check that follows.
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  ErrorIfNotSkipSymbol(u"AND");
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  DdlAppend(Statement, DdlOptionalValue(u"CATEGORY"));
}

namespace {

// Index of the current word in Words (compared as keywords), or -1.
template <size_t N, class TCheck>
int32_t FindWord(const std::array<std::u16string_view, N>& Words, TCheck Check) {
  // Looks at the current token without consuming it; callers move on with NextToken once they have
  // accepted the index. Check is passed in so that this free function can reach the grammar's
  // CheckSymbol.
  for (size_t i = 0; i < N; ++i)
    if (Check(Words[i])) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// Builds a list with one slot per weekday, filled by position and not in the order written: "Wed,
// Mon" fills slots 0 and 2 and leaves the other five null.
TCVLTokenTreePtr TCVLExprGrammar::ParseDays() {
  TCVLTokenTreePtr list = DdlClause();
  for (size_t i = 0; i < kDayWords.size(); ++i) DdlAppend(*list, nullptr);
  do {
    const int32_t day = FindWord(kDayWords, [this](std::u16string_view Word) { return CheckSymbol(Word); });
    // This test must come before the index is used below. It also catches a trailing comma, as in
    // "Mon," with no day after it.
    if (day < 0) InvalidExpr(u"at least one day must be specified");
    // A filled slot is the record that the day was already named, so no separate set is needed.
    if (list->GetArgumentTokens(day) != nullptr) InvalidExpr(u"duplicate day specified");
    TCVLTokenTreePtr constant = GetNewExprToken(ttCONST, toNONE);
    constant->SetTokenConstant(std::u16string(kDayWords[static_cast<size_t>(day)]));
    list->SetArgument(day, constant.get());
    // The list now holds the raw pointer. Without the release the token would be deleted a second
    // time, by the smart pointer as well as by the list.
    static_cast<void>(constant.release());
    NextToken();
  } while (SkipToken(u','));
  return list;
}

// Works as ParseDays does, with twelve slots: "Mar, Jan" fills slots 0 and 2. The range test, the
// duplicate test and the handover of the token must stay in this order.
TCVLTokenTreePtr TCVLExprGrammar::ParseMonths() {
  TCVLTokenTreePtr list = DdlClause();
  for (size_t i = 0; i < kMonthWords.size(); ++i) DdlAppend(*list, nullptr);
  do {
    const int32_t month =
        FindWord(kMonthWords, [this](std::u16string_view Word) { return CheckSymbol(Word); });
    if (month < 0) InvalidExpr(u"at least one month must be specified");
    if (list->GetArgumentTokens(month) != nullptr) InvalidExpr(u"duplicate month specified");
    TCVLTokenTreePtr constant = GetNewExprToken(ttCONST, toNONE);
    constant->SetTokenConstant(std::u16string(kMonthWords[static_cast<size_t>(month)]));
    list->SetArgument(month, constant.get());
    static_cast<void>(constant.release());
    NextToken();
  } while (SkipToken(u','));
  return list;
}

// Reads a single weekday for the monthly form and returns it as a digit, not as the abbreviation
// that ParseDays stores.
TCVLTokenTreePtr TCVLExprGrammar::ParseDay() {
  TCVLTokenTreePtr day = GetNewExprToken(ttCONST, toNONE);
  day->SetDataType(6);
  const int32_t index = FindWord(kDayWords, [this](std::u16string_view Word) { return CheckSymbol(Word); });
  if (index < 0) InvalidExpr(u"a day must be specified");
  // Index 0 becomes 1 for Mon and index 6 becomes 7 for Sun. One character is enough because there
  // are seven days.
  day->SetTokenConstant(std::u16string(1, static_cast<char16_t>(u'1' + index)));
  NextToken();
  return day;
}

}  // namespace cvl
