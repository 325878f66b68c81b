// The buffering rules and the slow-statement list of the engine settings.
#include <algorithm>

#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvllike.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprlexer.h"
#include "storage/cvlenginesettings.h"

namespace cvl {
namespace {

[[noreturn]] void IndexError(int32_t index) {
  throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(index)}));
}

constexpr std::u16string_view kModifyEngine = u"MODIFY ENGINE";

// Holds a read/write lock for writing for the life of the guard.
class TWriteGuard {
 public:
  explicit TWriteGuard(TCVLReadWriteLock& lock) : FLock(lock) { FLock.EnterWrite(kCVLInfinite); }
  ~TWriteGuard() { FLock.LeaveWrite(); }
  TWriteGuard(const TWriteGuard&) = delete;
  TWriteGuard& operator=(const TWriteGuard&) = delete;

 private:
  TCVLReadWriteLock& FLock;
};

}  // namespace

// ---- One buffering rule ----------------------------------------------------------

TCVLBufferedFileIOSetting::TCVLBufferedFileIOSetting(std::u16string_view fileName,
                                                     int32_t fileBufferBlockSize,
                                                     int32_t maximumFileBufferSize,
                                                     int32_t fileBufferFlushAge, bool fileBufferFlushDisk) {
  Update(fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge, fileBufferFlushDisk);
}

void TCVLBufferedFileIOSetting::Update(std::u16string_view fileName, int32_t fileBufferBlockSize,
                                       int32_t maximumFileBufferSize, int32_t fileBufferFlushAge,
                                       bool fileBufferFlushDisk) {
  FFileName = fileName;
  FFileBufferBlockSize = fileBufferBlockSize;
  FMaximumFileBufferSize = maximumFileBufferSize;
  FFileBufferFlushAge = fileBufferFlushAge;
  FFileBufferFlushDisk = fileBufferFlushDisk;
}

void TCVLBufferedFileIOSetting::Assign(const TCVLBufferedFileIOSetting& fromSetting) {
  Update(fromSetting.FFileName, fromSetting.FFileBufferBlockSize, fromSetting.FMaximumFileBufferSize,
         fromSetting.FFileBufferFlushAge, fromSetting.FFileBufferFlushDisk);
}

// ---- The rules -----------------------------------------------------------------------

void TCVLBufferedFileIOSettings::CheckNotOpened() const {
  if (FOwner != nullptr) FOwner->CheckNotOpened(kModifyEngine);
}

TCVLBufferedFileIOSetting& TCVLBufferedFileIOSettings::GetFileSetting(int32_t index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
  return *FFileSettings[static_cast<size_t>(index)];
}

void TCVLBufferedFileIOSettings::Add(std::u16string_view fileName, int32_t fileBufferBlockSize,
                                     int32_t maximumFileBufferSize, int32_t fileBufferFlushAge,
                                     bool fileBufferFlushDisk) {
  CheckNotOpened();
  for (const auto& setting : FFileSettings) {
    if (SameString(setting->GetFileName(), fileName)) {
      setting->Update(fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge,
                      fileBufferFlushDisk);
      return;
    }
  }
  FFileSettings.push_back(std::make_unique<TCVLBufferedFileIOSetting>(
      fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge, fileBufferFlushDisk));
}

bool TCVLBufferedFileIOSettings::Remove(std::u16string_view fileName) {
  CheckNotOpened();
  const auto it = std::find_if(FFileSettings.begin(), FFileSettings.end(), [&](const auto& setting) {
    return SameString(setting->GetFileName(), fileName);
  });
  if (it == FFileSettings.end()) return false;
  FFileSettings.erase(it);
  return true;
}

void TCVLBufferedFileIOSettings::Clear() {
  CheckNotOpened();
  FFileSettings.clear();
}

void TCVLBufferedFileIOSettings::Assign(const TCVLBufferedFileIOSettings& fromSettings) {
  if (&fromSettings == this) return;
  CheckNotOpened();
  FFileSettings.clear();
  for (const auto& setting : fromSettings.FFileSettings) {
    auto copy = std::make_unique<TCVLBufferedFileIOSetting>();
    copy->Assign(*setting);
    FFileSettings.push_back(std::move(copy));
  }
}

