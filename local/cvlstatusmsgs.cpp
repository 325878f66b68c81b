// The status texts: the three common templates of one object, the templates
// of two objects and of store files, the completion-only texts and those of
// executed statements.
#include "local/cvlstatusmsgs.h"

#include "config/cvlconfigobj.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexpr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

// The words an operation's texts are filled with.
struct TWords {
  // Ing opens the start text, Noun the not-completed text, and Participle ends or splits the
  // completed text. All three must read well inside the templates below.
  std::u16string_view Ing;
  std::u16string_view Noun;
  std::u16string_view Participle;
};

// For a table T these words give "Creating the table T...", "The creation of the table T did not
// complete" and "The table T was created successfully".
constexpr TWords kCreate{u"Creating", u"creation", u"created"};
constexpr TWords kDrop{u"Dropping", u"drop", u"dropped"};
constexpr TWords kRename{u"Renaming", u"rename", u"renamed"};
constexpr TWords kEmpty{u"Emptying", u"empty", u"emptied"};
constexpr TWords kOptimize{u"Optimizing", u"optimization", u"optimized"};
constexpr TWords kImport{u"Importing", u"import", u"imported"};
constexpr TWords kExport{u"Exporting", u"export", u"exported"};
constexpr TWords kBackup{u"Backing up", u"back up", u"backed up"};
constexpr TWords kRestore{u"Restoring", u"restore", u"restored"};
constexpr TWords kMigrate{u"Migrating", u"migrate", u"migrated"};
constexpr TWords kPublish{u"Publishing", u"publish", u"published"};
constexpr TWords kUnpublish{u"Unpublishing", u"unpublish", u"unpublished"};
// The first word ends in "for" because the template goes on with "the" and the object: "Saving
// updates for the database D...".
constexpr TWords kSaveUpdates{u"Saving updates for", u"updates save", u"saved"};
constexpr TWords kLoadUpdates{u"Loading updates for", u"updates load", u"loaded"};
constexpr TWords kAlter{u"Altering", u"alteration", u"altered"};
// The noun is also used by VerifyErrorsStatus, so changing it changes that text too.
constexpr TWords kVerify{u"Verifying", u"verify", u"verified"};
constexpr TWords kCompare{u"Comparing", u"comparison", u"compared"};
constexpr TWords kCopyFile{u"Copying", u"copy", u"copied"};
constexpr TWords kRenameFile{u"Renaming", u"rename", u"renamed"};
constexpr TWords kDeleteFile{u"Deleting", u"deletion", u"deleted"};
constexpr TWords kGrant{u"Granting", u"grant", u"granted"};
constexpr TWords kRevoke{u"Revoking", u"revoke", u"revoked"};

// The start, not-completed and completed templates of one family.
struct TTemplates {
  // Placeholders are filled strictly by position. Reordering the words of a template therefore
  // means reordering the argument lists in the text builders as well.
  std::u16string_view Starting;
  std::u16string_view Failed;
  std::u16string_view Completed;
};

// One object: -ing word, type, name / noun, type, name / type, name, participle.
constexpr TTemplates kObjectTexts{u"%s the %s %s...", u"The %s of the %s %s did not complete",
                                  u"The %s %s was %s successfully"};
// Two objects: -ing word, first type and name, second type and name / noun,
// ... / first type and name, participle, second type and name.
constexpr TTemplates kCompareTexts{u"%s the %s %s to the %s %s...",
                                   u"The %s of the %s %s to the %s %s did not complete",
                                   u"The %s %s was %s successfully to the %s %s"};
// The slots have the same order as in kCompareTexts, which lets PairText fill either family. Only
// the word between the two objects differs.
constexpr TTemplates kGrantTexts{u"%s the %s %s on the %s %s...",
                                 u"The %s of the %s %s on the %s %s did not complete",
                                 u"The %s %s was %s successfully on the %s %s"};
// A store file: -ing word, file, store type and name / noun, ... / file,
// store type and name, participle.
constexpr TTemplates kFileTexts{u"%s the file %s in the %s %s...",
                                u"The %s of the file %s in the %s %s did not complete",
                                u"The file %s in the %s %s was %s successfully"};

constexpr std::u16string_view kStepSeparator = u" - ";

