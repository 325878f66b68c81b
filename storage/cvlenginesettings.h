// Engine settings: the character set, the names and extensions of the
// engine's files, buffered file I/O and its per-file rules, the log file, the
// signature and the two encryption passwords with their MD5 digests, the
// temporary path and the slow-statement log. The engine manager owns one
// object (its own settings); every session keeps a copy that it may change
// for itself. A guarded setting changes only while its owner is closed:
// otherwise error 408.
//
// The built-in signature and encryption password are kDefaultSignature and
// kDefaultEncryptionPassword of config/cvlconfigroot.h (one place). A file
// encrypted under the default password is only obfuscated: anyone holding
// the engine can read it.
//
// Thread-safety: the settings are not locked (they change only while their
// owner is closed); the slow-statement list holds its own read/write lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/cvlconfigroot.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlthread.h"

namespace cvl {

class TCVLEngineManagerSettings;
class TCVLEnvironment;
class TCVLLoggedStatements;

/// The smallest maximum size of the log file.
inline constexpr int32_t kMinimumLogFileSize = 262144;

/// The categories of log events.
enum class TCVLLogCategory : int32_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

/// Sets the bit of category in categories.
void SetCategory(int32_t& categories, TCVLLogCategory category) noexcept;
/// Whether the bit of category is set.
bool CategorySet(int32_t categories, TCVLLogCategory category) noexcept;

/// What the settings need of their owner (the engine manager, or a session
/// for its copy).
class TCVLEngineSettingsOwner {
 public:
  virtual ~TCVLEngineSettingsOwner() = default;
  /// Whether the owner is open (guarded settings then refuse changes).
  virtual bool GetOpened() const = 0;
  /// The engine's slow-statement list; null for a session's copy.
  virtual TCVLLoggedStatements* GetLoggedStatements() = 0;
};

/// One buffering rule: the files whose names match a pattern.
class TCVLBufferedFileIOSetting : public TCVLBaseObject {
 public:
  TCVLBufferedFileIOSetting() = default;
  TCVLBufferedFileIOSetting(std::u16string_view fileName, int32_t fileBufferBlockSize,
                            int32_t maximumFileBufferSize, int32_t fileBufferFlushAge,
                            bool fileBufferFlushDisk);

  const std::u16string& GetFileName() const noexcept { return FFileName; }
  /// Kilobytes.
  int32_t GetFileBufferBlockSize() const noexcept { return FFileBufferBlockSize; }
  /// Megabytes.
  int32_t GetMaximumFileBufferSize() const noexcept { return FMaximumFileBufferSize; }
  int32_t GetFileBufferFlushAge() const noexcept { return FFileBufferFlushAge; }
  bool GetFileBufferFlushDisk() const noexcept { return FFileBufferFlushDisk; }

  void Update(std::u16string_view fileName, int32_t fileBufferBlockSize, int32_t maximumFileBufferSize,
              int32_t fileBufferFlushAge, bool fileBufferFlushDisk);
  void Assign(const TCVLBufferedFileIOSetting& fromSetting);

 private:
  std::u16string FFileName;
  int32_t FFileBufferBlockSize = 0;
  int32_t FMaximumFileBufferSize = 0;
  int32_t FFileBufferFlushAge = 0;
  bool FFileBufferFlushDisk = false;
};

/// The buffering rules in the order of adding; a rule added later wins.
class TCVLBufferedFileIOSettings : public TCVLBaseObject {
 public:
  explicit TCVLBufferedFileIOSettings(TCVLEngineManagerSettings* owner) : FOwner(owner) {}

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FFileSettings.size()); }
  /// The rule at index (outside 0 .. Count − 1 raises).
  TCVLBufferedFileIOSetting& GetFileSetting(int32_t index) const;

  /// Updates the rule of the same pattern (ignoring case) or appends one.
  void Add(std::u16string_view fileName, int32_t fileBufferBlockSize, int32_t maximumFileBufferSize,
           int32_t fileBufferFlushAge, bool fileBufferFlushDisk);
  /// Removes the rule of that pattern (ignoring case); whether there was one.
  bool Remove(std::u16string_view fileName);
  void Clear();
  void Assign(const TCVLBufferedFileIOSettings& fromSettings);
  /// The last rule whose pattern matches fileName (ignoring case); null when
  /// none does.
  TCVLBufferedFileIOSetting* Find(std::u16string_view fileName) const;

 private:
  void CheckNotOpened() const;

  TCVLEngineManagerSettings* FOwner;
  std::vector<std::unique_ptr<TCVLBufferedFileIOSetting>> FFileSettings;
};

