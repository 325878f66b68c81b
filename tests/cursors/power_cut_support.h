// Statements cut by a power loss, checked from a fresh open: the steps run
// in a session with FlushWrites on whose file system records every change
// below the configuration's folder (tests/storage/crash_disk.h); from the
// log, crash states are rebuilt at the points where durability changes
// (before each data sync, folder sync, create, rename and unlink, and at the
// end), each with the unsynced data kept whole, dropped or in part, and the
// unsynced names kept in the order made or in any order (both mixed, or
// each model on its own: RunPerModel). Each state is opened with a fresh
// engine, which sees every file with the identity (inode) it had in the
// run, as a disk keeps it across a cut; it must read as the state after
// the steps that had returned at the cut, or after the one in progress
// too; a state refused must become one of them after REPAIR TABLE of
// every table.
//
// Reuse: build the tables with Kill().WithMain, then Run the steps
// (PowerCutSql for a statement, or a step of your own on the session).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cursors/kill_support.h"
#include "storage/crash_disk.h"

namespace cvl::test {

/// One step of a recorded run, on the session that has Main open.
using TPowerCutStep = std::function<void(TSqlSession&)>;

/// A step that runs Text and expects it to succeed.
inline TPowerCutStep PowerCutSql(std::u16string Text) {
  return [Text = std::move(Text)](TSqlSession& Session) { Session.Succeeds(Text); };
}

/// The counts of one run's crash states.
struct TPowerCutFigures {
  int32_t Changes = 0;
  int32_t States = 0;
  int32_t Held = 0;
  int32_t Repaired = 0;
  int32_t Failed = 0;
  std::string Text() const {
    return std::to_string(Changes) + " changes recorded, " + std::to_string(States) +
           " distinct crash states: " + std::to_string(Held) + " held, " + std::to_string(Repaired) +
           " refused then repaired, " + std::to_string(Failed) + " neither";
  }
};

class TPowerCutRig {
 public:
  /// The crash states checked at most (cut points are thinned evenly
  /// beyond it).
  void SetMaxStates(int32_t Value) { FMaxStates = std::max(1, Value); }
  TKillRig& Kill() { return FKill; }

  /// Records Steps and checks the crash states of the run (see above),
  /// both folder-order models mixed.
  TPowerCutFigures Run(const std::vector<TPowerCutStep>& Steps) {
    return RunModels(Steps, {TModel::mMixed}).front();
  }

  /// Records Steps once and checks its crash states under each folder-order
  /// model on its own: the unsynced names kept as an ordered prefix (as a
  /// journaling file system keeps them) and as any subset (what POSIX
  /// allows). The figures in that order.
  std::vector<TPowerCutFigures> RunPerModel(const std::vector<TPowerCutStep>& Steps) {
    return RunModels(Steps, {TModel::mPrefix, TModel::mAnySubset});
  }

 private:
  enum class TModel { mMixed, mPrefix, mAnySubset };

  // The crash choices tried at each cut under Model.
  static std::vector<TCrashChoice> Choices(TModel Model, uint32_t& Seed) {
    using TData = TCrashChoice::TData;
    using TNames = TCrashChoice::TNames;
    switch (Model) {
      case TModel::mPrefix:
        return {{TData::dNone, TNames::nNone, Seed++},
                {TData::dSome, TNames::nPrefix, Seed++},
                {TData::dAll, TNames::nPrefix, Seed++},
                {TData::dAll, TNames::nAll, Seed++}};
      case TModel::mAnySubset:
        return {{TData::dNone, TNames::nAnySubset, Seed++},
                {TData::dSome, TNames::nAnySubset, Seed++},
                {TData::dSome, TNames::nAnySubset, Seed++},
                {TData::dAll, TNames::nAnySubset, Seed++}};
      case TModel::mMixed:
        break;
    }
    return {{TData::dNone, TNames::nNone, Seed++},
            {TData::dSome, TNames::nPrefix, Seed++},
            {TData::dSome, TNames::nAnySubset, Seed++},
            {TData::dAll, TNames::nPrefix, Seed++}};
  }

