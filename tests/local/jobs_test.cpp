// Jobs of a local session: the job statements and their checks and status
// messages, the enabled flags, the two steps of a run with what a run
// records, the job lock against another process and another session, and
// a job dropped between the two steps of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvljobs.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "foundation/cvlclock.h"
#include "local_support.h"
#include "storage/cvlconfiglock.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ReadLog;
using test::TChild;
using test::TLogged;

/// An evaluator whose job runs call Routine.
class TFakeEvaluator : public TCVLLocalEvaluator {
 public:
  using TCVLLocalEvaluator::TCVLLocalEvaluator;
  // The count goes up before Routine is called, so a routine that throws still counts as a run.
  // With no Routine set, the run does nothing and succeeds.
  void RunJob(TCVLEvaluatorContext& Context, TCVLJob& Job) override {
    ++Runs;
    if (Routine) Routine(Context, Job);
  }
  std::function<void(TCVLEvaluatorContext&, TCVLJob&)> Routine;
  int32_t Runs = 0;
};

/// An engine on the disk of a scratch folder (or on memory files) with the
/// fast clock, and sessions on it logged in as the administrator.
struct TJobEngine {
  // The path and the memory flag are set before Open, because the engine's settings are fixed once
  // it is open.
  explicit TJobEngine(const std::u16string& Folder, bool Memory = false) : Engine(MakeEnvironment()) {
    Engine.GetSettings().SetConfigPath(Folder);
    Engine.GetSettings().SetConfigMemory(Memory);
    Engine.Open();
  }
  // Static because it is called while Engine is being built, before the struct is complete. The
  // fast clock moves 2500 ticks a reading, so the tests that meet a held lock fail quickly instead
  // of waiting in real time.
  static std::unique_ptr<TCVLEnvironment> MakeEnvironment() {
    auto environment = std::make_unique<test::TFastClockEnvironment>();
    environment->Initialize();
    return environment;
  }
  /// With Evaluator given, the session's evaluator is a fake one, stored
  /// there.
  std::unique_ptr<test::TTestLocalSession> Session(const std::u16string& Name,
                                                   TFakeEvaluator** Evaluator = nullptr) {
    auto session = std::make_unique<test::TTestLocalSession>(Engine);
    if (Evaluator != nullptr) {
      // The lambda copies the address of the caller's pointer variable, so that variable must live
      // as long as the session may call the factory. The session owns the evaluator; the stored
      // pointer only looks at it and dies with it.
      session->SetEvaluatorFactory([Evaluator](int32_t CharacterSet) {
        auto evaluator = std::make_unique<TFakeEvaluator>(CharacterSet);
        *Evaluator = evaluator.get();
        return evaluator;
      });
    }
    session->Open(u"Tests", Name, u"");
    // The password is the AdminPassword that TTestLocalSession puts in its security settings; the
    // two must be changed together.
    session->Login(u"Administrator", u"Admin pw");
    return session;
  }
  TCVLEngineManager Engine;
};

// With false, a missing name answers null instead of raising an error, which lets the tests check
// that a job is gone.
TCVLJob* Find(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  return static_cast<TCVLJob*>(Session.GetConfig()->GetJobs().FindByName(Name, false));
}

/// A job made by CREATE JOB with an empty routine.
TCVLJob& CreateJob(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  // The name is given twice, to BeginCreateJob and in the routine's header, and both must agree.
  // The reference returned is the session's own object, which stays the same through an alter and
  // a rename and is gone after a drop.
  TCVLJob* job = Session.BeginCreateJob(Name);
  job->GetDefinition().SetExpression(u"JOB " + Name + u"\r\nBEGIN\r\nEND");
  job->SetDescription(u"Cleans up");
  Session.EndCreateJob(*job);
  return *job;
}

/// The LastRun of a job as the configuration file holds it now.
int64_t StoredLastRun(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  // Beginning a read brings in what other sessions or processes have written, so the job is looked
  // up only after it and the value is copied out before EndRead. The job must exist: Find's answer
  // is not checked for null.
  Session.GetConfigManager()->BeginRead();
  const int64_t lastRun = Find(Session, Name)->GetLastRun();
  Session.GetConfigManager()->EndRead();
  return lastRun;
}

