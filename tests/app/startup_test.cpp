// The start-up and login over a demo root, with scripted dialogs and
// messages: the startup checks, the database choice, the default row, the
// default user, the three tries, the status bar, the preferences record
// and a failed connection.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "app/core/ekrvmain.h"
#include "app/core/qvdloginprocedures.h"
#include "app/uikit/scriptedservices.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "foundation/cvlendian.h"
#include "tests/app/apptest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::TMessageKind;
using Message = uikit::TScriptedMessageService::TMessage;

// Answers the dialogs from scripts and records what they were shown.
class TScriptedStartupDialogs : public TStartupDialogs {
 public:
  // Plays the front entry of Choices. The description is noted before the table moves, so Shown
  // holds the row the caller had preselected. The table is then left standing on the scripted row,
  // because the result alone does not say which row was picked. An empty description leaves the
  // record where it was. A dialog with no script left throws, and Ends does not catch that.
  TChoiceResult ChooseDatabase(TeDM& dm) override {
    Shown.push_back(dm.tbStartup().FieldByName(u"Description").AsString());
    if (Choices.empty()) throw std::logic_error("unexpected database choice");
    auto [description, result] = Choices.front();
    Choices.pop_front();
    if (!description.empty()) {
      TCVLTable& startup = dm.tbStartup();
      for (startup.First(); !startup.Eof(); startup.Next())
        if (startup.FieldByName(u"Description").AsString() == description) break;
    }
    return result;
  }
  // The flag is recorded before the script is looked at, so the size of Failed counts the
  // showings, cancelled ones included. On a Cancel both strings stay as the caller passed them.
  bool Login(bool failed, std::u16string& userName, std::u16string& password) override {
    Failed.push_back(failed);
    if (Logins.empty()) throw std::logic_error("unexpected login");
    std::optional<std::pair<std::u16string, std::u16string>> answer = Logins.front();
    Logins.pop_front();
    if (!answer) return false;
    userName = answer->first;
    password = answer->second;
    return true;
  }

  /// The row to choose (empty: the preselected one) and the result.
  std::deque<std::pair<std::u16string, TChoiceResult>> Choices;
  /// The description the choice dialog opened on.
  std::vector<std::u16string> Shown;
  /// User name and password of each login (none: Cancel).
  std::deque<std::optional<std::pair<std::u16string, std::u16string>>> Logins;
  /// The failed flag of each login shown.
  std::vector<bool> Failed;
};

// The name stands first in the row but last in this parameter list, so a test can leave it out and
// still connect to the demo's main database.
TDemoStartupRow Row(std::u16string description, bool isDefault = false, bool loginRequired = false,
                    std::u16string name = kDefaultMainDatabase) {
  return {std::move(name), std::move(description), u"/data/", u"Local", u"", u"", isDefault, loginRequired};
}

// The demo's own rows are switched off, so the startup table holds just the given ones. Rows({})
// therefore gives a table that exists but is empty, and leaving out the users gives an empty user
// table.
TDemoRootOptions Rows(std::vector<TDemoStartupRow> rows, std::vector<TDemoUser> users = {}) {
  TDemoRootOptions options;
  options.DefaultStartupRows = false;
  options.StartupRows = std::move(rows);
  options.Users = std::move(users);
  return options;
}

// The passwords differ in more than letter case, so Ann's password fails for Bob. Hers has mixed
// case, which lets the login tests type it in other cases.
const std::vector<TDemoUser> kTwoUsers = {{u"ann", u"Ann Reed", u"Secret", u"Boss"},
                                          {u"bob", u"Bob Hale", u"other", u"General Access"}};

// A demo root with the start-up's objects over it.
class TStartup {
 public:
  explicit TStartup(const TDemoRootOptions& options = {})
      : Root(options),
        DM(Root.Folders(), Root.Settings()),
        Login(DM, State, Root.Settings(), Messages, Dialogs) {}

