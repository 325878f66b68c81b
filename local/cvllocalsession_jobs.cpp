// The local session: the job statements (CREATE, ALTER, DROP, RENAME and
// RESET JOB), enabling and disabling jobs, the two steps of a run and the
// forwarding of a running routine's messages.
//
// The job lock is the exclusive object lock of the job in the
// configuration lock file: a run holds it from before its routine starts
// until LastRun is written, and ALTER, DROP, RENAME and RESET JOB hold it
// while they change the job. One job therefore runs in one session of all
// processes at a time and is never changed while it runs.
#include <exception>
#include <memory>

#include "config/cvlconfig.h"
#include "config/cvljobs.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocalsession.h"
#include "storage/cvlconfiglock.h"

namespace cvl {

namespace {

constexpr int32_t kFunctionPrepareJob = 93;
constexpr int32_t kFunctionExecuteJob = 94;

TCVLJobs& Jobs(TCVLLocalSessionManager& Session) {
  return Session.GetConfig()->GetJobs();
}

// 401 for a missing job.
TCVLJob& FindJob(TCVLLocalSessionManager& Session, const std::u16string& JobName) {
  return *Jobs(Session).FindByName(JobName, true);
}

// The three checks of a statement that changes a job.
void CheckJobStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation) {
  Session.CheckLoggedIn(Operation);
  Session.CheckAdministrator(Operation);
  Session.CheckNotReadOnly(Operation);
}

void CheckNotSystemJob(TCVLLocalSessionManager& Session, const TCVLJob& Job) {
  if (!Session.SystemUser()) Job.CheckSystemObject();
}

// Waits for the job lock (the object's default wait); 300 when it runs out.
void LockJob(TCVLLocalSessionManager& Session, TCVLJob& Job) {
  TCVLConfigObjectLock lock(Job);
  Session.GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, -1);
}

// A lock the session does not hold is left alone.
void UnlockJob(TCVLLocalSessionManager& Session, TCVLJob& Job) {
  if (!Job.GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) return;
  TCVLConfigObjectLock lock(Job);
  Session.GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
}

// Runs Body under the job lock, released afterwards in every case; an error
// of the release goes on only when Body succeeded.
template <typename TBody>
void WithJobLock(TCVLLocalSessionManager& Session, TCVLJob& Job, TBody&& Body) {
  LockJob(Session, Job);
  TCVLScopeExit unlockOnExit([&] { UnlockJob(Session, Job); });
  Body();
}

// Runs Body inside a configuration update that any error cancels.
template <typename TBody>
void InConfigUpdate(TCVLLocalSessionManager& Session, TBody&& Body) {
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  config.BeginUpdate();
  TCVLScopeExit cancelOnFailure([&] {
    if (config.GetUpdating()) config.CancelUpdate();
  });
  Body();
  cancelOnFailure.Release();
}

// Runs Body under the configuration read lock, released in every case.
template <typename TBody>
void InConfigRead(TCVLLocalSessionManager& Session, TBody&& Body) {
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  TCVLReadGuard readGuard(config);
  Body();
}

}  // namespace

// ---- CREATE and ALTER JOB ---------------------------------------------------------------------------

TCVLJob* TCVLLocalSessionManager::BeginCreateJob(const std::u16string& JobName) {
  CheckJobStatement(*this, FormatString(u"CREATE JOB %s", {JobName}));
  FConfigManager->BeginUpdate();
  std::unique_ptr<TCVLJob> job;
  TCVLScopeExit cancelOnFailure([&] { FConfigManager->CancelUpdate(); });
  job.reset(Jobs(*this).GetNewObject());
  job->SetName(JobName);
  job->SetLockSlot(FConfig->GetNewJobLockSlot());
  FStatusMessages.CreateStatus(TCVLStatusType::stStarting, *job);
  cancelOnFailure.Release();
  return job.release();
}

void TCVLLocalSessionManager::EndCreateJob(TCVLJob& Job) {
  Jobs(*this).Add(&Job);
  FConfigManager->EndUpdate();
  FStatusMessages.CreateStatus(TCVLStatusType::stCompleted, Job);
}

void TCVLLocalSessionManager::CancelCreateJob(TCVLJob*& Job) {
  if (Job != nullptr) {
    FStatusMessages.CreateStatus(TCVLStatusType::stFailed, *Job);
    if (Job->GetPosition() == -1) {
      delete Job;
      Job = nullptr;
    }
  }
  FConfigManager->CancelUpdate();
}

TCVLJob* TCVLLocalSessionManager::BeginAlterJob(const std::u16string& JobName) {
  CheckJobStatement(*this, FormatString(u"ALTER JOB %s", {JobName}));
  FConfigManager->BeginUpdate();
  TCVLJob* job = nullptr;
  TCVLScopeExit cancelOnFailure([&] { CancelAlterJob(job); });
  job = &FindJob(*this, JobName);
  FStatusMessages.AlterStatus(TCVLStatusType::stStarting, *job);
  LockJob(*this, *job);
  cancelOnFailure.Release();
  return job;
}