/// The events of function code 94 (Execute Job) or 93 (Prepare Job).
std::vector<TLogged> EventsOf(TCVLLocalSessionManager& Session, int32_t FunctionCode) {
  // The log belongs to the configuration, not to one session, so the result also holds events that
  // other sessions on the same folder logged. The order stays oldest first.
  std::vector<TLogged> events;
  for (const TLogged& event : ReadLog(Session))
    if (event.FunctionCode == FunctionCode) events.push_back(event);
  return events;
}

// A fresh scratch folder, engine and administrator's session for each test, so a test's event
// counts start from an empty log and its job names cannot clash with another's.
class LocalJobs : public ::testing::Test {
 protected:
  LocalJobs() : Jobs(UTF8ToUTF16(Folder.Path())) {
    Session = Jobs.Session(u"Main", &Evaluator);
    // The handler is set after the login, so Status holds only messages sent from here on.
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(Text); });
  }
  /// Adds the user Name (password "pw"), who is no administrator.
  void AddUser(const std::u16string& Name) {
    // The definition is added between BeginUpdate and EndUpdate so that it reaches the
    // configuration file, where a session opened later finds it.
    Session->GetConfigManager()->BeginUpdate();
    auto user = std::make_unique<TCVLUser>(Session->GetConfig());
    user->SetName(Name);
    user->SetPassword(u"pw");
    user->SetLockSlot(Session->GetConfig()->GetNewUserLockSlot());
    // The unique pointer lets go only after Add has returned, so the user is still freed if Add
    // throws.
    Session->GetConfig()->GetUsers()->Add(user.get());
    user.release();
    Session->GetConfigManager()->EndUpdate();
  }

  // The order of these members matters. Folder comes first because Jobs is built from its path,
  // and Session comes after Jobs so that it is destroyed before its engine.
  test::TScratchFolder Folder;
  TJobEngine Jobs;
  TFakeEvaluator* Evaluator = nullptr;
  std::unique_ptr<test::TTestLocalSession> Session;
  std::vector<std::u16string> Status;
};

