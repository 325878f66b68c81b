// The membership register's export files "people.csv" and "families.csv":
// their column maps into the records of the import tables, the families'
// display names and clean-up, and the reading of the two files from a folder
// or a zip archive.
//
// A file is UTF-8 text; lines end in LF or CR LF. Its first non-blank line is
// the header and is dropped; blank lines are skipped anywhere. A value longer
// than its field is cut to the field's size.
//
// A file is checked before anything of it is used: its header must name at
// least the columns the import reads and must not start with a number (a
// file without its header), and no line may have fewer columns than the
// header (a file cut short). A people file must hold a person to store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/framework/dbvariant.h"
#include "foundation/cvlerror.h"

namespace cvl::app {

/// A failure of an import: a file not found, a line that cannot be read, an
/// archive that cannot be taken.
class EImportError : public Exception {
 public:
  using Exception::Exception;
};

/// One person of "people.csv", as a row of xIndividuals.
struct TImportedPerson {
  std::u16string xPersonID;
  std::u16string xLastName;
  std::u16string xFirstName;
  std::u16string xMiddleName;
  std::u16string xSuffix;
  std::u16string xSalutation;
  std::u16string xOccupation;
  std::u16string xMaritalStatus;
  std::u16string xFamilyUnitID;
  std::u16string xGender;
  std::optional<db::TDateTime> xMarriageDate;  ///< none (NULL) for the zero date
  std::optional<db::TDateTime> xBirthDate;     ///< none (NULL) for the zero date
  std::u16string xEmail;
  std::u16string xMemberStatus;
  std::optional<db::TDateTime> xMemberStatusDate;  ///< none (NULL) for the zero date
  std::u16string xMembershipBy;
  std::optional<db::TDateTime> xMembershipDate;  ///< none (NULL) for the zero date
  std::u16string xBaptizedBy;
  std::u16string xEvent;
  std::u16string xSchoolType;
  std::u16string xSchoolName;
  std::u16string xMobilePhone;
  std::u16string xWorkPhone;
  bool xIsReconciled = false;

  bool operator==(const TImportedPerson&) const = default;
};

/// One family of "families.csv", as a row of xFamilyRecords.
struct TImportedFamily {
  int32_t xFamilyUnitID = 0;
  std::u16string xPrimaryContactID;
  std::u16string xFamilyName;
  bool xKeepFamily = false;
  std::u16string xDefaultOptionalLine;
  std::u16string xDefaultAddress;
  std::u16string xDefaultCity;
  std::u16string xDefaultState;
  std::u16string xDefaultZip;
  std::u16string xMailOptionalLine;
  std::u16string xMailAddress;
  std::u16string xMailCity;
  std::u16string xMailState;
  std::u16string xMailZip;
  std::u16string xHomePhone;

  bool operator==(const TImportedFamily&) const = default;
};

inline constexpr char16_t kActiveMember[] = u"Active Member";
inline constexpr char16_t kNonMemberAttender[] = u"Non-Member Attender";

/// The columns the import reads of each file.
inline constexpr size_t kPeopleColumns = 31;
inline constexpr size_t kFamiliesColumns = 46;

/// The person of one line of "people.csv" (columns after 31 ignored). The
/// status "Member" becomes "Active Member", "Nonmember" "Non-Member
/// Attender"; dates that read as the zero date are none: it means "no
/// date".
TImportedPerson ReadPersonLine(std::u16string_view line);
/// True when the person is stored: its status is "Active Member" or
/// "Non-Member Attender".
bool KeepPerson(const TImportedPerson& person);
/// The family of one line of "families.csv". EImportError, naming
/// LineNumber, when its first field is not a whole number.
TImportedFamily ReadFamilyLine(std::u16string_view line, int32_t lineNumber);

/// A whole number (blanks around it allowed); nothing when Text is not one
/// or out of range.
std::optional<int32_t> WholeNumber(std::u16string_view text);

/// The people of "people.csv" that a read left out: those whose status is
/// neither of the two kept, counted by status.
struct TSkippedPeople {
  int32_t Count = 0;
  std::map<std::u16string, int32_t> ByStatus;
};

/// The persons of "people.csv" that are stored, in file order; Skipped, when
/// given, receives the others. EImportError, naming the line, for a header
/// or a line that fails the checks above, and at the first stored person
/// whose id, or whose family id when given, is not a whole number;
/// EImportError too when no person is stored.
std::vector<TImportedPerson> ReadPeopleCsv(std::string_view bytes, TSkippedPeople* skipped = nullptr);
/// The families of "families.csv", in file order. EImportError, naming the
/// line, for a header or a line that fails the checks above, and at the
/// first line whose family id is not a whole number.
std::vector<TImportedFamily> ReadFamiliesCsv(std::string_view bytes);

/// A family's display name from the person that names it: "Last, First".
std::u16string FamilyDisplayName(const TImportedPerson& person);

/// Names every family after its primary contact (the person whose id equals
/// xPrimaryContactID as a whole number), else after its first member (the
/// first person whose xFamilyUnitID equals the family's id), and marks it to
/// be kept; a family with neither keeps no name and is not marked. An empty
/// or non-numeric primary contact id finds no one.
void NameFamilies(std::vector<TImportedFamily>& families, const std::vector<TImportedPerson>& people);
/// Removes the families not marked to be kept.
void RemoveUnkeptFamilies(std::vector<TImportedFamily>& families);

/// The two files' contents.
struct TExportFiles {
  std::string People;
  std::string Families;
};

inline constexpr char kPeopleFileName[] = "people.csv";
inline constexpr char kFamiliesFileName[] = "families.csv";

/// The two files in Folder, found by name in any letter case (the name in
/// lower case first). EImportError when either is missing or unreadable.
TExportFiles ReadExportFolder(const std::filesystem::path& folder);

/// The two files from the zip archive Archive: only entries at its top
/// whose names are the two names in any letter case are read (straight into
/// memory, nothing is written to disk). An archive the zip facility refuses
/// (an absolute name, a ".." part, a link) is refused whole. EImportError
/// when either file is missing or larger than the limit.
TExportFiles ReadExportZip(const std::filesystem::path& archive);

/// The largest export file taken (bytes).
inline constexpr uint64_t kMaxExportFileSize = 256ull << 20;

}  // namespace cvl::app
