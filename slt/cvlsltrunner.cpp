/*
 * Runs the records of a test script against an in-memory engine and judges each outcome. Run
 * parses the script; Check adapts a record's SQL, executes it, and formats and compares the
 * result, filling a TOutcome on the way. When Check reports a failure and the record is on the
 * list of differences, CheckRule decides from that same TOutcome whether the engine deviated just
 * as the named rule says. The database is made on first use, lives through one script so that its
 * statements build on each other, and is dropped before the next.
 */
#include "slt/cvlsltrunner.h"

#include <cctype>
#include <cstdio>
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
  // Builds a private engine with one session and one in-memory database. The login comes before
  // the database is made, as its creation and its grants name the current user.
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
    // The list takes over the object here; until then made frees it if a step throws.
    FSession->GetConfig()->GetDatabases().Add(made.release());
    update.End();
    FDatabase =
        static_cast<TCVLLocalDatabaseManager*>(FSession->OpenDatabase(u"Script", TCVLLockType::ltShared));
  }

  ~TScriptDatabase() {
    // The session holds a pointer to the engine, so it goes first, while the engine is still open.
    FSession.reset();
    FEngine->Close();
  }
  TScriptDatabase(const TScriptDatabase&) = delete;
  TScriptDatabase& operator=(const TScriptDatabase&) = delete;

  TCVLLocalDatabaseManager& Database() { return *FDatabase; }

  std::vector<TCell> Execute(const std::string& Sql, size_t& Columns) {
    // Set first, so that a failed statement or one without a cursor reports no columns.
    Columns = 0;
    TCVLStatementManager* statement = FDatabase->PrepareStatement(UTF8ToUTF16(Sql));
    TCVLScopeExit freeStatement([&] { FDatabase->FreeStatementManager(statement); });
    statement->SetWantLiveResult(false);
    TCVLCursor* cursor = statement->Execute();
    if (cursor == nullptr) return {};
    // Guards run in reverse order of their declaration, so the cursor is released before the
    // statement it came from, also when a read below throws.
    TCVLScopeExit freeCursor([&] { FDatabase->FreePreparedObject(FDatabase->GetCursors(), cursor); });
    std::vector<TCell> cells;
    std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
    std::vector<int32_t> visible;
    {
      TCVLRowValues& values = row->GetValues();
      for (int32_t i = 0; i < values.GetCount(); ++i)
        if (!values.GetRowValue(i).GetColumn().GetHidden()) visible.push_back(i);
    }
    // Taken from the layout and not from the rows, so an empty result still has its column count
    // checked. Hidden columns are in neither the count nor the cells.
    Columns = visible.size();
    for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
      cursor->GetCurrentRow(*row, false);
      for (int32_t i : visible) cells.push_back(Cell(*row->GetValues().GetItem(i)));
    }
    return cells;
  }

 private:
  // Booleans count as integers, and a decimal is carried as a double. Text is filled for numbers
  // too, because a script may declare a number's column as T. A null keeps the default kind and no
  // text.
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

  // Members are destroyed in reverse order: if the constructor throws, the session still goes
  // before the engine it points to.
  std::unique_ptr<TCVLEngineManager> FEngine;
  std::unique_ptr<TCVLLocalSessionManager> FSession;
  TCVLLocalDatabaseManager* FDatabase = nullptr;
};

// ---- The list of differences ---------------------------------------------------------------

namespace {

// The engine's errors the rules expect.
constexpr int32_t kInvalidStatement = 700;
constexpr int32_t kObjectInUse = 201;

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return Text;
}

// Tells a rule that gives a different result from one that refuses the record by the first seven
// letters of its description. That wording is thus part of the logic: a refusal rule must begin
// with "refused". An unknown name gives false as well, so KnownRule has to be asked first.
bool ResultRule(std::string_view Rule) {
  for (const auto& [name, description] : DifferenceRules())
    if (name == Rule) return description.substr(0, 7) != "refused";
  return false;
}

