#include "slt/cvlsltrunner.h"

#include <ostream>
#include <stdexcept>

#include "client_server/cvlmixed.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "slt/cvlsltdialect.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::slt {

// ---- The engine ------------------------------------------------------------------------

class TScriptDatabase {
 public:
  TScriptDatabase() {
    FEngine = CreateLocalEngineManager();
    FEngine->GetSettings().SetConfigMemory(true);
    FEngine->GetSettings().SetConfigMemorySessionIsolation(true);
    FEngine->Open();
    FSession = std::make_unique<TCVLMixedSessionManager>(FEngine.get(), false);
    FSession->Open(u"slt_run", u"Script", u"");
    FSession->Login(u"Administrator", FSession->GetSecuritySettings().AdminPassword);

    TCVLUpdateGuard update(*FSession->GetConfigManager());
    std::unique_ptr<TCVLConfigObject> made(
        FSession->GetConfig()->GetDatabases().GetNewObject(FSession->GetCurrentUser()));
    auto& database = static_cast<TCVLDatabaseContainer&>(*made);
    database.SetName(u"Script");
    database.SetInMemory(true);
    database.GrantAllPrivileges(FSession->GetConfig()->GetSystemUser(), FSession->GetCurrentUser());
    FSession->GetConfig()->GetDatabases().Add(made.release());
    update.End();
    FDatabase =
        static_cast<TCVLLocalDatabaseManager*>(FSession->OpenDatabase(u"Script", TCVLLockType::ltShared));
  }

  ~TScriptDatabase() {
    FSession.reset();
    FEngine->Close();
  }
  TScriptDatabase(const TScriptDatabase&) = delete;
  TScriptDatabase& operator=(const TScriptDatabase&) = delete;

  std::vector<TCell> Execute(const std::string& Sql, size_t& Columns) {
    Columns = 0;
    TCVLStatementManager* statement = FDatabase->PrepareStatement(UTF8ToUTF16(Sql));
    TCVLScopeExit freeStatement([&] { FDatabase->FreeStatementManager(statement); });
    statement->SetWantLiveResult(false);
    TCVLCursor* cursor = statement->Execute();
    if (cursor == nullptr) return {};
    TCVLScopeExit freeCursor([&] { FDatabase->FreePreparedObject(FDatabase->GetCursors(), cursor); });
    std::vector<TCell> cells;
    std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
    std::vector<int32_t> visible;
    {
      TCVLRowValues& values = row->GetValues();
      for (int32_t i = 0; i < values.GetCount(); ++i)
        if (!values.GetRowValue(i).GetColumn().GetHidden()) visible.push_back(i);
    }
    Columns = visible.size();
    for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
      cursor->GetCurrentRow(*row, false);
      for (int32_t i : visible) cells.push_back(Cell(*row->GetValues().GetItem(i)));
    }
    return cells;
  }

 private:
  static TCell Cell(const TCVLValue& Value) {
    TCell cell;
    if (Value.GetNull()) return cell;
    switch (Value.GetDataType()) {
      case kTypeBoolean:
      case kTypeSmallInt:
      case kTypeInteger:
      case kTypeBigInt:
        cell.Kind = TCell::TKind::Integer;
        cell.Integer = Value.GetAsLargeInt();
        break;
      case kTypeFloat:
      case kTypeDecimal:
        cell.Kind = TCell::TKind::Real;
        cell.Real = Value.GetAsDouble();
        break;
      default:
        cell.Kind = TCell::TKind::Text;
        break;
    }
    cell.Text = UTF16ToUTF8(Value.GetAsString());
    return cell;
  }

  std::unique_ptr<TCVLEngineManager> FEngine;
  std::unique_ptr<TCVLLocalSessionManager> FSession;
  TCVLLocalDatabaseManager* FDatabase = nullptr;
};

// ---- The list of differences ---------------------------------------------------------------

void TDifferences::Load(std::string_view Text) {
  int32_t lineNumber = 0;
  while (!Text.empty()) {
    const size_t end = Text.find('\n');
    std::string_view line = Text.substr(0, end);
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t colon = line.find(':');
    const size_t space = line.find(' ');
    int32_t recordLine = 0;
    bool valid = colon != std::string_view::npos && space != std::string_view::npos && colon > 0 &&
                 space > colon + 1 && line.find_first_not_of(' ', space) != std::string_view::npos;
    if (valid) {
      for (char c : line.substr(colon + 1, space - colon - 1)) {
        valid = valid && c >= '0' && c <= '9' && recordLine < 100000000;
        if (valid) recordLine = recordLine * 10 + (c - '0');
      }
    }
    if (!valid)
      throw std::runtime_error("differences line " + std::to_string(lineNumber) +
                               ": expected \"FILE:LINE RULE\"");
    FRules[{std::string(line.substr(0, colon)), recordLine}] = std::string(line.substr(space + 1));
  }
}