TEST_F(LocalJobs, StatementsReportTheirPhasesAndRenameTheRoutineWithTheJob) {
  TCVLJob& job = CreateJob(*Session, u"Nightly");
  EXPECT_GT(job.GetLockSlot(), 0);
  EXPECT_EQ(Status, (std::vector<std::u16string>{u"Creating the job Nightly...",
                                                 u"The job Nightly was created successfully"}));

  Status.clear();
  // The name is given in capitals to show that the lookup ignores case, while the messages below
  // use the stored spelling.
  TCVLJob* altered = Session->BeginAlterJob(u"NIGHTLY");
  // The exclusive lock is held from BeginAlterJob to EndAlterJob; an alter that is never ended
  // would keep other sessions off the job.
  EXPECT_TRUE(altered->GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
  altered->SetRunCategory(u"Cleanup");
  Session->EndAlterJob(*altered);
  EXPECT_TRUE(job.GetLockState().Empty());
  EXPECT_EQ(Status, (std::vector<std::u16string>{u"Altering the job Nightly...",
                                                 u"The job Nightly was altered successfully"}));

  Status.clear();
  Session->RenameJob(u"Nightly", u"Weekly");
  EXPECT_EQ(Find(*Session, u"Nightly"), nullptr);
  // The rename changes the object in place, so pointers and references to the job stay good.
  EXPECT_EQ(Find(*Session, u"Weekly"), &job);
  // The rename rewrites the name inside the routine's header as well and leaves a blank after it,
  // which the text from CreateJob did not have.
  EXPECT_EQ(job.GetDefinition().GetExpression(), u"JOB Weekly \r\nBEGIN\r\nEND");
  EXPECT_TRUE(job.GetLockState().Empty());
  EXPECT_EQ(Status.back(), u"The job Weekly was renamed successfully");

  // What another session reads from the configuration file.
  auto other = Jobs.Session(u"Other");
  ASSERT_NE(Find(*other, u"Weekly"), nullptr);
  EXPECT_EQ(Find(*other, u"Weekly")->GetRunCategory(), u"Cleanup");

  // A cancelled create frees the definition, which never joined the list.
  TCVLJob* fresh = Session->BeginCreateJob(u"Fresh");
  // The pointer is passed by reference and comes back null, so the caller keeps no pointer to the
  // freed definition.
  Session->CancelCreateJob(fresh);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(Find(*Session, u"Fresh"), nullptr);

  Status.clear();
  Session->DropJob(u"Weekly");
  EXPECT_EQ(Find(*Session, u"Weekly"), nullptr);
  EXPECT_EQ(Status, (std::vector<std::u16string>{u"Dropping the job Weekly...",
                                                 u"The job Weekly was dropped successfully"}));
}

TEST_F(LocalJobs, ResetJobClearsLastRunAndSendsOnlyItsCompletedMessage) {
  CreateJob(*Session, u"Nightly");
  // A run that succeeds gives LastRun a value above 0, so the reset has something to clear.
  // Dereferencing the answer directly relies on PrepareJob finding the job.
  Session->ExecuteJob(*Session->PrepareJob(u"Nightly"));
  ASSERT_GT(StoredLastRun(*Session, u"Nightly"), 0);

  Status.clear();
  Session->ResetJob(u"nightly");
  EXPECT_EQ(Status, std::vector<std::u16string>{u"The job Nightly was reset successfully"});
  auto other = Jobs.Session(u"Other");
  // Reading through a second session shows that the 0 is in the configuration file and not only in
  // the first session's objects.
  EXPECT_EQ(StoredLastRun(*other, u"Nightly"), 0);
  EXPECT_TRUE(Find(*Session, u"Nightly")->GetLockState().Empty());
}

TEST_F(LocalJobs, ChecksComeBeforeAnyChange) {
  CreateJob(*Session, u"Nightly");
  AddUser(u"Bob");
  auto bob = Jobs.Session(u"Bob");
  // The helper logs every session in as the administrator, so this one has to log out before Bob
  // can log in. The session below stays logged out and stands for no user at all.
  bob->Logout();
  bob->Login(u"Bob", u"pw");
  auto nobody = Jobs.Session(u"Nobody");
  nobody->Logout();
  struct Case {
    const char* name;
    std::function<void(TCVLLocalSessionManager&)> statement;
    std::u16string operation;
  };
  // Each statement runs twice, once as Bob and once with no user. The last member is the
  // statement's text as the error message quotes it in brackets.
  const Case cases[] = {
      {"create", [](auto& S) { S.BeginCreateJob(u"New"); }, u"CREATE JOB New"},
      {"alter", [](auto& S) { S.BeginAlterJob(u"Nightly"); }, u"ALTER JOB Nightly"},
      {"drop", [](auto& S) { S.DropJob(u"Nightly"); }, u"DROP JOB Nightly"},
      {"rename", [](auto& S) { S.RenameJob(u"Nightly", u"Other"); }, u"RENAME JOB Nightly TO Other"},
      {"reset", [](auto& S) { S.ResetJob(u"Nightly"); }, u"RESET JOB Nightly"},
      {"enable", [](auto& S) { S.EnableJob(u"Nightly"); }, u"ENABLE JOB Nightly"},
      {"disable all", [](auto& S) { S.DisableJobs(); }, u"DISABLE JOBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A user without the privilege gets 502 and a session without a user gets 500, so the login is
    // checked before the privilege.
    const ECVLException notAdmin = CatchCVL([&] { c.statement(*bob); });
    EXPECT_EQ(notAdmin.GetErrorCode(), 502);
    EXPECT_EQ(notAdmin.GetErrorMsg(),
              u"Administrator privileges are required to perform this operation (" + c.operation + u")");
    EXPECT_EQ(CatchCVL([&] { c.statement(*nobody); }).GetErrorCode(), 500);
  }
  // A missing login is raised to the caller here, whereas a missing job only makes PrepareJob
  // answer null.
  EXPECT_EQ(CatchCVL([&] { nobody->PrepareJob(u"Nightly"); }).GetErrorCode(), 500);
  // The logged-out session still has its configuration loaded, so there is a real job to hand to
  // ExecuteJob and the 500 can come only from the login check.
  ASSERT_NE(Find(*nobody, u"Nightly"), nullptr);
  EXPECT_EQ(CatchCVL([&] { nobody->ExecuteJob(*Find(*nobody, u"Nightly")); }).GetErrorCode(), 500);

  // The flag is put back at once, because the statements below must fail for a missing job and not
  // with 403.
  Session->GetConfig()->SetReadOnly(true);
  EXPECT_EQ(CatchCVL([&] { Session->DropJob(u"Nightly"); }).GetErrorCode(), 403);
  Session->GetConfig()->SetReadOnly(false);

  Status.clear();
  for (auto statement : {std::function<void()>([&] { Session->BeginAlterJob(u"Nowhere"); }),
                         std::function<void()>([&] { Session->DropJob(u"Nowhere"); }),
                         std::function<void()>([&] { Session->ResetJob(u"Nowhere"); }),
                         std::function<void()>([&] { Session->DisableJob(u"Nowhere"); })}) {
    const ECVLException missing = CatchCVL(statement);
    EXPECT_EQ(missing.GetErrorCode(), 401);
    EXPECT_EQ(missing.GetErrorMsg(), u"The job Nowhere does not exist in the configuration CVLConfig");
  }
  // The job is looked up before the first status message is sent, so a wrong name leaves no
  // "Dropping the job..." without its ending.
  EXPECT_TRUE(Status.empty());
  ASSERT_NE(Find(*Session, u"Nightly"), nullptr);
  // None of the failed statements may leave the configuration update open.
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
}

TEST_F(LocalJobs, EnabledFlagsStayInTheSessionsObjects) {
  CreateJob(*Session, u"Nightly");
  CreateJob(*Session, u"Weekly");
  EXPECT_TRUE(Session->JobEnabled(u"Nightly"));
  EXPECT_FALSE(Session->JobEnabled(u"Nowhere"));

  Status.clear();
  Session->DisableJob(u"nightly");
  EXPECT_FALSE(Session->JobEnabled(u"Nightly"));
  EXPECT_TRUE(Session->JobEnabled(u"Weekly"));
  Session->DisableJobs();
  EXPECT_FALSE(Session->JobEnabled(u"Weekly"));
  // The count covers both DisableJob and DisableJobs, since Status is not cleared between them.
  EXPECT_EQ(Status.size(), 3U);
  EXPECT_FALSE(Session->GetConfig()->GetModified()) << "no configuration change";
  Session->EnableJobs();
  EXPECT_TRUE(Session->JobEnabled(u"Nightly"));
  EXPECT_TRUE(Session->JobEnabled(u"Weekly"));

  // A system job stops the loop of a user other than System; the jobs
  // before it keep their new state.
  Find(*Session, u"Weekly")->SetSystemObject(true);
  // Nightly comes before Weekly in the list, so it is already disabled when Weekly raises 200.
  // Nothing is rolled back.
  EXPECT_EQ(CatchCVL([&] { Session->DisableJobs(); }).GetErrorCode(), 200);
  EXPECT_FALSE(Session->JobEnabled(u"Nightly"));
  EXPECT_TRUE(Session->JobEnabled(u"Weekly"));
}

TEST_F(LocalJobs, ResetJobsTableMarksOnlyTheJobsTableToBeFilledAgain) {
  TCVLConfig& config = *Session->GetConfig();
  TCVLBaseTables& list = config.GetConfigDatabase()->GetCatalog()->GetDefaultSchema().GetTables();
  std::vector<TCVLBaseTable*> tables;
  for (const char16_t* name : {u"Jobs", u"Users"}) {
    tables.push_back(static_cast<TCVLBaseTable*>(list.FindByName(name, true)));
    // Both tables are marked as loaded by hand, so that the reset shows as a change on Jobs and as
    // no change on Users.
    tables.back()->SetTableLoaded(true);
  }
  Session->ResetJobsTable();
  EXPECT_FALSE(tables[0]->GetTableLoaded());
  EXPECT_TRUE(tables[1]->GetTableLoaded());
}

TEST_F(LocalJobs, ASuccessfulRunLogsItsStartWritesLastRunAndForwardsTheRoutinesMessages) {
  CreateJob(*Session, u"Nightly");
  std::vector<std::u16string> logged;
  Session->SetOnLogMessage([&](const std::u16string& Text) { logged.push_back(Text); });
  bool goOn = false;
  // A marker that is never dereferenced. It differs from null and from any real manager, so the
  // comparison below holds only if the routine ran and stored its context's manager.
  TCVLDatabaseManager* database = reinterpret_cast<TCVLDatabaseManager*>(1);
  Evaluator->Routine = [&](TCVLEvaluatorContext& Context, TCVLJob& Job) {
    // The job is locked exclusively for as long as its routine runs, which is what keeps other
    // sessions from changing it.
    EXPECT_TRUE(Job.GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
    database = Context.GetDatabaseManager();
    Context.GetOnStatusMessage()(u"Halfway", true);
    Context.GetOnLogMessage()(u"Deleted 3 rows");
    // goOn starts as false, so the true expected below can come only from the progress handler.
    Context.GetOnProgress()(50, goOn);
  };
  // Taken before both steps, so the time the run records cannot be earlier.
  const int64_t before = CurrentTimeStamp(false);
  TCVLJob* job = Session->PrepareJob(u"Nightly");
  ASSERT_NE(job, nullptr);
  Session->ExecuteJob(*job);
  EXPECT_EQ(Evaluator->Runs, 1);
  ASSERT_NE(Session->GetConfigDatabaseManager(), nullptr);
  EXPECT_EQ(database, Session->GetConfigDatabaseManager()) << "jobs run in the Configuration database";
  EXPECT_NE(std::find(Status.begin(), Status.end(), u"Halfway"), Status.end());
  EXPECT_EQ(logged, std::vector<std::u16string>{u"Deleted 3 rows"});
  EXPECT_TRUE(goOn);
  EXPECT_TRUE(job->GetLockState().Empty());
  EXPECT_GE(StoredLastRun(*Session, u"Nightly"), before);
  const std::vector<TLogged> events = EventsOf(*Session, 94);
  // A successful run logs its start and nothing at its end; its success shows in LastRun instead.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].Category, kLogInformation);
  EXPECT_EQ(events[0].Description, u"Job: Nightly Description: Cleans up");
}

TEST_F(LocalJobs, AFailingRoutineLogsTheErrorAndKeepsLastRun) {
  CreateJob(*Session, u"Nightly");
  Session->ExecuteJob(*Session->PrepareJob(u"Nightly"));
  const int64_t lastRun = StoredLastRun(*Session, u"Nightly");
  ASSERT_GT(lastRun, 0);
  // LastRun goes back to 0 first, so that a value written by the failing run would show.
  Session->ResetJob(u"Nightly");
  Evaluator->Routine = [](TCVLEvaluatorContext&, TCVLJob&) { throw ECVLException(1004, u"Out of disk"); };
  TCVLJob* job = Session->PrepareJob(u"Nightly");
  // The routine's exception stops at ExecuteJob, which logs it and returns normally. A caller
  // learns of the failure from the log.
  EXPECT_NO_THROW(Session->ExecuteJob(*job));
  EXPECT_EQ(StoredLastRun(*Session, u"Nightly"), 0);
  EXPECT_TRUE(job->GetLockState().Empty());
  const std::vector<TLogged> events = EventsOf(*Session, 94);
  // The first run logged its start, event 0; the second logged its start and then the error,
  // events 1 and 2.
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[1].Category, kLogInformation);
  EXPECT_EQ(events[2].Category, kLogError);
  EXPECT_EQ(events[2].ErrorCode, 1004);
  EXPECT_EQ(events[2].Description, u"Out of disk");
}

TEST_F(LocalJobs, WithoutAnEvaluatorThatRunsRoutinesARunFailsAndCountsForNothing) {
  // No evaluator variable is passed, so this session keeps its default evaluator.
  auto plain = Jobs.Session(u"Plain");
  CreateJob(*plain, u"Nightly");
  plain->ExecuteJob(*plain->PrepareJob(u"Nightly"));
  EXPECT_EQ(StoredLastRun(*plain, u"Nightly"), 0);
  const std::vector<TLogged> events = EventsOf(*plain, 94);
  // The start is logged before the run is refused, so there are two events although no routine
  // ran.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[1].ErrorCode, 402);
  EXPECT_EQ(events[1].Description, u"The job Nightly cannot be run by this session");
}

TEST_F(LocalJobs, PrepareJobAnswersNullAndLogsWhatWentWrong) {
  TCVLJob& job = CreateJob(*Session, u"Broken");
  Session->BeginAlterJob(u"Broken");
  // The routine has no END. The alter accepts it all the same, and the mistake comes out only when
  // PrepareJob is called.
  job.GetDefinition().SetExpression(u"JOB Broken BEGIN");
  Session->EndAlterJob(job);
  EXPECT_EQ(Session->PrepareJob(u"Broken"), nullptr);
  EXPECT_EQ(Session->PrepareJob(u"Nowhere"), nullptr);
  const std::vector<TLogged> events = EventsOf(*Session, 93);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].Category, kLogError);
  // Only a code other than 0 is asked for, so the test does not depend on which error the broken
  // routine gives.
  EXPECT_NE(events[0].ErrorCode, 0);
  EXPECT_EQ(events[1].ErrorCode, 401);
  EXPECT_EQ(Evaluator->Runs, 0);
}

