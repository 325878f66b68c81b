// The start-up and login procedures.
#include "app/core/qvdloginprocedures.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "app/uikit/services.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace {

std::u16string Text(const TCVLTable& table, const char16_t* field) {
  return table.FieldByName(field).AsString();
}
// A NULL field counts as false, so a row whose flag was never set is treated as unset instead of
// having its value read.
bool Flag(const TCVLTable& table, const char16_t* field) {
  const db::TField& f = table.FieldByName(field);
  return !f.IsNull() && f.AsBoolean();
}

std::u16string Count(int32_t value) {
  return UTF8ToUTF16(std::to_string(value));
}

}  // namespace

bool CheckStartupDatabase(const TAppFolders& folders, uikit::TMessageService& messages) {
  std::error_code ignored;
  // The error_code overload does not throw. A path that cannot be examined gives false and is
  // handled like a missing file.
  if (std::filesystem::exists(folders.Startup() / kStartupTableFile, ignored)) return true;
  messages.Show(uikit::TMessageKind::Plain, kNoStartupText);
  return false;
}

std::u16string RootNotWritableText(const std::filesystem::path& root,
                                   const std::filesystem::path& unwritable) {
  return u"The folder " + UTF8ToUTF16(root.string()) +
         u" must be writable: QVD keeps its data and settings there.\rIt cannot write " +
         UTF8ToUTF16(unwritable.string()) + u".";
}

bool CheckRootWritable(const TAppFolders& folders, uikit::TMessageService& messages) {
  const std::optional<std::filesystem::path> unwritable = folders.FirstUnwritable();
  if (!unwritable) return true;
  messages.Show(uikit::TMessageKind::Error, RootNotWritableText(folders.Root(), *unwritable));
  return false;
}

TQVDLogin::TQVDLogin(TeDM& dm, TAppState& state, const TAppSettings& settings,
                     uikit::TMessageService& messages, TStartupDialogs& dialogs)
    : FDM(dm), FState(state), FSettings(settings), FMessages(messages), FDialogs(dialogs) {}

// The new texts are stored before the callback runs, so a handler that calls Texts() already sees
// them.
void TQVDLogin::SetTexts(const TStatusTexts& texts) {
  FTexts = texts;
  if (OnTextsChanged) OnTextsChanged();
}

// Opens the startup table and settles on one of its rows: none ends the program, a single one is
// taken without asking, and several bring up the dialog. The row that is current afterwards is
// what SetConnectionsAndOpenFiles reads, so nothing may move the cursor in between.
void TQVDLogin::DoQVDLogin() {
  FDM.QVDStartupSession().Open();
  FDM.QVDStartup().Open();
  TCVLTable& startup = FDM.tbStartup();
  startup.SetIndexName(u"Description Order");
  startup.Open();
  bool cancelled = false;
  const int32_t rows = startup.RecordCount();
  if (rows == 0) {
    FMessages.Show(uikit::TMessageKind::Plain, kNoDatabaseText);
    throw EEndProgram();
  }
  if (rows == 1) {
    startup.First();
    FState.DatabaseChosen = true;
  } else {
    switch (StartupAskExecute()) {
      case TChoiceResult::OK:
        FState.DatabaseChosen = true;
        break;
      case TChoiceResult::Cancel:
        // DatabaseChosen keeps its earlier value here. If it was true, the procedure returns
        // without reconnecting and the present connection stays; if it was false, the check below
        // ends the program.
        cancelled = true;
        break;
      case TChoiceResult::Other:
        FState.DatabaseChosen = false;
        break;
    }
  }
  if (!FState.DatabaseChosen) throw EEndProgram();
  if (!cancelled) SetConnectionsAndOpenFiles();
  // GetLogin clears these only when it gets as far as the remembered user. Clearing them here
  // covers a cancelled choice and a database without login, so they cannot act on a later login.
  FState.ReLoginDescription.clear();
  FState.ReLoginUser.clear();
}

TChoiceResult TQVDLogin::StartupAskExecute() {
  TCVLTable& startup = FDM.tbStartup();
  startup.First();
  while (!startup.Eof() && !Flag(startup, u"Default")) startup.Next();
  // Eof means that no row carries the flag, so the dialog starts on the first row instead of past
  // the end.
  if (startup.Eof()) startup.First();
  return FDialogs.ChooseDatabase(FDM);
}

// Works in two passes: the first clears each set flag, the second sets the flag on one row.
// Description and address are read beforehand because the first pass moves the cursor off the
// chosen row, which is then found again by both values together.
void TQVDLogin::ChangeDefault() {
  TCVLTable& startup = FDM.tbStartup();
  const std::u16string description = Text(startup, u"Description");
  const std::u16string address = Text(startup, u"RemoteAddress");
  startup.First();
  while (!startup.Eof()) {
    if (Flag(startup, u"Default")) {
      startup.Edit();
      startup.FieldByName(u"Default").SetAsBoolean(false);
      startup.Post();
    }
    startup.Next();
  }
  startup.First();
  while (!startup.Eof()) {
    if (Text(startup, u"Description") == description && Text(startup, u"RemoteAddress") == address) {
      startup.Edit();
      startup.FieldByName(u"Default").SetAsBoolean(true);
      startup.Post();
      break;
    }
    startup.Next();
  }
}