void TCVLLocalSessionManager::EndAlterJob(TCVLJob& Job) {
  UnlockJob(*this, Job);
  FConfigManager->EndUpdate();
  FStatusMessages.AlterStatus(TCVLStatusType::stCompleted, Job);
}

void TCVLLocalSessionManager::CancelAlterJob(TCVLJob* Job) {
  if (Job != nullptr) {
    UnlockJob(*this, *Job);
    FStatusMessages.AlterStatus(TCVLStatusType::stFailed, *Job);
  }
  FConfigManager->CancelUpdate();
}

// ---- DROP, RENAME and RESET JOB ------------------------------------------------------------------------

void TCVLLocalSessionManager::DropJob(const std::u16string& JobName) {
  CheckJobStatement(*this, FormatString(u"DROP JOB %s", {JobName}));
  TCVLJob* job = nullptr;
  auto freeRemoved = [&job] {
    if (job != nullptr && job->GetRemoved()) delete job;
  };
  TCVLScopeExit freeRemovedOnExit([&] { freeRemoved(); });
  InConfigUpdate(*this, [&] {
    job = &FindJob(*this, JobName);
    FStatusMessages.DropStatus(TCVLStatusType::stStarting, *job);
    try {
      CheckNotSystemJob(*this, *job);
      job->CheckDependencies(u"dropped");
      WithJobLock(*this, *job, [&] {
        Jobs(*this).Remove(job);
        FConfigManager->EndUpdate();
        FStatusMessages.DropStatus(TCVLStatusType::stCompleted, *job);
      });
    } catch (...) {
      FStatusMessages.DropStatus(TCVLStatusType::stFailed, *job);
      throw;
    }
  });
}

void TCVLLocalSessionManager::RenameJob(const std::u16string& JobName, const std::u16string& NewJobName) {
  CheckJobStatement(*this, FormatString(u"RENAME JOB %s TO %s", {JobName, NewJobName}));
  InConfigUpdate(*this, [&] {
    TCVLJob& job = FindJob(*this, JobName);
    FStatusMessages.RenameStatus(TCVLStatusType::stStarting, job);
    try {
      CheckNotSystemJob(*this, job);
      Jobs(*this).CheckRename(job, NewJobName);
      WithJobLock(*this, job, [&] {
        job.SetName(NewJobName);
        job.GetDefinition().Rename(NewJobName);
        FConfigManager->EndUpdate();
        FStatusMessages.RenameStatus(TCVLStatusType::stCompleted, job);
      });
    } catch (...) {
      FStatusMessages.RenameStatus(TCVLStatusType::stFailed, job);
      throw;
    }
  });
}

void TCVLLocalSessionManager::ResetJob(const std::u16string& JobName) {
  CheckJobStatement(*this, FormatString(u"RESET JOB %s", {JobName}));
  InConfigUpdate(*this, [&] {
    TCVLJob& job = FindJob(*this, JobName);
    CheckNotSystemJob(*this, job);
    WithJobLock(*this, job, [&] {
      job.SetLastRun(0);
      FConfigManager->EndUpdate();
      FStatusMessages.ResetStatus(job);
    });
  });
}

// ---- Enabled flags ------------------------------------------------------------------------------------

namespace {

void SetJobEnabled(TCVLLocalSessionManager& Session, TCVLJob& Job, bool Enabled) {
  CheckNotSystemJob(Session, Job);
  Job.SetEnabled(Enabled);
  if (Enabled) {
    Session.GetStatusMessages().EnableStatus(Job);
  } else {
    Session.GetStatusMessages().DisableStatus(Job);
  }
}

void SetOneJobEnabled(TCVLLocalSessionManager& Session, const std::u16string& JobName, bool Enabled) {
  const std::u16string operation = FormatString(Enabled ? u"ENABLE JOB %s" : u"DISABLE JOB %s", {JobName});
  Session.CheckLoggedIn(operation);
  Session.CheckAdministrator(operation);
  InConfigRead(Session, [&] { SetJobEnabled(Session, FindJob(Session, JobName), Enabled); });
}

// A system job met by a user other than System stops the loop with 200;
// the jobs before it keep their new state.
void SetAllJobsEnabled(TCVLLocalSessionManager& Session, bool Enabled) {
  const std::u16string operation = Enabled ? u"ENABLE JOBS" : u"DISABLE JOBS";
  Session.CheckLoggedIn(operation);
  Session.CheckAdministrator(operation);
  InConfigRead(Session, [&] {
    TCVLJobs& jobs = Jobs(Session);
    for (int32_t i = 0; i < jobs.GetCount(); ++i) SetJobEnabled(Session, *jobs.GetJob(i), Enabled);
  });
}

}  // namespace