// Each text builder answers the empty text for a status value outside the
// three kinds. A non-empty Step follows the name in the start text only.
std::u16string ObjectText(TCVLStatusType Status, const TWords& Words, std::u16string_view TypeName,
                          std::u16string_view Name, std::u16string_view Step = {}) {
  // A new status kind needs its own case here and in the other builders. Without one the text
  // stays empty and Send drops it without notice.
  switch (Status) {
    // The braces give the local string its own scope, since C++ does not allow a jump to a later
    // case past an initialized variable.
    case TCVLStatusType::stStarting: {
      std::u16string shown(Name);
      if (!Step.empty()) shown.append(kStepSeparator).append(Step);
      return FormatString(kObjectTexts.Starting, {Words.Ing, TypeName, shown});
    }
    case TCVLStatusType::stFailed:
      return FormatString(kObjectTexts.Failed, {Words.Noun, TypeName, Name});
    case TCVLStatusType::stCompleted:
      return FormatString(kObjectTexts.Completed, {TypeName, Name, Words.Participle});
  }
  return {};
}

// Type and name are read from the object at each call, so a message shows the name the object has
// at that moment. Strings returned by the getters live until the inner call has finished, which
// keeps the views on them valid.
std::u16string ObjectText(TCVLStatusType Status, const TWords& Words, const TCVLConfigObject& Object,
                          std::u16string_view Step = {}) {
  return ObjectText(Status, Words, Object.GetTypeName(), Object.GetName(), Step);
}

// The first object leads in all three texts, but the operation's word moves: it comes first in the
// start and failed texts and third in the completed one. Comparing table A with table B gives
// "Comparing the table A to the table B..." and "The table A was compared successfully to the
// table B".
std::u16string PairText(TCVLStatusType Status, const TTemplates& Texts, const TWords& Words,
                        std::u16string_view FirstType, std::u16string_view FirstName,
                        std::u16string_view SecondType, std::u16string_view SecondName) {
  switch (Status) {
    case TCVLStatusType::stStarting:
      return FormatString(Texts.Starting, {Words.Ing, FirstType, FirstName, SecondType, SecondName});
    case TCVLStatusType::stFailed:
      return FormatString(Texts.Failed, {Words.Noun, FirstType, FirstName, SecondType, SecondName});
    case TCVLStatusType::stCompleted:
      return FormatString(Texts.Completed, {FirstType, FirstName, Words.Participle, SecondType, SecondName});
  }
  return {};
}

// The privilege named PrivilegeName on Object.
std::u16string PrivilegeText(TCVLStatusType Status, const TWords& Words, const TCVLConfigObject& Object,
                             std::u16string_view PrivilegeName) {
  // The fixed word "privilege" stands in for the first object's type, since a privilege is passed
  // here by name only. The result reads like "Granting the privilege P on the table T...".
  return PairText(Status, kGrantTexts, Words, u"privilege", PrivilegeName, Object.GetTypeName(),
                  Object.GetName());
}

// The role Role on the user User.
std::u16string RoleText(TCVLStatusType Status, const TWords& Words, const TCVLConfigObject& User,
                        const TCVLConfigObject& Role) {
  // The role fills the first pair and the user the second, the reverse of the parameter order.
  // Swapping them would report the user as granted on the role.
  return PairText(Status, kGrantTexts, Words, Role.GetTypeName(), Role.GetName(), User.GetTypeName(),
                  User.GetName());
}

// The file comes before its store in all three texts, as in "Copying the file F in the store
// S...". The word for the operation is last in the completed text, unlike in PairText.
std::u16string FileText(TCVLStatusType Status, const TWords& Words, const TCVLConfigObject& Store,
                        std::u16string_view FileName) {
  const std::u16string type = Store.GetTypeName();
  const std::u16string name = Store.GetName();
  switch (Status) {
    case TCVLStatusType::stStarting:
      return FormatString(kFileTexts.Starting, {Words.Ing, FileName, type, name});
    case TCVLStatusType::stFailed:
      return FormatString(kFileTexts.Failed, {Words.Noun, FileName, type, name});
    case TCVLStatusType::stCompleted:
      return FormatString(kFileTexts.Completed, {FileName, type, name, Words.Participle});
  }
  return {};
}

// Borrows the completed template for operations that report no start or failure, so they need no
// TWords entry and pass just the participle.
std::u16string CompletedText(const TCVLConfigObject& Object, std::u16string_view Participle) {
  return FormatString(kObjectTexts.Completed, {Object.GetTypeName(), Object.GetName(), Participle});
}

}  // namespace