bool KnownRule(std::string_view Rule) {
  for (const auto& [name, description] : DifferenceRules())
    if (name == Rule) return true;
  return false;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& DifferenceRules() {
  // A new refusal rule also needs a branch in CheckRule; a new result rule needs only its entry
  // here.
  static const std::vector<std::pair<std::string_view, std::string_view>> rules = {
      {"one-sign",
       "refused: only one sign stands before a value (- - 1, - + x: error 700 at the second sign)"},
      {"null-constant",
       "refused: a NULL constant has no type and is no operand of a comparison, arithmetic or a sign (error "
       "700 "
       "naming NULL)"},
      {"typed-comparison",
       "refused: the two sides of a comparison or IN have comparable types ('a' IN (SELECT an integer "
       "column): "
       "error 700)"},
      {"view-in-use", "refused: a view that another view reads cannot be dropped (error 201)"},
      {"float-division", "the quotient of two integers is a Float: 7 / 2 is 3.5, not 3"},
      {"in-null",
       "IN and NOT IN are never NULL for a non-NULL value: 5 IN (1, NULL) is False, 5 NOT IN (1, NULL) True; "
       "a NULL "
       "tested value gives NULL, also for an empty list"},
  };
  return rules;
}

// Reads lines such as "a.test:120 float-division => 3.5", stored under the pair a.test and 120.
// The first fault throws, and the lines before it stay loaded.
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
    // The first colon and the first blank count, so a file name can hold neither. At least one
    // digit must stand between them, and a rule after the blank.
    bool valid = colon != std::string_view::npos && space != std::string_view::npos && colon > 0 &&
                 space > colon + 1 && line.find_first_not_of(' ', space) != std::string_view::npos;
    if (valid) {
      for (char c : line.substr(colon + 1, space - colon - 1)) {
        // The bound is tested before the multiplication: 99999999 may still grow to 999999999,
        // which fits an int32_t, and a further digit is refused.
        valid = valid && c >= '0' && c <= '9' && recordLine < 100000000;
        if (valid) recordLine = recordLine * 10 + (c - '0');
      }
    }
    if (!valid)
      throw std::runtime_error("differences line " + std::to_string(lineNumber) +
                               ": expected \"FILE:LINE RULE\"");
    std::string_view rest = line.substr(space + 1);
    TDifference difference;
    const size_t arrow = rest.find("=>");
    difference.Rule = std::string(Trim(rest.substr(0, arrow)));
    // Nothing after the arrow is a valid result: it stands for a query that gives no values.
    if (arrow != std::string_view::npos) difference.Result = std::string(Trim(rest.substr(arrow + 2)));
    if (!KnownRule(difference.Rule))
      throw std::runtime_error("differences line " + std::to_string(lineNumber) + ": unknown rule \"" +
                               difference.Rule + "\"");
    if (ResultRule(difference.Rule) != (arrow != std::string_view::npos))
      throw std::runtime_error(
          "differences line " + std::to_string(lineNumber) + ": the rule " + difference.Rule +
          (arrow != std::string_view::npos ? " takes no result" : " needs \"=> RESULT\""));
    // A later line for the same file and line replaces the earlier one.
    FRules[{std::string(line.substr(0, colon)), recordLine}] = std::move(difference);
  }
}

// FileName must be spelled as in the list. The pointer leads into this object and is null for a
// record that is not listed.
const TDifference* TDifferences::Find(std::string_view FileName, int32_t Line) const {
  const auto found = FRules.find(std::make_pair(std::string(FileName), Line));
  return found == FRules.end() ? nullptr : &found->second;
}

// ---- The runner ---------------------------------------------------------------------------------

namespace {

// The engine's error for a named object that does not exist.
constexpr int32_t kObjectNotFound = 401;

}  // namespace

// Defined here, where TScriptDatabase is a complete type, as destroying the owning pointer
// requires it.
TScriptRunner::TScriptRunner() = default;
TScriptRunner::~TScriptRunner() = default;

std::vector<TCell> TScriptRunner::Execute(const std::string& Sql, size_t& Columns) {
  // The engine is opened by the first statement, so a script whose records are all skipped never
  // starts one.
  if (!FDatabase) FDatabase = std::make_unique<TScriptDatabase>();
  return FDatabase->Execute(Sql, Columns);
}

// May come before the first statement, so it makes the database too. Run starts by dropping the
// database, so a transaction begun here does not reach into a script.
void TScriptRunner::StartTransaction() {
  if (!FDatabase) FDatabase = std::make_unique<TScriptDatabase>();
  FDatabase->Database().StartTransaction({}, -1);
}

void TScriptRunner::EndTransaction(bool Commit) {
  if (!FDatabase) return;
  if (Commit)
    FDatabase->Database().Commit(false, false);
  else
    FDatabase->Database().Rollback();
}

