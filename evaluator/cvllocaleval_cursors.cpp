// Dynamic SQL and cursors of the procedural language: PREPARE, EXECUTE,
// EXECUTE IMMEDIATE, UNPREPARE, OPEN, FETCH, REFRESH, CLOSE and the cursor
// forms of INSERT, UPDATE and DELETE. The statement value behind a
// statement or cursor variable is the cursors area's; these handlers reach
// it through TCVLStatementValueAccess and the storage area's abstract
// statement and cursor.
#include <string>

#include "config/cvlcolumns.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlevaltokens.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

using evaluator::ArgumentOf;

namespace {

// Used where no code of its own exists: for a statement that was not prepared, and for an
// Exception in EXECUTE IMMEDIATE that is no ECVLException.
constexpr int32_t kStatementErrorCode = 900;

const char16_t* const kStatementFrame = u"An error occurred with the statement at line %s and column %s (%s)";

/// The name a cursor or statement reference stands for: its declaration's
/// (a cursor's statement token carries no name of its own).
std::u16string NameOf(const TCVLExprToken& Reference) {
  const TCVLExprToken* source = Reference.GetSourceToken();
  // Without a declaration behind it, the reference's own name is the one left to use.
  if (source == nullptr) return Reference.GetName();
  // An unnamed declaration directly below a cursor token is the cursor's statement, so the name
  // comes from one level up. Other unnamed declarations fall back on the reference's name.
  if (source->GetName().empty() && source->GetUpperToken() != nullptr &&
      source->GetUpperToken()->GetTokenType() == ttCURSOR)
    return source->GetUpperToken()->GetName();
  return source->GetName().empty() ? Reference.GetName() : source->GetName();
}

/// The line and column of the leftmost token of a tree (the first in the
/// text), for errors placed in the routine.
void LeftmostPosition(const TCVLExprToken* Token, int32_t& Line, int32_t& Column) {
  Line = Token != nullptr ? Token->GetLine() : 0;
  Column = Token != nullptr ? Token->GetCol() : 0;
  // An explicit stack replaces recursion, and the visiting order does not matter because the
  // smallest position wins. Null arguments may be pushed; they are dropped when taken off.
  std::vector<const TCVLExprToken*> pending{Token};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    // Tokens without a line are ignored, and a root without one gives way to the first token that
    // has one. From 4/20, a token at 4/12 replaces it, being further left on the same line, and
    // one at 5/1 does not, so the result is 4/12.
    if (token->GetLine() > 0 &&
        (token->GetLine() < Line || (token->GetLine() == Line && token->GetCol() < Column) || Line <= 0)) {
      Line = token->GetLine();
      Column = token->GetCol();
    }
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
}

/// The cursor column that a pair's column names, or the one at Position.
TCVLCursorColumn* PairColumn(TCVLCursor& Cursor, const TCVLExprToken* Pair, int32_t Position) {
  const TCVLCursorColumns& columns = Cursor.GetCursorColumns();
  const TCVLExprToken* named = Pair != nullptr ? Pair->GetLeftToken() : nullptr;
  // A name given in the pair takes precedence, and one that matches no column yields null instead
  // of falling back on the position. Callers turn that null into a column error.
  if (named != nullptr && !named->GetName().empty()) {
    for (int32_t i = 0; i < columns.GetCount(); ++i)
      if (SameString(columns.GetCursorColumn(i)->GetName(), named->GetName()))
        return columns.GetCursorColumn(i);
    return nullptr;
  }
  // The position counts all pairs before this one, named or not: the third pair stands for column
  // 2, and in a cursor of two columns it finds nothing.
  return Position < columns.GetCount() ? columns.GetCursorColumn(Position) : nullptr;
}

/// The row's value of a cursor column.
TCVLValue* ColumnValue(TCVLCursorRow& Row, TCVLCursorColumn& Column) {
  TCVLColumn* source = Column.GetSourceColumn();
  // A cursor column without a source column has no place in the row's values, so it can be neither
  // fetched nor assigned by these statements.
  if (source == nullptr) return nullptr;
  TCVLRowValues& values = Row.GetValues();
  // The index is the source column's position, not that of the cursor column; the two may differ,
  // so they must not be exchanged.
  const int32_t position = source->GetPosition();
  return position >= 0 && position < values.GetCount() ? values.GetItem(position) : nullptr;
}

}  // namespace