/// One slow statement.
struct TCVLLoggedStatement {
  int64_t DateTime = 0;
  std::u16string UserName;
  std::u16string ProcessName;
  int32_t SessionID = 0;
  std::u16string SessionName;
  std::u16string SessionDescription;
  std::u16string DatabaseName;
  std::u16string SQL;
  uint32_t ExecutionTime = 0;  ///< milliseconds
  int32_t RowsAffected = 0;
};

/// The statement as traces, logs and the slow-statement list show it: the
/// value after the keyword PASSWORD (also in ENCRYPTION PASSWORD, any letter
/// case) becomes '<Password>', whether a string, a quoted or bare name, a
/// number, a parenthesized expression or a call; so does each one inside a
/// string literal that holds a statement (EXECUTE IMMEDIATE '... PASSWORD
/// ''x'''). Found by the statement's tokens, so names, quoted names and
/// comments holding the word stay as they are; a text that cannot be read
/// gives the empty text.
std::u16string RedactStatementPasswords(std::u16string_view sql);
/// Text (an error raised by sql, about to be logged or traced) with every
/// password value of sql that it quotes replaced by '<Password>'. Of an
/// unreadable statement that mentions a password, nothing it quotes stays.
std::u16string RedactPasswordsInText(std::u16string_view text, std::u16string_view sql);

/// The engine's slow statements, longest first, at most MaxCount. Each
/// statement is kept with its passwords redacted.
class TCVLLoggedStatements : public TCVLBaseObject {
 public:
  static constexpr int32_t kDefaultMaxCount = 128;

  /// Time stamps come from environment (null: the process's environment).
  explicit TCVLLoggedStatements(TCVLEnvironment* environment = nullptr);

  int32_t GetMaxCount() const noexcept { return FMaxCount; }
  /// A smaller maximum drops the entries beyond it.
  void SetMaxCount(int32_t value);
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FStatements.size()); }
  /// The entry at index (outside 0 .. Count − 1 raises); read it between
  /// BeginRead and EndRead.
  const TCVLLoggedStatement& GetStatement(int32_t index) const;

  /// Records a statement at its place by execution time; a full list drops
  /// its shortest entry first, so a new statement always enters.
  void Add(std::u16string_view userName, std::u16string_view processName, int32_t sessionID,
           std::u16string_view sessionName, std::u16string_view sessionDescription,
           std::u16string_view databaseName, std::u16string_view sql, uint32_t executionTime,
           int32_t rowsAffected);
  /// Drops the entries from the place of minExecutionTime on (0: all).
  void Clear(uint32_t minExecutionTime);
  void BeginRead();
  void EndRead();

 private:
  // The place of executionTime in the descending list.
  int32_t FindPosition(uint32_t executionTime) const;

  TCVLEnvironment* FEnvironment;
  int32_t FMaxCount = kDefaultMaxCount;
  std::vector<TCVLLoggedStatement> FStatements;
  TCVLReadWriteLock FLock;
};

/// Every setting of the engine, with its default.
class TCVLEngineManagerSettings : public TCVLBaseObject {
 public:
  /// owner: what tells whether changes are allowed (null: never open).
  /// environment: gives the temporary folder (null: the process's).
  explicit TCVLEngineManagerSettings(TCVLEngineSettingsOwner* owner, TCVLEnvironment* environment = nullptr);

  TCVLEngineSettingsOwner* GetOwner() const noexcept { return FOwner; }

  // ---- Virtual operations ----------------------------------------------------

  /// Raises 408 "The %s %s cannot be open when performing this operation
  /// (%s)" with "Corvalith", "engine" and the operation.
  [[noreturn]] virtual void OpenError(std::u16string_view operation);
  /// Calls OpenError when the owner is open.
  virtual void CheckNotOpened(std::u16string_view operation);

