// The status messages: every member's three texts word for word, the step of
// an alteration or verify, two objects and store files, the completion-only
// texts, executed statements with their rows and seconds, status values
// outside the three kinds, and the progress bracket that holds them back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvldatabases.h"
#include "config/cvlstores.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "local/cvlstatusmsgs.h"
#include "storage/cvlsessionmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

// A session whose abstract operations do nothing.
class TStatusSession : public TCVLSessionManager {
 public:
  // The overrides answer fixed values or do nothing. The message handler and the progress bracket
  // are not overridden, so the tests run through the base class's own handling of them.
  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetProgressTickCount() override { return 0; }
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 4 gives 10.
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Lock(uint32_t) override {}
  bool TryLock(uint32_t) override { return true; }
  void Unlock() override {}
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  // Opening a database or a store answers null, so a test built on this session must not use the
  // result. The status messages need only the session and the objects passed to them.
  TCVLDatabaseManager* OpenDatabase(const std::u16string&, TCVLLockType) override { return nullptr; }
  TCVLStoreManager* OpenStore(const std::u16string&, TCVLLockType, bool) override { return nullptr; }
  void FreeCachedStatementManagers(const std::u16string&) override {}
  void FreeCachedProcedureManagers(const std::u16string&) override {}
};

// A template, so that SetName is looked up in the type passed and one helper serves tables,
// databases, stores, users and roles.
template <typename T>
void Named(T& Object, const std::u16string& Name) {
  Object.SetName(Name);
}

class StatusMessages : public ::testing::Test {
 protected:
  StatusMessages() {
    // The handler collects each message as UTF-8 in the order sent. The tests compare whole lists,
    // so a missing, additional or misplaced message fails as surely as a wrong word.
    Session.SetOnStatusMessage([this](const std::u16string& text) { Sent.push_back(U8(text)); });
    Named(Customers, u"Customers");
    Named(Main, u"Main");
    Named(Copy, u"MainCopy");
    Named(Backups, u"Backups");
    Named(Clerk, u"Clerk");
    Named(Auditor, u"Auditor");
  }

  // The messages sent since the last call.
  std::vector<std::string> Take() { return std::exchange(Sent, {}); }

  // Declared before Messages, which is built from it: members are initialised in the order of
  // their declaration.
  TStatusSession Session;
  TCVLStatusMessages Messages{Session};
  std::vector<std::string> Sent;
  // The objects are built with null parents. They stand outside any configuration, and the names
  // given in the constructor are what the texts show.
  TCVLBaseTable Customers{nullptr, nullptr, nullptr};
  TCVLDatabaseContainer Main{nullptr};
  TCVLDatabaseContainer Copy{nullptr};
  TCVLStore Backups{nullptr};
  TCVLUser Clerk{nullptr};
  TCVLRole Auditor{nullptr};
};

// The order matches the text columns of the case tables: starting, failed, completed. Changing it
// here means changing each expected list that is filled by looping over it.
constexpr TCVLStatusType kKinds[] = {TCVLStatusType::stStarting, TCVLStatusType::stFailed,
                                     TCVLStatusType::stCompleted};
// A value with no named kind. The members under test must send nothing for it, neither an empty
// text nor the text of a neighbouring kind.
constexpr auto kOutside = static_cast<TCVLStatusType>(3);

