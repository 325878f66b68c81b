// The job statements: CREATE and ALTER JOB fill the job's body, run user,
// windows and schedule from the statement; DROP, RENAME, ENABLE, DISABLE
// and RESET JOB pass the name on. The session manager of the current
// database performs each change with its own checks and job lock.
#include "config/cvlconfig.h"
#include "config/cvljobs.h"
#include "config/cvlusers.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlconfigargs.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlvalue.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using evaluator::ArgumentOf;
using evaluator::NameOf;
using evaluator::Present;

namespace {

/// Day i (1 Monday to 7 Sunday) is chosen when the statement's list holds
/// it; without a list every day is.
void EvaluateDays(TCVLJob& Job, const TCVLExprToken* Token) {
  // The list token keeps one slot per day, and a filled slot selects that day: slots 0 and 4
  // filled give days 1 and 5, Monday and Friday.
  const TCVLExprToken* days = ArgumentOf(Token, kJobDays);
  for (int32_t day = 1; day <= kDaySlots; ++day)
    Job.SetDays(day, days == nullptr || ArgumentOf(days, day - 1) != nullptr);
}

/// Month i (1 January to 12 December) the same way.
void EvaluateMonths(TCVLJob& Job, const TCVLExprToken* Token) {
  const TCVLExprToken* months = ArgumentOf(Token, kJobMonths);
  for (int32_t month = 1; month <= kMonthSlots; ++month)
    Job.SetMonths(month, months == nullptr || ArgumentOf(months, month - 1) != nullptr);
}

}  // namespace

// Writes the statement's settings straight into Job, so it runs between the session's Begin and
// End calls. Apart from description, version and attributes, settings are written even when their
// clause is missing, so ALTER JOB resets them instead of keeping the old ones.
void TCVLLocalExprEvaluator::EvaluateJob(TCVLJob& Job, TCVLExprToken* Token) {
  Job.GetDefinition().SetExpression(Token->GetTokenConstant());
  TCVLLocalSessionManager& session = ConfigSession();
  Job.SetRunUser(session.GetConfig()->GetUsers()->FindByName(NameOf(Token, kJobRunAs), true));

  const TCVLValue* from = ArgumentValue(Token, kJobFromDate);
  // Cleared here because only the EVERY run types set it below; a job altered from every 10
  // minutes to daily ends with 0, not 10.
  Job.SetInterval(0);
  Job.SetStartDate(from != nullptr ? from->GetAsDate() : 0);
  const TCVLValue* to = ArgumentValue(Token, kJobToDate);
  Job.SetEndDate(to != nullptr ? to->GetAsDate() : 0);

  // A new schedule replaces the old one whole.
  for (int32_t day = 1; day <= kDaySlots; ++day) Job.SetDays(day, false);
  // The monthly branch sets either the day number or the weekday pair, so all three start at 0 and
  // the form not chosen cannot keep a value from before.
  Job.SetDayNumber(0);
  Job.SetDayOfWeek(0);
  Job.SetDayOfMonth(0);
  for (int32_t month = 1; month <= kMonthSlots; ++month) Job.SetMonths(month, false);

  const TCVLExprToken* schedule = ArgumentOf(Token, kJobSchedule);
  // The schedule token's ID is itself the run type; without a schedule clause the job becomes a
  // run-once job.
  const int32_t runType = schedule != nullptr ? schedule->GetTokenID() : kJobRunOnce;
  Job.SetRunType(runType);
  switch (runType) {
    case kJobRunDaily:
    case kJobRunWeekly:
    case kJobRunHourly:
      EvaluateDays(Job, Token);
      break;
    case kJobRunMonthly:
      // A monthly schedule has two forms: a fixed day goes to the day number, while the other form
      // fills the day of month from the weekday-of-month slot and takes the weekday from that
      // token's own argument. SetDayOfMonth thus does not receive the kJobDayOfMonth slot.
      if (Present(Token, kJobDayOfMonth)) {
        Job.SetDayNumber(ArgumentInteger(Token, kJobDayOfMonth, 0));
      } else {
        TCVLExprToken* ordinal = ArgumentOf(Token, kJobWeekdayOfMonth);
        Job.SetDayOfMonth(ArgumentInteger(Token, kJobWeekdayOfMonth, 0));
        Job.SetDayOfWeek(ArgumentInteger(ordinal, kWeekdayDay, 0));
      }
      EvaluateMonths(Job, Token);
      break;
    case kJobRunEveryDays:
      Job.SetInterval(ArgumentInteger(Token, kJobInterval, 0));
      break;
    case kJobRunEveryWeeks:
    case kJobRunEveryHours:
    case kJobRunEveryMinutes:
      Job.SetInterval(ArgumentInteger(Token, kJobInterval, 0));
      // The interval works together with the day flags: 15 minutes without a day list stores 15
      // and chooses all days.
      EvaluateDays(Job, Token);
      break;
    default:  // once, at server start: the windows alone
      break;
  }

  const TCVLValue* startTime = ArgumentValue(Token, kJobStartTime);
  Job.SetStartTime(startTime != nullptr ? startTime->GetAsTime() : 0);
  const TCVLValue* endTime = ArgumentValue(Token, kJobEndTime);
  Job.SetEndTime(endTime != nullptr ? endTime->GetAsTime() : 0);
  Job.SetRunCategory(ArgumentText(Token, kJobCategory));
  // Only a clause that is present writes here, so an ALTER JOB without it keeps the job's
  // description; the category above is overwritten either way.
  if (Present(Token, kJobDescription)) Job.SetDescription(ArgumentText(Token, kJobDescription));
  if (Present(Token, kJobVersion)) {
    const TCVLValue* version = ArgumentValue(Token, kJobVersion);
    Job.SetUserVersion(version != nullptr ? version->GetAsCurrency() : Currency());
  }
  if (Present(Token, kJobAttributes)) Job.SetAttributes(ArgumentText(Token, kJobAttributes));
}

