// Progress reporting of long operations: a reporter brackets an operation
// (brackets nest; only the outermost reports), throttles progress reports to
// one per interval, and lets status messages through only when no operation
// runs or, for user status, when exactly one runs. Its three outlets are
// abstract: the session's reporter sends them to the session's events,
// others to a request's client or a trace.
//
// Thread-safety: none; a reporter belongs to one session or request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLEnvironment;

/// What a progress report says.
class TCVLProgressInfo : public TCVLBaseObject {
 public:
  int32_t GetPercentDone() const noexcept { return FPercentDone; }
  void SetPercentDone(int32_t value) noexcept { FPercentDone = value; }

  /// Sets the percentage to 0.
  virtual void Start();
  /// Sets the percentage to 100.
  virtual void Finish();

 private:
  int32_t FPercentDone = 0;
};

/// The reporter of long operations.
class TCVLProgress : public TCVLBaseObject {
 public:
  static constexpr uint32_t kDefaultInterval = 1000;

  /// Reads ticks from environment (null: the process's environment). A
  /// descendant that reports more passes its own kind of progress
  /// information (null: a plain TCVLProgressInfo).
  explicit TCVLProgress(TCVLEnvironment* environment = nullptr,
                        std::unique_ptr<TCVLProgressInfo> progressInfo = nullptr);

  uint32_t GetInterval() const noexcept { return FInterval; }
  void SetInterval(uint32_t value) noexcept { FInterval = value; }
  int32_t GetUseCount() const noexcept { return FUseCount; }
  /// Whether Status would pass a text of this kind on now.
  bool GetStatusPasses(bool userStatus) const noexcept {
    return FUseCount == 0 || (userStatus && FUseCount == 1);
  }
  TCVLProgressInfo& GetProgressInfo() const noexcept { return *FProgressInfo; }
  /// Milliseconds from the start to the end of the last finished outermost
  /// bracket; 0 while one is open or when none has finished.
  uint32_t GetTotalTime() const noexcept;

  // ---- Virtual operations ----------------------------------------------------

  /// Reports the progress information; answers whether to go on.
  virtual bool DoProgress() = 0;
  virtual void DoStatus(const std::u16string& statusMessage) = 0;
  virtual void DoLog(const std::u16string& logMessage) = 0;
  /// Opens a bracket; the outermost one starts the clock and reports 0 %.
  virtual void Start();
  /// In the outermost bracket: reports when at least Interval milliseconds
  /// passed since the last report and answers the report's result; true
  /// otherwise.
  virtual bool CheckInterval();
  /// In the outermost bracket: reports at once; true otherwise.
  virtual bool UpdateProgress();
  /// Closes a bracket (nothing when none is open); the outermost one stops
  /// the clock and reports 100 %.
  virtual void Finish();
  /// Start and Finish for a bracket opened and closed together with
  /// Along's, whose own Start or Finish was the call just before: when that
  /// call read the clocks (it opened or closed Along's outermost bracket),
  /// an outermost bracket here takes its readings instead of reading the
  /// clocks again.
  void StartAlong(const TCVLProgress& Along);
  void FinishAlong(const TCVLProgress& Along);
  /// Passes the text on when no bracket is open, or when it is user status
  /// and exactly one is open.
  virtual void Status(const std::u16string& statusMessage, bool userStatus);
  /// Always passes the text on.
  virtual void Log(const std::u16string& logMessage);

 private:
  // Along: the bracket whose clock readings to take (null: read them).
  void StartAt(const TCVLProgress* Along);
  void FinishAt(const TCVLProgress* Along);
  uint32_t Ticks() const;
  // The interval's clock: read at every check, so the coarse one.
  uint32_t IntervalTicks() const;

  TCVLEnvironment* FEnvironment;
  uint32_t FInterval = kDefaultInterval;
  int32_t FUseCount = 0;
  uint32_t FStartTicks = 0;
  uint32_t FStartIntervalTicks = 0;
  uint32_t FEndIntervalTicks = 0;
  uint32_t FEndTicks = 0;
  bool FFinishedOnce = false;  // an outermost bracket has ended
  bool FLastCallRead = false;  // the last Start or Finish read the clocks
  std::unique_ptr<TCVLProgressInfo> FProgressInfo;
};

}  // namespace cvl
