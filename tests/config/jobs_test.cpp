// Jobs: setters, validation, the record and its version gates, CREATE and
// DROP JOB text, the run user (followed on rename; a job whose user is gone
// is not run and still names that user), the lock space and the Jobs table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cvlusers.h"
#include "foundation/cvlstream.h"
#include "jobs_support.h"

namespace cvl {
namespace {

using test::ChooseAllMonths;
using test::ChooseDays;
using test::Date;
using test::Stamp;
using test::StreamOf;
using test::Time;
using test::TTestConfig;

// Builds jobs in a fresh TTestConfig and checks them through their getters, the bytes that Save
// writes and the SQL text. FullJob fills in the optional clauses, Record turns a job into bytes
// for a round trip through Load, and Record203 writes the older layout field by field. The
// configuration's version decides which layout Load expects, so it is set before loading. Setters
// that change a job restamp its routine version, so tests that need another one set it after them.
// Raw values count ten-thousandths: 20300 is 2.03.
constexpr Currency kVersion203 = Currency::FromRaw(20300);
// The version a TTestConfig starts with, which a new job takes as its routine version.
constexpr Currency kVersion205 = Currency::FromRaw(20500);

/// A weekly job on Monday and Friday with every optional clause.
TCVLJob& FullJob(TTestConfig& Root) {
  // The job list has taken the job over when AddJob returns, so the reference is good only while
  // Root keeps the job.
  TCVLJob& job = test::AddJob(Root, &Root.AddUser(u"Ann"));
  job.SetRunType(kJobRunWeekly);
  ChooseDays(job, {1, 5});
  job.SetRunCategory(u"Night");
  // The comment line before BEGIN and the blank lines after END are there to be left out:
  // CreateAndDropText expects the text from BEGIN to END alone.
  job.GetDefinition().SetExpression(u"-- cleans up\r\nBEGIN\r\n  DELETE FROM \"Log\";\r\nEND\r\n\r\n  ");
  job.SetDescription(u"Cleans up  ");
  // Raw 15000 is 1.5, which the SQL text shows with two decimals as VERSION 1.50.
  job.SetUserVersion(Currency::FromRaw(15000));
  job.SetAttributes(u"A=1");
  return job;
}

TEST(Job, Defaults) {
  TTestConfig root;
  // Built directly on the root and not through AddJob, so no setter has run and the values below
  // are the constructor's own.
  TCVLJob job(&root);
  EXPECT_TRUE(job.GetEnabled());
  EXPECT_EQ(job.GetUserVersion(), Currency::FromInt(1));
  EXPECT_EQ(job.GetRoutineVersion(), kVersion205);
  EXPECT_EQ(job.GetRunType(), kJobRunOnce);
  EXPECT_EQ(job.GetLastRun(), 0);
  EXPECT_TRUE(job.GetDayNames().empty());
  EXPECT_TRUE(job.GetUseAttributes());
  EXPECT_EQ(job.GetDefinition().GetParent(), &job);
}

// A window is kept in whole seconds: the start drops its milliseconds and the end is filled up to
// 999, so 17:00:05.123 becomes 17:00:05.999 and the last second belongs to the window.
TEST(Job, SettersNormaliseTimesAndMarkTheJobModifiedOnAChange) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  job.SetStartTime(Time(8, 0, 5, 123));
  job.SetEndTime(Time(17, 0, 5, 123));
  EXPECT_EQ(job.GetStartTime(), Time(8, 0, 5, 0));
  EXPECT_EQ(job.GetEndTime(), Time(17, 0, 5, 999));
  job.SetRunCategory(u"Night");
  // Setting up the job has already marked the configuration as modified; the flag is cleared so
  // that the next calls alone decide it.
  root.SetModified(false);
  // Setting the routine version does not count as a change. Were it restamped like the other
  // fields, 2.03 could never be kept and the check further down would fail.
  job.SetRoutineVersion(kVersion203);
  job.SetRunCategory(u"NIGHT");  // letter case only
  // Milliseconds are cut before the comparison: 08:00:05.999 becomes 08:00:05.000, which the job
  // already holds, so nothing changes.
  job.SetStartTime(Time(8, 0, 5, 999));
  job.SetDays(0, true);  // outside the week
  job.SetMonths(13, true);
  EXPECT_FALSE(root.GetModified());
  EXPECT_EQ(job.GetRunCategory(), u"Night");
  EXPECT_EQ(job.GetRoutineVersion(), kVersion203);
  job.SetInterval(5);
  EXPECT_TRUE(root.GetModified());
  EXPECT_EQ(job.GetRoutineVersion(), kVersion205);  // a change takes the configuration's version
}

TEST(Job, MonthlyDayNumberMustLieInOneToThirtyOne) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  job.SetRunType(kJobRunMonthly);
  for (int32_t day : {0, 32, -1}) {
    SCOPED_TRACE(day);
    // The setter stores a number outside the range without complaint; the refusal comes from
    // Validate, which has to be called before such a job is relied on.
    job.SetDayNumber(day);
    const ECVLException error = test::CatchCVL([&] { job.Validate(); });
    EXPECT_EQ(error.GetErrorCode(), 100);
    EXPECT_NE(error.GetMessage().find(u"job Nightly"), std::u16string::npos);
    EXPECT_NE(error.GetMessage().find(u"(Day number for month must be between 1 and 31)"),
              std::u16string::npos);
  }
  for (int32_t day : {1, 31}) {
    job.SetDayNumber(day);
    EXPECT_NO_THROW(job.Validate());
  }
  // By ordinal, or of another type, the day number is not used.
  job.SetDayNumber(32);
  // Choosing the day by ordinal takes the stored 32 out of use, so Validate passes although the
  // number is still there.
  job.SetDayOfMonth(kJobDayOfMonthLast);
  EXPECT_NO_THROW(job.Validate());
  // Zero goes back to choosing by day number. With 32 still stored, only the change to a daily run
  // type can now explain why Validate passes.
  job.SetDayOfMonth(0);
  job.SetRunType(kJobRunDaily);
  EXPECT_NO_THROW(job.Validate());
}