  // ---- Settings ----------------------------------------------------------------

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  /// Recomputes the four digests in the form of the new character set.
  void SetCharacterSet(int32_t value);
  bool GetBufferedFileIO() const noexcept { return FBufferedFileIO; }
  void SetBufferedFileIO(bool value);
  TCVLBufferedFileIOSettings& GetBufferedFileIOSettings() noexcept { return FBufferedFileIOSettings; }
  int32_t GetBufferedFileIOFlushInterval() const noexcept { return FBufferedFileIOFlushInterval; }
  void SetBufferedFileIOFlushInterval(int32_t value);
  const std::u16string& GetSignature() const noexcept { return FSignature; }
  /// Compared with regard to case; recomputes the signature digest.
  void SetSignature(std::u16string_view value);
  const TCVLDigest& GetSignatureDigest() const noexcept { return FSignatureDigest; }
  const TCVLDigest& GetDefaultSignatureDigest() const noexcept { return FDefaultSignatureDigest; }
  const std::u16string& GetEncryptionPassword() const noexcept { return FEncryptionPassword; }
  void SetEncryptionPassword(std::u16string_view value);
  const TCVLDigest& GetEncryptionPasswordDigest() const noexcept { return FEncryptionPasswordDigest; }
  const std::u16string& GetCommsEncryptionPassword() const noexcept { return FCommsEncryptionPassword; }
  void SetCommsEncryptionPassword(std::u16string_view value);
  const TCVLDigest& GetCommsEncryptionPasswordDigest() const noexcept {
    return FCommsEncryptionPasswordDigest;
  }
  bool GetConfigMemory() const noexcept { return FConfigMemory; }
  void SetConfigMemory(bool value);
  bool GetConfigMemorySessionIsolation() const noexcept { return FConfigMemorySessionIsolation; }
  void SetConfigMemorySessionIsolation(bool value);
  const std::u16string& GetConfigPath() const noexcept { return FConfigPath; }
  void SetConfigPath(std::u16string_view value);
  const std::u16string& GetConfigName() const noexcept { return FConfigName; }
  void SetConfigName(std::u16string_view value);
  const std::u16string& GetConfigExtension() const noexcept { return FConfigExtension; }
  void SetConfigExtension(std::u16string_view value);
  const std::u16string& GetLockExtension() const noexcept { return FLockExtension; }
  void SetLockExtension(std::u16string_view value);
  const std::u16string& GetLogExtension() const noexcept { return FLogExtension; }
  void SetLogExtension(std::u16string_view value);
  int32_t GetMaximumLogFileSize() const noexcept { return FMaximumLogFileSize; }
  /// A value below 262,144 is stored as 262,144.
  void SetMaximumLogFileSize(int32_t value);
  int32_t GetLogCategories() const noexcept { return FLogCategories; }
  void SetLogCategories(int32_t value);
  const std::u16string& GetCatalogName() const noexcept { return FCatalogName; }
  void SetCatalogName(std::u16string_view value);
  const std::u16string& GetCatalogExtension() const noexcept { return FCatalogExtension; }
  void SetCatalogExtension(std::u16string_view value);
  const std::u16string& GetRowExtension() const noexcept { return FRowExtension; }
  void SetRowExtension(std::u16string_view value);
  const std::u16string& GetIndexExtension() const noexcept { return FIndexExtension; }
  void SetIndexExtension(std::u16string_view value);
  const std::u16string& GetBlobExtension() const noexcept { return FBlobExtension; }
  void SetBlobExtension(std::u16string_view value);
  const std::u16string& GetPublishExtension() const noexcept { return FPublishExtension; }
  void SetPublishExtension(std::u16string_view value);
  const std::u16string& GetCopyExtension() const noexcept { return FCopyExtension; }
  void SetCopyExtension(std::u16string_view value);
  const std::u16string& GetBackupExtension() const noexcept { return FBackupExtension; }
  void SetBackupExtension(std::u16string_view value);
  const std::u16string& GetUpdateExtension() const noexcept { return FUpdateExtension; }
  void SetUpdateExtension(std::u16string_view value);
  const std::u16string& GetTempTablesPath() const noexcept { return FTempTablesPath; }
  void SetTempTablesPath(std::u16string_view value);
  /// Kept for the settings' stored form; no table shows a password.
  bool GetShowPasswords() const noexcept { return FShowPasswords; }
  void SetShowPasswords(bool value);
  bool GetShowCatalogInfo() const noexcept { return FShowCatalogInfo; }
  void SetShowCatalogInfo(bool value);
  bool GetCacheModuleLibraries() const noexcept { return FCacheModuleLibraries; }
  void SetCacheModuleLibraries(bool value);
  /// Changeable at any time.
  bool GetStatementLogging() const noexcept { return FStatementLogging; }
  void SetStatementLogging(bool value) noexcept { FStatementLogging = value; }
  uint32_t GetMinStatementExecutionTime() const noexcept { return FMinStatementExecutionTime; }
  /// Ignores 0; while the owner is open, clears the shorter statements from
  /// the engine's list. Changeable at any time.
  void SetMinStatementExecutionTime(uint32_t value);
  int32_t GetMaxLoggedStatements() const noexcept { return FMaxLoggedStatements; }
  /// Ignores values below 1; while the owner is open, sets the list's
  /// maximum. Changeable at any time.
  void SetMaxLoggedStatements(int32_t value);

