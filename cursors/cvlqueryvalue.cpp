// The values of sub-queries: the query manager they own, the cursor on its
// result and the search that IN fills.
#include "cursors/cvlqueryvalue.h"

#include <string>
#include <utility>

#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/internal/cvlintegerset.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlguard.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"

namespace cvl {

// ---- A query run for its effect ------------------------------------------------------------

TCVLQueryManagerValue::TCVLQueryManagerValue(TCVLLocalExprEvaluator* EvaluatorToUse,
                                             int32_t CharacterSetToUse, TCVLExprToken* TokensToUse)
    : TCVLQueryReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {
  SetDataType(TokensToUse->GetDataType());
  SetSubType(TokensToUse->GetSubType());
  SetScale(TokensToUse->GetScale());
  SetCollation(TokensToUse->GetCollation());
  FQueryManager = std::make_unique<TCVLQueryManager>(EvaluatorToUse, TokensToUse);
}

TCVLQueryManagerValue::~TCVLQueryManagerValue() = default;

void TCVLQueryManagerValue::Prepare() {
  if (FPrepared) return;
  FQueryManager->Prepare();
  FPrepared = true;
}

bool TCVLQueryManagerValue::Execute() {
  std::unique_ptr<TCVLLocalCursor> none;
  bool foundChanges = false;
  return FQueryManager->Execute(false, std::u16string(), true, false, none, foundChanges, false);
}

void TCVLQueryManagerValue::ReportReferencedTables(
    const std::function<void(TCVLVirtualTableManager&)>& Report) const {
  for (int32_t i = 0; i < FQueryManager->GetNumReferencedTableManagers(); ++i)
    Report(*FQueryManager->GetReferencedTableManager(i));
}

// ---- A sub-query whose rows are read --------------------------------------------------------

TCVLQueryValue::~TCVLQueryValue() {
  FreeSubQuerySearch();
  FreeResultCursor();
}

TCVLValue* TCVLQueryValue::GetValue() const {
  if (FAnswered && FUse == TUse::uValue) return FAnswer->Value.get();
  if (!FResultCursor || !FResultCursorRow) return nullptr;
  return TCVLQueryManager::ResultColumnValue(*FResultCursorRow, 0);
}

bool TCVLQueryValue::Execute() {
  FAnswer = nullptr;
  FAnswered = false;
  if (bool continued = true; UseInKeys(continued)) return continued;
  std::string key;
  if (!FKeepAnswers || Use() == TUse::uNone || !AnswerKey(key)) return RunQuery();
  // This session's writes move the counter: what was kept may be out of
  // date.
  const int32_t counter = GetQueryManager().GetUpdateCounter();
  if (counter != FAnswersCounter) {
    FAnswers.clear();
    FInRowsBuilt = false;
    FAnswersCounter = counter;
  }
  if (const auto found = FAnswers.find(key); found != FAnswers.end()) {
    // IN's answer is kept once its search ran after the execution.
    if (FUse != TUse::uIn || found->second.In >= 0) {
      FAnswer = &found->second;
      FAnswered = true;
      return true;
    }
    FAnswers.erase(found);
  }
  // The rows of an IN sub-query that reads no outer column are the same
  // for every value searched within the build: they are read once (and
  // the tables under them checked once), not again for each new value.
  if (FUse == TUse::uIn && FOuterColumns.empty() && FInRowsBuilt && FResultCursor) {
    KeepAnswer(std::move(key));
    return true;
  }
  const bool continued = RunQuery();
  if (continued && FResultCursor) {
    FInRowsBuilt = FUse == TUse::uIn && FOuterColumns.empty();
    KeepAnswer(std::move(key));
  }
  return continued;
}

bool TCVLQueryValue::RunQuery() {
  ++FQueryRuns;
  TCVLQueryManager& manager = GetQueryManager();
  bool foundChanges = false;
  bool continued = true;
  if (!FResultCursor) {
    FreeSubQuerySearch();
    FResultCursorRow.reset();
    continued =
        manager.Execute(true, GetTokens()->GetName(), true, false, FResultCursor, foundChanges, false);
    if (!FResultCursor) return continued;
    FResultCursorRow = FResultCursor->CreateRow(true);
  } else {
    // The cursor stays: the manager moves it to the first row of the
    // result, rebuilt or kept.
    continued = manager.Execute(false, std::u16string(), true, false, FResultCursor, foundChanges, false);
    if (!FResultCursor) {
      // The execution failed and freed the cursor; the next one makes
      // another.
      FreeResultCursor();
      return continued;
    }
  }
  FResultCursor->GetCurrentRow(*FResultCursorRow, false);
  return continued;
}

TCVLCursor* TCVLQueryValue::GetResultCursor() const {
  return FResultCursor.get();
}

void TCVLQueryValue::CreateSubQuerySearch() {
  if (FSubQueryColumns || !FResultCursor) return;
  auto columns = std::make_unique<TCVLMappedCursorColumns>(FResultCursor->GetCursorColumns());
  TCVLCursorColumns& all = FResultCursor->GetCursorColumns();
  for (int32_t i = 0; i < all.GetCount(); ++i) {
    TCVLCursorColumn* column = all.GetCursorColumn(i);
    if (!column->GetHidden()) columns->Add(column);
  }
  FSubQueryValues = std::make_unique<TCVLContainedCursorColumnValues>(*columns);
  FSubQueryColumns = std::move(columns);
}

TCVLValues* TCVLQueryValue::GetSubQueryValues() const {
  return FSubQueryValues.get();
}

void TCVLQueryValue::FreeSubQuerySearch() {
  FSubQueryValues.reset();
  FSubQueryColumns.reset();
}

void TCVLQueryValue::FreeResultCursor() {
  FreeSubQuerySearch();
  FResultCursorRow.reset();
  FResultCursor.reset();
}

// ---- Answers kept within a build of the enclosing query ------------------------------------

namespace {

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

// Functions whose answer does not depend on anything but their arguments
// (and the rows a query reads): aggregates, arithmetic, text, conversion
// and conditional functions. Any other (the clock, random numbers, a
// user's function, the session's state) keeps a sub-query from keeping its
// answers.
bool PlainFunction(TCVLTokenOperator Op) {
  switch (Op) {
    case toABS:
    case toACOS:
    case toASIN:
    case toATAN:
    case toATAN2:
    case toAVG:
    case toCASEOPTION:
    case toCASERESULT:
    case toCAST:
    case toCEILING:
    case toCOALESCE:
    case toCONCAT:
    case toCOS:
    case toCOT:
    case toCOUNT:
    case toDEGREES:
    case toEXISTS:
    case toEXP:
    case toEXTRACT:
    case toEXTRACTDAY:
    case toEXTRACTDAYOFWEEK:
    case toEXTRACTDAYOFYEAR:
    case toEXTRACTHOUR:
    case toEXTRACTMINUTE:
    case toEXTRACTMONTH:
    case toEXTRACTMSECOND:
    case toEXTRACTSECOND:
    case toEXTRACTWEEK:
    case toEXTRACTYEAR:
    case toFLOOR:
    case toICASE:
    case toIFNULL:
    case toIIF:
    case toLEFT:
    case toLENGTH:
    case toLIST:
    case toLOG:
    case toLOG10:
    case toLOWER:
    case toMAX:
    case toMIN:
    case toNULLIF:
    case toOCCURS:
    case toPI:
    case toPOS:
    case toPOWER:
    case toQUOTEDSTR:
    case toRADIANS:
    case toREPEATSTR:
    case toREPLACE:
    case toRIGHT:
    case toROUND:
    case toSIGN:
    case toSIN:
    case toSQRT:
    case toSTDDEV:
    case toSUBSTRING:
    case toSUM:
    case toSUMSQUARE:
    case toTAN:
    case toTRIM:
    case toTRIMBOTH:
    case toTRIMLEADING:
    case toTRIMTRAILING:
    case toTRUNCATE:
    case toUPPER:
      return true;
    default:
      return false;
  }
}

// Whether Token stands inside the tree of Root.
bool Inside(const TCVLExprToken* Token, const TCVLExprToken* Root) {
  for (const TCVLExprToken* token = Token; token != nullptr; token = token->GetUpperToken())
    if (token == Root) return true;
  return false;
}

// Appends Value to Key as its type and its bytes; false for a value that
// has no such form (a large object, an unknown type).
bool AppendKey(const TCVLValue* Value, std::string& Key) {
  if (Value == nullptr) return false;
  if (Value->GetNull()) {
    Key += 'N';
    return true;
  }
  const int32_t type = Value->GetDataType();
  if (type == kTypeUnknown || type == kTypeBlob) return false;
  const TCVLBytes bytes = Value->GetAsBytes();
  Key += static_cast<char>('A' + type);
  const auto size = static_cast<uint32_t>(bytes.size());
  Key.append(reinterpret_cast<const char*>(&size), sizeof size);
  Key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

TCVLQueryValue::TUse TCVLQueryValue::Use() {
  if (FUse != TUse::uUnknown) return FUse;
  FUse = TUse::uNone;
  TCVLExprToken* query = GetTokens();
  const TCVLExprToken* parent = query->GetUpperToken();
  if (parent == nullptr) return FUse;
  TUse use = TUse::uNone;
  const TCVLTokenType parentType = parent->GetTokenType();
  const TCVLTokenOperator parentOp = parent->GetTokenOperator();
  if (parentType == ttFUNCREF && parentOp == toEXISTS) {
    use = TUse::uExists;
  } else if (parentType == ttEXTBINARY && (parentOp == toIN || parentOp == toNOTIN)) {
    if (Slot(parent, kInFirstItem) == query && parent->GetNumArguments() == kInFirstItem + 1) use = TUse::uIn;
  } else if (parentType == ttBINARY || parentType == ttUNARY || parentType == ttEXTBINARY ||
             parentType == ttFUNCREF || parentType == ttSELECTCOLUMN) {
    const TCVLExprToken* list = Slot(query, kQuerySelectList);
    if (list != nullptr && list->GetNumArguments() == 1) use = TUse::uValue;
  }
  if (use == TUse::uNone) return FUse;
  // The query's tree reads nothing but rows, constants and the outer
  // query's columns.
  std::vector<TCVLExprToken*> outer;
  std::vector<TCVLExprToken*> pending{query};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    switch (token->GetTokenType()) {
      case ttCOLUMNREF:
      case ttLINKEDCOLUMNREF:
        // COUNT(*)'s column reads no value (bound or not); another "*" of
        // an outer table would read its whole row.
        if (token->GetName() == u"*" &&
            (token->GetSourceToken() == nullptr ||
             (token->GetUpperToken() != nullptr && token->GetUpperToken()->GetTokenType() == ttFUNCREF)))
          break;
        if (token->GetSourceToken() == nullptr) return FUse;
        if (!Inside(token->GetSourceToken(), query)) {
          if (token->GetName() == u"*") return FUse;
          outer.push_back(token);
        }
        break;
      case ttFUNCREF:
        if (!PlainFunction(token->GetTokenOperator())) return FUse;
        break;
      case ttSELECTCOLUMNREF:
        // A select column of the query itself (unbound: by its position in
        // the query's own list), not of an outer one.
        if (token->GetSourceToken() != nullptr && !Inside(token->GetSourceToken(), query)) return FUse;
        break;
      case ttQUERY:
      case ttCLAUSE:
      case ttSELECTCOLUMN:
      case ttTABLEREF:
      case ttJOIN:
      case ttCONST:
      case ttBINARY:
      case ttUNARY:
      case ttEXTBINARY:
      case ttROWVALUE:
      case ttDATATYPE:
      case ttCOLLATIONREF:
        break;
      default:
        return FUse;
    }
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  FOuterColumns = std::move(outer);
  FUse = use;
  return FUse;
}

bool TCVLQueryValue::AnswerKey(std::string& Key) const {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  for (TCVLExprToken* column : FOuterColumns)
    if (!AppendKey(evaluator.GetTokenValue(column), Key)) return false;
  if (FUse != TUse::uIn) return true;
  // IN's searched values, evaluated before the sub-query.
  TCVLExprToken* tested = Slot(GetTokens()->GetUpperToken(), kExtBinaryValue);
  if (tested == nullptr) return false;
  Key += '|';
  if (tested->GetTokenType() != ttROWVALUE) return AppendKey(evaluator.GetTokenValue(tested), Key);
  for (int32_t i = 0; i < tested->GetNumArguments(); ++i)
    if (!AppendKey(evaluator.GetTokenValue(tested->GetArgumentTokens(i)), Key)) return false;
  return true;
}

void TCVLQueryValue::KeepAnswer(std::string&& Key) {
  // A bound on what one build keeps; beyond it the query runs.
  constexpr size_t kMaxAnswers = 16384;
  if (FAnswers.size() >= kMaxAnswers) return;
  TAnswer answer;
  switch (FUse) {
    case TUse::uExists:
      answer.Rows = FResultCursor->GetRowCount() > 0;
      break;
    case TUse::uValue:
      if (const TCVLValue* value = GetValue()) {
        auto copy = std::make_unique<TCVLContainedValue>(value->GetCharacterSet());
        copy->SetDataType(value->GetDataType());
        copy->SetSubType(value->GetSubType());
        copy->SetLength(value->GetLength());
        copy->SetScale(value->GetScale());
        copy->SetCollation(value->GetCollation());
        if (value->GetNull())
          copy->SetAsNull(true);
        else
          copy->Assign(*value);
        answer.Value = std::move(copy);
      }
      break;
    default:
      break;
  }
  FAnswer = &FAnswers.emplace(std::move(Key), std::move(answer)).first->second;
}

bool TCVLQueryValue::HasRows() {
  if (FAnswer != nullptr && FUse == TUse::uExists) return FAnswer->Rows;
  return TCVLQueryReferenceValue::HasRows();
}

bool TCVLQueryValue::UseInKeys(bool& Continued) {
  // Bounds on what one build keeps: beyond them the answers above serve.
  constexpr size_t kMaxInKeySets = 16384;
  constexpr size_t kMaxInKeysHeld = 4 * 1024 * 1024;
  FInKeysCurrent = nullptr;
  if (!FKeepAnswers || FInKeysState == 0 || Use() != TUse::uIn) return false;
  // The values of the outer columns the query reads: one hash for each.
  std::string key;
  for (TCVLExprToken* column : FOuterColumns)
    if (!AppendKey(GetEvaluator()->GetTokenValue(column), key)) return false;
  // This session's writes move the counter: what was made may be out of
  // date.
  const int32_t counter = GetQueryManager().GetUpdateCounter();
  if (counter != FInKeysCounter) {
    FInKeySets.clear();
    FInKeysHeld = 0;
    FInKeysCounter = counter;
  }
  if (const auto found = FInKeySets.find(key); found != FInKeySets.end() && FResultCursor) {
    FInKeysCurrent = found->second.get();
    return true;
  }
  if (FInKeySets.size() >= kMaxInKeySets || FInKeysHeld >= kMaxInKeysHeld) return false;
  // The query runs for these outer values and the hash is made of its
  // result (the run serves this execution either way).
  Continued = RunQuery();
  if (!Continued || !FResultCursor) return true;
  auto keys = std::make_unique<TCVLIntegerSet>();
  if (!MakeInKeys(*keys)) {
    // Not a result that hashes so: the search serves for the build.
    FInKeysState = 0;
    FInKeySets.clear();
    FInKeysHeld = 0;
    return true;
  }
  FInKeysState = 1;
  FInKeysCounter = GetQueryManager().GetUpdateCounter();
  FInKeysHeld += keys->size();
  FInKeysCurrent = FInKeySets.insert_or_assign(std::move(key), std::move(keys)).first->second.get();
  return true;
}

bool TCVLQueryValue::MakeInKeys(TCVLIntegerSet& Keys) {
  // A bound on the keys one build keeps; a larger result is searched in
  // its cursor.
  constexpr int32_t kMaxInKeys = 4 * 1024 * 1024;
  CreateSubQuerySearch();
  if (!FSubQueryColumns || FSubQueryColumns->GetCount() != 1) return false;
  const TCVLExprToken* tested = Slot(GetTokens()->GetUpperToken(), kExtBinaryValue);
  if (tested == nullptr || tested->GetTokenType() == ttROWVALUE) return false;
  const TCVLColumn* source = FSubQueryColumns->GetCursorColumn(0)->GetSourceColumn();
  if (source == nullptr) return false;
  const int32_t type = source->GetDataType();
  if (type != kTypeSmallInt && type != kTypeInteger && type != kTypeBigInt) return false;
  TCVLLocalCursor& cursor = *FResultCursor;
  if (cursor.GetRowCount() > kMaxInKeys) return false;
  const int32_t position = source->GetPosition();
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
    cursor.GetCurrentRow(*row, false);
    TCVLCursorRowValues& values = row->GetValues();
    if (position < 0 || position >= values.GetCount()) return false;
    // A NULL of the result matches no value (as the cursor's search).
    const TCVLValue& value = *values.GetItem(position);
    if (!value.GetNull()) Keys.Insert(value.GetAsLargeInt());
  }
  cursor.First();
  return true;
}

bool TCVLQueryValue::Contains(int32_t PartialLength, bool CaseInsensitive) {
  if (FInKeysCurrent != nullptr && FKeepAnswers && PartialLength == 0) {
    // The search value is of the column's type (an integer) or NULL.
    const TCVLValue* value = FSubQueryValues ? FSubQueryValues->GetItem(0) : nullptr;
    if (value != nullptr) return !value->GetNull() && FInKeysCurrent->Contains(value->GetAsLargeInt());
  }
  if (FAnswer != nullptr && FUse == TUse::uIn && FAnswer->In >= 0) return FAnswer->In == 1;
  const bool found = TCVLQueryReferenceValue::Contains(PartialLength, CaseInsensitive);
  // An answer kept before is always asked (the search follows its
  // execution); one just recorded takes the search's.
  if (FAnswer != nullptr && FUse == TUse::uIn) FAnswer->In = found ? 1 : 0;
  return found;
}

void TCVLQueryValue::KeepAnswers(bool Keep) {
  FKeepAnswers = Keep;
  // The sub-queries of this one keep theirs for as long.
  GetQueryManager().SetEnclosingBuild(Keep);
  FInKeySets.clear();
  FInKeysCurrent = nullptr;
  FInKeysHeld = 0;
  FInKeysState = -1;
  FAnswers.clear();
  FInRowsBuilt = false;
  FAnswer = nullptr;
  FAnswered = false;
}

// ---- Made by the cursors area's value factory ------------------------------------------------

std::unique_ptr<TCVLQueryManagerValue> CreateQueryValue(TCVLLocalExprEvaluator& Evaluator,
                                                        TCVLExprToken* Token) {
  const TCVLExprToken* operation =
      Token->GetNumArguments() > kQuerySetOperation ? Token->GetArgumentTokens(kQuerySetOperation) : nullptr;
  if (operation != nullptr && operation->GetTokenOperator() != toNONE)
    return std::make_unique<TCVLQueryManagerValue>(&Evaluator, Evaluator.GetCharacterSet(), Token);
  return std::make_unique<TCVLQueryValue>(&Evaluator, Evaluator.GetCharacterSet(), Token);
}

}  // namespace cvl
