// The main window's commands of differences, new families, backup and
// restore.
#include "app/ui/ekrvformcommands.h"

#include "app/core/ekrvmain.h"
#include "app/core/qvdconfirm.h"
#include "app/core/qvdnewfamilies.h"
#include "app/ui/ekrvcreatenewforqvdform.h"
#include "app/ui/ekrvfixdifferencesform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/ekrvhelp.h"
#include "app/uikit/helpwindow.h"
#include "app/uikit/report.h"
#include "foundation/cvlguard.h"

namespace cvl::app {

// Ties six of the main window's buttons to the dialogs and controllers that do their work. The
// report and backup controllers live as long as this object, while those for fixing differences
// and copying families are made anew for each click. The public hooks, such as ShowModal, OnError
// and RunLongCommand, are read when a command needs them, so the owner may set them after
// construction.
TeKrvFormCommands::TeKrvFormCommands(TeKrvForm& form, const TeKrvFormServices& services)
    : FForm(form),
      FServices(services),
      FReport(services.DM, services.Messages, services.Clock),
      FBackupDialogs(&form),
      FBackup(services.DM, services.State, services.Login, services.Settings, services.Messages,
              services.Files, FBackupDialogs, services.Clock) {
  LoadHelpPages();
  ShowReport = [this](const uikit::TReport& report) { uikit::ShowReportPreview(report, &FForm); };
  // Goes through the member instead of copying it, so a ShowReport replaced later takes effect; an
  // empty one shows nothing.
  FReport.ShowReport = [this](const uikit::TReport& report) {
    if (ShowReport) ShowReport(report);
  };
  // Also looked up at each call: a ShowModal set later reaches the backup and restore dialogs too.
  FBackupDialogs.ShowModal = [this](QDialog& dialog) { return ShowModal(dialog); };
  FBackupDialogs.OnBackupHelp = Help(u"backup-data.htm");
  FBackupDialogs.OnRestoreHelp = Help(u"restore-data.htm");
  FBackupDialogs.OnError = [this] {
    if (OnError) OnError();
  };
}

// The returned function keeps the pointer, not the characters, so the page name must outlive it,
// as a string literal does. It also captures this object and must not be called after it is gone.
std::function<void()> TeKrvFormCommands::Help(const char16_t* page) {
  return [this, page] {
    uikit::ShowHelp(FServices.Desktop, u"QVD Help", FServices.Settings.HelpBaseAddress + page, &FForm);
  };
}

// The texts must match the window's button texts exactly, since OnClick ignores one it does not
// find. Call this once: a second call would connect each button again.
void TeKrvFormCommands::Connect(const TGuard& guard) {
  const std::pair<const char16_t*, void (TeKrvFormCommands::*)()> buttons[] = {
      {u"Fix differences", &TeKrvFormCommands::FixDifferencesButtonClick},
      {u"Print changes for eKorvane", &TeKrvFormCommands::PrinteKrvChangesButtonClick},
      {u"Clear eKorvane changes list", &TeKrvFormCommands::CleareKrvChangesListButtonClick},
      {u"Copy eKorvane families into QVD", &TeKrvFormCommands::CreateQVDfromeKrvButtonClick},
      {u"Backup data", &TeKrvFormCommands::BackupButtonClick},
      {u"Restore data", &TeKrvFormCommands::RestoreButtonClick},
  };
  for (const auto& [text, handler] : buttons)
    FForm.OnClick(text, guard([this, handler] { (this->*handler)(); }));
}

void TeKrvFormCommands::FixDifferencesButtonClick() {
  TeKrvFixDifferences fix(FServices.DM, FServices.State);
  fix.FindImportedPerson = [this](TCVLTable& table, int32_t start) {
    return FServices.FindDialogs.FindImportedPerson(table, start);
  };
  fix.Busy = Busy;
  // Declared after the controller so that it is destroyed first: its destructor still clears a
  // callback in the controller.
  TeKrvFixDifferencesForm dialog(FServices.DM, fix, &FForm);
  dialog.OnHelp = Help(u"fix_differences.htm");
  dialog.OnError = OnError;
  // Declared last, so it is the first to go when the function is left: FormClose runs while both
  // the dialog and the controller still exist.
  TCVLScopeExit close([&] { fix.FormClose(); });
  ShowModal(dialog);
}

void TeKrvFormCommands::PrinteKrvChangesButtonClick() {
  FReport.PrinteKrvChangesButtonClick();
}

void TeKrvFormCommands::CleareKrvChangesListButtonClick() {
  FReport.CleareKrvChangesListButtonClick();
}

void TeKrvFormCommands::CreateQVDfromeKrvButtonClick() {
  // The whole command is one callable, so it can run inside RunLongCommand or directly, with the
  // same steps either way.
  const auto copy = [this] {
    TeKrvCreateNewForQVD create(FServices.DM, FServices.Login, FServices.Preferences, FServices.Clock);
    create.AskAddNewcomers = [this](int32_t count) {
      return FServices.Messages.Confirm(NewcomersQuestion(count));
    };
    TeKrvCreateNewForQVDForm window(create, &FForm);
    window.Execute();
    // The summary is read after Execute returns, and an empty one brings up no message.
    if (const std::u16string moved = MovedSummary(create.Summary()); !moved.empty())
      FServices.Messages.Show(uikit::TMessageKind::Information, moved);
  };
  if (RunLongCommand)
    RunLongCommand(kCopyFamiliesCommand, copy);
  else
    copy();
}

void TeKrvFormCommands::BackupButtonClick() {
  FBackup.BackupButtonClick();
}

void TeKrvFormCommands::RestoreButtonClick() {
  FBackup.RestoreButtonClick();
}

}  // namespace cvl::app
