// Jobs: stored procedural routines that the engine server runs by itself on
// a schedule, as a given user, within a window of dates and a window of
// times of day.
//
// A job holds its schedule (run type, date and time windows, interval, week
// days, day of the month, months), its routine (a job routine bound to the
// catalog of the Configuration database), the name of the user it runs as
// and its category. It decides whether it is due at a moment
// (RequiresScheduling) and when it will next be due (NextRun); both read
// the local time from the clock of an environment, so a test gives them a
// fixed clock. It writes its CREATE JOB and DROP JOB text and saves and
// loads itself as part of the configuration body
// (docs/formats/config-body.md).
//
// The run user is kept by name and looked up in the configuration on each
// use. A job whose run user no longer exists is not run: PrepareRunUser
// answers null, sets PrepareError and reports why; no other user (the
// System user least of all) stands in for it. Its CREATE JOB text still
// names the stored user.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvlinfotables.h"
#include "config/cvllockable.h"

namespace cvl {

class TCVLEnvironment;
class TCVLUser;

/// Jobs a configuration may hold.
inline constexpr int32_t kMaxJobs = 4096;

/// Schedule types (RunType).
inline constexpr int32_t kJobRunOnce = 0;
inline constexpr int32_t kJobRunDaily = 1;
inline constexpr int32_t kJobRunWeekly = 2;
inline constexpr int32_t kJobRunMonthly = 3;
inline constexpr int32_t kJobRunEveryDays = 4;
inline constexpr int32_t kJobRunEveryWeeks = 5;
inline constexpr int32_t kJobRunHourly = 6;
inline constexpr int32_t kJobRunEveryHours = 7;
inline constexpr int32_t kJobRunEveryMinutes = 8;
inline constexpr int32_t kJobRunAtServerStart = 9;

/// Ordinals of a monthly job by week day (DayOfMonth); 0 means the day
/// number is used.
inline constexpr int32_t kJobDayOfMonthFirst = 1;
inline constexpr int32_t kJobDayOfMonthLast = 5;

/// Reports why a job is not run.
using TCVLJobLogEvent = std::function<void(const std::u16string& Message)>;

/// "Mon" to "Sun" for 1 to 7, "Jan" to "Dec" for 1 to 12, "First" to
/// "Last" for 1 to 5; empty outside.
std::u16string JobDayName(int32_t Day);
std::u16string JobMonthName(int32_t Month);
std::u16string JobOrdinalName(int32_t Ordinal);

/// One job.
class TCVLJob : public TCVLLockableConfigObject, public TCVLRoutineExprOwner {
 public:
  /// A job with the defaults: enabled, UserVersion 1.00, run once, no days
  /// or months, an empty body, RoutineVersion the configuration's version.
  explicit TCVLJob(TCVLConfigRoot* OwnerConfig);
  ~TCVLJob() override;

  std::u16string GetTypeName() const override;
  bool GetUseAttributes() const override;
  /// The job row of the configuration lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// The configuration object's behaviour; a change also sets
  /// RoutineVersion to the configuration's version.
  void SetModified(bool Value) override;
  /// The inherited reset; PrepareError is cleared.
  void ResetReferences() override;
  /// The lockable copy, then every saved field but LockSlot. Enabled and
  /// the run-time flags are not copied.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// All nineteen fields of the record, also in the CRC form.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// UserVersion and RoutineVersion are read from 2.04 on (an older record
  /// keeps the values the job had). Types 1, 6, 7 and 8 without a chosen
  /// day get all seven days.
  void Load(TCVLMemoryStream& Stream) override;
  /// The name, and for a monthly job by day number a DayNumber of 1 to 31.
  void Validate() override;
  /// Binds the body to the Configuration database's catalog and compiles
  /// it.
  void Compile() override;
  void Decompile() override;
  /// Adds the job to the dependencies of its run user.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  /// Follows a rename of its run user.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  /// Keeps the name of a dropped run user: the job then names a user that
  /// does not exist and is not run.
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  int32_t GetMemorySize() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  /// Error 100: "Day number for month must be between 1 and 31".
  [[noreturn]] virtual void InvalidDayNumberError() const;

  // ---- The routine's owner ----

  Currency GetRoutineVersion() const override { return FRoutineVersion; }

  // ---- Scheduling ----

  /// Whether the job is due at the local time of Env's clock; with
  /// IsStartup only a job that runs at server start can be due.
  bool RequiresScheduling(bool IsStartup, const TCVLEnvironment& Env) const;
  bool RequiresSchedulingAt(bool IsStartup, int64_t Now) const;
  /// The time stamp at which the job is next due, from the local time of
  /// Env's clock on; 0 when it will not run again.
  int64_t NextRun(const TCVLEnvironment& Env) const;
  int64_t NextRunAt(int64_t Now) const;

  // ---- Running ----