// Another process runs the job; its routine waits for the parent.
TEST_F(LocalJobs, AJobRunningInAnotherProcessHoldsOffChangesAndRuns) {
  CreateJob(*Session, u"Nightly");
  const std::u16string folder = UTF8ToUTF16(Folder.Path());
  // The child opens its own engine on the same folder, so the two processes share only files. It
  // reports R from inside the routine, while the lock is held, and then D if the run was recorded
  // or F if not.
  TChild runner([&](TChild& Self) {
    TJobEngine engine(folder);
    TFakeEvaluator* evaluator = nullptr;
    auto session = engine.Session(u"Runner", &evaluator);
    evaluator->Routine = [&](TCVLEvaluatorContext&, TCVLJob&) {
      Self.Report('R');
      Self.AwaitParent();
    };
    session->ExecuteJob(*session->PrepareJob(u"Nightly"));
    Self.Report(StoredLastRun(*session, u"Nightly") > 0 ? 'D' : 'F');
  });
  // Waiting for R makes sure the lock is taken before the parent tries its statements.
  ASSERT_EQ(runner.AwaitReport(), 'R');

  Status.clear();
  EXPECT_EQ(CatchCVL([&] { Session->BeginAlterJob(u"Nightly"); }).GetErrorCode(), 300);
  EXPECT_EQ(CatchCVL([&] { Session->DropJob(u"Nightly"); }).GetErrorCode(), 300);
  EXPECT_EQ(CatchCVL([&] { Session->RenameJob(u"Nightly", u"Other"); }).GetErrorCode(), 300);
  EXPECT_EQ(CatchCVL([&] { Session->ResetJob(u"Nightly"); }).GetErrorCode(), 300);
  // Alter, drop and rename each send a starting message and then a failure message, so the lock is
  // tried after the first of them. The reset fails with the same 300 but sends nothing.
  EXPECT_EQ(Status, (std::vector<std::u16string>{
                        u"Altering the job Nightly...", u"The alteration of the job Nightly did not complete",
                        u"Dropping the job Nightly...", u"The drop of the job Nightly did not complete",
                        u"Renaming the job Nightly...", u"The rename of the job Nightly did not complete"}));
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  // The job runs in one session at a time.
  Session->ExecuteJob(*Session->PrepareJob(u"Nightly"));
  // PrepareJob still answers the job, as it needs no exclusive lock. ExecuteJob fails to get the
  // lock, logs 300 and returns without reaching the evaluator.
  EXPECT_EQ(Evaluator->Runs, 0);
  // The log file is shared: the runner's start event, then this session's
  // lock error.
  const std::vector<TLogged> events = EventsOf(*Session, 94);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].Category, kLogInformation);
  EXPECT_EQ(events[1].Category, kLogError);
  EXPECT_EQ(events[1].ErrorCode, 300);

  // Lets the routine return, so that the child can record the run and give up the lock. The drop
  // below succeeds only after that.
  runner.Release();
  EXPECT_EQ(runner.AwaitReport(), 'D');
  EXPECT_EQ(runner.Join(), 0);
  EXPECT_GT(StoredLastRun(*Session, u"Nightly"), 0) << "the other process's run is recorded";
  Session->DropJob(u"Nightly");
  EXPECT_EQ(Find(*Session, u"Nightly"), nullptr);
}