  // DoQVDLogin; whether the program was told to end.
  bool Ends() {
    // Only EEndProgram counts as the program's end. Another exception, such as the logic_error of
    // an unscripted dialog, leaves this method and fails the test.
    try {
      Login.DoQVDLogin();
    } catch (const EEndProgram&) {
      return true;
    }
    return false;
  }
  // A Boolean field of every row of Table, in the table's order.
  static std::vector<bool> Flags(TCVLTable& table, const char16_t* field) {
    // The walk leaves the table at its end, so a caller that needs a current row afterwards must
    // position the table again.
    std::vector<bool> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsBoolean());
    return values;
  }

  // Members are built in the order they are declared. DM takes its folders and settings from Root,
  // and Login is handed the five members above it, so it has to stay last.
  test::TDemoFixture Root;
  TAppState State;
  TeDM DM;
  uikit::TScriptedMessageService Messages;
  TScriptedStartupDialogs Dialogs;
  TQVDLogin Login;
};

TEST(StartupTest, WithoutTheStartupTableTheProgramRefusesToStart) {
  TDemoRootOptions options;
  options.StartupTable = false;
  test::TDemoFixture root(options);
  uikit::TScriptedMessageService messages;
  // The check needs just the folders and a message service, so it runs here without a data module
  // or a login object.
  EXPECT_FALSE(CheckStartupDatabase(root.Folders(), messages));
  EXPECT_EQ(messages.Messages, (std::vector<Message>{{TMessageKind::Plain, kNoStartupText, false}}));
}

TEST(StartupTest, AnEmptyStartupTableEndsTheProgram) {
  TStartup startup(Rows({}));
  // The table exists, so this check passes. The missing rows are found later, by DoQVDLogin.
  EXPECT_TRUE(CheckStartupDatabase(startup.Root.Folders(), startup.Messages));
  EXPECT_TRUE(startup.Ends());
  EXPECT_EQ(startup.Messages.Messages, (std::vector<Message>{{TMessageKind::Plain, kNoDatabaseText, false}}));
  EXPECT_TRUE(startup.Dialogs.Shown.empty());
}

TEST(StartupTest, OneRowOpensWithoutTheChoiceEvenWhenNotDefault) {
  TStartup startup(Rows({Row(u"Only data", false)}));
  // Neither a choice nor a login is scripted, so either dialog would throw out of Ends. The row
  // asks for no login, which is why LoggedIn is set without one.
  EXPECT_FALSE(startup.Ends());
  EXPECT_TRUE(startup.Dialogs.Shown.empty());
  EXPECT_TRUE(startup.State.DatabaseChosen);
  EXPECT_TRUE(startup.State.LoggedIn);
  EXPECT_EQ(startup.State.ModuleState, kModuleLoggedIn);
  EXPECT_EQ(startup.State.CurrentDescription, u"Only data");
  EXPECT_EQ(startup.State.CurrentDataPath, u"/data/");
  EXPECT_TRUE(startup.Messages.Messages.empty());
}

TEST(StartupTest, TheChoiceOpensOnTheDefaultRowElseOnTheFirstByDescription) {
  struct TCase {
    std::vector<TDemoStartupRow> Rows;
    std::u16string Expected;
  };
  // The rows are given out of order. Without a default, Alpha is preselected although Zeta was
  // added first. With Mid as the default, Mid wins over Alpha.
  const TCase cases[] = {
      {{Row(u"Zeta"), Row(u"Alpha"), Row(u"Mid")}, u"Alpha"},
      {{Row(u"Zeta"), Row(u"Alpha"), Row(u"Mid", true)}, u"Mid"},
  };
  for (const TCase& c : cases) {
    TStartup startup(Rows(c.Rows));
    // Zeta is preselected in neither case, so the description checked below can only come from the
    // row the dialog moved to.
    startup.Dialogs.Choices.push_back({u"Zeta", TChoiceResult::OK});
    EXPECT_FALSE(startup.Ends());
    EXPECT_EQ(startup.Dialogs.Shown, std::vector<std::u16string>{c.Expected});
    // The chosen row is the one connected.
    EXPECT_EQ(startup.State.CurrentDescription, u"Zeta");
  }
}