namespace {

// The values as a script shows them: one by one, or hashed past the
// threshold.
std::string Shown(const std::vector<std::string>& Values, int64_t Threshold) {
  // With a threshold of 8, eight values are listed and nine are hashed; 0 or less always lists
  // them.
  if (Threshold > 0 && static_cast<int64_t>(Values.size()) > Threshold)
    return std::to_string(Values.size()) + " values hashing to " + HashValues(Values);
  std::string shown;
  for (const std::string& value : Values) shown += (shown.empty() ? "" : " ") + value;
  return shown;
}

// The offset in Sql of the error position "line L and column C" named in
// Message, or npos.
size_t ErrorOffset(const std::string& Sql, const std::string& Message) {
  const size_t at = Message.find("at line ");
  if (at == std::string::npos) return std::string::npos;
  int32_t line = 0, column = 0;
  if (std::sscanf(Message.c_str() + at, "at line %d and column %d", &line, &column) != 2 || line < 1 ||
      column < 1)
    return std::string::npos;
  size_t offset = 0;
  for (int32_t i = 1; i < line; ++i) {
    offset = Sql.find('\n', offset);
    if (offset == std::string::npos) return std::string::npos;
    ++offset;
  }
  offset += static_cast<size_t>(column - 1);
  return offset < Sql.size() ? offset : std::string::npos;
}

// The token an error 700 names: "... but instead found TOKEN)".
std::string FoundToken(const std::string& Message) {
  const std::string marker = "but instead found ";
  // The last occurrence is used, and the closing parenthesis at the end is cut off: "but instead
  // found NULL)" gives NULL. A message of another form gives an empty text.
  const size_t at = Message.rfind(marker);
  if (at == std::string::npos || Message.empty() || Message.back() != ')') return {};
  return Message.substr(at + marker.size(), Message.size() - 1 - at - marker.size());
}

bool IsSign(char C) {
  return C == '+' || C == '-';
}

}  // namespace

// Answers an empty text when the record behaves as expected, otherwise the reason. CheckRule reads
// Outcome after a failure, so it is filled before the early returns.
std::string TScriptRunner::Check(const TRecord& Record, int64_t Threshold, TOutcome& Outcome) {
  std::vector<TCell> cells;
  const TAdaptedSql adapted = AdaptSpelling(Record.Sql);
  // Error positions refer to the adapted text, so that is what CheckRule must search.
  Outcome.Sql = adapted.Sql;
  try {
    cells = Execute(adapted.Sql, Outcome.Columns);
  } catch (const ECVLException& error) {
    Outcome.Error = true;
    Outcome.ErrorCode = error.GetErrorCode();
    Outcome.Message = UTF16ToUTF8(error.GetMessage());
    // Any engine error satisfies a statement expected to fail; the code is not compared.
    if (Record.Kind == TRecordKind::Statement && Record.ExpectError) return {};
    if (adapted.MissingObjectAllowed && error.GetErrorCode() == kObjectNotFound) return {};
    return "error " + std::to_string(error.GetErrorCode()) + ": " + Outcome.Message;
  } catch (const std::exception& error) {
    return std::string("failure outside the engine's errors: ") + error.what();
  }
  if (Record.Kind == TRecordKind::Statement) return Record.ExpectError ? "no error, one was expected" : "";
  // A query without a stated result only has to run.
  if (!Record.HasResult) return {};
  const size_t columns = Outcome.Columns;
  // Must come before the formatting, which picks a type by i % columns: with equal counts the
  // index stays in range. With no columns there are no cells, so the division by zero never
  // happens.
  if (columns != Record.Types.size())
    return std::to_string(columns) + " columns, " + std::to_string(Record.Types.size()) + " expected";
  std::vector<std::string> values;
  values.reserve(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) values.push_back(FormatCell(Record.Types[i % columns], cells[i]));
  // Only the engine's values are sorted. The script's are compared as they stand, so they must be
  // listed in the sorted order.
  Outcome.Values = Arrange(std::move(values), columns, Record.SortMode);
  if (Record.Hashed) {
    const std::string hash = HashValues(Outcome.Values);
    if (static_cast<int64_t>(Outcome.Values.size()) == Record.HashedCount && hash == Record.Hash) return {};
    return std::to_string(Outcome.Values.size()) + " values hashing to " + hash;
  }
  if (Outcome.Values == Record.Values) return {};
  // A long result is shown as the file would show it.
  const std::string shown = Shown(Outcome.Values, Threshold);
  return Threshold > 0 && static_cast<int64_t>(Outcome.Values.size()) > Threshold ? shown
                                                                                  : "got [" + shown + "]";
}