// Two sessions of one process on memory files: the in-process locks keep
// them apart.
TEST(LocalJobsInMemory, ASecondSessionCannotDropAJobWhileItRuns) {
  TJobEngine jobs(u"", true);
  TFakeEvaluator* evaluator = nullptr;
  auto runner = jobs.Session(u"Runner", &evaluator);
  auto other = jobs.Session(u"Other");
  CreateJob(*runner, u"Nightly");
  int32_t dropError = 0;
  // The drop is tried from inside the routine, on the same thread, when the runner surely holds
  // the lock. Its error is caught here; if it escaped, the run itself would fail and LastRun would
  // stay 0.
  evaluator->Routine = [&](TCVLEvaluatorContext&, TCVLJob&) {
    dropError = CatchCVL([&] { other->DropJob(u"Nightly"); }).GetErrorCode();
  };
  runner->ExecuteJob(*runner->PrepareJob(u"Nightly"));
  EXPECT_EQ(dropError, 300);
  EXPECT_GT(StoredLastRun(*other, u"Nightly"), 0);
  other->DropJob(u"Nightly");
  EXPECT_EQ(Find(*other, u"Nightly"), nullptr);
}

// A job dropped after PrepareJob answered it is taken out of the running
// session's objects when that session reads the configuration again: the
// run stops there, touches the freed definition no more and releases its
// lock.
TEST(LocalJobsInMemory, AJobDroppedBetweenPrepareAndExecuteIsNotRun) {
  TJobEngine jobs(u"", true);
  TFakeEvaluator* evaluator = nullptr;
  auto runner = jobs.Session(u"Runner", &evaluator);
  auto other = jobs.Session(u"Other");
  // The slot is copied as a number because the job it belongs to is freed later in the test.
  const int32_t slot = CreateJob(*runner, u"Nightly").GetLockSlot();
  TCVLJob* job = runner->PrepareJob(u"Nightly");
  ASSERT_NE(job, nullptr);
  // This succeeds because PrepareJob leaves no lock behind; the job is unprotected until
  // ExecuteJob locks it.
  other->DropJob(u"Nightly");
  // The pointer is still good at the call, since the runner has not yet read the configuration
  // again. It must not be used afterwards.
  runner->ExecuteJob(*job);
  EXPECT_EQ(evaluator->Runs, 0);
  const std::vector<TLogged> events = EventsOf(*runner, 94);
  // The one event is the error, with no start event before it, so the run ended before its start
  // was logged.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].ErrorCode, 401);
  // The slot is free again: a new job on it can be locked by another session.
  TCVLJob& again = CreateJob(*other, u"Again");
  // The new job must get the dropped job's slot; on another slot, the lock below would prove
  // nothing about the runner's release.
  ASSERT_EQ(again.GetLockSlot(), slot);
  TCVLConfigObjectLock lock(again);
  // The lock is asked for through the other session, because it is the runner whose leftover lock
  // would stand in the way.
  EXPECT_TRUE(other->GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, 5));
  other->GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
}

}  // namespace
}  // namespace cvl
