// Jobs: defaults, setters, the record, copying, validation, compiling, the
// run user and its dependencies, the lock space; the job list.
#include "config/cvljobs.h"

#include "config/cvldatabases.h"
#include "config/cvlusers.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// From this configuration version on the record holds UserVersion and
// RoutineVersion.
constexpr Currency kJobVersionsVersion = Currency::FromRaw(20400);
constexpr Currency kDefaultUserVersion = Currency::FromInt(1);

/// Stores a different value and marks Job modified.
template <typename T>
void Change(TCVLJob& Job, T& Field, const T& Value) {
  // Setting the value a field already has changes nothing: the job is not marked modified and its
  // routine version stays as it was.
  if (Field == Value) return;
  Field = Value;
  Job.SetModified(true);
}

/// Whether the run type chooses its days (and gets all seven when a record
/// chooses none).
bool TypeChoosesAllDaysByDefault(int32_t RunType) {
  // Load asks this after reading the days. A run type missing from this list keeps an empty choice
  // of days as it was read.
  return RunType == kJobRunDaily || RunType == kJobRunHourly || RunType == kJobRunEveryHours ||
         RunType == kJobRunEveryMinutes;
}

}  // namespace

// The routine receives the job while the job is still being constructed, so its constructor must
// not rely on members initialized later. A new job starts with the configuration's current version
// as its routine version.
TCVLJob::TCVLJob(TCVLConfigRoot* OwnerConfig)
    : TCVLLockableConfigObject(OwnerConfig),
      FUserVersion(kDefaultUserVersion),
      FDefinition(std::make_unique<TCVLJobRoutine>(this)),
      FRoutineVersion(GetConfigVersion()) {}

TCVLJob::~TCVLJob() = default;

std::u16string TCVLJob::GetTypeName() const {
  return u"job";
}

bool TCVLJob::GetUseAttributes() const {
  return true;
}