// The one way out to the session for the members below. Dropping empty texts here is what lets the
// builders answer an unknown status with an empty string.
void TCVLStatusMessages::Send(const std::u16string& Text, bool UserStatus) {
  if (!Text.empty()) FSession->StatusMessage(Text, UserStatus);
}

// The members from here to LoadUpdatesStatus differ only in the words they pass. A new operation
// of this kind takes one TWords constant and one such member.
void TCVLStatusMessages::CreateStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kCreate, Object));
}

void TCVLStatusMessages::DropStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kDrop, Object));
}

// The name shown is the object's current one, so a completed message sent after the object took
// its new name shows the new name, while the start message shows the old.
void TCVLStatusMessages::RenameStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kRename, Object));
}

void TCVLStatusMessages::EmptyStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kEmpty, Object));
}

void TCVLStatusMessages::OptimizeStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kOptimize, Object));
}

void TCVLStatusMessages::ImportStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kImport, Object));
}

void TCVLStatusMessages::ExportStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kExport, Object));
}

void TCVLStatusMessages::BackupStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kBackup, Object));
}

void TCVLStatusMessages::RestoreStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kRestore, Object));
}

void TCVLStatusMessages::MigrateStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kMigrate, Object));
}

void TCVLStatusMessages::PublishStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kPublish, Object));
}

void TCVLStatusMessages::UnpublishStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kUnpublish, Object));
}

void TCVLStatusMessages::SaveUpdatesStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kSaveUpdates, Object));
}

void TCVLStatusMessages::LoadUpdatesStatus(TCVLStatusType Status, const TCVLConfigObject& Object) {
  Send(ObjectText(Status, kLoadUpdates, Object));
}

// Step may be passed with any status, but ObjectText uses it for stStarting alone. An operation
// with several steps can thus send one start message for each.
void TCVLStatusMessages::AlterStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                                     std::u16string_view Step) {
  Send(ObjectText(Status, kAlter, Object, Step));
}

void TCVLStatusMessages::VerifyStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                                      std::u16string_view Step) {
  Send(ObjectText(Status, kVerify, Object, Step));
}

// There is no status parameter, because this text replaces the completed one and does not fit the
// three templates.
void TCVLStatusMessages::VerifyErrorsStatus(const TCVLConfigObject& Object) {
  Send(FormatString(u"The %s of the %s %s found errors",
                    {kVerify.Noun, Object.GetTypeName(), Object.GetName()}));
}

// Findings go out in the order given, then the count. Two findings with LeftOut 3 send three
// messages, the last one beginning "3 more verification errors". A LeftOut of zero or less adds
// none.
void TCVLStatusMessages::VerifyFindingsStatus(const std::vector<std::u16string>& Findings, int64_t LeftOut) {
  for (const std::u16string& finding : Findings) Send(finding, true);
  if (LeftOut > 0)
    Send(FormatString(u"%s more verification errors were found; the log holds them", {IntToString(LeftOut)}),
         true);
}

// Source fills the first pair and Target the second, so the text reads as the source being
// compared to the target.
void TCVLStatusMessages::CompareStatus(TCVLStatusType Status, const TCVLConfigObject& Source,
                                       const TCVLConfigObject& Target) {
  Send(PairText(Status, kCompareTexts, kCompare, Source.GetTypeName(), Source.GetName(), Target.GetTypeName(),
                Target.GetName()));
}

// Store is the object that holds the file; the file itself is known here only by its name.
void TCVLStatusMessages::CopyFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store,
                                        std::u16string_view FileName) {
  Send(FileText(Status, kCopyFile, Store, FileName));
}

void TCVLStatusMessages::RenameFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store,
                                          std::u16string_view FileName) {
  Send(FileText(Status, kRenameFile, Store, FileName));
}

void TCVLStatusMessages::DeleteFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store,
                                          std::u16string_view FileName) {
  Send(FileText(Status, kDeleteFile, Store, FileName));
}

// Object is what the privilege applies to. The user or role that receives it does not appear in
// the text.
void TCVLStatusMessages::GrantPrivilegeStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                                              std::u16string_view PrivilegeName) {
  Send(PrivilegeText(Status, kGrant, Object, PrivilegeName));
}