// Finds the statement value by one of two routes, depending on whether the declaration is a cursor
// or a statement variable. Null means that there is none; StatementAccess makes that an error.
TCVLStatementValueAccess* TCVLLocalExprEvaluator::StatementValueOfReference(TCVLExprToken* Reference) {
  if (Reference == nullptr) return nullptr;
  // A cursor's statement value is held by its FOR statement token.
  TCVLExprToken* source = Reference->GetSourceToken();
  if (source != nullptr && source->GetTokenType() == ttCURSOR) {
    TCVLExprToken* statement = ArgumentOf(source, kCursorStatement);
    return statement != nullptr ? dynamic_cast<TCVLStatementValueAccess*>(GetTokenValue(statement)) : nullptr;
  }
  // A statement variable holds a reference value, which in turn holds the statement value. A
  // dynamic_cast of a null pointer gives null, so a missing link at either step ends in null.
  auto* value = dynamic_cast<TCVLReferenceValue*>(GetTokenValue(Reference));
  return value != nullptr ? dynamic_cast<TCVLStatementValueAccess*>(value->GetValue()) : nullptr;
}

// The way the handlers reach a statement value when they cannot go on without one. Line and Column
// are those of the statement being run, so the error points at the EXECUTE or OPEN and not at the
// declaration.
TCVLStatementValueAccess& TCVLLocalExprEvaluator::StatementAccess(TCVLExprToken* Reference, int32_t Line,
                                                                  int32_t Column) {
  TCVLStatementValueAccess* access = StatementValueOfReference(Reference);
  if (access == nullptr)
    throw ECVLException(
        kStatementErrorCode,
        FormatString(kStatementFrame,
                     {IntToString(Line), IntToString(Column),
                      FormatString(u"An attempt was made to execute the unprepared statement %s",
                                   {Reference != nullptr ? NameOf(*Reference) : u""})}),
        Line, Column);
  return *access;
}

