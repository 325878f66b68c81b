// The log file and its events. Each configuration keeps a log of events
// (information, warnings, errors, with the session, user, process and
// function that caused them) in a ring of fixed-size records behind a
// 4-byte header: once the file reaches its maximum size, new events
// overwrite the oldest. Sessions of every process append under the log
// object's transaction and write locks; readers hold its read lock and notice
// new events through the header's next-event number. The byte layout is in
// docs/formats/log-file.md.
//
// Every number read from the file is checked before use: a header or record
// that does not fit the file raises 100. A log whose header is damaged is
// moved aside when the next event is appended (its bytes copied to the
// damaged-file name, the file emptied in place under the log's write lock,
// so that every session and process goes on with the same new log), and the
// warning handler is told once the event is written.
//
// Thread-safety: none; a manager belongs to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlobjectlock.h"

namespace cvl {

class TCVLLockManager;

/// One event of the log.
class TCVLLogEvent : public TCVLBaseObject {
 public:
  /// Limits of the texts on save, in characters.
  static constexpr int32_t kDescriptionLimit = 300;
  static constexpr int32_t kProductTypeLimit = 10;
  static constexpr int32_t kNameLimit = 30;  ///< user, process, session names
  static constexpr int32_t kSessionDescriptionLimit = 60;
  static constexpr int32_t kAddressLimit = 16;

  int32_t Category = 0;  ///< 0 Information, 1 Warning, 2 Error
  int32_t FunctionCode = 0;
  int32_t ErrorCode = 0;
  std::u16string Description;
  int64_t DateTime = 0;
  Currency Version;
  int32_t Build = 0;
  std::u16string ProductType;
  std::u16string UserName;
  std::u16string ProcessName;
  int32_t ThreadID = 0;
  int32_t SessionID = 0;
  std::u16string SessionName;
  std::u16string SessionDescription;
  std::u16string Address;
  bool Encrypted = false;

  /// "Information", "Warning" or "Error"; empty for another category.
  std::u16string GetCategoryName() const;
  /// The name of the function code.
  std::u16string GetFunctionName() const;
  void Assign(const TCVLLogEvent& fromEvent);
  /// True when every field is equal.
  bool Compare(const TCVLLogEvent& eventToCompare) const;
};

/// Called with the log object when the events changed.
using TCVLLogNotifyEvent = std::function<void(TCVLLockableObject& log)>;
/// Called with a warning's text (a damaged log moved aside).
using TCVLLogWarningEvent = std::function<void(const std::u16string& message)>;

/// The log file: appending and reading events.
class TCVLLogManager : public TCVLBaseObject {
 public:
  static constexpr int32_t kHeaderSize = 4;
  static constexpr int32_t kDefaultMaximumFileSize = 16777216;

  /// characterSet: of the configuration that owns the log (0 ANSI: records of
  /// 512 bytes; 1 Unicode: 1024 bytes).
  TCVLLogManager(TCVLLockableObject* logToManage, TCVLLockManager* lockManagerToUse,
                 TCVLFileManager* fileManagerToUse, int32_t characterSet);
  ~TCVLLogManager() override;

  TCVLLockableObject* GetLog() const noexcept { return FLog; }
  int32_t GetRecordSize() const noexcept { return FRecordSize; }
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  void SetFileName(std::u16string_view value) { FFileName = value; }
  int32_t GetMaximumFileSize() const noexcept { return FMaximumFileSize; }
  void SetMaximumFileSize(int32_t value) noexcept { FMaximumFileSize = value; }
  int32_t GetNextEventNumber() const noexcept { return FNextEventNumber; }
  bool GetOpened() const noexcept { return FOpened; }
  bool GetUpdating() const noexcept { return FUpdating; }
  void SetLogEventsChanged(TCVLLogNotifyEvent value) { FLogEventsChanged = std::move(value); }
  /// Called after an append that found the log damaged and moved it aside.
  void SetOnWarning(TCVLLogWarningEvent value) { FOnWarning = std::move(value); }

  void Open();
  void Close();
  /// Closes and deletes the file.
  void Drop();
  /// Appends one event; a failure releases the locks and passes on.
  void LogEvent(const TCVLLogEvent& event);
  /// The read bracket: the outermost one takes the read lock and checks for
  /// changes.
  void BeginRead();
  void EndRead();
  /// Re-reads the header; true (after LogEventsChanged) when the next event
  /// number moved.
  bool CheckForChanges();
  /// The oldest event; false when there is none.
  bool First(TCVLLogEvent& event);
  /// The next event towards the newest; false after the newest.
  bool Next(TCVLLogEvent& event);
  /// Forces the events written so far to disk (nothing when not open).
  void ForceToDisk();

  // ---- Virtual operations ----------------------------------------------------

  /// The file name.
  virtual std::u16string GetFullFileName();
  /// Where a damaged log's bytes are kept: the full file name and ".Old".
  virtual std::u16string GetFullDamagedFileName();
  /// Raises 101 "There was an error updating the %s %s (%s)" with "The file
  /// is read-only".
  [[noreturn]] virtual void UpdateError();
  /// Raises 100 "There is an error in the metadata for the %s %s (%s)".
  [[noreturn]] virtual void ReadError(std::u16string_view message);
  virtual void InternalOpen();
  virtual void InternalClose();
  /// Whether each event is forced to disk as it is written (by default);
  /// without, it is written and left to a later ForceToDisk.
  virtual bool ForceEachEvent() { return true; }

 private:
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  void ReadHeader();
  // Reads the header into NextEventNumber; what is wrong with it when it
  // does not fit the file (then the number stays as it was), else empty.
  std::u16string ReadHeaderChecked();
  // Copies the damaged log to the damaged-file name and empties it (under
  // the transaction lock; takes the write lock); the warning is kept for
  // LogEvent to give once the event is written.
  void MoveDamagedAside(const std::u16string& damage);
  void WriteHeader();
  void WriteEvent();
  bool ReadEvents();
  // Saves event into the write stream, cut to fit one record.
  void SaveEvent(const TCVLLogEvent& event);
  // Loads the event at the read stream's position and moves to the next
  // record; false when no whole record is left.
  bool LoadEvent(TCVLLogEvent& event);
  void ReadText(std::u16string& value, int32_t limit, int32_t recordEnd);
  void WriteAt(int64_t offset, const void* buffer, int32_t count);
  TCVLFileStream& Stream();

  TCVLLockableObject* FLog;
  TCVLLockManager* FLockManager;
  TCVLFileManager* FFileManager;
  int32_t FCharacterSet;
  int32_t FRecordSize;
  std::u16string FFileName;
  std::unique_ptr<TCVLFileStream> FFileStream;
  int32_t FMaximumFileSize = kDefaultMaximumFileSize;
  int32_t FNextEventNumber = 1;
  int32_t FNextEventReadNumber = 1;
  bool FLoopedOnce = false;
  TCVLMemoryStream FReadStream;
  TCVLMemoryStream FWriteStream;
  bool FOpened = false;
  bool FUpdating = false;
  int32_t FReadLockCounter = 0;
  TCVLLogNotifyEvent FLogEventsChanged;
  TCVLLogWarningEvent FOnWarning;
  std::u16string FPendingWarning;
};

}  // namespace cvl