void TCVLStatusMessages::RevokePrivilegeStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                                               std::u16string_view PrivilegeName) {
  Send(PrivilegeText(Status, kRevoke, Object, PrivilegeName));
}

// User is the second object in the text although it is the first parameter; RoleText makes the
// switch.
void TCVLStatusMessages::GrantRoleStatus(TCVLStatusType Status, const TCVLConfigObject& User,
                                         const TCVLConfigObject& Role) {
  Send(RoleText(Status, kGrant, User, Role));
}

void TCVLStatusMessages::RevokeRoleStatus(TCVLStatusType Status, const TCVLConfigObject& User,
                                          const TCVLConfigObject& Role) {
  Send(RoleText(Status, kRevoke, User, Role));
}

// The completed template is reused with its slots shifted: the setting's name takes the place of
// the type, and the word "setting" that of the object's name.
void TCVLStatusMessages::SetStatus(std::u16string_view SettingName) {
  Send(FormatString(kObjectTexts.Completed, {SettingName, u"setting", u"set"}));
}

void TCVLStatusMessages::ResetStatus(const TCVLConfigObject& Object) {
  Send(CompletedText(Object, u"reset"));
}

void TCVLStatusMessages::EnableStatus(const TCVLConfigObject& Object) {
  Send(CompletedText(Object, u"enabled"));
}

void TCVLStatusMessages::DisableStatus(const TCVLConfigObject& Object) {
  Send(CompletedText(Object, u"disabled"));
}

// The participle is built first from What, so "defaults" becomes "defaults enabled", and is then
// put into the completed template as one piece.
void TCVLStatusMessages::EnableTableStatus(const TCVLConfigObject& Object, std::u16string_view What) {
  Send(CompletedText(Object, FormatString(u"%s enabled", {What})));
}

void TCVLStatusMessages::DisableTableStatus(const TCVLConfigObject& Object, std::u16string_view What) {
  Send(CompletedText(Object, FormatString(u"%s disabled", {What})));
}

void TCVLStatusMessages::ExecuteStatus(TCVLStatusType Status, const TCVLExpr& Expr, bool IncludeTime,
                                       uint32_t ElapsedTime, bool IncludeRowsAffected, int32_t RowsAffected) {
  // Sent twice for every statement run: not built when nobody would read it.
  if (!FSession->GetStatusMessageWanted(false)) return;
  const std::u16string type = Expr.GetTypeName();
  const std::u16string rows = IntToString(RowsAffected);
  // Dividing by 1000.0 keeps the fraction: 1500 milliseconds count as 1.5 seconds, where an
  // integer division would give 1.
  const std::u16string seconds = FloatToString(static_cast<double>(ElapsedTime) / 1000.0);
  // Stays empty for a status outside the three kinds, and Send then drops it.
  std::u16string text;
  switch (Status) {
    case TCVLStatusType::stStarting:
      text = FormatString(u"Executing the %s...", {type});
      break;
    case TCVLStatusType::stFailed:
      // IncludeTime decides first: without it the row count is left out too, even if
      // IncludeRowsAffected is set. With a time of 2500 and 12 rows the text ends in 12 rows
      // affected in 2.5 seconds; with the time alone it says the statement was stopped at 2.5
      // seconds.
      if (!IncludeTime)
        text = FormatString(u"The execution of the %s did not complete", {type});
      else if (IncludeRowsAffected)
        text = FormatString(u"The execution of the %s did not complete, %s rows were affected in %s seconds",
                            {type, rows, seconds});
      else
        text = FormatString(u"The execution of the %s did not complete and was stopped at %s seconds",
                            {type, seconds});
      break;
    case TCVLStatusType::stCompleted:
      // The flags are tested in the same order as for a failure, so rows are again shown only
      // together with the time.
      if (!IncludeTime)
        text = FormatString(u"The %s was executed successfully", {type});
      else if (IncludeRowsAffected)
        text = FormatString(u"The %s was executed successfully, %s rows were affected in %s seconds",
                            {type, rows, seconds});
      else
        text = FormatString(u"The %s was executed successfully in %s seconds", {type, seconds});
      break;
  }
  Send(text);
}

// Static and free of session state, so it can be called without a TCVLStatusMessages object.
std::u16string TCVLStatusMessages::RepairResult(bool Fixed) {
  return Fixed ? u"Fixed" : u"Not Fixed";
}

}  // namespace cvl