TEST_F(StatusMessages, EachObjectMemberWordsItsThreeTexts) {
  using TMember = void (TCVLStatusMessages::*)(TCVLStatusType, const TCVLConfigObject&);
  // One row per member: the member to call and the text expected for each kind.
  struct TCase {
    // A member fits this table only if it takes a kind and one object. Those with a step, a second
    // object or a name are called through lambdas in the tests below.
    TMember Member;
    const char* Starting;
    const char* Failed;
    const char* Completed;
  };
  // The texts are written out in full rather than assembled from a verb, because the wording is
  // not regular: the noun differs from member to member, and the completion of SaveUpdatesStatus
  // and LoadUpdatesStatus speaks of the table as saved or loaded without mentioning updates.
  const TCase cases[] = {
      {&TCVLStatusMessages::CreateStatus, "Creating the table Customers...",
       "The creation of the table Customers did not complete",
       "The table Customers was created successfully"},
      {&TCVLStatusMessages::DropStatus, "Dropping the table Customers...",
       "The drop of the table Customers did not complete", "The table Customers was dropped successfully"},
      {&TCVLStatusMessages::RenameStatus, "Renaming the table Customers...",
       "The rename of the table Customers did not complete", "The table Customers was renamed successfully"},
      {&TCVLStatusMessages::EmptyStatus, "Emptying the table Customers...",
       "The empty of the table Customers did not complete", "The table Customers was emptied successfully"},
      {&TCVLStatusMessages::OptimizeStatus, "Optimizing the table Customers...",
       "The optimization of the table Customers did not complete",
       "The table Customers was optimized successfully"},
      {&TCVLStatusMessages::ImportStatus, "Importing the table Customers...",
       "The import of the table Customers did not complete", "The table Customers was imported successfully"},
      {&TCVLStatusMessages::ExportStatus, "Exporting the table Customers...",
       "The export of the table Customers did not complete", "The table Customers was exported successfully"},
      {&TCVLStatusMessages::BackupStatus, "Backing up the table Customers...",
       "The back up of the table Customers did not complete",
       "The table Customers was backed up successfully"},
      {&TCVLStatusMessages::RestoreStatus, "Restoring the table Customers...",
       "The restore of the table Customers did not complete",
       "The table Customers was restored successfully"},
      {&TCVLStatusMessages::MigrateStatus, "Migrating the table Customers...",
       "The migrate of the table Customers did not complete",
       "The table Customers was migrated successfully"},
      {&TCVLStatusMessages::PublishStatus, "Publishing the table Customers...",
       "The publish of the table Customers did not complete",
       "The table Customers was published successfully"},
      {&TCVLStatusMessages::UnpublishStatus, "Unpublishing the table Customers...",
       "The unpublish of the table Customers did not complete",
       "The table Customers was unpublished successfully"},
      {&TCVLStatusMessages::SaveUpdatesStatus, "Saving updates for the table Customers...",
       "The updates save of the table Customers did not complete",
       "The table Customers was saved successfully"},
      {&TCVLStatusMessages::LoadUpdatesStatus, "Loading updates for the table Customers...",
       "The updates load of the table Customers did not complete",
       "The table Customers was loaded successfully"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Starting);
    // The parentheses around the member access are required, since the call operator binds more
    // tightly than the pointer-to-member operator.
    for (TCVLStatusType kind : kKinds) (Messages.*c.Member)(kind, Customers);
    (Messages.*c.Member)(kOutside, Customers);
    // Four calls must leave exactly three messages, so a text sent for the outside value would
    // show up as a fourth. The additional parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(Take(), (std::vector<std::string>{c.Starting, c.Failed, c.Completed}));
  }
}

// The table cases above use one object throughout. Here a database takes its place, which shows
// that the type word comes from the object and is not part of the template.
TEST_F(StatusMessages, TypeNameAndNameAreReadWhenTheMessageIsBuilt) {
  Messages.BackupStatus(TCVLStatusType::stFailed, Main);
  Messages.RenameStatus(TCVLStatusType::stStarting, Main);
  // The rename happens between the start and the completion, as in a real one. The start message
  // says Main and the completion says Archive, so the name must not be remembered from the first
  // call.
  Named(Main, u"Archive");
  Messages.RenameStatus(TCVLStatusType::stCompleted, Main);
  // A name that looks like a placeholder is shown as it is.
  Named(Main, u"%s");
  // The name is inserted as plain text. Were the finished message searched for placeholders again,
  // the "%s" would be taken for one.
  Messages.DropStatus(TCVLStatusType::stCompleted, Main);
  EXPECT_EQ(Take(), (std::vector<std::string>{"The back up of the database Main did not complete",
                                              "Renaming the database Main...",
                                              "The database Archive was renamed successfully",
                                              "The database %s was dropped successfully"}));
}

TEST_F(StatusMessages, StepIsNamedOnlyInTheStartMessage) {
  struct TCase {
    // A function object rather than a member pointer, because these members take the step as a
    // third argument. The lambdas fix the object, so the loop supplies only the kind and the step.
    std::function<void(TCVLStatusType, std::u16string_view)> Call;
    const char* WithStep;
    const char* WithoutStep;
    const char* Failed;
    const char* Completed;
  };
  const TCase cases[] = {
      {[this](TCVLStatusType s, std::u16string_view step) { Messages.AlterStatus(s, Customers, step); },
       "Altering the table Customers - Altering rows...", "Altering the table Customers...",
       "The alteration of the table Customers did not complete",
       "The table Customers was altered successfully"},
      {[this](TCVLStatusType s, std::u16string_view step) { Messages.VerifyStatus(s, Customers, step); },
       "Verifying the table Customers - Altering rows...", "Verifying the table Customers...",
       "The verify of the table Customers did not complete", "The table Customers was verified successfully"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.WithStep);
    c.Call(TCVLStatusType::stStarting, u"Altering rows");
    // An empty step also drops the separator: the text ends in "Customers..." and not in
    // "Customers - ...".
    c.Call(TCVLStatusType::stStarting, u"");
    // The step is passed here too, and must not appear. Both closing texts are the same whichever
    // step was last reported.
    c.Call(TCVLStatusType::stFailed, u"Altering rows");
    c.Call(TCVLStatusType::stCompleted, u"Altering rows");
    c.Call(kOutside, u"Altering rows");
    // Five calls, four messages: the outside value stays silent even when it comes with a step.
    EXPECT_EQ(Take(), (std::vector<std::string>{c.WithStep, c.WithoutStep, c.Failed, c.Completed}));
  }
}