  /// The user named RunUserName, or null when no user has that name.
  TCVLUser* GetRunUser() const;
  /// The user the job is to run as when it is started: GetRunUser. When it
  /// is null the job must not run: PrepareError is set and Log (when given)
  /// hears why.
  TCVLUser* PrepareRunUser(const TCVLJobLogEvent& Log = {});

  // ---- Names used in texts and the Jobs table ----

  /// The chosen days (Monday first) or months (January first) joined with
  /// ", ".
  std::u16string GetDayNames() const;
  std::u16string GetMonthNames() const;
  /// The ordinal, a blank and the day name ("Last Fri"); empty when the
  /// day number is used.
  std::u16string GetDayOfMonthName() const;

  // ---- Fields (each setter marks the job modified when the value differs) ----

  bool GetEnabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value) noexcept { FEnabled = Value; }
  Currency GetUserVersion() const noexcept { return FUserVersion; }
  void SetUserVersion(Currency Value);
  const std::u16string& GetRunUserName() const noexcept { return FRunUserName; }
  /// Takes the user's name when it differs from RunUserName (ignoring case).
  void SetRunUser(TCVLUser* Value);
  const std::u16string& GetRunCategory() const noexcept { return FRunCategory; }
  /// A change of letter case only is ignored.
  void SetRunCategory(const std::u16string& Value);
  int32_t GetRunType() const noexcept { return FRunType; }
  void SetRunType(int32_t Value);
  int32_t GetStartDate() const noexcept { return FStartDate; }
  void SetStartDate(int32_t Value);
  int32_t GetEndDate() const noexcept { return FEndDate; }
  void SetEndDate(int32_t Value);
  int32_t GetStartTime() const noexcept { return FStartTime; }
  /// The milliseconds become 0.
  void SetStartTime(int32_t Value);
  int32_t GetEndTime() const noexcept { return FEndTime; }
  /// The milliseconds become 999.
  void SetEndTime(int32_t Value);
  int32_t GetInterval() const noexcept { return FInterval; }
  void SetInterval(int32_t Value);
  /// Index 1 Monday to 7 Sunday; false (and no change) outside.
  bool GetDays(int32_t Index) const noexcept;
  void SetDays(int32_t Index, bool Value);
  int32_t GetDayNumber() const noexcept { return FDayNumber; }
  void SetDayNumber(int32_t Value);
  int32_t GetDayOfMonth() const noexcept { return FDayOfMonth; }
  void SetDayOfMonth(int32_t Value);
  int32_t GetDayOfWeek() const noexcept { return FDayOfWeek; }
  void SetDayOfWeek(int32_t Value);
  /// Index 1 January to 12 December; false (and no change) outside.
  bool GetMonths(int32_t Index) const noexcept;
  void SetMonths(int32_t Index, bool Value);
  TCVLJobRoutine& GetDefinition() const noexcept { return *FDefinition; }
  int64_t GetLastRun() const noexcept { return FLastRun; }
  void SetLastRun(int64_t Value);
  void SetRoutineVersion(Currency Value) noexcept { FRoutineVersion = Value; }
  bool GetInProgress() const noexcept { return FInProgress; }
  void SetInProgress(bool Value) noexcept { FInProgress = Value; }
  bool GetPrepareError() const noexcept { return FPrepareError; }
  void SetPrepareError(bool Value) noexcept { FPrepareError = Value; }
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);

 private:
  /// The schedule line of the CREATE JOB text.
  std::u16string ScheduleSQL() const;
  /// Whether the week day of Date is chosen.
  bool DayChosen(int32_t Date) const;
  /// Whether Date is a day of a chosen month that a monthly job runs on.
  bool MonthlyDayFits(int32_t Date) const;
  /// Whether the start time is not before the end time without its
  /// milliseconds.
  bool EmptyTimeWindow() const;
  /// Whether no day, or for a monthly job no month, can ever match.
  bool CannotMatch() const;

  bool FEnabled = true;
  Currency FUserVersion;
  std::u16string FRunUserName;
  std::u16string FRunCategory;
  int32_t FRunType = kJobRunOnce;
  int32_t FStartDate = 0;
  int32_t FEndDate = 0;
  int32_t FStartTime = 0;
  int32_t FEndTime = 0;
  int32_t FInterval = 0;
  std::array<bool, 7> FDays{};
  int32_t FDayNumber = 0;
  int32_t FDayOfMonth = 0;
  int32_t FDayOfWeek = 0;
  std::array<bool, 12> FMonths{};
  std::unique_ptr<TCVLJobRoutine> FDefinition;
  int64_t FLastRun = 0;
  Currency FRoutineVersion;
  bool FInProgress = false;
  bool FPrepareError = false;
  int32_t FLockSlot = 0;
};

/// The jobs of a configuration (at most 4096).
class TCVLJobs : public TCVLConfigObjectsOf<TCVLJob, TCVLConfigObjects> {
 public:
  explicit TCVLJobs(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLJob* GetJob(int32_t Index) const;
  /// The columns of the "Jobs" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