void TCVLLocalExprEvaluator::EvaluateCREATEJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateJobFunction, [&] {
    TCVLJob* job = session.BeginCreateJob(NameOf(Token, kObjectName));
    // The guard is armed before the statement is read into the job, so an argument that throws in
    // EvaluateJob still cancels the begun creation.
    TCVLScopeExit cancel([&] { session.CancelCreateJob(job); });
    EvaluateJob(*job, Token);
    session.EndCreateJob(*job);
    // Released only after EndCreateJob has returned; released earlier, a failure in that call
    // would leave the begun job uncancelled.
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateALTERJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kAlterJobFunction, [&] {
    TCVLJob* job = session.BeginAlterJob(NameOf(Token, kObjectName));
    // The same order as in EvaluateCREATEJOB: begin, arm the guard, fill, end, release.
    TCVLScopeExit cancel([&] { session.CancelAlterJob(job); });
    EvaluateJob(*job, Token);
    session.EndAlterJob(*job);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDropJobFunction, [&] { session.DropJob(NameOf(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRenameJobFunction,
             [&] { session.RenameJob(NameOf(Token, kObjectName), NameOf(Token, kObjectName + 1)); });
}

void TCVLLocalExprEvaluator::EvaluateENABLEJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kEnableJobFunction, [&] {
    const std::u16string name = NameOf(Token, kObjectName);
    // A statement without a job name applies to all jobs through EnableJobs.
    if (!name.empty())
      session.EnableJob(name);
    else
      session.EnableJobs();
    session.ResetJobsTable();
  });
}

void TCVLLocalExprEvaluator::EvaluateDISABLEJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kDisableJobFunction, [&] {
    const std::u16string name = NameOf(Token, kObjectName);
    if (!name.empty())
      session.DisableJob(name);
    else
      session.DisableJobs();
    session.ResetJobsTable();
  });
}

void TCVLLocalExprEvaluator::EvaluateRESETJOB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  // The job's name comes from the kSessionValue slot here, not from kObjectName as in the other
  // job statements.
  RunHandled(session, kResetJobFunction, [&] { session.ResetJob(NameOf(Token, kSessionValue)); });
}

}  // namespace cvl