  /// Whether digest is the digest of the current or of the default signature.
  bool ValidateSignature(const TCVLDigest& digest) const;
  /// Copies every setting and digest but the flush interval (null: nothing).
  void Assign(const TCVLEngineManagerSettings* fromSettings);

 private:
  // Digests text in the form of the current character set (nothing for an
  // unknown one).
  void ComputeDigest(TCVLDigest& digest, std::u16string_view text) const;
  // Stores a text setting that differs ignoring case (or, when sensitive,
  // with regard to case) after the open-state check; whether it changed.
  bool SetText(std::u16string& field, std::u16string_view value, bool caseSensitive);
  template <typename T>
  void SetValue(T& field, T value);

  TCVLEngineSettingsOwner* FOwner;
  int32_t FCharacterSet = 1;
  bool FBufferedFileIO = false;
  TCVLBufferedFileIOSettings FBufferedFileIOSettings;
  int32_t FBufferedFileIOFlushInterval = 60;
  std::u16string FSignature{kDefaultSignature};
  TCVLDigest FSignatureDigest;
  TCVLDigest FDefaultSignatureDigest;
  std::u16string FEncryptionPassword{kDefaultEncryptionPassword};
  TCVLDigest FEncryptionPasswordDigest;
  std::u16string FCommsEncryptionPassword{kDefaultEncryptionPassword};
  TCVLDigest FCommsEncryptionPasswordDigest;
  bool FConfigMemory = false;
  bool FConfigMemorySessionIsolation = false;
  std::u16string FConfigPath;
  std::u16string FConfigName = u"CVLConfig";
  std::u16string FConfigExtension = u".CVLCfg";
  std::u16string FLockExtension = u".CVLLck";
  std::u16string FLogExtension = u".CVLLog";
  int32_t FMaximumLogFileSize = 16777216;
  int32_t FLogCategories = 7;
  std::u16string FCatalogName = u"CVLDatabase";
  std::u16string FCatalogExtension = u".CVLCat";
  std::u16string FRowExtension = u".CVLTbl";
  std::u16string FIndexExtension = u".CVLIdx";
  std::u16string FBlobExtension = u".CVLBlb";
  std::u16string FPublishExtension = u".CVLPbl";
  std::u16string FCopyExtension = u".Old";
  std::u16string FBackupExtension = u".CVLBkp";
  std::u16string FUpdateExtension = u".CVLUpd";
  std::u16string FTempTablesPath;
  bool FShowPasswords = true;
  bool FShowCatalogInfo = true;
  bool FCacheModuleLibraries = false;
  bool FStatementLogging = false;
  uint32_t FMinStatementExecutionTime = 30000;
  int32_t FMaxLoggedStatements = TCVLLoggedStatements::kDefaultMaxCount;
};

}  // namespace cvl
