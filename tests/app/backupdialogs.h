// The modal windows of the backup and restore, answered by a script.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdbackup.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "tests/app/apptest.h"

namespace cvl::app::test {

/// Records the windows shown; the backup and restore dialogs run OnBackup
/// and OnRestore, the backup file choice lists the store's files and takes
/// Choice.
class TScriptedBackupDialogs : public TBackupRestoreDialogs {
 public:
  void BackupWarning() override { Shown.push_back("backup warning"); }
  void RestoreWarning() override { Shown.push_back("restore warning"); }
  void Backup(TBackupData& form) override {
    Shown.push_back("backup");
    if (OnBackup) OnBackup(form);
  }
  void Restore(TRestoreData& form) override {
    Shown.push_back("restore");
    if (OnRestore) OnRestore(form);
  }
  bool FindBackupFile(TFindBackupFile& form) override {
    std::vector<std::u16string> names;
    TCVLQuery& query = form.BUQuery();
    for (query.First(); !query.Eof(); query.Next()) names.push_back(query.FieldByName(u"Name").AsString());
    Listed.push_back(names);
    for (query.First(); !query.Eof(); query.Next())
      if (query.FieldByName(u"Name").AsString() == Choice) return true;
    return false;
  }

  std::function<void(TBackupData&)> OnBackup;
  std::function<void(TRestoreData&)> OnRestore;
  std::u16string Choice;  ///< the backup file to choose (none: Cancel)
  std::vector<std::string> Shown;
  std::vector<std::vector<std::u16string>> Listed;
};

/// Root's settings with its backup folder "backup data" (made here).
inline TAppSettings WithBackupFolder(const TDemoFixture& root) {
  TAppSettings settings = root.Settings();
  settings.BackupDataPath = FolderText(root.Folders().Root() / "backup data");
  std::filesystem::create_directories(root.Folders().Root() / "backup data");
  return settings;
}

/// FamilyRecords of Root's main database held open by a session of its own
/// ("Other"), as another user of the database holds it.
class THeldByAnotherUser {
 public:
  explicit THeldByAnotherUser(const TDemoFixture& root) {
    ConfigureDataSession(FOther, TDataSession::Main, root.Folders(), root.Settings(), u"Other");
    FHeld.SetSessionName(u"Other");
    FHeld.SetDatabaseName(kDefaultMainDatabase);
    FHeld.SetTableName(u"FamilyRecords");
    FHeld.Open();
  }
  /// The other user lets the table go.
  void Close() { FHeld.Close(); }

 private:
  TCVLSession FOther;
  TCVLTable FHeld;
};

}  // namespace cvl::app::test