// Called once Check has failed for a listed record. Answers an empty text when the outcome is the
// deviation the rule describes, otherwise what differs.
std::string TScriptRunner::CheckRule(const TDifference& Difference, const TOutcome& Outcome,
                                     int64_t Threshold) {
  const std::string& rule = Difference.Rule;
  if (ResultRule(rule)) {
    if (Outcome.Error) return "an error, the rule gives a result";
    // Either form of the rule's result is accepted: listed one by one, or
    // as the count and hash of the values.
    const std::string got = Shown(Outcome.Values, 0);
    const std::string hashed =
        std::to_string(Outcome.Values.size()) + " values hashing to " + HashValues(Outcome.Values);
    if (Difference.Result == got || Difference.Result == hashed) return {};
    return "the rule gives [" + Difference.Result + "], got [" + Shown(Outcome.Values, Threshold) + "]";
  }
  if (!Outcome.Error) return "no error, the rule refuses the record";
  bool follows = false;
  if (rule == "one-sign") {
    // The error stands at a sign that follows another sign.
    const size_t at = ErrorOffset(Outcome.Sql, Outcome.Message);
    const std::string found = FoundToken(Outcome.Message);
    // Steps back over blanks to the character before the sign: in "- - 1" the error is at offset
    // 2, before stops at 1, and offset 0 holds the first sign.
    size_t before = at;
    while (before != std::string::npos && before > 0 && Outcome.Sql[before - 1] == ' ') --before;
    follows = Outcome.ErrorCode == kInvalidStatement && (found == "+" || found == "-") &&
              at != std::string::npos && IsSign(Outcome.Sql[at]) && before > 0 &&
              IsSign(Outcome.Sql[before - 1]);
  } else if (rule == "null-constant") {
    // Parentheses and letter case do not matter: ((null)) is reduced to NULL.
    std::string found = FoundToken(Outcome.Message);
    while (found.size() >= 2 && found.front() == '(' && found.back() == ')')
      found = found.substr(1, found.size() - 2);
    for (char& c : found) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    follows = Outcome.ErrorCode == kInvalidStatement && found == "NULL" &&
              Outcome.Message.find(" expression but instead found ") != std::string::npos;
  } else if (rule == "typed-comparison") {
    // Accepts whatever operand the message names, as long as it names one.
    follows = Outcome.ErrorCode == kInvalidStatement &&
              Outcome.Message.find(" expression but instead found ") != std::string::npos &&
              !FoundToken(Outcome.Message).empty();
  } else if (rule == "view-in-use") {
    follows =
        Outcome.ErrorCode == kObjectInUse && Outcome.Message.find("still referenced") != std::string::npos;
  }
  // A refusal rule without a branch above ends here with follows false and is reported as a
  // failure.
  return follows ? "" : "error " + std::to_string(Outcome.ErrorCode) + ": " + Outcome.Message;
}

TScriptSummary TScriptRunner::Run(std::string_view FileName, std::string_view Text,
                                  const TDifferences& Differences, std::ostream& Log) {
  // Each script starts on an empty database.
  FDatabase.reset();
  TScriptSummary summary;
  int64_t threshold = 8;
  for (const TRecord& record : ParseScript(Text)) {
    const std::string where = std::string(FileName) + ":" + std::to_string(record.Line) + ": ";
    if (record.Kind == TRecordKind::Malformed) {
      // Counted before the conditions are looked at, so a malformed record fails whatever engine
      // it was meant for.
      ++summary.Failed;
      Log << where << record.Error << '\n';
      continue;
    }
    // Stands before the halt and the threshold, so that one meant for another engine changes
    // nothing.
    if (!RunsOn(record.Conditions, kEngineName)) continue;
    if (record.Kind == TRecordKind::Halt) break;
    if (record.Kind == TRecordKind::HashThreshold) {
      threshold = record.Threshold;
      continue;
    }
    TOutcome outcome;
    // A listed record is executed as well, since later records may depend on what it changes.
    const std::string failure = Check(record, threshold, outcome);
    const TDifference* difference = Differences.Find(FileName, record.Line);
    if (failure.empty() && difference == nullptr) {
      ++summary.Passed;
    } else if (failure.empty()) {
      // A listed record that matches after all is a failure, which keeps the list from holding
      // entries that no longer apply.
      ++summary.Failed;
      Log << where << "listed as a difference but gives the expected result\n";
    } else if (difference != nullptr) {
      // A listed record must still behave as its rule says.
      const std::string broken = CheckRule(*difference, outcome, threshold);
      if (broken.empty()) {
        // A confirmed difference counts neither as passed nor as failed.
        ++summary.ListedDifferences;
        ++summary.ByRule[difference->Rule];
      } else {
        ++summary.Failed;
        Log << where << "listed as " << difference->Rule << " but: " << broken << '\n';
      }
    } else {
      ++summary.Failed;
      Log << where << failure << '\n';
    }
  }
  // Closes the engine now instead of with the runner.
  FDatabase.reset();
  return summary;
}

}  // namespace cvl::slt
