// The speed of a large import and reconciliation: a generated export of
// 20,000 people in 7,000 families loaded into a demo root that holds 3,000
// local people, a third of them linked by id and two thirds matching by
// name, then reconciled, through the controllers as the main window runs
// them, with the progress the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/qvdreconcile.h"
#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::u16string>;

constexpr int kPeople = 20000;
constexpr int kFamilies = 7000;
constexpr int kEmptyFamilies = 100;   // in families.csv without a stored member
constexpr int kLinkedById = 1000;     // local people that hold an imported id
constexpr int kMatchedByName = 2000;  // local people that match an imported name
constexpr int kLocalFamilies = 1000;

// The bound of the import and reconciliation: 10 s for an optimised build.
// The sanitized or unoptimised build runs the same work twenty and more
// times more slowly (17 to 24 s on two busy cores, where an optimised build
// takes under a second); its bound leaves room for a slower machine and
// still fails a return to one journal commit per posted row (77 s).
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr double kBoundSeconds = 60.0;
#else
constexpr double kBoundSeconds = 10.0;
#endif

// The imported person K (0 based): in family K mod kFamilies, named after
// it; every tenth one after the first of each family is a former member,
// who is not stored.
std::string PersonId(int k) {
  return std::to_string(100000 + k);
}
std::string FamilyId(int f) {
  return std::to_string(500000 + f);
}
std::string LastName(int k) {
  return "Family" + std::to_string(k % kFamilies);
}
std::string FirstName(int k) {
  return "Given" + std::to_string(k);
}
bool Stored(int k) {
  return k < kFamilies || k % 10 != 9;
}

std::string PeopleCsv() {
  std::string text = "person_id,last_name,first_name\n";
  for (int k = 0; k < kPeople; ++k) {
    text += test::CsvLine(31, {{1, PersonId(k)},
                               {2, LastName(k)},
                               {3, FirstName(k)},
                               {7, "\"Carpenter, finish work\""},
                               {10, FamilyId(k % kFamilies)},
                               {14, k % 2 == 0 ? "F" : "M"},
                               {16, "1970-11-0" + std::to_string(1 + k % 9)},
                               {18, Stored(k) ? (k % 3 == 0 ? "Nonmember" : "Member") : "Former Member"},
                               {30, "\"(555) 201-3344\""}});
    text += '\n';
  }
  return text;
}

// Families 0 to kFamilies - 1 have members; the first person of each is its
// primary contact, but every fifth family names none. The empty families
// follow, without a contact.
std::string FamiliesCsv() {
  std::string text = "family_id,primary_contact_id\n";
  for (int f = 0; f < kFamilies + kEmptyFamilies; ++f) {
    text += test::CsvLine(46, {{1, FamilyId(f)},
                               {2, f % 5 == 0 || f >= kFamilies ? "" : PersonId(f)},
                               {10, std::to_string(f) + " Orchard Lane"},
                               {11, "\"  Fairhaven \""},
                               {12, "WA"},
                               {13, "98225"},
                               {46, "\"(555) 201-1000\""}});
    text += '\n';
  }
  return text;
}

// The local people: the first kLinkedById hold the id of imported person
// I, the next kMatchedByName carry the name of imported person
// 10000 + I, unlinked; each in one of kLocalFamilies new families.
void AddLocalPeople(TCVLDatabase& database) {
  std::u16string families = u"INSERT INTO \"FamilyRecords\" (\"Family Name\", \"resCity\") VALUES ";
  for (int f = 0; f < kLocalFamilies; ++f)
    families += (f > 0 ? u", (" : u"(") + UTF8ToUTF16("'Local " + std::to_string(f) + "', 'Lyndale')");
  database.Execute(families);
  const int firstFamily =
      std::stoi(
          UTF16ToUTF8(test::TLoggedIn::Select(u"SELECT MAX(\"Family ID Num\") FROM \"FamilyRecords\""))) -
      kLocalFamilies + 1;
  std::string people;
  for (int i = 0; i < kLinkedById + kMatchedByName; ++i) {
    const bool byId = i < kLinkedById;
    const int k = byId ? i : 10000 + i - kLinkedById;
    people += (i % 500 == 0 ? "" : ", ") + std::string("(") +
              std::to_string(firstFamily + i % kLocalFamilies) + ", " + (byId ? PersonId(k) : "NULL") +
              ", '" + LastName(k) + "', '" + FirstName(k) + "')";
    if (i % 500 == 499) {
      database.Execute(
          u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"xPersonID\", \"Last Name\", \"First Name\") "
          u"VALUES " +
          UTF8ToUTF16(people));
      people.clear();
    }
  }
}

int Count(const std::u16string& sql) {
  return std::stoi(UTF16ToUTF8(test::TLoggedIn::Select(sql)));
}

TEST(ImportSpeedTest, TwentyThousandPeopleAreImportedAndReconciledInTime) {
  test::TImportRig rig;
  AddLocalPeople(rig.DM.QVDDatabase());
  rig.DM.tbFamilyInfo().Refresh();
  rig.DM.tbIndivInfo().Refresh();
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "people.csv", PeopleCsv());
  test::WriteFile(folder / "families.csv", FamiliesCsv());

  TQVDReconcile reconcile(rig.DM, rig.Login, rig.Messages);
  // The progress the window shows, each value with the status then shown.
  std::vector<std::pair<std::u16string, int32_t>> progress;
  rig.Import.OnProgress = [&](int32_t percent) {
    progress.emplace_back(rig.Login.Texts().LoadStatusLabel, percent);
  };
  reconcile.OnProgress = [&](int32_t percent) { progress.emplace_back(u"reconcile", percent); };
  rig.Import.OnReconcile = [&] { reconcile.DoReconcile(); };
  rig.Messages.Answers = {true};

  const auto start = std::chrono::steady_clock::now();
  rig.LoadFolder(folder);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("import and reconciliation of %d people: %.2f s\n", kPeople, seconds);

  // The rows.
  int stored = 0;
  for (int k = 0; k < kPeople; ++k) stored += Stored(k) ? 1 : 0;
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xIndividuals\""), stored);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xFamilyRecords\""), kFamilies);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xFamilyRecords\" WHERE \"xFamilyName\" IS NULL"), 0);
  // Linked by id and by name, as far as the imported person was stored.
  int linkedById = 0;
  for (int i = 0; i < kLinkedById; ++i) linkedById += Stored(i) ? 1 : 0;
  int matchedByName = 0;
  for (int i = 0; i < kMatchedByName; ++i) matchedByName += Stored(10000 + i) ? 1 : 0;
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"xIndividuals\" WHERE \"xIsReconciled\" = True"),
            linkedById + matchedByName);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM \"Individuals\" WHERE \"xPersonID\" IS NOT NULL"),
            kLinkedById + matchedByName);
  EXPECT_EQ(rig.Login.Texts().MatchStatusLabel,
            u"Names matched : " + UTF8ToUTF16(std::to_string(matchedByName)));
  EXPECT_EQ(test::TLoggedIn::Select(
                u"SELECT \"xPersonID\" FROM \"Individuals\" WHERE \"First Name\" = 'Given10001'"),
            u"110001");

  // The status texts in order, and the progress of each phase rising to
  // its end.
  EXPECT_EQ(rig.Statuses, (Texts{u"Loading individuals...", u"Loading families...",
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

  EXPECT_LT(seconds, kBoundSeconds);
}

}  // namespace
}  // namespace cvl::app
