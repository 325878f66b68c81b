// The confirm dialog's work: an imported person beside the local person
// linked to it (through master links on xPersonID and the families), the
// link by hand through the local find-person dialog, the broken link, the
// imported people without a link only, the search in the imported people,
// and the list of the people without a link.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cvl {
class TCVLTable;
}
namespace cvl::uikit {
class TBusyService;
class TReport;
}  // namespace cvl::uikit

namespace cvl::app {

class TeDM;
class TQVDReconcile;
struct TAppState;

inline constexpr uint8_t kModuleConfirm = 0x20;

/// The dialogs the confirm dialog opens.
class TConfirmDialogs {
 public:
  virtual ~TConfirmDialogs() = default;
  /// The local find-person dialog: the chosen person's Indiv ID Num, none
  /// when it was cancelled.
  virtual std::optional<int32_t> FindPerson() = 0;
  /// The import-side find-person dialog over Table (open, maybe filtered):
  /// the chosen person's xIndiv ID Num, or Start when it was closed.
  virtual int32_t FindImportedPerson(TCVLTable& table, int32_t start) = 0;
  /// The print preview of the report.
  virtual void ShowReport(const uikit::TReport& report) = 0;
};

class TeKrvConfirm {
 public:
  TeKrvConfirm(TeDM& dm, TAppState& state, TQVDReconcile& reconcile, TConfirmDialogs& dialogs);

  /// The tables' orders and master links; ModuleState becomes the confirm
  /// dialog's, which enables the break-link button by the imported
  /// person's flag after every move.
  void FormCreate();
  /// The first imported person.
  void FormShow();
  /// Links the current imported person to the person chosen in the local
  /// find-person dialog; its old link is removed only when one was chosen.
  /// A chosen person linked to another imported person is taken only when
  /// Ask says so, and that imported person becomes unreconciled. The local
  /// family takes the imported family's link only when it has none, has
  /// that one, or no other member of it is linked: two households' links
  /// never cross.
  void FindQVDPersonButtonClick();
  /// Moves to the imported person chosen in the import-side dialog.
  void FindeKrvPersonButtonClick();
  /// Empties the links of the imported person, the shown local person and
  /// the shown local family; when other members of that family stay
  /// linked, only after Ask said yes to a question that says so.
  void BreakLinkButtonClick();
  void ShowNonRecNamesOnlyChange(bool checked);
  void PrintListButtonClick();
  /// The tables back in the main window's orders, without masters.
  void FormClose();

  bool BreakLinkEnabled() const noexcept { return FBreakLinkEnabled; }
  bool ShowNonRecNamesOnly() const noexcept { return FShowNonRecOnly; }
  /// Told when BreakLinkEnabled may have changed.
  std::function<void()> OnBreakLinkChanged;
  /// Asks the user a question (Yes and No); unset answers No.
  std::function<bool(const std::u16string& question)> Ask;
  /// The busy sign while a find-person dialog reads its list (none when
  /// null).
  uikit::TBusyService* Busy = nullptr;

 private:
  /// Empties the shown local person's and family's link and the imported
  /// person's flag.
  void Unlink();
  void SetBreakLink(bool enabled);

  TeDM& FDM;
  TAppState& FState;
  TQVDReconcile& FReconcile;
  TConfirmDialogs& FDialogs;
  bool FBreakLinkEnabled = false;
  bool FShowNonRecOnly = false;
};

}  // namespace cvl::app