TEST(StartupTest, ACancelledOrFailedFirstChoiceEndsWithoutMessage) {
  for (TChoiceResult result : {TChoiceResult::Cancel, TChoiceResult::Other}) {
    TStartup startup(Rows({Row(u"A"), Row(u"B")}));
    // The empty description keeps the dialog on the preselected row, so the result alone decides
    // what happens.
    startup.Dialogs.Choices.push_back({u"", result});
    EXPECT_TRUE(startup.Ends());
    EXPECT_FALSE(startup.State.DatabaseChosen);
    EXPECT_TRUE(startup.Messages.Messages.empty());
  }
}

TEST(StartupTest, ALaterCancelledChoiceKeepsTheOpenDatabase) {
  TStartup startup(Rows({Row(u"A"), Row(u"B")}));
  TeKrvMain main(startup.DM, startup.State, startup.Root.Folders(), startup.Login);
  startup.Dialogs.Choices.push_back({u"B", TChoiceResult::OK});
  // FormShow runs the first login, which takes the scripted choice of B and connects it.
  main.FormShow();
  ASSERT_EQ(startup.State.CurrentDescription, u"B");
  // The dialog moves the startup table to A before it cancels. The checks below thus show that the
  // state and the connection stay with B even though the table's record has moved.
  startup.Dialogs.Choices.push_back({u"A", TChoiceResult::Cancel});
  main.OpenNewQVDFileButtonClick();
  EXPECT_EQ(startup.Dialogs.Shown.size(), 2u);
  EXPECT_TRUE(startup.State.DatabaseChosen);
  EXPECT_EQ(startup.State.CurrentDescription, u"B");
  EXPECT_TRUE(startup.DM.QVDSession().GetConnected());
  // Not logged in: the command does nothing.
  startup.State.LoggedIn = false;
  // No choice is scripted any more, so a dialog opened here would throw. The count of two showings
  // stays as it was.
  main.OpenNewQVDFileButtonClick();
  EXPECT_EQ(startup.Dialogs.Shown.size(), 2u);
}

TEST(StartupTest, MakingARowDefaultLeavesExactlyOne) {
  // The two rows are equal in every field, so a row found by its values alone cannot be told from
  // its twin.
  TDemoStartupRow twin = Row(u"Same", false);
  TStartup startup(Rows({Row(u"C", true), Row(u"A", true), twin, twin}));
  // DoQVDLogin is not run in this test, so the startup session and its table are opened by hand,
  // and the index is set to fix the order the flags are read in.
  startup.DM.QVDStartupSession().Open();
  TCVLTable& table = startup.DM.tbStartup();
  table.SetIndexName(u"Description Order");
  table.Open();
  // In description order: A, C, Same, Same. Two defaults become one.
  table.First();
  table.Next();
  // The table stands on C, the second row. The flags go from true, true, false, false to false,
  // true, false, false: A loses its mark and C keeps its own.
  startup.Login.ChangeDefault();
  EXPECT_EQ(TStartup::Flags(table, u"Default"), (std::vector<bool>{false, true, false, false}));
  // Of two equal rows the first in description order takes it.
  table.Last();
  // Flags has left the table at its end, so Last is needed to stand on a row again. That is the
  // second twin, at index 3, yet the mark goes to index 2.
  startup.Login.ChangeDefault();
  EXPECT_EQ(TStartup::Flags(table, u"Default"), (std::vector<bool>{false, false, true, false}));
}

TEST(StartupTest, AnEmptyUserTableGetsTheDefaultUserAndAsksNoLogin) {
  const TAppSettings settings;  // the fixture's settings
  {
    // The row requires a login but the user table is empty. No login is scripted, so asking for
    // one would throw.
    TStartup startup(Rows({Row(u"Data", true, true)}));
    EXPECT_FALSE(startup.Ends());
    EXPECT_TRUE(startup.Dialogs.Failed.empty());
    EXPECT_TRUE(startup.State.LoggedIn);
    TCVLTable& upr = startup.DM.tbUPR();
    ASSERT_EQ(upr.RecordCount(), 1);
    upr.First();
    EXPECT_EQ(upr.FieldByName(u"User Name").AsString(), settings.DefaultUserName);
    EXPECT_EQ(upr.FieldByName(u"Full Name").AsString(), settings.DefaultUserFullName);
    EXPECT_EQ(upr.FieldByName(u"Password").AsString(), settings.DefaultUserPassword);
    EXPECT_EQ(upr.FieldByName(u"Role").AsString(), settings.DefaultUserRole);
    // The configuration's database list is open beside the tables.
    EXPECT_TRUE(startup.DM.QDBList().Active());
  }
  // ClearUPR empties the table before it adds the default user.
  TStartup twoUsers(Rows({Row(u"Data", true, false)}, kTwoUsers));
  // This row requires no login, so the two users stay in the table until ClearUPR is called.
  EXPECT_FALSE(twoUsers.Ends());
  twoUsers.DM.ClearUPR(settings);
  TCVLTable& users = twoUsers.DM.tbUPR();
  ASSERT_EQ(users.RecordCount(), 1);
  users.First();
  EXPECT_EQ(users.FieldByName(u"User Name").AsString(), settings.DefaultUserName);
}

