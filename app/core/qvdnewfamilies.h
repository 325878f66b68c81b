// The creation of local families from imported families that have none,
// without the window: a FamilyRecords row per imported family and an
// Individuals row per member, with fixed defaults and the local
// preferences' defaults. The window shows the progress it is told.
//
// A member whose imported row is already reconciled, or whose id already
// links a local person, is not created again (two local people with one id
// would be two records of one person); the family itself is still created.
// Members whose id another imported person holds too are neither created
// nor marked (TeDM::RepeatedImportedIds).
#pragma once

#include <cstdint>
#include <functional>

#include "app/core/qvdbackup.h"

namespace cvl::app {

class TeDM;
class TQVDLogin;
struct TLocalPrefsRecord;

/// The progress bar of the creation.
struct TCreationProgress {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Position = 0;
};

class TeKrvCreateNewForQVD {
 public:
  TeKrvCreateNewForQVD(TeDM& dm, TQVDLogin& login, const TLocalPrefsRecord& preferences, TClock clock);

  /// DoCreation, then the people tables without their master links.
  void Execute();
  void DoCreation();
  /// The fixed and preferred values of a new family (the row being
  /// appended to FamilyRecords).
  void SetFamilyDefaults();
  /// The same for a new person (the row being appended to Individuals).
  void SetIndivDefaults();

  const TCreationProgress& ProgBar() const noexcept { return FProgress; }
  /// Told when the progress bar changed: the window shows it and lets
  /// pending messages be processed.
  std::function<void()> OnProgress;

 private:
  void SetProgress(int32_t position);

  TeDM& FDM;
  TQVDLogin& FLogin;
  const TLocalPrefsRecord& FPreferences;
  TClock FClock;
  TCreationProgress FProgress;
};

}  // namespace cvl::app
