// Fixing the differences between imported people and the local people they
// are linked to, without windows: the fix-differences dialog's handlers
// (the move buttons copy an imported value into the local row, the check box
// marks the imported person for the changes report), and the main window's
// changes report of the marked people and the clearing of the marks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core/qvdbackup.h"
#include "app/uikit/report.h"

namespace cvl {
class TCVLQuery;
class TCVLTable;
namespace db {
class TDataSet;
class TDataSource;
}  // namespace db
namespace uikit {
class TBusyService;
}
}  // namespace cvl

namespace cvl::app {

class TeDM;

inline constexpr uint8_t kModuleFixDifferences = 0x21;

/// The move buttons, in the dialog's order.
enum class TMoveButton : int32_t {
  LastName = 0,
  FirstName = 1,
  MiddleName = 2,
  Suffix = 3,
  Title = 4,
  Gender = 5,
  MaritalStatus = 6,
  Occupation = 7,
  Birth = 8,
  Anniversary = 9,
  Cell = 10,
  EMail = 11,
  HomePhone = 12,
  Address1 = 13,
  Address2 = 14,
  City = 15,
  State = 16,
  Zip = 17
};
inline constexpr int32_t kMoveButtonCount = 18;

/// What a move button copies: the imported field, the local field, and
/// whether both lie in the family tables.
struct TMoveField {
  const char16_t* Imported;
  const char16_t* Local;
  bool Family;
};
const TMoveField& MoveFieldOf(TMoveButton button);

/// The fix-differences dialog's handlers over the data module's tables.
class TeKrvFixDifferences {
 public:
  TeKrvFixDifferences(TeDM& dm, TAppState& state);
  ~TeKrvFixDifferences();

  /// The tables' links: the imported family and the local person follow the
  /// imported person, the local family follows the local person. Until
  /// FormClose no row can be inserted into the local tables: an edit where
  /// no linked row is shown never makes one. The ids that several imported
  /// people hold are read here: the local person such an id links may be
  /// any of theirs, so it is shown but takes no change.
  void FormCreate();
  void FormShow();
  void FormClose();
  /// Copies the imported value of Button into the shown local row and posts
  /// (nothing while the local side takes no change, and nothing for an
  /// empty imported value: it would clear a local value without a word).
  void MoveButtonClick(TMoveButton button);
  /// Button takes a click: the move buttons are enabled and its imported
  /// value is not empty.
  bool MoveButtonUsable(TMoveButton button) const;
  /// The imported and the local value of Button's row differ (a gender "M"
  /// or "F" as the local "Male" or "Female"; texts without their outer
  /// blanks). A row with no linked local row shown differs not.
  bool RowDiffers(TMoveButton button) const;
  void EnableMoveButtons();
  void DisableMoveButtons();
  bool MoveButtonsEnabled() const noexcept { return FEnabled; }
  /// The local person's controls take changes: a local person linked to
  /// this imported person alone is shown. The local family's: its family
  /// is shown too.
  bool LocalPersonEditable() const;
  bool LocalFamilyEditable() const;
  /// The check box "Include name in list of eKrv changes": written at once.
  bool Listed() const;
  void SetListed(bool value);
  /// Moves to the imported person chosen in the import-side find-person
  /// dialog (FindImportedPerson), which starts at the current one.
  void FindPersonButtonClick();

  /// Told when the move buttons were enabled or disabled, after every
  /// move among the imported people (the local rows shown change with it).
  std::function<void()> OnMoveButtonsChanged;
  /// The import-side find-person dialog over Table (open, in "xLastName
  /// Order"): the chosen person's xIndiv ID Num, or Start when it was closed.
  std::function<int32_t(TCVLTable& table, int32_t start)> FindImportedPerson;
  /// The busy sign while that dialog reads its list (none when null).
  uikit::TBusyService* Busy = nullptr;

 private:
  void UpdateMoveButtons();
  void Unhook();

  TeDM& FDM;
  TAppState& FState;
  std::unordered_set<int32_t> FRepeatedIds;
  bool FEnabled = false;
  bool FHooked = false;
};

/// The compared pairs of the changes report: imported field, local field,
/// label, and whether both lie in the family tables.
struct TComparedPair {
  const char16_t* Imported;
  const char16_t* Local;
  const char16_t* Label;
  bool Family;
};
const std::vector<TComparedPair>& ComparedPairs();

/// The main window's changes report and its clearing.
class TChangesReport {
 public:
  TChangesReport(TeDM& dm, uikit::TMessageService& messages, TClock clock);
  ~TChangesReport();

  /// The report of every marked person, handed to ShowReport; without marks
  /// a message. The tables' links are restored afterwards.
  void PrinteKrvChangesButtonClick();
  /// The labels, imported values and local values of the current person of
  /// Q (one line each, joined by line breaks).
  void FixFirstNext();
  /// Clears every mark.
  void CleareKrvChangesListButtonClick();

  const std::u16string& FMemo() const noexcept { return FTexts[0]; }
  const std::u16string& CMemo() const noexcept { return FTexts[1]; }
  const std::u16string& SMemo() const noexcept { return FTexts[2]; }
  TCVLQuery& Q() { return *FQ; }

  /// Shows the report (a preview with printing).
  std::function<void(const uikit::TReport& report)> ShowReport;

 private:
  TeDM& FDM;
  uikit::TMessageService& FMessages;
  TClock FClock;
  std::unique_ptr<TCVLQuery> FQ;
  std::unique_ptr<db::TDataSource> FdsQ;
  std::array<std::u16string, 3> FTexts;
};

inline constexpr char16_t kNoMarksText[] = u"You have not marked any names to be printed for this report.";

}  // namespace cvl::app