TEST(StartupTest, TheLoginTakesThePasswordInAnyLetterCaseAndMarksTheUser) {
  struct TCase {
    std::vector<std::pair<std::u16string, std::u16string>> Tries;
    std::vector<bool> Failed;  // the dialog's flag at each showing
  };
  // The second case uses up all three tries: an unknown name, then Bob with Ann's password, then
  // Ann. The flag is false at the first showing and true after each failure.
  const TCase cases[] = {
      {{{u"ann", u"sECRET"}}, {false}},
      {{{u"nobody", u"Secret"}, {u"bob", u"Secret"}, {u"ann", u"SECRET"}}, {false, true, true}},
  };
  for (const TCase& c : cases) {
    TStartup startup(Rows({Row(u"Data", true, true)}, kTwoUsers));
    for (const auto& t : c.Tries) startup.Dialogs.Logins.push_back(t);
    EXPECT_FALSE(startup.Ends());
    EXPECT_EQ(startup.Dialogs.Failed, c.Failed);
    EXPECT_TRUE(startup.State.LoggedIn);
    TCVLTable& upr = startup.DM.tbUPR();
    // In "User Name Order": ann, then bob.
    EXPECT_EQ(TStartup::Flags(upr, u"Logged In"), (std::vector<bool>{true, false}));
  }
}

