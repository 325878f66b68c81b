// The status messages of the local engine: every operation that changes the
// configuration, a catalog, a table's data or files, or a store tells the
// session's user what it does in fixed texts built here, so that all of them
// read alike. Each member picks the text for its status kind, fills it with
// the objects' type names and current names, and hands it to the session's
// StatusMessage as non-user status; the session's progress reporter lets it
// through only while no progress bracket is open.
//
// The local session manager holds one of these for itself; callers report
// stStarting once they found their object and before they change anything,
// then stCompleted, or stFailed before an error goes on.
//
// Thread-safety: none; it belongs to its session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

class TCVLConfigObject;
class TCVLExpr;
class TCVLSessionManager;

/// The phase an operation reports. Any other value sends nothing.
enum class TCVLStatusType : int32_t { stStarting = 0, stFailed = 1, stCompleted = 2 };

/// The status texts of the local engine's operations.
class TCVLStatusMessages {
 public:
  /// Sends every message to Session's StatusMessage.
  explicit TCVLStatusMessages(TCVLSessionManager& Session) noexcept : FSession(&Session) {}

  // ---- One object: start, not completed, completed ----------------------------

  void CreateStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void DropStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void RenameStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void EmptyStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void OptimizeStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void ImportStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void ExportStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void BackupStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void RestoreStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void MigrateStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void PublishStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void UnpublishStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void SaveUpdatesStatus(TCVLStatusType Status, const TCVLConfigObject& Object);
  void LoadUpdatesStatus(TCVLStatusType Status, const TCVLConfigObject& Object);

  /// A non-empty Step follows the name in the start message only
  /// ("Altering the table T - Altering rows...").
  void AlterStatus(TCVLStatusType Status, const TCVLConfigObject& Object, std::u16string_view Step = {});
  void VerifyStatus(TCVLStatusType Status, const TCVLConfigObject& Object, std::u16string_view Step = {});
  /// A verify that ran to its end and found problems, in place of its
  /// completed message: "The verify of the table T found errors".
  void VerifyErrorsStatus(const TCVLConfigObject& Object);
  /// The problems a verify found, each as its log message, sent once the
  /// verify has ended as user status: the one kind of status that reaches
  /// the caller of a statement (VERIFY or REPAIR TABLE run as SQL). LeftOut
  /// problems not among them are counted in one more message.
  void VerifyFindingsStatus(const std::vector<std::u16string>& Findings, int64_t LeftOut);

  // ---- Two objects or an extra text ---------------------------------------------

  void CompareStatus(TCVLStatusType Status, const TCVLConfigObject& Source, const TCVLConfigObject& Target);
  void CopyFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store, std::u16string_view FileName);
  void RenameFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store, std::u16string_view FileName);
  void DeleteFileStatus(TCVLStatusType Status, const TCVLConfigObject& Store, std::u16string_view FileName);
  void GrantPrivilegeStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                            std::u16string_view PrivilegeName);
  void RevokePrivilegeStatus(TCVLStatusType Status, const TCVLConfigObject& Object,
                             std::u16string_view PrivilegeName);
  void GrantRoleStatus(TCVLStatusType Status, const TCVLConfigObject& User, const TCVLConfigObject& Role);
  void RevokeRoleStatus(TCVLStatusType Status, const TCVLConfigObject& User, const TCVLConfigObject& Role);

  // ---- Completion only ------------------------------------------------------------

  /// "The <setting name> setting was set successfully".
  void SetStatus(std::u16string_view SettingName);
  void ResetStatus(const TCVLConfigObject& Object);
  void EnableStatus(const TCVLConfigObject& Object);
  void DisableStatus(const TCVLConfigObject& Object);
  /// What: "defaults" or "generated".
  void EnableTableStatus(const TCVLConfigObject& Object, std::u16string_view What);
  void DisableTableStatus(const TCVLConfigObject& Object, std::u16string_view What);

  // ---- Statements, procedures and scripts ------------------------------------------

  /// Expr is the compiled statement, procedure or script; ElapsedTime in
  /// milliseconds is reported in seconds.
  void ExecuteStatus(TCVLStatusType Status, const TCVLExpr& Expr, bool IncludeTime, uint32_t ElapsedTime,
                     bool IncludeRowsAffected, int32_t RowsAffected);

  /// "Fixed" or "Not Fixed", for the log messages of a table verify; sends
  /// nothing.
  static std::u16string RepairResult(bool Fixed);

 private:
  // Sends Text as non-user status (as user status when asked); nothing for
  // an empty text (a status value outside the three kinds).
  void Send(const std::u16string& Text, bool UserStatus = false);

  TCVLSessionManager* FSession;
};

}  // namespace cvl