void TCVLLocalSessionManager::EnableJob(const std::u16string& JobName) {
  SetOneJobEnabled(*this, JobName, true);
}

void TCVLLocalSessionManager::DisableJob(const std::u16string& JobName) {
  SetOneJobEnabled(*this, JobName, false);
}

void TCVLLocalSessionManager::EnableJobs() {
  SetAllJobsEnabled(*this, true);
}

void TCVLLocalSessionManager::DisableJobs() {
  SetAllJobsEnabled(*this, false);
}

bool TCVLLocalSessionManager::JobEnabled(const std::u16string& JobName) {
  bool enabled = false;
  InConfigRead(*this, [&] {
    TCVLJob* job = Jobs(*this).FindByName(JobName, false);
    enabled = job != nullptr && job->GetEnabled();
  });
  return enabled;
}

void TCVLLocalSessionManager::ResetJobsTable() {
  MarkConfigTablesNotLoaded(Jobs(*this).GetTableName());
}

// ---- Runs ------------------------------------------------------------------------------------------------

TCVLJob* TCVLLocalSessionManager::PrepareJob(const std::u16string& JobName) {
  CheckLoggedIn(FormatString(u"PREPARE JOB %s", {JobName}));
  TCVLJob* prepared = nullptr;
  try {
    InConfigRead(*this, [&] {
      TCVLJob& job = FindJob(*this, JobName);
      {
        TCVLScopeExit unlockDefinitionOnExit([&] { job.GetDefinition().Unlock(); });
        job.Compile();
      }
      prepared = &job;
    });
  } catch (const std::exception& E) {
    HandleException(E, kFunctionPrepareJob);
    return nullptr;
  }
  return prepared;
}

// The job may be taken out of this session's configuration objects by a
// reload (another session dropped it after PrepareJob answered it, before
// the run took the job lock): RunningJobRemoved then clears FRunningJob, and
// the run touches the object no more. The read bracket after the lock is
// taken brings in such a drop before the routine would run.
void TCVLLocalSessionManager::ExecuteJob(TCVLJob& Job) {
  const std::u16string jobName = Job.GetName();
  CheckLoggedIn(FormatString(u"EXECUTE JOB %s", {jobName}));
  auto jobGone = [this, &jobName] { Jobs(*this).ObjectNameNotFoundError(jobName); };
  FRunningJob = &Job;
  try {
    LockJob(*this, Job);
    TCVLScopeExit unlockJobOnExit([&] {
      if (FRunningJob != nullptr) UnlockJob(*this, Job);
    });
    InConfigRead(*this, [] {});
    if (FRunningJob == nullptr) jobGone();
    LogEvent(kLogInformation, kFunctionExecuteJob, 0,
             FormatString(u"Job: %s Description: %s", {Job.GetName(), Job.GetDescription()}));
    std::unique_ptr<TCVLEvaluatorContext> context = FEvaluator->CreateContext();
    context->SetOnProgress(FContext->GetOnProgress());
    context->SetOnStatusMessage(FContext->GetOnStatusMessage());
    context->SetOnLogMessage(FContext->GetOnLogMessage());
    context->SetDatabaseManager(FindDatabaseManager(*FConfig->GetConfigDatabase()));
    FEvaluator->RunJob(*context, Job);
    if (FRunningJob == nullptr) jobGone();
    InConfigUpdate(*this, [&] {
      if (FRunningJob == nullptr) jobGone();
      Job.SetLastRun(CurrentTimeStamp(false, GetEngineManager()->GetEnvironment()));
      FConfigManager->EndUpdate();
    });
  } catch (const std::exception& E) {
    HandleException(E, kFunctionExecuteJob);
  }
  FRunningJob = nullptr;
}

void TCVLLocalSessionManager::RunningJobRemoved(TCVLConfigObject& Object) {
  if (FRunningJob == nullptr || &Object != FRunningJob) return;
  TCVLJob& job = *FRunningJob;
  FRunningJob = nullptr;
  try {
    UnlockJob(*this, job);
  } catch (const std::exception& E) {
    HandleException(E, kFunctionExecuteJob);
  }
}

// ---- Messages of a running routine -----------------------------------------------------------------------

void TCVLLocalSessionManager::DoJobProgress(int32_t PercentDone, bool& Continue) {
  Continue = SetProgress(PercentDone);
}

void TCVLLocalSessionManager::DoJobStatusMessage(const std::u16string& Text, bool UserStatus) {
  StatusMessage(Text, UserStatus);
}

void TCVLLocalSessionManager::DoJobLogMessage(const std::u16string& Text) {
  LogMessage(Text);
}

}  // namespace cvl