int32_t TCVLJob::GetLockSpaceOffset(TCVLLockType LockType) const {
  // The offset, range and index all come from JobLockSpace with the current slot and are not
  // stored, so a change of the slot takes effect in all three at once.
  return JobLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLJob::GetLockSpaceRange(TCVLLockType LockType) const {
  return JobLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLJob::GetLockIndex(TCVLLockType LockType) const {
  return JobLockSpace(FLockSlot, LockType).Index;
}

void TCVLJob::SetModified(bool Value) {
  TCVLLockableConfigObject::SetModified(Value);
  // Each marking as modified takes the configuration's version; clearing the flag leaves it alone.
  // Code that must keep a particular routine version therefore has to set it after the last step
  // that can mark the job, as Assign and Load do.
  if (Value) FRoutineVersion = GetConfigVersion();
}

void TCVLJob::ResetReferences() {
  TCVLLockableConfigObject::ResetReferences();
  // Undoes the flag that PrepareRunUser sets on failure; a later success there does not clear it.
  FPrepareError = false;
}

int32_t TCVLJob::GetMemorySize() {
  // The leading 64-bit operand makes the whole sum 64-bit; it is narrowed only at the end.
  return static_cast<int32_t>(int64_t{TCVLLockableConfigObject::GetMemorySize()} + StringSize(FRunUserName) +
                              StringSize(FRunCategory) + FDefinition->GetMemorySize());
}

// ---- Setters -----------------------------------------------------------------------------------

void TCVLJob::SetUserVersion(Currency Value) {
  Change(*this, FUserVersion, Value);
}

void TCVLJob::SetRunUser(TCVLUser* Value) {
  // Only the name is kept, never the pointer, so the job holds no reference to the user object.
  // Null becomes the empty name, which stands for no run user.
  const std::u16string name = Value != nullptr ? Value->GetName() : std::u16string();
  if (SameString(name, FRunUserName)) return;
  FRunUserName = name;
  SetModified(true);
}

void TCVLJob::SetRunCategory(const std::u16string& Value) {
  if (SameString(FRunCategory, Value)) return;
  FRunCategory = Value;
  SetModified(true);
}

void TCVLJob::SetRunType(int32_t Value) {
  Change(*this, FRunType, Value);
}
void TCVLJob::SetStartDate(int32_t Value) {
  Change(*this, FStartDate, Value);
}
void TCVLJob::SetEndDate(int32_t Value) {
  Change(*this, FEndDate, Value);
}

void TCVLJob::SetStartTime(int32_t Value) {
  // The milliseconds are settled before the comparison in Change: 0 for the start here and 999 for
  // the end below, so that the window includes the whole of its last second. Load and Assign write
  // the fields directly and do not repeat this step.
  SetMilliSeconds(Value, 0);
  Change(*this, FStartTime, Value);
}

void TCVLJob::SetEndTime(int32_t Value) {
  SetMilliSeconds(Value, 999);
  Change(*this, FEndTime, Value);
}

void TCVLJob::SetInterval(int32_t Value) {
  Change(*this, FInterval, Value);
}

bool TCVLJob::GetDays(int32_t Index) const noexcept {
  // Days are numbered from 1 while the array starts at 0: index 1 reads element 0 and index 7
  // reads element 6. Anything outside 1 to 7 gives false and does not touch the array.
  return Index >= 1 && Index <= 7 && FDays[static_cast<size_t>(Index - 1)];
}

void TCVLJob::SetDays(int32_t Index, bool Value) {
  // An index out of range is ignored without an error, and the job is not marked modified.
  if (Index < 1 || Index > 7) return;
  Change(*this, FDays[static_cast<size_t>(Index - 1)], Value);
}

void TCVLJob::SetDayNumber(int32_t Value) {
  Change(*this, FDayNumber, Value);
}
void TCVLJob::SetDayOfMonth(int32_t Value) {
  Change(*this, FDayOfMonth, Value);
}
void TCVLJob::SetDayOfWeek(int32_t Value) {
  Change(*this, FDayOfWeek, Value);
}

bool TCVLJob::GetMonths(int32_t Index) const noexcept {
  // Same numbering as the days: month 12 reads element 11, and months 0 and 13 give false.
  return Index >= 1 && Index <= 12 && FMonths[static_cast<size_t>(Index - 1)];
}

void TCVLJob::SetMonths(int32_t Index, bool Value) {
  if (Index < 1 || Index > 12) return;
  Change(*this, FMonths[static_cast<size_t>(Index - 1)], Value);
}

void TCVLJob::SetLastRun(int64_t Value) {
  // Recording a run goes through SetModified like any other change, so it also renews the routine
  // version.
  Change(*this, FLastRun, Value);
}
void TCVLJob::SetLockSlot(int32_t Value) {
  Change(*this, FLockSlot, Value);
}

// ---- Copying and the record --------------------------------------------------------------------

void TCVLJob::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLLockableConfigObject::Assign(FromObject, CopyReferences);
  // The base part has been copied by now whatever the source is. A source that is not a job, or is
  // this very job, ends the copy here.
  auto* source = dynamic_cast<TCVLJob*>(&FromObject);
  if (source == nullptr || source == this) return;
  FUserVersion = source->FUserVersion;
  FRunUserName = source->FRunUserName;
  FRunCategory = source->FRunCategory;
  FRunType = source->FRunType;
  FStartDate = source->FStartDate;
  FEndDate = source->FEndDate;
  FStartTime = source->FStartTime;
  FEndTime = source->FEndTime;
  FInterval = source->FInterval;
  FDays = source->FDays;
  FDayNumber = source->FDayNumber;
  FDayOfMonth = source->FDayOfMonth;
  FDayOfWeek = source->FDayOfWeek;
  FMonths = source->FMonths;
  // The body is copied into this job's own routine, so the two jobs never share one. The lock slot
  // and the prepare error are not copied: the target keeps its own.
  FDefinition->Assign(*source->FDefinition, CopyReferences);
  FLastRun = source->FLastRun;
  // Last: assigning the body marks the job modified, which would take the
  // configuration's version.
  FRoutineVersion = source->FRoutineVersion;
}

void TCVLJob::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLLockableConfigObject::Save(Stream, CRCOnly);
  // Load reads the fields back in exactly this order and nothing in the record names them, so a
  // field added, removed or moved here needs the same change there.
  Stream.WriteCurrency(FUserVersion);
  Stream.WriteString(FRunUserName, 0, false, 0);
  Stream.WriteString(FRunCategory, 0, false, 0);
  for (int32_t value : {FRunType, FStartDate, FEndDate, FStartTime, FEndTime, FInterval})
    Stream.WriteInteger(value);
  for (bool day : FDays) Stream.WriteBoolean(day);
  for (int32_t value : {FDayNumber, FDayOfMonth, FDayOfWeek}) Stream.WriteInteger(value);
  for (bool month : FMonths) Stream.WriteBoolean(month);
  FDefinition->Save(Stream);
  Stream.WriteLargeInt(FLastRun);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TCVLJob::Load(TCVLMemoryStream& Stream) {
  // Reading the body goes through its text setter, which marks the job
  // modified and would take the configuration's version: an older record
  // keeps the version the job had.
  const Currency keptRoutineVersion = FRoutineVersion;
  // Tells whether the record contains the two version fields. Reading them from an older record
  // would consume the bytes of the fields that follow and shift all the rest.
  const bool versioned = GetConfigVersion() >= kJobVersionsVersion;
  TCVLLockableConfigObject::Load(Stream);
  if (versioned) {
    // The plain stream readers are preceded by a check that their 8 bytes are there; the
    // ReadChecked functions are used for the other fields.
    RequireBytes(Stream, 8);
    FUserVersion = Stream.ReadCurrency();
  }
  FRunUserName = ReadCheckedString(Stream);
  FRunCategory = ReadCheckedString(Stream);
  // The fields are filled through pointers, not through the setters, so reading them does not mark
  // the job modified.
  for (int32_t* field : {&FRunType, &FStartDate, &FEndDate, &FStartTime, &FEndTime, &FInterval})
    *field = ReadCheckedInteger(Stream);
  for (bool& day : FDays) day = ReadCheckedBoolean(Stream);
  for (int32_t* field : {&FDayNumber, &FDayOfMonth, &FDayOfWeek}) *field = ReadCheckedInteger(Stream);
  for (bool& month : FMonths) month = ReadCheckedBoolean(Stream);
  FDefinition->SetExpression(ReadCheckedString(Stream));
  RequireBytes(Stream, 8);
  FLastRun = Stream.ReadLargeInt();
  // Reinstated only after the body has been set, since that step replaces the version. A versioned
  // record then overrides it with its own value.
  FRoutineVersion = keptRoutineVersion;
  if (versioned) {
    RequireBytes(Stream, 8);
    FRoutineVersion = Stream.ReadCurrency();
  }
  FLockSlot = ReadCheckedInteger(Stream);
  // An hourly job read with all seven days false gets all seven true, while a monthly one stays
  // without days. The test needs both the days and the run type, so it comes after both are read.
  // A record with even one day chosen is left as it is.
  const bool noDay = FDays == std::array<bool, 7>{};
  if (noDay && TypeChoosesAllDaysByDefault(FRunType)) FDays.fill(true);
}

// ---- Validation and compiling ------------------------------------------------------------------

void TCVLJob::Validate() {
  TCVLLockableConfigObject::Validate();
  // The day number counts only for a monthly job whose FDayOfMonth is 0: then 1 and 31 pass, while
  // 0 and 32 are refused. With any other FDayOfMonth or run type the number is not checked.
  if (FRunType == kJobRunMonthly && FDayOfMonth == 0 && (FDayNumber < 1 || FDayNumber > 31))
    InvalidDayNumberError();
}

void TCVLJob::InvalidDayNumberError() const {
  // The limits in the text are separate literals from those tested in Validate, so the two places
  // must be changed together.
  const std::u16string message =
      FormatString(u"Day number for month must be between %s and %s", {u"1", u"31"});
  ValidateError(message, 0, 0);
  throw ECVLException(100, message);  // should an override of ValidateError return
}

void TCVLJob::Compile() {
  // The body is compiled against the catalog of the configuration database, which has to be set
  // before Compile runs. Without a configuration or a catalog this step is skipped and the routine
  // compiles with whatever catalog it already has.
  if (TCVLConfigRoot* root = GetConfig()) {
    TCVLConfigObject* database = root->FindDatabase(std::u16string(kConfigDatabaseName));
    if (TCVLCatalogRoot* catalog = root->GetDatabaseCatalog(*database)) FDefinition->SetCatalog(catalog);
  }
  FDefinition->Compile();
}

void TCVLJob::Decompile() {
  FDefinition->Decompile();
}

// ---- The run user ------------------------------------------------------------------------------

TCVLUser* TCVLJob::GetRunUser() const {
  // The user is looked up by name on each call, so a user dropped or created meanwhile is noticed.
  // Null covers several cases alike: no configuration, no user list, an empty name or a name not
  // found.
  TCVLConfigRoot* root = GetConfig();
  TCVLUsers* users = root != nullptr ? root->GetUsers() : nullptr;
  if (users == nullptr || FRunUserName.empty()) return nullptr;
  return users->FindByName(FRunUserName, false);
}

TCVLUser* TCVLJob::PrepareRunUser(const TCVLJobLogEvent& Log) {
  TCVLUser* user = GetRunUser();
  if (user != nullptr) return user;
  // The flag is raised whether or not a log callback was given, so the failure can be seen on the
  // job even when nothing is logged. An empty run user name also ends here.
  FPrepareError = true;
  if (Log)
    Log(FormatString(u"The job %s is not run because its run user %s does not exist",
                     {GetName(), QuotedString(FRunUserName, u'"')}));
  return nullptr;
}

void TCVLJob::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLLockableConfigObject::AddDependenciesToObject(Object);
  // The job registers itself with the object only if that object is a user bearing the run user's
  // name; an empty name never matches.
  if (dynamic_cast<TCVLUser*>(&Object) != nullptr && !FRunUserName.empty() &&
      SameString(Object.GetName(), FRunUserName))
    Object.GetDependencies().Add(this);
}

