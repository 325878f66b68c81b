// The attributes of the procedural language's cursors and statements: BOF,
// EOF, ROWCOUNT, COLUMNCOUNT, COLUMNNAME and SENSITIVE of an open cursor,
// ROWSAFFECTED and STMTRESULT of a prepared statement. They read the
// statement value that the cursor's or statement's declaration holds,
// through the access it gives (cvlevalvalues.h), and the storage area's
// abstract statement and cursor.
#include <string>

#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

namespace {

constexpr int32_t kCursorErrorCode = 1000;
constexpr int32_t kStatementErrorCode = 900;

/// The name a cursor or statement reference stands for: its declaration's.
std::u16string ReferenceName(const TCVLExprToken& Reference) {
  const TCVLExprToken* source = Reference.GetSourceToken();
  return source != nullptr && !source->GetName().empty() ? source->GetName() : Reference.GetName();
}

}  // namespace

TCVLStatementValueAccess* TCVLLocalExprEvaluator::StatementValueOf(TCVLExprToken* Call,
                                                                   TCVLExprToken*& Reference) {
  Reference = Call->GetNumArguments() > kCallCursor ? Call->GetArgumentTokens(kCallCursor) : nullptr;
  return StatementValueOfReference(Reference);
}

void TCVLLocalExprEvaluator::EvaluateCursorAttribute(TCVLExprToken* Token) {
  TCVLExprToken* reference = nullptr;
  TCVLStatementValueAccess* statement = StatementValueOf(Token, reference);
  const std::u16string name = reference != nullptr ? ReferenceName(*reference) : std::u16string();
  // A declaration without its statement value has no cursor to be open.
  if (statement != nullptr) statement->CheckCursorOpen(name, Token->GetLine(), Token->GetCol());
  TCVLCursor* open = statement != nullptr ? statement->GetResultCursor() : nullptr;
  if (open == nullptr)
    throw ECVLException(kCursorErrorCode,
                        FormatString(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                                     {name, IntToString(Token->GetLine()), IntToString(Token->GetCol()),
                                      u"An attempt was made to access a closed cursor"}),
                        Token->GetLine(), Token->GetCol());
  TCVLCursor& cursor = *open;
  TCVLValue& result = *Token->GetValue();
  switch (Token->GetTokenOperator()) {
    case toBOF:
      result.SetAsBoolean(cursor.GetBOF());
      break;
    case toEOF:
      result.SetAsBoolean(cursor.GetEOF());
      break;
    case toROWCOUNT:
      result.SetAsInteger(cursor.GetRowCount());
      break;
    case toCOLCOUNT:
      result.SetAsInteger(cursor.GetCursorColumns().GetCount());
      break;
    case toCOLNAME: {
      // Counted from 1; any other number names no column.
      const TCVLValue* number =
          Token->GetNumArguments() > kColumnNameIndex ? Argument(Token, kColumnNameIndex) : nullptr;
      const TCVLCursorColumns& columns = cursor.GetCursorColumns();
      const int64_t n = number == nullptr || number->GetNull() ? 0 : number->GetAsLargeInt();
      result.SetAsString(n >= 1 && n <= columns.GetCount()
                             ? columns.GetCursorColumn(static_cast<int32_t>(n - 1))->GetName()
                             : std::u16string());
      break;
    }
    case toSENSITIVE: {
      TCVLStatementManager* manager = statement->GetStatementManager();
      result.SetAsBoolean(manager != nullptr && manager->GetLiveResult());
      break;
    }
    default:
      break;
  }
}

void TCVLLocalExprEvaluator::EvaluateStatementAttribute(TCVLExprToken* Token) {
  TCVLExprToken* reference = nullptr;
  TCVLStatementValueAccess* statement = StatementValueOf(Token, reference);
  // A declaration without its statement value has nothing prepared.
  if (statement != nullptr) statement->CheckStatementPrepared(Token->GetLine(), Token->GetCol());
  TCVLStatementManager* prepared = statement != nullptr ? statement->GetStatementManager() : nullptr;
  if (prepared == nullptr)
    throw ECVLException(
        kStatementErrorCode,
        FormatString(u"An error occurred with the statement at line %s and column %s (%s)",
                     {IntToString(Token->GetLine()), IntToString(Token->GetCol()),
                      FormatString(u"An attempt was made to execute the unprepared statement %s",
                                   {reference != nullptr ? ReferenceName(*reference) : std::u16string()})}),
        Token->GetLine(), Token->GetCol());
  TCVLStatementManager& manager = *prepared;
  TCVLValue& result = *Token->GetValue();
  if (Token->GetTokenOperator() == toSTMTRESULT)
    result.SetAsBoolean(manager.GetStmtResult());
  else
    result.SetAsInteger(manager.GetAffectedRowCount());
}

}  // namespace cvl