std::vector<uint8_t> Record(TCVLJob& Job) {
  // False asks for the full record and not for the shorter form that goes into the CRC.
  TCVLMemoryStream stream(kCharacterSetUnicode);
  Job.Save(stream, false);
  return test::StreamBytes(stream);
}

TEST(Job, RecordKeepsEveryFieldButTheRunTimeState) {
  TTestConfig root;
  TCVLJob& source = FullJob(root);
  source.SetRunType(kJobRunMonthly);
  source.SetDayNumber(15);
  source.SetDayOfMonth(2);
  source.SetDayOfWeek(3);
  source.SetMonths(2, true);
  source.SetMonths(12, true);
  source.SetInterval(4);
  source.SetLastRun(Stamp(Date(2021, 3, 1), Time(9, 0)));
  // Set after the schedule, because a changing schedule setter would replace 2.04 with the
  // configuration's 2.05. The two run-time setters that follow leave it alone.
  source.SetRoutineVersion(Currency::FromRaw(20400));
  source.SetEnabled(false);
  source.SetPrepareError(true);
  TCVLJob copy(&root);
  auto stream = StreamOf(Record(source), kCharacterSetUnicode);
  copy.Load(*stream);
  // Nothing may be left over: Load has to consume just as many bytes as Save wrote, or whatever
  // follows the job in a stream would be read from the wrong place.
  EXPECT_EQ(stream->GetAvailable(), 0);
  // The source is disabled and has a prepare error while the copy has neither, so equal bytes also
  // show that these two states are not in the record.
  EXPECT_EQ(Record(copy), Record(source));
  EXPECT_EQ(copy.GetRunUserName(), u"Ann");
  EXPECT_EQ(copy.GetMonthNames(), u"Feb, Dec");
  // Ordinal 2 with weekday 3, counted from Monday as 1, reads as the second Wednesday.
  EXPECT_EQ(copy.GetDayOfMonthName(), u"Second Wed");
  EXPECT_EQ(copy.GetRoutineVersion(), Currency::FromRaw(20400));
  EXPECT_EQ(copy.GetLockSlot(), source.GetLockSlot());
  EXPECT_TRUE(copy.GetEnabled());
  EXPECT_FALSE(copy.GetPrepareError());
  // The CRC form holds the schedule too.
  const uint32_t before = source.GetCRC32();
  source.SetDayNumber(16);
  EXPECT_NE(source.GetCRC32(), before);
  // A record cut anywhere in the job's own fields is damaged.
  std::vector<uint8_t> bytes = Record(source);
  // Five bytes reach past a closing four-byte integer into the field before it, so Load runs out
  // of data and must raise error 100 instead of keeping a half-read job.
  bytes.resize(bytes.size() - 5);
  EXPECT_EQ(test::CatchCVL([&] { copy.Load(*StreamOf(bytes, kCharacterSetUnicode)); }).GetErrorCode(), 100);
}

