// The membership register's export files "people.csv" and "families.csv":
// their column maps into the records of the import tables, the families'
// display names and clean-up, and the reading of the two files from a folder
// or a zip archive.
//
// A file is UTF-8 text; lines end in LF or CR LF. Its first non-blank line is
// the header and is dropped; blank lines are skipped anywhere. A value longer
// than its field is cut to the field's size, and a date that is no day is
// stored as no date; the reads tell which values they changed.
//
// A file is checked before anything of it is used: it must be UTF-8 text (a
// Windows-1252 or UTF-16 file is refused, naming the line and byte), its
// header must name at least the columns the import reads, must not start
// with a number (a file without its header) and must not name a read column
// in another place than the register's export (columns moved), no line may
// have fewer or more columns than the header, and its last line must not
// end inside a quoted value (a file cut short).
// Ids must be whole numbers that fit their field, and no two people of the
// people file, nor two families of the families file, may share one. A
// people file must hold a person to store.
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

/// A field of a line whose value the read changed: its column (from 1) and
/// its name in messages ("e-mail").
struct TChangedColumn {
  int32_t Column = 0;
  std::u16string_view Name;
  bool operator==(const TChangedColumn&) const = default;
};

/// The values of one line that the read changed: those cut to their
/// field's width and the dates whose text is no day (stored as no date).
struct TLineChanges {
  std::vector<TChangedColumn> Cut;
  std::vector<TChangedColumn> LostDates;
};

/// The person of one line of "people.csv" (columns after 31 ignored). The
/// status "Member" becomes "Active Member", "Nonmember" "Non-Member
/// Attender"; dates that read as the zero date are none: it means "no
/// date". Changes, when given, receives the values changed.
TImportedPerson ReadPersonLine(std::u16string_view line, TLineChanges* changes = nullptr);
/// True when the person is stored: its status is "Active Member" or
/// "Non-Member Attender".
bool KeepPerson(const TImportedPerson& person);
/// The family of one line of "families.csv". EImportError, naming
/// LineNumber, when its first field is not a whole number or is longer
/// than its field. Changes, when given, receives the values changed.
TImportedFamily ReadFamilyLine(std::u16string_view line, int32_t lineNumber, TLineChanges* changes = nullptr);

/// A whole number (blanks around it allowed); nothing when Text is not one
/// or out of range.
std::optional<int32_t> WholeNumber(std::u16string_view text);

/// The people of "people.csv" that a read left out: those whose status is
/// neither of the two kept, counted by status.
struct TSkippedPeople {
  int32_t Count = 0;
  std::map<std::u16string, int32_t> ByStatus;
};

/// The values of a file that a read changed in one field: how many, and
/// whose (the first kNamedChanges: "Ana Smith 1001", "family 500").
struct TChangedField {
  int32_t Column = 0;
  std::u16string Name;
  int32_t Count = 0;
  std::vector<std::u16string> Whose;
  bool operator==(const TChangedField&) const = default;
};
inline constexpr size_t kNamedChanges = 3;

/// The values of a file that a read changed, field by field in column
/// order: those cut to their field's width, and the dates that are no day
/// and were stored as no date.
struct TChangedValues {
  std::vector<TChangedField> Cut;
  std::vector<TChangedField> LostDates;
  /// Counts the changes of one line, made to Whose.
  void Add(const TLineChanges& line, const std::u16string& whose);
};

/// The persons of "people.csv" that are stored, in file order; Skipped, when
/// given, receives the others, and Changed the values of the stored ones
/// that the read changed. EImportError, naming the line, for a header or a
/// line that fails the checks above, at the first stored person whose id,
/// or whose family id when given, is not a whole number or is longer than
/// its field, and at the first stored person whose id an earlier one has
/// (naming both lines); EImportError too when no person is stored.
std::vector<TImportedPerson> ReadPeopleCsv(std::string_view bytes, TSkippedPeople* skipped = nullptr,
                                           TChangedValues* changed = nullptr);
/// The families of "families.csv", in file order; Changes, when given,
/// receives the values that the read changed of each family, in the same
/// order. EImportError, naming the line, for a header or a line that fails
/// the checks above, at the first line whose family id is not a whole
/// number or is longer than its field, and at the first family whose id an
/// earlier one has (naming both lines).
std::vector<TImportedFamily> ReadFamiliesCsv(std::string_view bytes,
                                             std::vector<TLineChanges>* changes = nullptr);

/// The stored people whose family id (when given) is the id of no family
/// of Families, in file order.
std::vector<const TImportedPerson*> PeopleWithoutFamily(const std::vector<TImportedPerson>& people,
                                                        const std::vector<TImportedFamily>& families);
/// The stored people whose family id is empty, in file order.
std::vector<const TImportedPerson*> PeopleWithoutFamilyId(const std::vector<TImportedPerson>& people);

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
/// memory, nothing is written to disk); when its top holds no people.csv,
/// those of the first folder at its top that holds one. An archive the zip facility refuses
/// (an absolute name, a ".." part, a link) is refused whole. EImportError
/// when either file is missing or larger than the limit.
TExportFiles ReadExportZip(const std::filesystem::path& archive);

/// The largest export file taken (bytes).
inline constexpr uint64_t kMaxExportFileSize = 256ull << 20;

}  // namespace cvl::app
