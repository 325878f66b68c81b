// The progress reporter's brackets, interval checks and message filter.
#include "storage/cvlprogress.h"

#include "foundation/cvlenv.h"

namespace cvl {

// Brackets an operation with Start and Finish, counting the nesting so that only the outermost
// bracket reads the clocks, resets the percentage and reports. Between the two, CheckInterval
// reports once the interval has passed and UpdateProgress at once, both through DoProgress, whose
// answer tells whether to go on. Status text is filtered by the same count.
void TCVLProgressInfo::Start() {
  FPercentDone = 0;
}

void TCVLProgressInfo::Finish() {
  FPercentDone = 100;
}

TCVLProgress::TCVLProgress(TCVLEnvironment* environment, std::unique_ptr<TCVLProgressInfo> progressInfo)
    : FEnvironment(environment != nullptr ? environment : &Environment()),
      FProgressInfo(progressInfo != nullptr ? std::move(progressInfo)
                                            : std::make_unique<TCVLProgressInfo>()) {}

uint32_t TCVLProgress::Ticks() const {
  return FEnvironment->GetTickCount();
}

uint32_t TCVLProgress::IntervalTicks() const {
  return FEnvironment->GetCoarseTickCount();
}

uint32_t TCVLProgress::GetTotalTime() const noexcept {
  if (FUseCount > 0 || !FFinishedOnce) return 0;
  return TCVLEnvironment::CalcElapsedTime(FStartTicks, FEndTicks);
}

void TCVLProgress::Start() {
  StartAt(nullptr);
}

void TCVLProgress::StartAlong(const TCVLProgress& Along) {
  // A count of 1 shows that Along's last Start opened its outermost bracket; FinishAlong looks for
  // 0 in the same way.
  StartAt(Along.FLastCallRead && Along.FUseCount == 1 ? &Along : nullptr);
}

void TCVLProgress::StartAt(const TCVLProgress* Along) {
  // Cleared first, so that a nested call never offers old readings to StartAlong or FinishAlong.
  FLastCallRead = false;
  ++FUseCount;
  if (FUseCount != 1) return;
  FStartTicks = Along != nullptr ? Along->FStartTicks : Ticks();
  FEndTicks = 0;
  FStartIntervalTicks = Along != nullptr ? Along->FStartIntervalTicks : IntervalTicks();
  FEndIntervalTicks = FStartIntervalTicks;
  FLastCallRead = true;
  FProgressInfo->Start();
  try {
    (void)DoProgress();
  } catch (...) {
    // The caller's bracket never came to be (its guard was not made): a
    // report that raises must not leave it open, or no later report or
    // status message would pass.
    --FUseCount;
    FLastCallRead = false;
    throw;
  }
}

bool TCVLProgress::CheckInterval() {
  if (FUseCount != 1) return true;
  FEndIntervalTicks = IntervalTicks();
  // With an interval of 1000 and a start at 5000, a check at 5999 stays silent and one at 6000
  // reports.
  if (TCVLEnvironment::CalcElapsedTime(FStartIntervalTicks, FEndIntervalTicks) < FInterval) return true;
  const bool result = DoProgress();
  FStartIntervalTicks = FEndIntervalTicks;
  return result;
}

// Leaves the interval's start alone, so a CheckInterval soon after may report again.
bool TCVLProgress::UpdateProgress() {
  if (FUseCount != 1) return true;
  return DoProgress();
}

void TCVLProgress::Finish() {
  FinishAt(nullptr);
}

void TCVLProgress::FinishAlong(const TCVLProgress& Along) {
  FinishAt(Along.FLastCallRead && Along.FUseCount == 0 ? &Along : nullptr);
}

void TCVLProgress::FinishAt(const TCVLProgress* Along) {
  FLastCallRead = false;
  if (FUseCount <= 0) return;
  --FUseCount;
  if (FUseCount != 0) return;
  FEndTicks = Along != nullptr ? Along->FEndTicks : Ticks();
  FLastCallRead = true;
  // The count is already 0 and the end time stored, so a final report that raises still leaves the
  // bracket closed.
  FFinishedOnce = true;
  FProgressInfo->Finish();
  (void)DoProgress();
}

void TCVLProgress::Status(const std::u16string& statusMessage, bool userStatus) {
  if (GetStatusPasses(userStatus)) DoStatus(statusMessage);
}

void TCVLProgress::Log(const std::u16string& logMessage) {
  DoLog(logMessage);
}

}  // namespace cvl