TEST_F(StatusMessages, TwoObjectsAndStoreFilesFillTheirTemplatesInOrder) {
  struct TCase {
    // The lambdas hide the differing arguments, an object with either a second object or a name,
    // so that the loop varies only the kind.
    std::function<void(TCVLStatusType)> Call;
    const char* Starting;
    const char* Failed;
    const char* Completed;
  };
  // The order of the arguments is not always the order in the text. CompareStatus names its
  // objects as passed, but the file, privilege and role members take the store or the receiving
  // object first and name it last: GrantRoleStatus with Clerk and Auditor reads "the role Auditor
  // on the user Clerk". Mixing up the two changes the meaning of the message.
  const TCase cases[] = {
      {[this](TCVLStatusType s) { Messages.CompareStatus(s, Main, Copy); },
       "Comparing the database Main to the database MainCopy...",
       "The comparison of the database Main to the database MainCopy did not complete",
       "The database Main was compared successfully to the database MainCopy"},
      {[this](TCVLStatusType s) { Messages.CopyFileStatus(s, Backups, u"Main.Bkp"); },
       "Copying the file Main.Bkp in the store Backups...",
       "The copy of the file Main.Bkp in the store Backups did not complete",
       "The file Main.Bkp in the store Backups was copied successfully"},
      {[this](TCVLStatusType s) { Messages.RenameFileStatus(s, Backups, u"Main.Bkp"); },
       "Renaming the file Main.Bkp in the store Backups...",
       "The rename of the file Main.Bkp in the store Backups did not complete",
       "The file Main.Bkp in the store Backups was renamed successfully"},
      {[this](TCVLStatusType s) { Messages.DeleteFileStatus(s, Backups, u"Main.Bkp"); },
       "Deleting the file Main.Bkp in the store Backups...",
       "The deletion of the file Main.Bkp in the store Backups did not complete",
       "The file Main.Bkp in the store Backups was deleted successfully"},
      {[this](TCVLStatusType s) { Messages.GrantPrivilegeStatus(s, Customers, u"Select"); },
       "Granting the privilege Select on the table Customers...",
       "The grant of the privilege Select on the table Customers did not complete",
       "The privilege Select was granted successfully on the table Customers"},
      {[this](TCVLStatusType s) { Messages.RevokePrivilegeStatus(s, Customers, u"Select"); },
       "Revoking the privilege Select on the table Customers...",
       "The revoke of the privilege Select on the table Customers did not complete",
       "The privilege Select was revoked successfully on the table Customers"},
      {[this](TCVLStatusType s) { Messages.GrantRoleStatus(s, Clerk, Auditor); },
       "Granting the role Auditor on the user Clerk...",
       "The grant of the role Auditor on the user Clerk did not complete",
       "The role Auditor was granted successfully on the user Clerk"},
      {[this](TCVLStatusType s) { Messages.RevokeRoleStatus(s, Clerk, Auditor); },
       "Revoking the role Auditor on the user Clerk...",
       "The revoke of the role Auditor on the user Clerk did not complete",
       "The role Auditor was revoked successfully on the user Clerk"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Starting);
    for (TCVLStatusType kind : kKinds) c.Call(kind);
    c.Call(kOutside);
    // Each case empties the list, so a surplus message is reported under the case that sent it and
    // does not disturb the next one.
    EXPECT_EQ(Take(), (std::vector<std::string>{c.Starting, c.Failed, c.Completed}));
  }
}

TEST_F(StatusMessages, CompletionOnlyTexts) {
  // The argument is the wording of the setting, placed as it is before "setting". These members
  // take no kind, as they have no starting or failed text.
  Messages.SetStatus(u"backups store");
  Messages.SetStatus(u"information collation");
  Messages.ResetStatus(Backups);
  Messages.EnableStatus(Customers);
  Messages.DisableStatus(Customers);
  // The word passed goes in front of the verb, so "defaults" gives "was defaults enabled". Without
  // it, EnableStatus above gives plain "was enabled".
  Messages.EnableTableStatus(Customers, u"defaults");
  Messages.DisableTableStatus(Customers, u"generated");
  EXPECT_EQ(Take(), (std::vector<std::string>{"The backups store setting was set successfully",
                                              "The information collation setting was set successfully",
                                              "The store Backups was reset successfully",
                                              "The table Customers was enabled successfully",
                                              "The table Customers was disabled successfully",
                                              "The table Customers was defaults enabled successfully",
                                              "The table Customers was generated disabled successfully"}));
  // RepairResult only answers a word for the caller to use and sends nothing itself, which the
  // empty list below confirms.
  EXPECT_EQ(TCVLStatusMessages::RepairResult(true), u"Fixed");
  EXPECT_EQ(TCVLStatusMessages::RepairResult(false), u"Not Fixed");
  EXPECT_TRUE(Take().empty());
}