  std::vector<TPowerCutFigures> RunModels(const std::vector<TPowerCutStep>& Steps,
                                          const std::vector<TModel>& Models) {
    std::vector<TPowerCutFigures> all(Models.size());
    const std::string start = FScratch.Path() + "/start";
    std::filesystem::remove_all(start);
    std::filesystem::copy(FKill.Folder(), start, std::filesystem::copy_options::recursive);
    std::vector<int32_t> marks;
    std::unique_ptr<TCrashDisk> crash;
    {
      auto disk = std::make_unique<TRecordingDisk>(FKill.Folder());
      TRecordingDisk& recorder = *disk;
      TSqlSession session(FKill.Folder(), std::move(disk));
      session.Session().SetFlushWrites(true);
      const ECVLException opened = session.OpenMain();
      EXPECT_EQ(opened.GetErrorCode(), 0) << U8(opened.GetMessage());
      if (opened.GetErrorCode() != 0) return all;
      marks.push_back(recorder.Mark());
      for (const TPowerCutStep& step : Steps) {
        step(session);
        marks.push_back(recorder.Mark());
      }
      crash = std::make_unique<TCrashDisk>(start, recorder);
      for (TPowerCutFigures& figures : all) figures.Changes = marks.back() - marks.front();
    }
    // CVL_POWER_CUT_LOG set: the recorded changes, for a look at a failure.
    if (std::getenv("CVL_POWER_CUT_LOG") != nullptr) {
      for (const auto& [path, file] : crash->StartFiles()) std::printf("#%d %s\n", file, path.c_str());
    }
    if (std::getenv("CVL_POWER_CUT_LOG") != nullptr)
      for (int32_t c = marks.front(); c < marks.back(); ++c) {
        const TDiskChange& change = crash->Changes()[static_cast<size_t>(c)];
        static const char* const kKinds[] = {"write",  "truncate",    "sync",        "create",       "rename",
                                             "unlink", "folder sync", "make folder", "remove folder"};
        std::printf("%d%s %s #%d %s%s%s (%lld, %zu bytes)\n", c - marks.front(),
                    std::find(marks.begin(), marks.end(), c) != marks.end() ? " [returned]" : "",
                    kKinds[static_cast<int>(change.Kind)], change.File, change.Path.c_str(),
                    change.NewPath.empty() ? "" : " -> ", change.NewPath.c_str(),
                    static_cast<long long>(change.Offset), change.Bytes.size());
      }
    const std::string folder = FScratch.Path() + "/state";
    // The state after each step, as the disk held it when the step returned.
    std::vector<TDatabaseState> after;
    // The engine that looks sees each file with the identity it had in the
    // run (an intent names the files it moves by it).
    const auto disk = [&]() -> std::unique_ptr<TCVLFileSystem> {
      return std::make_unique<TKeptIdentityDisk>(crash->BuiltIdentities());
    };
    for (const int32_t mark : marks) {
      crash->Build(mark, {}, folder);
      after.push_back(FKill.Read(folder, false, disk));
      EXPECT_EQ(after.back().Refused, "") << "the state after " << after.size() - 1 << " steps";
    }
    // The cut points: before each change that makes something durable or
    // names a file, and the end.
    std::vector<int32_t> cuts;
    const std::vector<TDiskChange>& changes = crash->Changes();
    for (int32_t c = marks.front(); c < marks.back(); ++c) {
      const TDiskChange::TKind kind = changes[static_cast<size_t>(c)].Kind;
      if (kind != TDiskChange::TKind::kWrite && kind != TDiskChange::TKind::kTruncate) cuts.push_back(c);
    }
    cuts.push_back(marks.back());
    const std::vector<TCrashChoice::TNames> nameModels = {TCrashChoice::TNames::nPrefix,
                                                          TCrashChoice::TNames::nAnySubset};
    const size_t perCut = 4;
    const size_t wanted = std::max<size_t>(2, static_cast<size_t>(FMaxStates) / perCut);
    std::vector<int32_t> chosen = cuts;
    if (cuts.size() > wanted) {
      chosen.clear();
      for (size_t k = 0; k < wanted; ++k) chosen.push_back(cuts[k * (cuts.size() - 1) / (wanted - 1)]);
    }
    for (size_t m = 0; m < Models.size(); ++m) {
      TPowerCutFigures& figures = all[m];
      std::set<std::string> seen;
      uint32_t seed = 1;
      for (const int32_t cut : chosen) {
        const size_t done =
            static_cast<size_t>(std::upper_bound(marks.begin() + 1, marks.end(), cut) - (marks.begin() + 1));
        for (const TCrashChoice& choice : Choices(Models[m], seed)) {
          if (figures.States >= FMaxStates) break;
          const std::string digest = crash->Build(cut, choice, folder);
          if (!seen.insert(digest).second) continue;
          ++figures.States;
          TDatabaseState state = FKill.Read(folder, false, disk);
          if (Matches(state, after, done)) {
            ++figures.Held;
            continue;
          }
          std::string found = TKillRig::Describe(state);
          if (!state.Refused.empty() && !state.Refused.starts_with("VERIFY TABLE")) {
            const ECVLException error = CatchCVL([&] { state = FKill.Read(folder, true, disk); });
            if (error.GetErrorCode() == 0 && Matches(state, after, done)) {
              ++figures.Repaired;
              continue;
            }
            found += "\n/ after a repair: " +
                     (error.GetErrorCode() != 0 ? U8(error.GetMessage()) : TKillRig::Describe(state));
          }
          if (const char* keep = std::getenv("CVL_POWER_CUT_KEEP"); keep != nullptr && figures.Failed < 3) {
            const std::string to = std::string(keep) + "/failed" + std::to_string(figures.Failed);
            std::filesystem::remove_all(to);
            crash->Build(cut, choice, to);
            crash->Build(marks[done], {}, to + ".expected");
          }
          if (++figures.Failed <= 3)
            ADD_FAILURE() << "a cut after change " << cut - marks.front() << " of " << figures.Changes << " ("
                          << done << " steps returned; " << choice.Text()
                          << ") leaves neither state: " << found
                          << "\nexpected: " << TKillRig::Describe(after[done]);
        }
      }
    }
    return all;
  }

  // The catalog's backup copy, whose delete a cut may undo, is left aside:
  // the next write of the catalog makes it anew.
  static TDatabaseState Stripped(TDatabaseState State) {
    std::erase_if(State.Files, [](const std::string& Name) { return Name.ends_with(".CVLCat.Old"); });
    return State;
  }
  static bool Matches(const TDatabaseState& State, const std::vector<TDatabaseState>& After, size_t Done) {
    const TDatabaseState found = Stripped(State);
    return found == Stripped(After[Done]) || (Done + 1 < After.size() && found == Stripped(After[Done + 1]));
  }

  TScratchFolder FScratch;
  TKillRig FKill;
  int32_t FMaxStates = 120;
};

}  // namespace cvl::test