/// The record of a 2.03 body: no attributes, user version or routine
/// version.
std::vector<uint8_t> Record203(TTestConfig& Root, int32_t RunType) {
  TCVLMemoryStream stream(kCharacterSetUnicode);
  // A plain configuration object writes the leading part that a job shares with it, so only the
  // job's own fields are spelled out below.
  TCVLConfigObject base(&Root);
  base.SetName(u"Old");
  base.Save(stream, false);
  stream.WriteString(u"Ann", 0, false, 0);
  stream.WriteString(u"", 0, false, 0);
  // Fields carry no names in the stream, so the order is the layout: run type, start and end date,
  // start and end time, then a zero. The end time already has its 999 milliseconds, as SetEndTime
  // would leave it.
  for (int32_t value : {RunType, Date(2021, 1, 1), Date(2021, 12, 31), Time(8, 0), Time(17, 0, 0, 999), 0})
    stream.WriteInteger(value);
  // One boolean for each weekday, all false. This is the input with no chosen day that the test of
  // the seven days depends on.
  for (int32_t day = 0; day < 7; ++day) stream.WriteBoolean(false);
  for (int32_t value : {0, 0, 0}) stream.WriteInteger(value);
  for (int32_t month = 0; month < 12; ++month) stream.WriteBoolean(false);
  stream.WriteString(u"BEGIN END", 0, false, 0);
  stream.WriteLargeInt(0);
  // The lock slot closes the record; 7 is a value that AnOlderRecordKeepsUserAndRoutineVersions
  // can recognise after loading.
  stream.WriteInteger(7);
  return test::StreamBytes(stream);
}

TEST(Job, AnOlderRecordKeepsUserAndRoutineVersions) {
  TTestConfig root;
  root.SetVersion(kVersion203);
  TCVLJob job(&root);  // made while the 2.03 body is read
  auto stream = StreamOf(Record203(root, kJobRunOnce), kCharacterSetUnicode);
  job.Load(*stream);
  // Had Load looked for the fields that 2.03 lacks, it would have run past the end or read later
  // fields as those, so an empty stream shows that the version gates held.
  EXPECT_EQ(stream->GetAvailable(), 0);
  EXPECT_EQ(job.GetName(), u"Old");
  EXPECT_EQ(job.GetUserVersion(), Currency::FromInt(1));
  EXPECT_EQ(job.GetRoutineVersion(), kVersion203);
  EXPECT_EQ(job.GetDefinition().GetExpression(), u"BEGIN END");
  EXPECT_EQ(job.GetLockSlot(), 7);
}

TEST(Job, LoadingWithoutADayChoosesAllSevenForTheTypesThatRunOnDays) {
  // Types that run on days within a week would never run with an empty choice, so they get all
  // seven. Both weekly types stay empty too, although their text can list days.
  const struct {
    int32_t RunType;
    bool AllDays;
  } cases[] = {{kJobRunDaily, true},        {kJobRunHourly, true},  {kJobRunEveryHours, true},
               {kJobRunEveryMinutes, true}, {kJobRunWeekly, false}, {kJobRunEveryWeeks, false},
               {kJobRunOnce, false},        {kJobRunMonthly, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RunType);
    TTestConfig root;
    // Must come before Load, since Record203 leaves out the fields that a newer configuration
    // would expect.
    root.SetVersion(kVersion203);
    TCVLJob job(&root);
    job.Load(*StreamOf(Record203(root, c.RunType), kCharacterSetUnicode));
    EXPECT_EQ(job.GetDayNames(), c.AllDays ? u"Mon, Tue, Wed, Thu, Fri, Sat, Sun" : u"");
  }
  // A chosen day is kept as it is.
  TTestConfig root;
  TCVLJob& source = test::AddJob(root);
  source.SetRunType(kJobRunHourly);
  ChooseDays(source, {2});
  TCVLJob copy(&root);
  copy.Load(*StreamOf(Record(source), kCharacterSetUnicode));
  EXPECT_EQ(copy.GetDayNames(), u"Tue");
}