void TCVLJob::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLLockableConfigObject::RenameDependenciesToObject(Object, NewName);
  // The match is made against the object's present name, so this must run before the user itself
  // takes NewName; afterwards the old name would no longer be found.
  if (dynamic_cast<TCVLUser*>(&Object) == nullptr || FRunUserName.empty() ||
      !SameString(Object.GetName(), FRunUserName))
    return;
  FRunUserName = NewName;
  SetModified(true);
}

void TCVLJob::DeleteDependenciesToObject(TCVLConfigObject& /*Object*/) {
  // The name stays: a job whose run user is gone is not run, rather than
  // run as the System user.
}

// ---- The list ----------------------------------------------------------------------------------

TCVLJobs::TCVLJobs(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLJobs::GetTypeName() const {
  return u"job";
}

int32_t TCVLJobs::MaximumObjectsAllowed() const {
  return kMaxJobs;
}

std::u16string TCVLJobs::GetTableName() const {
  // Taken from the table's structure so that the list and the table description cannot disagree
  // about the name.
  return std::u16string(GetTableStructure().TableName);
}

TCVLConfigObject* TCVLJobs::CreateObject() {
  // The job is bound to the list's configuration and returned as a raw pointer, so the caller has
  // to take ownership.
  return new TCVLJob(GetConfig());
}

TCVLJob* TCVLJobs::GetJob(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLJobs::GetTableStructure() {
  return JobsTableStructure();
}

}  // namespace cvl
