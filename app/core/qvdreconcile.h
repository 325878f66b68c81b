// The links between the imported people (xIndividuals) and the local people
// (Individuals) and families (FamilyRecords): the automatic pass
// DoReconcile, "Reconcile eKrv and QVD lists", "Clear reconciliation
// fields", and the list of the imported people left without a link.
//
// A link lives only in the stored fields: a local person holds the
// imported person's xPersonID and xFamilyUnitID, its family the
// xFamilyUnitID, and the imported person is marked xIsReconciled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/uikit/report.h"

namespace cvl::uikit {
class TMessageService;
}

namespace cvl::app {

class TeDM;
class TQVDLogin;

class TQVDReconcile {
 public:
  TQVDReconcile(TeDM& dm, TQVDLogin& login, uikit::TMessageService& messages);

  /// Links every imported person, in "xLastName Order": one whose
  /// xPersonID a local person already holds is marked reconciled; else the
  /// first local person of the same last and first name (as the index
  /// compares them), when that person is not linked yet, gets the imported
  /// person's ids, its family the imported family id, and the imported
  /// person is marked. People whose id another imported person holds too
  /// are neither linked nor marked. The match label counts the names
  /// matched by this pass ("Names matched : 0" when it matched none). The
  /// links of one pass are written in one transaction.
  void DoReconcile();
  /// "Reconcile eKrv and QVD lists": DoReconcile, then its message.
  void ReconcilButtonClick();
  /// "Clear reconciliation fields": after the confirmation, empties the
  /// link fields of FamilyRecords and Individuals and every xIsReconciled.
  void ClearReconciliationFieldsButtonClick();

  /// The list of the imported people not reconciled, by last and first
  /// name, with their family's default address (empty for a person with no
  /// family id or whose family no line of families.csv holds: they are
  /// listed too); Today heads its title.
  uikit::TReport NonReconciledList(const std::u16string& today);

  /// The share of the imported people passed (0 to 100); the window shows
  /// it and processes its pending messages.
  std::function<void(int32_t percent)> OnProgress;

 private:
  void SetMatchStatus(const std::u16string& text);

  TeDM& FDM;
  TQVDLogin& FLogin;
  uikit::TMessageService& FMessages;
};

/// The local date of Now as the reports print it: month/day/year.
std::u16string ReportDate(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace cvl::app