const std::string* TDifferences::Find(std::string_view FileName, int32_t Line) const {
  const auto found = FRules.find(std::make_pair(std::string(FileName), Line));
  return found == FRules.end() ? nullptr : &found->second;
}

// ---- The runner ---------------------------------------------------------------------------------

namespace {

// The engine's error for a named object that does not exist.
constexpr int32_t kObjectNotFound = 401;

}  // namespace

TScriptRunner::TScriptRunner() = default;
TScriptRunner::~TScriptRunner() = default;

std::vector<TCell> TScriptRunner::Execute(const std::string& Sql, size_t& Columns) {
  if (!FDatabase) FDatabase = std::make_unique<TScriptDatabase>();
  return FDatabase->Execute(Sql, Columns);
}

std::string TScriptRunner::Check(const TRecord& Record, int64_t Threshold) {
  size_t columns = 0;
  std::vector<TCell> cells;
  const TAdaptedSql adapted = AdaptSpelling(Record.Sql);
  try {
    cells = Execute(adapted.Sql, columns);
  } catch (const ECVLException& error) {
    if (Record.Kind == TRecordKind::Statement && Record.ExpectError) return {};
    if (adapted.MissingObjectAllowed && error.GetErrorCode() == kObjectNotFound) return {};
    return "error " + std::to_string(error.GetErrorCode()) + ": " + UTF16ToUTF8(error.GetMessage());
  } catch (const std::exception& error) {
    return std::string("failure outside the engine's errors: ") + error.what();
  }
  if (Record.Kind == TRecordKind::Statement) return Record.ExpectError ? "no error, one was expected" : "";
  if (!Record.HasResult) return {};
  if (columns != Record.Types.size())
    return std::to_string(columns) + " columns, " + std::to_string(Record.Types.size()) + " expected";
  std::vector<std::string> values;
  values.reserve(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) values.push_back(FormatCell(Record.Types[i % columns], cells[i]));
  values = Arrange(std::move(values), columns, Record.SortMode);
  if (Record.Hashed) {
    const std::string hash = HashValues(values);
    if (static_cast<int64_t>(values.size()) == Record.HashedCount && hash == Record.Hash) return {};
    return std::to_string(values.size()) + " values hashing to " + hash;
  }
  if (values == Record.Values) return {};
  // A long result is shown as the file would show it.
  if (Threshold > 0 && static_cast<int64_t>(values.size()) > Threshold)
    return std::to_string(values.size()) + " values hashing to " + HashValues(values);
  std::string shown;
  for (const std::string& value : values) shown += (shown.empty() ? "" : " ") + value;
  return "got [" + shown + "]";
}

TScriptSummary TScriptRunner::Run(std::string_view FileName, std::string_view Text,
                                  const TDifferences& Differences, std::ostream& Log) {
  FDatabase.reset();
  TScriptSummary summary;
  int64_t threshold = 8;
  for (const TRecord& record : ParseScript(Text)) {
    const std::string where = std::string(FileName) + ":" + std::to_string(record.Line) + ": ";
    if (record.Kind == TRecordKind::Malformed) {
      ++summary.Failed;
      Log << where << record.Error << '\n';
      continue;
    }
    if (!RunsOn(record.Conditions, kEngineName)) continue;
    if (record.Kind == TRecordKind::Halt) break;
    if (record.Kind == TRecordKind::HashThreshold) {
      threshold = record.Threshold;
      continue;
    }
    const std::string failure = Check(record, threshold);
    const std::string* rule = Differences.Find(FileName, record.Line);
    if (failure.empty() && rule == nullptr) {
      ++summary.Passed;
    } else if (failure.empty()) {
      ++summary.Failed;
      Log << where << "listed as a difference but gives the expected result\n";
    } else if (rule != nullptr) {
      ++summary.ListedDifferences;
      Log << where << "listed difference (" << *rule << "): " << failure << '\n';
    } else {
      ++summary.Failed;
      Log << where << failure << '\n';
    }
  }
  FDatabase.reset();
  return summary;
}

}  // namespace cvl::slt
