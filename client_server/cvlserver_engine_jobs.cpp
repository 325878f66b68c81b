// The server engine's jobs: the look for jobs that are due, their threads,
// the wait for them at close, and the switches of the job statements. The
// jobs' run-time marks (in progress, preparation failed) live on the job
// session's definitions, which every reload refreshes in place; they are
// read and written only under the job session's lock.
#include <chrono>
#include <thread>
#include <vector>

#include "client_server/cvlserver_engine.h"
#include "config/cvlconfig.h"
#include "config/cvljobs.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlthread.h"

namespace cvl {

namespace {

constexpr int32_t kFunctionCheckJobs = 308;
constexpr auto kJobWaitStep = std::chrono::milliseconds(200);

}  // namespace

template <typename TBody>
bool TCVLServerEngineManager::WithJobSession(TBody&& Body) {
  if (FJobSessionManager == nullptr) return false;
  FJobSessionManager->Lock(kCVLInfinite);
  TCVLScopeExit unlock([&] { FJobSessionManager->Unlock(); });
  Body(*FJobSessionManager);
  return true;
}

void TCVLServerEngineManager::EnableJob(const std::u16string& JobName) {
  WithJobSession([&](TCVLServerSystemSessionManager& Session) { Session.EnableJob(JobName); });
}

void TCVLServerEngineManager::EnableJobs() {
  WithJobSession([&](TCVLServerSystemSessionManager& Session) { Session.EnableJobs(); });
}

void TCVLServerEngineManager::DisableJob(const std::u16string& JobName) {
  WithJobSession([&](TCVLServerSystemSessionManager& Session) { Session.DisableJob(JobName); });
}

void TCVLServerEngineManager::DisableJobs() {
  WithJobSession([&](TCVLServerSystemSessionManager& Session) { Session.DisableJobs(); });
}

bool TCVLServerEngineManager::JobEnabled(const std::u16string& JobName) {
  bool enabled = false;
  WithJobSession([&](TCVLServerSystemSessionManager& Session) { enabled = Session.JobEnabled(JobName); });
  return enabled;
}

void TCVLServerEngineManager::CheckForJobsToRun(bool Starting) {
  try {
    WithJobSession([&](TCVLServerSystemSessionManager& Session) {
      TCVLReadGuard read(*Session.GetConfigManager());
      TCVLJobs& jobs = Session.GetConfig()->GetJobs();
      for (int32_t i = 0; i < jobs.GetCount(); ++i) {
        TCVLJob& job = *jobs.GetJob(i);
        const bool categoryFits =
            FJobRunCategory.empty() || SameString(job.GetRunCategory(), FJobRunCategory);
        if (!job.GetEnabled() || !categoryFits || job.GetInProgress() || job.GetPrepareError() ||
            !job.RequiresScheduling(Starting, GetEnvironment()))
          continue;
        try {
          job.SetInProgress(true);
          RunJob(job);
        } catch (const std::exception& E) {
          job.SetInProgress(false);
          HandleServerException(E, kFunctionCheckJobs);
        }
      }
    });
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionCheckJobs);
  }
}

void TCVLServerEngineManager::RunJob(TCVLJob& Job) {
  auto* thread = new TCVLServerJobThread(*this, Job.GetName(), Job.GetDescription(), Job.GetRunUserName());
  thread->Start();  // it frees itself when done
}

void TCVLServerEngineManager::JobFinished(const std::u16string& JobName, bool PrepareFailed) noexcept {
  try {
    WithJobSession([&](TCVLServerSystemSessionManager& Session) {
      auto* job = static_cast<TCVLJob*>(Session.GetConfig()->GetJobs().FindByName(JobName, false));
      if (job == nullptr) return;
      if (PrepareFailed) job->SetPrepareError(true);
      job->SetInProgress(false);
    });
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionCheckJobs);
  }
}

// The job session's lock is held only for each look: a finishing job takes
// it to clear its mark.
void TCVLServerEngineManager::WaitForJobsToRun() {
  for (;;) {
    bool running = false;
    WithJobSession([&](TCVLServerSystemSessionManager& Session) {
      TCVLJobs& jobs = Session.GetConfig()->GetJobs();
      for (int32_t i = jobs.GetCount() - 1; i >= 0 && !running; --i)
        running = jobs.GetJob(i)->GetInProgress();
    });
    if (!running) return;
    std::this_thread::sleep_for(kJobWaitStep);
  }
}

}  // namespace cvl
