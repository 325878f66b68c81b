// A large generated export and the local people it meets: People imported
// people in Families families (and EmptyFamilies without a stored member),
// loaded into a demo root that holds LinkedById local people linked by id
// and MatchedByName that match an imported name, each in one of
// LocalFamilies new families. The suite runs a fifth of the full size; the
// benchmark of bench/app_import_bench.cpp runs it whole and times it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app::test {

struct TLargeImport {
  int People = 20000;
  int Families = 7000;
  int EmptyFamilies = 100;   // in families.csv without a stored member
  int LinkedById = 1000;     // local people that hold an imported id
  int MatchedByName = 2000;  // local people that match an imported name
  int LocalFamilies = 1000;
  int MatchedFrom = 10000;  // the first imported person matched by name

  static TLargeImport Full() { return {}; }
  static TLargeImport Fifth() { return {4000, 1400, 20, 200, 400, 200, 2000}; }

  // The imported person K (0 based): in family K mod Families, named after
  // it; every tenth one after the first of each family is a former member,
  // who is not stored.
  static std::string PersonId(int k) { return std::to_string(100000 + k); }
  static std::string FamilyId(int f) { return std::to_string(500000 + f); }
  std::string LastName(int k) const { return "Family" + std::to_string(k % Families); }
  static std::string FirstName(int k) { return "Given" + std::to_string(k); }
  bool Stored(int k) const { return k < Families || k % 10 != 9; }

  std::string PeopleCsv() const {
    std::string text = CsvHeader(31) + "\n";
    for (int k = 0; k < People; ++k) {
      text += CsvLine(31, {{1, PersonId(k)},
                           {2, LastName(k)},
                           {3, FirstName(k)},
                           {7, "\"Carpenter, finish work\""},
                           {10, FamilyId(k % Families)},
                           {14, k % 2 == 0 ? "F" : "M"},
                           {16, "1970-11-0" + std::to_string(1 + k % 9)},
                           {18, Stored(k) ? (k % 3 == 0 ? "Nonmember" : "Member") : "Former Member"},
                           {30, "\"(555) 201-3344\""}});
      text += '\n';
    }
    return text;
  }

  // Families 0 to Families - 1 have members; the first person of each is
  // its primary contact, but every fifth family names none. The empty
  // families follow, without a contact.
  std::string FamiliesCsv() const {
    std::string text = CsvHeader(46) + "\n";
    for (int f = 0; f < Families + EmptyFamilies; ++f) {
      text += CsvLine(46, {{1, FamilyId(f)},
                           {2, f % 5 == 0 || f >= Families ? "" : PersonId(f)},
                           {10, std::to_string(f) + " Orchard Lane"},
                           {11, "\"  Fairhaven \""},
                           {12, "WA"},
                           {13, "98225"},
                           {46, "\"(555) 201-1000\""}});
      text += '\n';
    }
    return text;
  }

  // The local people: the first LinkedById hold the id of imported person
  // I, the next MatchedByName carry the name of imported person
  // MatchedFrom + I, unlinked; each in one of LocalFamilies new families.
  void AddLocalPeople(TCVLDatabase& database) const {
    std::u16string families = u"INSERT INTO \"FamilyRecords\" (\"Family Name\", \"resCity\") VALUES ";
    for (int f = 0; f < LocalFamilies; ++f)
      families += (f > 0 ? u", (" : u"(") + UTF8ToUTF16("'Local " + std::to_string(f) + "', 'Lyndale')");
    database.Execute(families);
    const int firstFamily =
        std::stoi(UTF16ToUTF8(TLoggedIn::Select(u"SELECT MAX(\"Family ID Num\") FROM \"FamilyRecords\""))) -
        LocalFamilies + 1;
    std::string people;
    const auto insert = [&] {
      database.Execute(
          u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"xPersonID\", \"Last Name\", \"First Name\") "
          u"VALUES " +
          UTF8ToUTF16(people));
      people.clear();
    };
    for (int i = 0; i < LinkedById + MatchedByName; ++i) {
      const bool byId = i < LinkedById;
      const int k = byId ? i : MatchedFrom + i - LinkedById;
      people += (people.empty() ? "" : ", ") + std::string("(") +
                std::to_string(firstFamily + i % LocalFamilies) + ", " + (byId ? PersonId(k) : "NULL") +
                ", '" + LastName(k) + "', '" + FirstName(k) + "')";
      if (i % 500 == 499) insert();
    }
    if (!people.empty()) insert();
  }

  // Writes the export into the rig's root and adds the local people; gives
  // the folder to load.
  std::filesystem::path Prepare(TImportRig& rig) const {
    AddLocalPeople(rig.DM.QVDDatabase());
    rig.DM.tbFamilyInfo().Refresh();
    rig.DM.tbIndivInfo().Refresh();
    const std::filesystem::path folder = rig.Root.Folders().Root() / "export";
    WriteFile(folder / "people.csv", PeopleCsv());
    WriteFile(folder / "families.csv", FamiliesCsv());
    return folder;
  }
};

}  // namespace cvl::app::test
