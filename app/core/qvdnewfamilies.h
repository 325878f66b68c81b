// The creation of local families from imported families that have none,
// without the window: a FamilyRecords row per imported family and an
// Individuals row per member, with fixed defaults and the local
// preferences' defaults. The window shows the progress it is told.
//
// A member whose imported row is already reconciled, or whose id already
// links a local person, is not created again (two local people with one id
// would be two records of one person) and is marked reconciled. Members
// whose id another imported person holds too are neither created nor marked
// (TeDM::RepeatedImportedIds).
//
// A family is made only for members to create: never an empty one. An
// imported family whose linked members live in a local family linked to no
// imported family (Break Link emptied it) or to this one gets that family's
// link back, never a second local family. A linked member whose local
// family is linked to another imported family moved online: she stays
// where she is, and the summary names her. The members to create of an
// imported family that has a local family (newcomers) are added to it only
// when AskAddNewcomers says so. Each family is copied in one transaction
// with its members: a copy stopped midway leaves it whole or absent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core/qvdbackup.h"
#include "components/framework/dbvariant.h"

namespace cvl {
class TCVLTable;
}  // namespace cvl

namespace cvl::app {

class TeDM;
class TQVDLogin;
struct TLocalPrefsRecord;

/// What a copy did: the families and people made, the newcomers added to
/// existing local families, and the linked people who moved online into
/// another family ("Ana Smith 1001"), who stay in their local family.
struct TCreationSummary {
  int32_t Families = 0;
  int32_t People = 0;
  int32_t NewcomersAdded = 0;
  std::vector<std::u16string> Moved;
};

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
  /// What the last DoCreation did.
  const TCreationSummary& Summary() const noexcept { return FSummary; }
  /// Asked once, before anything is copied, when imported families that
  /// have a local family hold Count people to create: true adds them to
  /// those families. Unset: they are not added.
  std::function<bool(int32_t count)> AskAddNewcomers;
  /// Told when the progress bar changed: the window shows it and lets
  /// pending messages be processed.
  std::function<void()> OnProgress;

 private:
  /// What the copy does with the current imported family.
  struct TFamilyPlan {
    db::TVariant Home;      ///< the local family's number, when it has one
    bool Relink = false;    ///< Home's link was empty: it gets this family's
    int32_t Newcomers = 0;  ///< members to create
    std::vector<std::u16string> Moved;
  };
  TFamilyPlan PlanFamily(TCVLTable& linked, TCVLTable& localFamilies,
                         const std::unordered_set<int32_t>& repeated, bool mark);
  /// Appends the current imported member to the local family Number.
  void AddPerson(const db::TVariant& number, int32_t rank);
  void SetProgress(int32_t position);

  TeDM& FDM;
  TQVDLogin& FLogin;
  const TLocalPrefsRecord& FPreferences;
  TClock FClock;
  TCreationProgress FProgress;
  TCreationSummary FSummary;
};

/// The question of AskAddNewcomers for Count people.
std::u16string NewcomersQuestion(int32_t count);
/// The message naming the linked people who moved online, or "" for none.
std::u16string MovedSummary(const TCreationSummary& summary);

}  // namespace cvl::app