TEST(StartupTest, ThreeFailedTriesOrACancelEndTheProgram) {
  {
    TStartup startup(Rows({Row(u"Data", true, true)}, kTwoUsers));
    // Just three answers are scripted, so a fourth showing would throw instead of ending the
    // program.
    for (int i = 0; i < 3; ++i) startup.Dialogs.Logins.push_back({{u"ann", u"wrong"}});
    EXPECT_TRUE(startup.Ends());
    EXPECT_EQ(startup.Dialogs.Failed, (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(startup.State.LoggedIn);
    // The message comes once, after the last try. The earlier failures are shown only by the
    // dialog's flag.
    EXPECT_EQ(startup.Messages.Messages,
              (std::vector<Message>{{TMessageKind::Information, kLoginFailedText, false}}));
  }
  {
    TStartup startup(Rows({Row(u"Data", true, true)}, kTwoUsers));
    // A Cancel ends the program at the first showing, without the message of the failed tries.
    startup.Dialogs.Logins.push_back(std::nullopt);
    EXPECT_TRUE(startup.Ends());
    EXPECT_TRUE(startup.Messages.Messages.empty());
  }
}

TEST(StartupTest, ARememberedUserLogsInOnceWithoutPasswordOnlyOnItsOwnDatabase) {
  struct TCase {
    std::u16string Description;
    std::u16string User;
    bool Asked;  // the login dialog was shown
  };
  // The remembered pair skips the dialog only when both the description and the user match. The
  // second case has the wrong database, the third an unknown user.
  const TCase cases[] = {
      {u"Data", u"bob", false},
      {u"Other data", u"bob", true},
      {u"Data", u"nobody", true},
  };
  for (const TCase& c : cases) {
    TStartup startup(Rows({Row(u"Data", true, true)}, kTwoUsers));
    // Ends takes the first answer. The second is there for GetLogin, and stays unused in the case
    // where the remembered user is accepted.
    startup.Dialogs.Logins.push_back({{u"ann", u"secret"}});
    startup.Dialogs.Logins.push_back({{u"ann", u"secret"}});
    ASSERT_FALSE(startup.Ends());
    startup.State.ReLoginDescription = c.Description;
    startup.State.ReLoginUser = c.User;
    startup.Login.GetLogin();
    // One showing comes from Ends, and a second is added only if GetLogin had to ask. The pair is
    // emptied in both cases, so a rejected one is not tried again.
    EXPECT_EQ(startup.Dialogs.Failed.size(), c.Asked ? 2u : 1u);
    EXPECT_TRUE(startup.State.ReLoginUser.empty());
    EXPECT_TRUE(startup.State.ReLoginDescription.empty());
    // The pair is used up: the next login asks.
    startup.Dialogs.Logins.push_back({{u"ann", u"secret"}});
    startup.Login.GetLogin();
    EXPECT_EQ(startup.Dialogs.Failed.size(), c.Asked ? 3u : 2u);
  }
}

TEST(StartupTest, TheStatusBarNamesTheFileAndCountsFamiliesAndNames) {
  {
    TStartup startup;  // the demo's one row, opened without a choice
    EXPECT_FALSE(startup.Ends());
    EXPECT_TRUE(startup.Dialogs.Shown.empty());
    EXPECT_EQ(startup.Login.Texts().FileLabel, u"Local File : Church Data 2020");
    EXPECT_EQ(startup.Login.Texts().NameCountLabel, u"Families/Names : 3/5");
  }
  // Without a data path the count stays at zero.
  TStartup noPath(Rows({{kDefaultMainDatabase, u"No path", u"", u"Local", u"", u"", true, false}}));
  EXPECT_FALSE(noPath.Ends());
  EXPECT_EQ(noPath.Login.Texts().FileLabel, u"Local File : No path");
  EXPECT_EQ(noPath.Login.Texts().NameCountLabel, u"Families/Names : 0/0");
}

TEST(StartupTest, AFailedConnectionEndsTheProgramWithItsMessage) {
  // The name is what fails to connect, while the message quotes the description.
  TStartup startup(Rows({Row(u"Lost data", true, false, u"No Such Database")}));
  EXPECT_TRUE(startup.Ends());
  EXPECT_EQ(startup.Messages.Messages,
            (std::vector<Message>{
                {TMessageKind::Plain, u"Could not connect to Lost data. QVD will abort.", false}}));
}

TEST(StartupTest, TheMainWindowKeepsTheLocalPreferencesRecord) {
  TStartup startup(Rows({Row(u"Data", true)}));
  const fs::path file = startup.Root.Folders().Root() / kLocalPrefsFileName;
  // The first pass writes no file beforehand. The second starts from one of 503 bytes, a single
  // byte short of the full record, which must be replaced and not read as it is.
  for (bool shortFile : {false, true}) {
    if (shortFile) uikit::test::WriteFile(file, std::string(503, 'x'));
    TeKrvMain main(startup.DM, startup.State, startup.Root.Folders(), startup.Login);
    main.FormCreate();
    EXPECT_EQ(startup.State.ModuleState, kModuleMainWindow);
    const std::string bytes = uikit::test::ReadFile(file);
    // This has to be an ASSERT: the reads below go up to byte 491 and would run past the end of a
    // shorter file.
    ASSERT_EQ(bytes.size(), 504u);
    // Texts are stored with their length in front: 0x11 is 17, the length of "Unknown/Undefined",
    // which makes 18 bytes in all. At offset 93 the same form takes 1 + 7 bytes.
    EXPECT_EQ(bytes.substr(0, 18), std::string("\x11") + "Unknown/Undefined");
    EXPECT_EQ(bytes.substr(93, 8), std::string("\x07") + "Unknown");
    // The explicit length keeps the final zero byte, at which a string built from the bare literal
    // would stop.
    EXPECT_EQ(bytes.substr(186, 6), std::string("\x01\x01\x01\x01\x01\x00", 6));
    EXPECT_EQ(bytes[209], '\x01');
    EXPECT_EQ(LoadLE<int32_t>(bytes.data() + 444), 765);
    EXPECT_EQ(LoadLE<float>(bytes.data() + 452), 100.0f);
    EXPECT_EQ(LoadLE<int32_t>(bytes.data() + 488), 100);
  }
}

}  // namespace
}  // namespace cvl::app