TEST(Job, CreateAndDropText) {
  TTestConfig root;
  TCVLJob& job = FullJob(root);
  // Day names appear in capitals here, the end time shows the milliseconds the setter added, and
  // the trailing blanks of the description are gone.
  EXPECT_EQ(job.GetCreateSQL(false, false, false),
            u"CREATE JOB \"Nightly\"\r\n"
            u"RUN AS \"Ann\"\r\n"
            u"FROM DATE '2021-01-01' TO DATE '2021-12-31'\r\n"
            u"WEEKLY ON MON, FRI\r\n"
            u"BETWEEN TIME '08:00' AND TIME '17:00:00.999'\r\n"
            u"CATEGORY 'Night'\r\n"
            u"BEGIN\r\n  DELETE FROM \"Log\";\r\nEND\r\n"
            u"DESCRIPTION 'Cleans up'\r\n"
            u"VERSION 1.50\r\n"
            u"ATTRIBUTES 'A=1'");
  EXPECT_EQ(job.GetDropSQL(false, false), u"DROP JOB \"Nightly\"");
  // Without the optional clauses; a body without BEGIN is taken whole.
  TCVLJob& plain = test::AddJob(root, root.GetSystemUser(), u"Plain");
  plain.GetDefinition().SetExpression(u"begin end");
  // Category, description and attributes are left out when empty, while the version is written
  // even at its default of 1.00.
  EXPECT_EQ(plain.GetCreateSQL(false, false, false),
            u"CREATE JOB \"Plain\"\r\nRUN AS \"System\"\r\nFROM DATE '2021-01-01' TO DATE '2021-12-31'\r\n"
            u"ONCE\r\nBETWEEN TIME '08:00' AND TIME '17:00:00.999'\r\nbegin end\r\nVERSION 1.00");
}

TEST(Job, ScheduleLines) {
  using TSetup = void (*)(TCVLJob&);
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // further storage. The ONCE and WEEKLY lines are covered by CreateAndDropText.
  const struct {
    TSetup Setup;
    const char16_t* Line;
  } cases[] = {
      {[](TCVLJob& j) {
         j.SetRunType(kJobRunDaily), ChooseDays(j, {1, 2, 3, 4, 5, 6, 7});
       },
       u"DAILY ON MON, TUE, WED, THU, FRI, SAT, SUN"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunMonthly), j.SetDayNumber(31), ChooseAllMonths(j); },
       u"MONTHLY ON DAY 31 OF JAN, FEB, MAR, APR, MAY, JUN, JUL, AUG, SEP, OCT, NOV, DEC"},
      {[](TCVLJob& j) {
         j.SetRunType(kJobRunMonthly), j.SetDayOfMonth(5), j.SetDayOfWeek(5), j.SetMonths(1, true);
         j.SetMonths(7, true);
       },
       u"MONTHLY ON LAST FRI OF JAN, JUL"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunEveryDays), j.SetInterval(3); }, u"EVERY 3 DAYS"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunEveryWeeks), j.SetInterval(2), ChooseDays(j, {7}); },
       u"EVERY 2 WEEKS ON SUN"},
      {[](TCVLJob& j) {
         j.SetRunType(kJobRunHourly), ChooseDays(j, {6, 7});
       },
       u"HOURLY ON SAT, SUN"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunEveryHours), j.SetInterval(4), ChooseDays(j, {3}); },
       u"EVERY 4 HOURS ON WED"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunEveryMinutes), j.SetInterval(15), ChooseDays(j, {1}); },
       u"EVERY 15 MINUTES ON MON"},
      {[](TCVLJob& j) { j.SetRunType(kJobRunAtServerStart); }, u"AT SERVER START"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::U8(c.Line));
    // A new configuration for each row keeps days, months and intervals of one case out of the
    // next.
    TTestConfig root;
    TCVLJob& job = test::AddJob(root, root.GetSystemUser());
    c.Setup(job);
    const std::u16string sql = job.GetCreateSQL(false, false, false);
    // The end date before the line and BETWEEN after it pin both ends, so extra words on the
    // schedule line make the search fail.
    EXPECT_NE(sql.find(u"'2021-12-31'\r\n" + std::u16string(c.Line) + u"\r\nBETWEEN"), std::u16string::npos)
        << test::U8(sql);
  }
}

