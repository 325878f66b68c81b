// Progress brackets: reports at the start, per interval and at the end of
// the outermost bracket only, the status filter and the total time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cvlenv.h"
#include "storage/cvlprogress.h"

namespace cvl {
namespace {

/// An environment whose tick count the test sets.
class TTickEnvironment : public TCVLEnvironment {
 public:
  uint32_t GetTickCount() const override {
    ++Reads;
    return Ticks;
  }
  uint32_t GetCoarseTickCount() const override { return Ticks - CoarseLag; }
  uint32_t Ticks = 0xFFFFFF00u;  // near the wrap of the 32-bit count
  uint32_t CoarseLag = 0;        // how far the coarse reading is behind
  mutable int32_t Reads = 0;     // of the precise clock
};

/// A reporter that records what it passes on.
class TRecordingProgress : public TCVLProgress {
 public:
  explicit TRecordingProgress(TCVLEnvironment* environment) : TCVLProgress(environment) {}
  bool DoProgress() override {
    Reports.push_back(GetProgressInfo().GetPercentDone());
    if (Raise) throw std::runtime_error("handler failed");
    return GoOn;
  }
  void DoStatus(const std::u16string& message) override { Statuses.push_back(message); }
  void DoLog(const std::u16string& message) override { Logs.push_back(message); }

  std::vector<int32_t> Reports;
  std::vector<std::u16string> Statuses;
  std::vector<std::u16string> Logs;
  bool GoOn = true;
  bool Raise = false;
};

TEST(Progress, ReportsAtTheStartOncePerIntervalAndAtTheEnd) {
  TTickEnvironment environment;
  TRecordingProgress progress(&environment);
  progress.Start();
  EXPECT_EQ(progress.Reports, std::vector<int32_t>{0});
  progress.GetProgressInfo().SetPercentDone(20);
  environment.Ticks += 200;
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_EQ(progress.Reports.size(), 1u);
  environment.Ticks += 900;  // 1,100 ms since the start, across the wrap
  progress.GoOn = false;
  EXPECT_FALSE(progress.CheckInterval());
  EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 20}));
  environment.Ticks += 500;  // the interval restarted at the report
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_FALSE(progress.UpdateProgress());
  EXPECT_EQ(progress.Reports.size(), 3u);
  EXPECT_EQ(progress.GetTotalTime(), 0u);
  progress.Finish();
  EXPECT_EQ(progress.Reports.back(), 100);
  EXPECT_EQ(progress.GetTotalTime(), 1600u);
}

// The interval checks read the coarse clock, from the bracket's start on: a
// coarse reading a little behind the precise one neither reports at once
// nor late, and the total time stays the precise clock's.
TEST(Progress, TheIntervalRunsOnTheCoarseClockFromTheStart) {
  TTickEnvironment environment;
  environment.CoarseLag = 50;
  TRecordingProgress progress(&environment);
  progress.Start();
  environment.Ticks += 20;
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_EQ(progress.Reports.size(), 1u) << "no report before the interval passed";
  environment.Ticks += 979;
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_EQ(progress.Reports.size(), 1u);
  environment.Ticks += 1;
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_EQ(progress.Reports.size(), 2u) << "1,000 ms on the coarse clock";
  environment.Ticks += 7;
  progress.Finish();
  EXPECT_EQ(progress.GetTotalTime(), 1007u);
}

TEST(Progress, NestedBracketsReportNothingAndFinishWithoutStartChangesNothing) {
  TTickEnvironment environment;
  TRecordingProgress progress(&environment);
  progress.Finish();
  EXPECT_TRUE(progress.Reports.empty());
  EXPECT_EQ(progress.GetUseCount(), 0);
  progress.Start();
  progress.Start();
  environment.Ticks += 5000;
  EXPECT_TRUE(progress.CheckInterval());
  EXPECT_TRUE(progress.UpdateProgress());
  progress.Finish();
  EXPECT_EQ(progress.Reports, std::vector<int32_t>{0});
  EXPECT_EQ(progress.GetUseCount(), 1);
  progress.Finish();
  EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 100}));
}

TEST(Progress, StatusPassesWhenIdleOrAsUserStatusOfTheOnlyOperation) {
  TTickEnvironment environment;
  TRecordingProgress progress(&environment);
  progress.Status(u"idle", false);
  progress.Start();
  progress.Status(u"inner", false);
  progress.Status(u"user", true);
  progress.Start();
  progress.Status(u"nested user", true);
  progress.Log(u"logged");
  progress.Finish();
  progress.Finish();
  progress.Status(u"after", false);
  EXPECT_EQ(progress.Statuses, (std::vector<std::u16string>{u"idle", u"user", u"after"}));
  EXPECT_EQ(progress.Logs, std::vector<std::u16string>{u"logged"});
}

// A start whose report raises opens no bracket: the next operation's
// brackets report again and the status messages of an idle session pass.
TEST(Progress, AStartWhoseReportRaisesLeavesNoBracketOpen) {
  TTickEnvironment environment;
  TRecordingProgress progress(&environment);
  progress.Raise = true;
  EXPECT_THROW(progress.Start(), std::runtime_error);
  EXPECT_EQ(progress.GetUseCount(), 0);
  progress.Raise = false;
  progress.Status(u"idle", false);
  progress.Start();
  environment.Ticks += 1000;
  EXPECT_TRUE(progress.CheckInterval());
  progress.Finish();
  EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 0, 0, 100}));
  EXPECT_EQ(progress.Statuses, std::vector<std::u16string>{u"idle"});
}

// A bracket opened and closed together with another's takes that one's
// clock readings where the other's call just read them (both outermost),
// and reads the clock itself where the other's bracket was already open
// and so read nothing now.
TEST(Progress, ABracketAlongAnotherTakesItsReadingsOnlyWhereThatOneJustReadTheClock) {
  TTickEnvironment environment;
  TRecordingProgress session(&environment);
  TRecordingProgress statement(&environment);
  session.Start();
  statement.StartAlong(session);
  environment.Ticks += 30;
  session.Finish();
  statement.FinishAlong(session);
  EXPECT_EQ(environment.Reads, 2);
  EXPECT_EQ(statement.GetTotalTime(), 30u);
  EXPECT_EQ(session.GetTotalTime(), 30u);
  EXPECT_EQ(statement.Reports, (std::vector<int32_t>{0, 100}));

  // The session inside an operation that began earlier.
  session.Start();
  environment.Ticks += 100;
  session.Start();
  environment.Reads = 0;
  statement.StartAlong(session);
  environment.Ticks += 7;
  session.Finish();
  statement.FinishAlong(session);
  EXPECT_EQ(environment.Reads, 2);
  EXPECT_EQ(statement.GetTotalTime(), 7u);
  session.Finish();
  EXPECT_EQ(session.GetTotalTime(), 107u);

  // A statement bracket inside another of its own keeps the outer start.
  statement.Start();
  environment.Ticks += 5;
  session.Start();
  statement.StartAlong(session);
  session.Finish();
  statement.FinishAlong(session);
  environment.Ticks += 4;
  statement.Finish();
  EXPECT_EQ(statement.GetTotalTime(), 9u);
}

}  // namespace
}  // namespace cvl
