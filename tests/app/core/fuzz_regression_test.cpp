// The application core's fuzzer checks (fuzz/exportcsv_check.h,
// fuzz/prefs_check.h) over the kept inputs and the seeds, and the demo
// export that the seeds are made of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/importfiles.h"
#include "app/core/preferences.h"
#include "fuzz/exportcsv_check.h"
#include "fuzz/prefs_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

// The name "exportcsv" is the same text that the seed test hands to WriteFuzzSeed, and "prefs"
// likewise in the next table, so a target renamed here has to be renamed there too.
const test::TFuzzTarget<exportcheck::TResult> kExportTargets[] = {{"exportcsv", exportcheck::CheckExportCsv}};
const test::TFuzzTarget<prefscheck::TResult> kPrefsTargets[] = {{"prefs", prefscheck::CheckPrefs}};

TEST(AppCoreFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kExportTargets, "tests/app/core/fuzz_regressions", false);
  test::ExpectKeptInputsPass(kPrefsTargets, "tests/app/core/fuzz_regressions", false);
}

// The seeds: the demo export's two files and the default preferences
// record. With CVL_WRITE_FUZZ_SEEDS=1 they are written to fuzz/seeds/.
TEST(AppCoreFuzzRegressionTest, EverySeedIsRead) {
  // Writing comes before the two loads at the end, so a run that renews the seeds also checks what
  // it has just written.
  if (test::WritingFuzzSeeds()) {
    test::WriteFuzzSeed("exportcsv", "people.csv",
                        test::ReadKeptInput(test::SourcePath("data/demo/people.csv")));
    test::WriteFuzzSeed("exportcsv", "families.csv",
                        test::ReadKeptInput(test::SourcePath("data/demo/families.csv")));
    // The default record is encoded afresh, so the seed follows the present layout. Building the
    // string from a pair of iterators keeps zero bytes, at which a C string would end.
    const auto defaults = app::TLocalPrefsRecord().Encode();
    test::WriteFuzzSeed("prefs", "defaults.JTW", std::string(defaults.begin(), defaults.end()));
  }
  test::ExpectSeedsLoad(kExportTargets);
  test::ExpectSeedsLoad(kPrefsTargets);
}

TEST(AppCoreFuzzRegressionTest, TheDemoExportImportsAsItsReadmeSays) {
  const std::vector<app::TImportedPerson> people =
      app::ReadPeopleCsv(test::ReadKeptInput(test::SourcePath("data/demo/people.csv")));
  std::vector<app::TImportedFamily> families =
      app::ReadFamiliesCsv(test::ReadKeptInput(test::SourcePath("data/demo/families.csv")));
  // NameFamilies has to come first: it sets xKeepFamily, and RemoveUnkeptFamilies goes by that
  // mark.
  app::NameFamilies(families, people);
  app::RemoveUnkeptFamilies(families);
  std::vector<std::u16string> ids;
  for (const app::TImportedPerson& person : people) ids.push_back(person.xPersonID);
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"5101", u"5102", u"5103", u"5201", u"5302", u"5501"}));
  // The comma and the quotes belong to the value: neither ends the column early.
  EXPECT_EQ(people[4].xOccupation, u"Designer, \"freelance\"");
  // Exactly 20 characters, the width a last name is cut to; the family's name below is built from
  // this cut value.
  EXPECT_EQ(people[3].xLastName, u"Okonkwo-Vasquez-Dela");
  std::vector<std::u16string> names;
  for (const app::TImportedFamily& family : families) names.push_back(family.xFamilyName);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Halloway, Brenna", u"Okonkwo-Vasquez-Dela, Ines",
                                                u"Pendergast, Willa", u"Sandoval, Mireya"}));
  EXPECT_EQ(families[0].xDefaultCity, u"Fairhaven");
  EXPECT_EQ(families[3].xMailAddress, u"88 Harbor View, Unit 4");
}

}  // namespace
}  // namespace cvl