void TQVDLogin::SetConnectionsAndOpenFiles() {
  TCVLTable& startup = FDM.tbStartup();
  TCVLSession& session = FDM.QVDSession();
  // The session is closed before its type and address change. Both address fields are emptied
  // because only one is filled below, and a value from the previous database would otherwise
  // remain beside it.
  session.Close();
  session.SetRemoteAddress(u"");
  session.SetRemoteHost(u"");
  // Read before the try block so that the failure message can name the database.
  const std::u16string description = Text(startup, u"Description");
  try {
    if (Text(startup, u"ConnectionType") == u"Remote") {
      session.SetSessionType(TCVLSessionType::stRemote);
      if (Text(startup, u"RemoteAddressType") == u"IP")
        session.SetRemoteAddress(Text(startup, u"RemoteAddress"));
      else
        session.SetRemoteHost(Text(startup, u"RemoteAddress"));
    } else {
      // Any connection type other than exactly "Remote", an empty one included, is opened as
      // local.
      session.SetSessionType(TCVLSessionType::stLocal);
    }
    session.Open();
    FDM.QVDDatabase().SetDatabase(Text(startup, u"Name"));
    FDM.QVDDatabase().Open();
    FDM.SetBasicIndexes();
    FDM.OpenMainDataFiles(FMessages);
    FDM.QDBList().Open();
  } catch (const ECVLError&) {
    FMessages.Show(uikit::TMessageKind::Plain, u"Could not connect to " + description + u". QVD will abort.");
    throw EEndProgram();
  }
  // The state takes the new name and path only after every open has succeeded. GetNameCount,
  // reached through RefreshStatusBar, needs the path to show real counts.
  FState.CurrentDescription = description;
  FState.CurrentDataPath = Text(startup, u"Path");
  // Must come before GetLogin, which decides by the number of users whether to ask at all.
  if (FDM.tbUPR().RecordCount() == 0) FDM.ClearUPR(FSettings);
  GetLogin();
  RefreshStatusBar();
}

// Marks the current user row, so the caller must first have found that user with FindKey.
void TQVDLogin::HandleLogInDetails() {
  TCVLTable& upr = FDM.tbUPR();
  upr.Edit();
  upr.FieldByName(u"Logged In").SetAsBoolean(true);
  upr.Post();
}

void TQVDLogin::GetLogin() {
  int32_t attempt = 1;
  FState.LoggedIn = false;
  TCVLTable& upr = FDM.tbUPR();
  // With a single user, or when the database requires no login, the dialog is skipped and no user
  // row is marked.
  if (Flag(FDM.tbStartup(), u"LoginRequired") && upr.RecordCount() > 1) {
    upr.Open();
    if (!FState.ReLoginDescription.empty() && !FState.ReLoginUser.empty()) {
      // Once only, for the remembered user of this very database.
      const bool same = FState.ReLoginDescription == Text(FDM.tbStartup(), u"Description");
      // Copied because the state is cleared before the lookup. If the database differs or the user
      // is not found, the loop below asks as usual.
      const std::u16string user = FState.ReLoginUser;
      FState.ReLoginDescription.clear();
      FState.ReLoginUser.clear();
      if (same && upr.FindKey({db::TVariant(user)})) {
        HandleLogInDetails();
        FState.LoggedIn = true;
      }
    }
    bool failed = false;
    // Attempts 1, 2 and 3 show the dialog; a third failure raises the counter to 4 and ends the
    // loop. Cancelling leaves at once through EEndProgram, without the failure message.
    while (!FState.LoggedIn && attempt <= 3) {
      std::u16string userName;
      std::u16string password;
      if (!FDialogs.Login(failed, userName, password)) throw EEndProgram();
      // FindKey has to run first, since it moves to the row whose password is then read. Both
      // sides are upper-cased, so "Abc" matches "aBC".
      if (upr.FindKey({db::TVariant(userName)}) &&
          UpperCaseString(Text(upr, u"Password")) == UpperCaseString(password)) {
        HandleLogInDetails();
        FState.LoggedIn = true;
      } else {
        ++attempt;
        failed = true;
      }
    }
    if (!FState.LoggedIn) {
      FMessages.Show(uikit::TMessageKind::Information, kLoginFailedText);
      throw EEndProgram();
    }
  } else {
    FState.LoggedIn = true;
  }
  FState.ModuleState = kModuleLoggedIn;
}

void TQVDLogin::RefreshStatusBar() {
  // Starts from a copy of the present texts, so changing one label keeps the others.
  TStatusTexts texts = FTexts;
  if (FDM.tbStartup().RecordCount() > 0) {
    const bool remote = FDM.QVDSession().GetSessionType() == TCVLSessionType::stRemote;
    texts.FileLabel = (remote ? u"Remote File : " : u"Local File : ") + FState.CurrentDescription;
    SetTexts(texts);
  }
  GetNameCount();
}

void TQVDLogin::RefreshLoadStatus() {
  TStatusTexts texts = FTexts;
  texts.LoadStatusLabel =
      FDM.tbxFamilyInfo().RecordCount() > 0 ? u"eKorvane info loaded" : u"No eKorvane info loaded";
  SetTexts(texts);
}

void TQVDLogin::GetNameCount() {
  TStatusTexts texts = FTexts;
  // Zero counts are shown first, so if a refresh fails or no data path is set, the label reads 0/0
  // and not the counts of an earlier database.
  texts.NameCountLabel = u"Families/Names : 0/0";
  SetTexts(texts);
  try {
    FDM.tbFamilyInfo().Refresh();
    FDM.tbIndivInfo().Refresh();
    if (!FState.CurrentDataPath.empty()) {
      texts.NameCountLabel = u"Families/Names : " + Count(FDM.tbFamilyInfo().GetPhysicalRecordCount()) +
                             u"/" + Count(FDM.tbIndivInfo().GetPhysicalRecordCount());
      SetTexts(texts);
    }
  } catch (const ECVLError&) {
  }
}

}  // namespace cvl::app