TEST(Job, TheRunUserIsFollowedOnRenameAndGuardedOnDrop) {
  TTestConfig root;
  TCVLJob& job = FullJob(root);
  auto* ann = static_cast<TCVLUser*>(root.GetUsers()->FindByName(u"Ann", true));
  EXPECT_EQ(job.GetRunUser(), ann);
  // The job depends on its run user.
  const ECVLException refused = test::CatchCVL([&] { ann->CheckDependencies(u"dropped"); });
  EXPECT_EQ(refused.GetErrorCode(), 201);
  EXPECT_NE(refused.GetMessage().find(u"job Nightly"), std::u16string::npos);
  // Dependents learn the new name first, then the user takes it. Afterwards the job's stored name,
  // its SQL text and the lookup in PrepareRunUser must all agree on Anna.
  ann->AlterDependencies(u"Anna");
  ann->SetName(u"Anna");
  EXPECT_EQ(job.GetRunUserName(), u"Anna");
  EXPECT_NE(job.GetCreateSQL(false, false, false).find(u"\r\nRUN AS \"Anna\"\r\n"), std::u16string::npos);
  EXPECT_EQ(job.PrepareRunUser(), ann);
  EXPECT_FALSE(job.GetPrepareError());
}

TEST(Job, AJobWhoseRunUserIsGoneIsNotRunAndStillNamesTheUser) {
  TTestConfig root;
  TCVLJob& job = FullJob(root);
  auto* ann = static_cast<TCVLUser*>(root.GetUsers()->FindByName(u"Ann", true));
  // Releases the jobs that depend on the user before the object goes away, so that no job is left
  // with a pointer to a deleted user.
  ann->DropDependencies();
  // Remove takes the user out of the list without freeing it, which is why the test deletes it
  // itself.
  root.GetUsers()->Remove(ann);
  delete ann;
  EXPECT_EQ(job.GetRunUserName(), u"Ann");
  EXPECT_EQ(job.GetRunUser(), nullptr);  // not the System user
  std::vector<std::u16string> log;
  // The missing user is reported through the callback and a null result, not by an exception. The
  // callback is optional, as the later calls without one show.
  EXPECT_EQ(job.PrepareRunUser([&log](const std::u16string& Message) { log.push_back(Message); }), nullptr);
  EXPECT_TRUE(job.GetPrepareError());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], u"The job Nightly is not run because its run user \"Ann\" does not exist");
  EXPECT_NE(job.GetCreateSQL(false, false, false).find(u"\r\nRUN AS \"Ann\"\r\n"), std::u16string::npos);
  // A job without a stored user is not run either.
  job.SetRunUser(nullptr);
  // Clears the outcome of the last attempt; without it the prepare error would still be set from
  // the missing user and the next check would prove nothing.
  job.ResetReferences();
  EXPECT_FALSE(job.GetPrepareError());
  EXPECT_EQ(job.PrepareRunUser(), nullptr);
  EXPECT_TRUE(job.GetPrepareError());
  // A user of that name made again is the run user again.
  job.SetRunUser(&root.AddUser(u"Ann"));
  job.ResetReferences();
  EXPECT_NE(job.PrepareRunUser(), nullptr);
  EXPECT_FALSE(job.GetPrepareError());
}