TCVLBufferedFileIOSetting* TCVLBufferedFileIOSettings::Find(std::u16string_view fileName) const {
  for (auto it = FFileSettings.rbegin(); it != FFileSettings.rend(); ++it) {
    if (MatchString(fileName, (*it)->GetFileName(), 0, false)) return it->get();
  }
  return nullptr;
}

// ---- Slow statements -------------------------------------------------------------------

TCVLLoggedStatements::TCVLLoggedStatements(TCVLEnvironment* environment)
    : FEnvironment(environment != nullptr ? environment : &Environment()) {}

const TCVLLoggedStatement& TCVLLoggedStatements::GetStatement(int32_t index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
  return FStatements[static_cast<size_t>(index)];
}

int32_t TCVLLoggedStatements::FindPosition(uint32_t executionTime) const {
  int32_t low = 0;
  int32_t high = GetCount() - 1;
  int32_t middle = 0;
  bool smaller = false;
  while (low <= high) {
    middle = (low + high) / 2;
    const uint32_t time = FStatements[static_cast<size_t>(middle)].ExecutionTime;
    if (executionTime > time) {
      high = middle - 1;
      smaller = false;
    } else if (executionTime < time) {
      low = middle + 1;
      smaller = true;
    } else {
      smaller = false;
      break;
    }
  }
  return smaller ? middle + 1 : middle;
}

namespace {

/// Reads the tokens of a statement; an unreadable text raises.
class TStatementTokens : public TCVLExprLexer {
 public:
  explicit TStatementTokens(std::u16string_view Text) { ResetLexer(Text); }

 protected:
  void ExpressionError(const std::u16string& Msg, int32_t /*Line*/, int32_t /*Column*/) override {
    throw EGeneralException(Msg);
  }
};

}  // namespace

std::u16string RedactStatementPasswords(std::u16string_view sql) {
  std::u16string redacted;
  try {
    TStatementTokens tokens(sql);
    size_t copied = 0;
    bool afterPassword = false;
    for (char16_t kind = tokens.NextToken(); kind != tkEndOfText; kind = tokens.NextToken()) {
      if (kind == tkString && afterPassword) {
        const size_t start = static_cast<size_t>(tokens.GetTokenPos() - 1);
        redacted.append(sql.substr(copied, start - copied));
        redacted.append(u"'<Password>'");
        copied = start + tokens.GetTokenAsLiteral().size();
      }
      afterPassword = kind == tkSymbol && SameString(tokens.GetTokenAsString(), u"PASSWORD");
    }
    redacted.append(sql.substr(copied));
  } catch (const Exception&) {
    return {};
  }
  return redacted;
}

void TCVLLoggedStatements::Add(std::u16string_view userName, std::u16string_view processName,
                               int32_t sessionID, std::u16string_view sessionName,
                               std::u16string_view sessionDescription, std::u16string_view databaseName,
                               std::u16string_view sql, uint32_t executionTime, int32_t rowsAffected) {
  TWriteGuard guard(FLock);
  if (GetCount() >= FMaxCount && !FStatements.empty()) FStatements.pop_back();
  const int32_t position = FindPosition(executionTime);
  TCVLLoggedStatement entry;
  entry.DateTime = CurrentTimeStamp(false, *FEnvironment);
  entry.UserName = userName;
  entry.ProcessName = processName;
  entry.SessionID = sessionID;
  entry.SessionName = sessionName;
  entry.SessionDescription = sessionDescription;
  entry.DatabaseName = databaseName;
  entry.SQL = RedactStatementPasswords(sql);
  entry.ExecutionTime = executionTime;
  entry.RowsAffected = rowsAffected;
  FStatements.insert(FStatements.begin() + position, std::move(entry));
}

void TCVLLoggedStatements::Clear(uint32_t minExecutionTime) {
  TWriteGuard guard(FLock);
  const int32_t cut = minExecutionTime == 0 ? 0 : FindPosition(minExecutionTime);
  FStatements.resize(static_cast<size_t>(cut));
}

void TCVLLoggedStatements::SetMaxCount(int32_t value) {
  TWriteGuard guard(FLock);
  if (value < 0) value = 0;
  if (value < FMaxCount && value < GetCount()) FStatements.resize(static_cast<size_t>(value));
  FMaxCount = value;
}

void TCVLLoggedStatements::BeginRead() {
  FLock.EnterRead(kCVLInfinite);
}

void TCVLLoggedStatements::EndRead() {
  FLock.LeaveRead();
}

}  // namespace cvl