TEST_F(StatusMessages, ExecutionReportsRowsAndSecondsAsTheFlagsSay) {
  TCVLCatalogStatement statement(nullptr);
  // One row is one complete call of ExecuteStatus and the single text it must send.
  struct TCase {
    TCVLStatusType Status;
    // The time decides over both additions: with this flag off the rows are left out as well, even
    // if IncludeRows is set.
    bool IncludeTime;
    // Given in milliseconds and shown in seconds without trailing zeros: 1500 reads 1.5, 250 reads
    // 0.25, 3000 reads 3 and 0 reads 0.
    uint32_t ElapsedTime;
    bool IncludeRows;
    // Signed, and shown as it comes: -1 appears as "-1 rows", with no special wording for it, and
    // 0 rows are reported like any other count.
    int32_t Rows;
    const char* Text;
  };
  // The start ignores both flags. A failure with its time but no rows reads "and was stopped at 3
  // seconds", while with rows it shares the ending of the completion. The value 4294967295 is the
  // largest the parameter holds; handled as a signed number it would come out negative instead of
  // as 4294967.295.
  const TCase cases[] = {
      {TCVLStatusType::stStarting, true, 1500, true, 5, "Executing the statement..."},
      {TCVLStatusType::stCompleted, true, 1500, true, 5,
       "The statement was executed successfully, 5 rows were affected in 1.5 seconds"},
      {TCVLStatusType::stCompleted, true, 250, false, 5,
       "The statement was executed successfully in 0.25 seconds"},
      {TCVLStatusType::stCompleted, false, 1500, true, 5, "The statement was executed successfully"},
      {TCVLStatusType::stCompleted, true, 0, true, 0,
       "The statement was executed successfully, 0 rows were affected in 0 seconds"},
      {TCVLStatusType::stCompleted, true, 4294967295u, true, -1,
       "The statement was executed successfully, -1 rows were affected in 4294967.295 seconds"},
      {TCVLStatusType::stFailed, true, 61234, true, 12,
       "The execution of the statement did not complete, 12 rows were affected in 61.234 seconds"},
      {TCVLStatusType::stFailed, true, 3000, false, 12,
       "The execution of the statement did not complete and was stopped at 3 seconds"},
      {TCVLStatusType::stFailed, false, 3000, true, 12, "The execution of the statement did not complete"},
  };
  for (const TCase& c : cases) {
    Messages.ExecuteStatus(c.Status, statement, c.IncludeTime, c.ElapsedTime, c.IncludeRows, c.Rows);
    // Taken after each call, so every row is checked by itself. With one element there is no comma
    // in the braces, and the macro needs no additional parentheses.
    EXPECT_EQ(Take(), std::vector<std::string>{c.Text});
  }
  // Only the object changes, and with it the word in the text: "The script" in place of "The
  // statement".
  TCVLScriptRoutine script(nullptr);
  Messages.ExecuteStatus(TCVLStatusType::stCompleted, script, true, 2000, false, 0);
  // An outside value sends nothing even with time and rows asked for, so the list below holds only
  // the message of the call before.
  Messages.ExecuteStatus(kOutside, script, true, 2000, true, 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"The script was executed successfully in 2 seconds"});
}

TEST_F(StatusMessages, OpenProgressBracketHoldsMessagesBack) {
  // Brackets nest. The depth goes 1, 2, 1, 0 through this test, and a message passes only at 0.
  Session.StartProgress();
  Messages.BackupStatus(TCVLStatusType::stStarting, Main);
  Session.StartProgress();
  Messages.CreateStatus(TCVLStatusType::stCompleted, Customers);
  Session.EndProgress();
  // Sent after the inner bracket has closed but while the outer one is still open. It must be held
  // back too, so closing one bracket may not simply switch the messages on again.
  Messages.SetStatus(u"migrator");
  Session.EndProgress();
  // The three messages are dropped and not queued: nothing arrives when the last bracket closes.
  EXPECT_TRUE(Take().empty());
  // With no bracket open, a new message goes through at once. A caller that misses an EndProgress
  // would therefore silence the messages that follow.
  Messages.BackupStatus(TCVLStatusType::stCompleted, Main);
  EXPECT_EQ(Take(), std::vector<std::string>{"The database Main was backed up successfully"});
}

}  // namespace
}  // namespace cvl