// The common entry of the statements that need an open cursor. Besides the cursor it hands back
// Access and Name, which callers need for the row buffer and for error messages.
TCVLCursor& TCVLLocalExprEvaluator::OpenCursorOf(TCVLExprToken* Token, int32_t Slot,
                                                 TCVLStatementValueAccess*& Access, std::u16string& Name) {
  TCVLExprToken* reference = ArgumentOf(Token, Slot);
  Name = reference != nullptr ? NameOf(*reference) : std::u16string();
  Access = &StatementAccess(reference, Token->GetLine(), Token->GetCol());
  // Must come before the cursor is dereferenced below, since a statement that is not open may have
  // no result cursor.
  Access->CheckCursorOpen(Name, Token->GetLine(), Token->GetCol());
  return *Access->GetResultCursor();
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluatePREPARE(TCVLExprToken* Token) {
  TCVLExprToken* text = ArgumentOf(Token, kPrepareText);
  int32_t line = 0;
  int32_t column = 0;
  // Two positions are in play: Prepare gets that of the SQL text's first token, while an
  // unprepared reference is reported at the PREPARE statement itself.
  LeftmostPosition(text, line, column);
  const std::u16string sql = ArgumentText(Token, kPrepareText);
  StatementAccess(ArgumentOf(Token, kPrepareStatement), Token->GetLine(), Token->GetCol())
      .Prepare(sql, line, column);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateEXECUTE(TCVLExprToken* Token) {
  TCVLExprToken* params = ArgumentOf(Token, kExecuteUsing);
  // Parameters are evaluated before the statement is looked up, so an error in a USING expression
  // comes ahead of one about an unprepared statement.
  EvaluateParams(params);
  StatementAccess(ArgumentOf(Token, kExecuteStatement), Token->GetLine(), Token->GetCol())
      .Execute(params, Token->GetLine(), Token->GetCol());
  return nullptr;
}

// Opening a cursor is the same Execute call as EXECUTE, with the cursor's slots; the result cursor
// it leaves is what OpenCursorOf later returns.
TCVLExprToken* TCVLLocalExprEvaluator::EvaluateOPEN(TCVLExprToken* Token) {
  TCVLExprToken* params = ArgumentOf(Token, kOpenUsing);
  EvaluateParams(params);
  StatementAccess(ArgumentOf(Token, kCursorRef), Token->GetLine(), Token->GetCol())
      .Execute(params, Token->GetLine(), Token->GetCol());
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateCLOSE(TCVLExprToken* Token) {
  // Goes through StatementAccess and not OpenCursorOf, so this handler itself does not demand that
  // the cursor be open.
  StatementAccess(ArgumentOf(Token, kCursorRef), Token->GetLine(), Token->GetCol()).CloseResultCursor();
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateUNPREPARE(TCVLExprToken* Token) {
  StatementAccess(ArgumentOf(Token, kPrepareStatement), Token->GetLine(), Token->GetCol()).UnPrepare();
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateREFRESH(TCVLExprToken* Token) {
  TCVLStatementValueAccess* access = nullptr;
  std::u16string name;
  // OpenCursorOf supplies the open check; access and name are needed here only to call it.
  OpenCursorOf(Token, kCursorRef, access, name).Refresh();
  return nullptr;
}

void TCVLLocalExprEvaluator::ReadCursorRow(TCVLCursor& Cursor, TCVLStatementValueAccess& Access) {
  TCVLCursorRow* row = Access.GetResultCursorRow();
  // A cursor at its beginning and its end at once is empty, and the row buffer is then left as it
  // is. With just one of the two set, the current row is still read.
  if (row != nullptr && !(Cursor.GetBOF() && Cursor.GetEOF())) Cursor.GetCurrentRow(*row, false);
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateFETCH(TCVLExprToken* Token) {
  TCVLStatementValueAccess* access = nullptr;
  std::u16string name;
  TCVLCursor& cursor = OpenCursorOf(Token, kFetchCursor, access, name);
  TCVLExprToken* orientation = ArgumentOf(Token, kFetchOrientation);
  int32_t count = 0;
  if (TCVLExprToken* position = ArgumentOf(orientation, kOrientationPosition)) {
    EvaluateNextToken(position);
    const TCVLValue* value = position->GetValue();
    // A missing or NULL position counts as 0, which makes a relative fetch stay where it is.
    count = value == nullptr || value->GetNull() ? 0 : value->GetAsInteger();
  }
  // Without an orientation the number is 0 and falls to the default: the cursor does not move and
  // the current row is read again.
  switch (orientation != nullptr ? orientation->GetTokenID() : 0) {
    case 1:
      cursor.Next();
      break;
    case 2:
      cursor.Prior();
      break;
    case 3:
      cursor.First();
      break;
    case 4:
      cursor.Last();
      break;
    case 5:
      cursor.SetToSequenceNumber(count);
      break;
    case 6:
      // Forward stops at the end, backward at the beginning.
      for (int32_t i = 0; i < count && !cursor.GetEOF(); ++i) cursor.Next();
      // At most one of the two loops runs, according to the sign: 3 makes up to three Next calls,
      // -2 up to two Prior calls, and 0 none.
      for (int32_t i = 0; i > count && !cursor.GetBOF(); --i) cursor.Prior();
      break;
    default:
      break;
  }
  // Done even without an INTO list, because the row buffer should match the position the cursor
  // has moved to.
  ReadCursorRow(cursor, *access);
  TCVLExprToken* into = ArgumentOf(Token, kFetchInto);
  if (into == nullptr) return nullptr;
  TCVLCursorRow* row = access->GetResultCursorRow();
  for (int32_t i = 0; i < into->GetNumArguments(); ++i) {
    TCVLExprToken* pair = into->GetArgumentTokens(i);
    TCVLExprToken* target = pair != nullptr ? pair->GetRightToken() : nullptr;
    TCVLCursorColumn* column = target != nullptr ? PairColumn(cursor, pair, i) : nullptr;
    TCVLValue* source = column != nullptr && row != nullptr ? ColumnValue(*row, *column) : nullptr;
    TCVLValue* assigned = target != nullptr ? GetTokenValue(target) : nullptr;
    // The assignment below dereferences both pointers, so it counts on CursorColumnsError not
    // returning. Pairs are checked one at a time: an error at the third leaves the first two
    // targets already set.
    if (source == nullptr || assigned == nullptr)
      access->CursorColumnsError(name, u"FETCH", Token->GetLine(), Token->GetCol());
    assigned->Assign(*source);
  }
  return nullptr;
}

// The reverse of FETCH's INTO: the pair's left side picks the column and its right side is an
// expression evaluated into Row. Name and Operation serve the error message; storing the row is
// left to the caller.
void TCVLLocalExprEvaluator::AssignCursorPairs(TCVLExprToken* Token, TCVLCursor& Cursor,
                                               TCVLStatementValueAccess& Access, const std::u16string& Name,
                                               const std::u16string& Operation, TCVLCursorRow& Row) {
  TCVLExprToken* pairs = ArgumentOf(Token, kCursorPairs);
  if (pairs == nullptr) return;
  for (int32_t i = 0; i < pairs->GetNumArguments(); ++i) {
    TCVLExprToken* pair = pairs->GetArgumentTokens(i);
    TCVLExprToken* source = pair != nullptr ? pair->GetRightToken() : nullptr;
    TCVLCursorColumn* column = source != nullptr ? PairColumn(Cursor, pair, i) : nullptr;
    TCVLValue* target = column != nullptr ? ColumnValue(Row, *column) : nullptr;
    // Checked before the source is evaluated, so a pair without a matching column fails without
    // running its expression.
    if (target == nullptr || source == nullptr)
      Access.CursorColumnsError(Name, Operation, Token->GetLine(), Token->GetCol());
    EvaluateNextToken(source);
    if (const TCVLValue* value = source->GetValue())
      target->Assign(*value);
    else
      target->SetAsNull(true);
  }
  // Set once the pairs are through. A statement without pairs returns earlier and leaves the flag
  // untouched.
  Row.GetValues().SetModified(true);
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateINSERTCURSOR(TCVLExprToken* Token) {
  TCVLStatementValueAccess* access = nullptr;
  std::u16string name;
  TCVLCursor& cursor = OpenCursorOf(Token, kCursorRef, access, name);
  TCVLCursorRow& row = *access->GetResultCursorRow();
  // The row is the same buffer FETCH reads into, so it has to be initialized first; otherwise
  // columns the statement does not name would carry over the last fetched values.
  cursor.InitializeRow(row);
  AssignCursorPairs(Token, cursor, *access, name, u"INSERT", row);
  cursor.Insert(row);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateUPDATECURSOR(TCVLExprToken* Token) {
  TCVLStatementValueAccess* access = nullptr;
  std::u16string name;
  TCVLCursor& cursor = OpenCursorOf(Token, kCursorRef, access, name);
  access->CheckCursorRow(name, Token->GetLine(), Token->GetCol());
  TCVLCursorRow& row = *access->GetResultCursorRow();
  // Read before the pairs are assigned, so that columns not named keep their current values. The
  // true argument asks for the row to edit, where DELETE and a plain read pass false.
  cursor.GetCurrentRow(row, true);
  // The row's edit (and its lock) is given up when the change fails.
  TCVLScopeExit cancel([&] { cursor.Cancel(row); });
  AssignCursorPairs(Token, cursor, *access, name, u"UPDATE", row);
  cursor.Update(row);
  // After a successful Update there is no edit left to give up. An error in a pair's expression or
  // in Update itself leaves by way of the guard.
  cancel.Release();
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateDELETECURSOR(TCVLExprToken* Token) {
  TCVLStatementValueAccess* access = nullptr;
  std::u16string name;
  TCVLCursor& cursor = OpenCursorOf(Token, kCursorRef, access, name);
  // An open cursor can still have no current row, so this is checked separately, before the row is
  // read.
  access->CheckCursorRow(name, Token->GetLine(), Token->GetCol());
  TCVLCursorRow& row = *access->GetResultCursorRow();
  cursor.GetCurrentRow(row, false);
  cursor.Delete(row);
  // The buffer still holds the deleted row, so it is refilled from where the cursor now stands; if
  // that was the last row, ReadCursorRow leaves it alone.
  ReadCursorRow(cursor, *access);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateEXECUTEIMMEDIATE(TCVLExprToken* Token) {
  int32_t line = 0;
  int32_t column = 0;
  // Worked out before the try block, because both catch clauses put this position into their
  // message.
  LeftmostPosition(ArgumentOf(Token, kExecuteStatement), line, column);
  try {
    const std::u16string sql = ArgumentText(Token, kExecuteStatement);
    TCVLExprToken* params = ArgumentOf(Token, kExecuteUsing);
    EvaluateParams(params);
    TCVLLocalDatabaseManager& database = CurrentDatabase();
    TCVLStatementManager* statement = database.PrepareStatement(sql, line, column);
    // Frees the temporary statement on success and on error alike. It is armed after
    // PrepareStatement, so a failed prepare leaves nothing to free.
    TCVLScopeExit release([&] { database.FreeStatementManager(statement); });
    // Inputs must be in place before Execute, and outputs are copied back after it, while the
    // statement still exists; the guard frees it at the end of the block.
    if (params != nullptr) AssignInputParams(statement->GetParamValues(), params);
    TCVLCursor* result = statement->Execute();
    // EXECUTE IMMEDIATE has no cursor variable to keep a result, so a result cursor is released at
    // once, before its statement is.
    if (result != nullptr) database.FreePreparedObject(database.GetCursors(), result);
    if (params != nullptr) AssignOutputParams(statement->GetParamValues(), params);
  } catch (const ECVLException& E) {
    // The original error code is kept and only the message is wrapped, so a handler in the routine
    // can still tell errors apart by code.
    throw ECVLException(
        E.GetErrorCode(),
        FormatString(kStatementFrame, {IntToString(line), IntToString(column), E.GetErrorMsg()}), line,
        column);
  } catch (const Exception& E) {
    // An Exception of another kind is given the general statement code, so it too leaves as an
    // ECVLException with a position.
    throw ECVLException(
        kStatementErrorCode,
        FormatString(kStatementFrame, {IntToString(line), IntToString(column), E.GetMessage()}), line,
        column);
  }
  return nullptr;
}

}  // namespace cvl
