// The local find-person dialog's work over its own table of Individuals:
// the four index orders chosen by the preference fpFirstName (saved at
// once when the user picks another), the incremental search, and the ids
// of the current row handed back when the dialog closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvl {
class TCVLTable;
namespace db {
class TDataSource;
}
namespace uikit {
class TBusyService;
}
}  // namespace cvl

namespace cvl::app {

class TLocalPreferences;
class TeDM;
struct TAppState;

inline constexpr uint8_t kModuleFindPerson = 0x24;

/// The ids of the person a find-person dialog hands back.
struct TChosenPerson {
  int32_t FamilyIdNum = 0;
  int32_t IndivIdNum = 0;
  int32_t FamilyRankOrder = 0;
};

/// The filter of the imported people not reconciled yet.
inline constexpr char16_t kNotReconciledFilter[] = u"xIsReconciled = False";

/// The imported people's search, as the confirm and fix-differences dialogs
/// start it: Find works over its own table of xIndividuals in last-name
/// order (only the not reconciled ones with NotReconciledOnly), starting at
/// the data module's current imported person, and the one it answers
/// becomes that current person. Busy (none when null) shows from the click
/// while the table opens and the dialog reads its list.
void ChooseImportedPerson(TeDM& dm, const std::function<int32_t(TCVLTable& table, int32_t start)>& Find,
                          bool NotReconciledOnly, uikit::TBusyService* busy = nullptr);

class TFindPerson {
 public:
  /// A grid column: the field (also its title) and its width.
  struct TColumn {
    std::u16string Field;
    int32_t Width = 0;
    bool operator==(const TColumn&) const = default;
  };

  /// The combo box's items, by ordinal.
  static const std::vector<std::u16string>& OrderNames();

  TFindPerson(TLocalPreferences& preferences, TAppState& state);
  ~TFindPerson();
  TFindPerson(const TFindPerson&) = delete;
  TFindPerson& operator=(const TFindPerson&) = delete;

  /// The dialog's own table "Individuals" of the main database.
  TCVLTable& tbIndiv() { return *FTable; }
  db::TDataSource& Source() { return *FSource; }

  /// The order of the preference and its columns.
  void FormCreate();
  /// ModuleState becomes the find-person dialog's.
  void FormActivate();
  /// The chosen order becomes the preference, saved at once.
  void IndexOrderComboChange(int32_t ordinal);
  /// Moves to the nearest key of the current order's first field.
  void Search(const std::u16string& text);
  /// The ids of the current row (none on an empty table); kept in Chosen().
  void FormClose();

  int32_t ComboIndex() const;
  const std::vector<TColumn>& Columns() const noexcept { return FColumns; }
  const TChosenPerson& Chosen() const noexcept { return FChosen; }

 private:
  void SetFields();

  TLocalPreferences& FPreferences;
  TAppState& FState;
  std::unique_ptr<TCVLTable> FTable;
  std::unique_ptr<db::TDataSource> FSource;
  std::vector<TColumn> FColumns;
  TChosenPerson FChosen;
};

}  // namespace cvl::app
