// A large import and reconciliation: a generated export of thousands of
// people loaded into a demo root whose local people are linked to them by
// id or match them by name, then reconciled, through the controllers as
// the main window runs them, with the progress the window shows. Its time
// at the full size is measured by bench/app_import_bench.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/qvdreconcile.h"
#include "foundation/cvlutf.h"
#include "tests/app/largeimport.h"

namespace cvl::app {
namespace {

using Texts = std::vector<std::u16string>;

int Count(const std::u16string& sql) {
  return std::stoi(UTF16ToUTF8(test::TLoggedIn::Select(sql)));
}

TEST(LargeImportTest, ThousandsOfPeopleAreImportedAndReconciled) {
  const test::TLargeImport size = test::TLargeImport::Fifth();
  test::TImportRig rig;
  const std::filesystem::path folder = size.Prepare(rig);

  TQVDReconcile reconcile(rig.DM, rig.Login, rig.Messages);
  // The progress the window shows, each value with the status then shown.
  std::vector<std::pair<std::u16string, int32_t>> progress;
  rig.Import.OnProgress = [&](int32_t percent) {
    progress.emplace_back(rig.Login.Texts().LoadStatusLabel, percent);
  };
  reconcile.OnProgress = [&](int32_t percent) { progress.emplace_back(u"reconcile", percent); };
  rig.Import.OnReconcile = [&] { reconcile.DoReconcile(); };
  rig.Messages.Answers = {true};

  rig.LoadFolder(folder);

  // The rows.
  int stored = 0;
  for (int k = 0; k < size.People; ++k) stored += size.Stored(k) ? 1 : 0;
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xIndividuals\""), stored);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xFamilyRecords\""), size.Families);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xFamilyRecords\" WHERE \"xFamilyName\" IS NULL"), 0);
  // Linked by id and by name, as far as the imported person was stored.
  int linkedById = 0;
  for (int i = 0; i < size.LinkedById; ++i) linkedById += size.Stored(i) ? 1 : 0;
  int matchedByName = 0;
  for (int i = 0; i < size.MatchedByName; ++i) matchedByName += size.Stored(size.MatchedFrom + i) ? 1 : 0;
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xIndividuals\" WHERE \"xIsReconciled\" = True"),
            linkedById + matchedByName);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"Individuals\" WHERE \"xPersonID\" IS NOT NULL"),
            size.LinkedById + matchedByName);
  EXPECT_EQ(rig.Login.Texts().MatchStatusLabel,
            u"Names matched : " + UTF8ToUTF16(std::to_string(matchedByName)));
  const int matched = size.MatchedFrom + 1;  // a stored person matched by name
  ASSERT_TRUE(size.Stored(matched));
  EXPECT_EQ(test::TLoggedIn::Select(u"SELECT \"xPersonID\" FROM \"Individuals\" WHERE \"First Name\" = '" +
                                    UTF8ToUTF16(size.FirstName(matched)) + u"'"),
            UTF8ToUTF16(size.PersonId(matched)));

  // The status texts in order, and the progress of each phase rising to
  // its end.
  EXPECT_EQ(rig.Statuses, (Texts{u"Reading people.csv...", u"Loading individuals...", u"Loading families...",
                                 u"Creating family names...", u"Cleaning up families...", u"Finished.",
                                 u"eKorvane info loaded and reconciled with QVD"}));
  std::vector<std::u16string> phases;
  for (size_t i = 0; i < progress.size(); ++i) {
    if (i == 0 || progress[i].first != progress[i - 1].first) {
      if (i > 0) {
        EXPECT_EQ(progress[i - 1].second, 100) << UTF16ToUTF8(progress[i - 1].first);
      }
      phases.push_back(progress[i].first);
    } else {
      EXPECT_GT(progress[i].second, progress[i - 1].second) << UTF16ToUTF8(progress[i].first);
    }
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().second, 100);
  // Each table's rows while its status is shown, then the reconciliation.
  EXPECT_EQ(phases, (Texts{u"Loading individuals...", u"Loading families...", u"reconcile"}));
}

}  // namespace
}  // namespace cvl::app