TEST(Job, AssignCopiesTheSavedFieldsButNotTheSlotOrRunTimeState) {
  TTestConfig root;
  TCVLJob& source = FullJob(root);
  source.SetLastRun(Stamp(Date(2021, 3, 1), Time(9, 0)));
  source.SetRoutineVersion(Currency::FromRaw(20400));
  source.SetEnabled(false);
  source.SetInProgress(true);
  TCVLJob copy(&root);
  // A slot other than the source's, so that a copied slot would show. The slot fixes which bytes
  // of the lock file a job locks, and two jobs must not share them.
  copy.SetLockSlot(9);
  copy.Assign(source, false);
  EXPECT_EQ(copy.GetLockSlot(), 9);
  EXPECT_TRUE(copy.GetEnabled());
  EXPECT_FALSE(copy.GetInProgress());
  EXPECT_EQ(copy.GetRoutineVersion(), Currency::FromRaw(20400));
  TCVLJob same(&root);
  // With the slots made equal the records match byte for byte, so the slot is the only saved field
  // that Assign leaves out.
  same.SetLockSlot(source.GetLockSlot());
  same.Assign(source, false);
  EXPECT_EQ(Record(same), Record(source));
}

TEST(Job, LockSpaceAndMemorySize) {
  TTestConfig root;
  TCVLJob& job = test::AddJob(root);
  job.SetLockSlot(2);
  // Slots count from 1 and take 4096 bytes each, so slot 2 starts one block after slot 1 and its
  // index is 4100 + 1 = 4101.
  EXPECT_EQ(job.GetLockSpaceOffset(TCVLLockType::ltExclusive), 16789506 + 4096);
  EXPECT_EQ(job.GetLockSpaceRange(TCVLLockType::ltShared), 4096);
  EXPECT_EQ(job.GetLockIndex(TCVLLockType::ltShared), 4101);
  // Jobs are locked only as shared or exclusive here; -1 says that a read lock has no place in the
  // file.
  EXPECT_EQ(job.GetLockIndex(TCVLLockType::ltRead), -1);
  const int32_t before = job.GetMemorySize();
  job.SetRunCategory(u"Night");
  job.GetDefinition().SetExpression(u"BEGIN END");
  EXPECT_GT(job.GetMemorySize(), before + 10);
}

TEST(Job, TheJobsTable) {
  TTestConfig root;
  EXPECT_EQ(root.GetJobs().GetTableName(), u"Jobs");
  // Equal to the number of job slots in the lock file, so each job in a full list can have a slot
  // of its own.
  EXPECT_EQ(root.GetJobs().MaximumObjectsAllowed(), 4096);
  const TCVLInformationTableStructure& table = TCVLJobs::GetTableStructure();
  std::vector<std::u16string> names;
  for (const TCVLInformationColumn& column : table.Columns) names.emplace_back(column.Name);
  const std::vector<std::u16string> expected = {
      u"Name",       u"Description", u"Attributes", u"Version",  u"Category",   u"UserName",
      u"StartDate",  u"EndDate",     u"Type",       u"Interval", u"Days",       u"DayNumber",
      u"DayOfMonth", u"Months",      u"StartTime",  u"EndTime",  u"Definition", u"LastRun",
      u"NextRun",    u"Enabled",     u"CreateSQL",  u"DropSQL"};
  EXPECT_EQ(names, expected);
  // Column numbers start at 1, so the index lies on Name.
  EXPECT_EQ(table.IndexedColumns, std::vector<int32_t>{1});
  // Takes the same 1-based numbers and subtracts one for the vector. Zero would wrap round to a
  // huge index, so it must not be passed.
  const auto column = [&table](size_t Number) { return table.Columns[Number - 1]; };
  EXPECT_EQ(column(4).DataType, kTypeDecimal);
  EXPECT_EQ(column(4).Scale, 2);
  EXPECT_EQ(column(5).Length, 15);
  EXPECT_TRUE(column(6).IgnoreCase);
  EXPECT_EQ(column(7).DataType, kTypeDate);
  // All seven day names with their separators take 7 * 3 + 6 * 2 = 33 characters, which fits.
  EXPECT_EQ(column(11).Length, 60);
  EXPECT_EQ(column(15).DataType, kTypeTime);
  EXPECT_EQ(column(19).DataType, kTypeTimeStamp);
  EXPECT_EQ(column(20).DataType, kTypeBoolean);
  EXPECT_EQ(column(17).SubType, kSubTypeCLOB);
  EXPECT_FALSE(column(17).IgnoreCase);
  EXPECT_TRUE(column(21).IgnoreCase);
}

}  // namespace
}  // namespace cvl
