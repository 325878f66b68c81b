// The local script manager's debugger: breakpoints by line and the
// variables of the script's outermost block.
#include <algorithm>
#include <mutex>

#include "cursors/cvllocalscriptmgr.h"
#include "cursors/cvllocalstmtmgr.h"
#include "evaluator/cvlevalvalues.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

namespace {

// Bounds-checked access to a child: a null token, or an index outside 0 to the argument count less
// one, answers null. That is why calls can be nested, as in Slot(Slot(Root, kRoutineBody),
// kBlockDeclarations): a level that is absent comes out as null at the end and is not dereferenced
// on the way.
TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

// A null list counts as empty, so the loops below need no check of their own for a part the script
// leaves out.
int32_t Count(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

TCVLExprToken* LineOf(TCVLExprToken* Token, int32_t LineNumber) {
  return Token != nullptr && Token->GetLine() == LineNumber ? Token : nullptr;
}

// Declared ahead because blocks and statements search each other: a block asks its statements, and
// a statement that holds a block asks that block.
TCVLExprToken* FindInBlock(const TCVLExprToken* Block, int32_t LineNumber);

// Conditions are checked where the evaluator notifies them; a FOR and what
// it holds take no breakpoint.
TCVLExprToken* FindInStatement(TCVLExprToken* Statement, int32_t LineNumber) {
  // A nested block is no stop itself; the search goes on among its statements.
  if (Statement->GetTokenType() == ttBLOCK) return FindInBlock(Statement, LineNumber);
  if (Statement->GetTokenType() != ttCONTROL) return LineOf(Statement, LineNumber);
  switch (Statement->GetTokenOperator()) {
    case toIF:
    case toCASE: {
      const TCVLExprToken* conditions = Slot(Statement, kBranchConditions);
      const TCVLExprToken* bodies = Slot(Statement, kBranchBodies);
      // The larger count is taken so that a body without a condition of its own is searched too.
      // With two conditions and three bodies the loop runs three times, and the third condition is
      // a null that LineOf passes over.
      const int32_t branches = std::max(Count(conditions), Count(bodies));
      for (int32_t i = 0; i < branches; ++i) {
        // The condition is asked before its body: when both stand on one line, the breakpoint goes
        // to the condition.
        if (TCVLExprToken* found = LineOf(Slot(conditions, i), LineNumber)) return found;
        if (TCVLExprToken* found = FindInBlock(Slot(bodies, i), LineNumber)) return found;
      }
      return nullptr;
    }
    case toWHILE:
      if (TCVLExprToken* found = LineOf(Slot(Statement, kWhileCondition), LineNumber)) return found;
      return FindInBlock(Slot(Statement, kWhileBody), LineNumber);
    case toREPEAT:
      // Here the body comes first and the condition after it, so on a shared line a statement of
      // the body wins.
      if (TCVLExprToken* found = FindInBlock(Slot(Statement, kRepeatBody), LineNumber)) return found;
      return LineOf(Slot(Statement, kRepeatCondition), LineNumber);
    case toLOOP:
      // This loop has no condition to stop at; only the statements inside it can be found.
      return FindInBlock(Slot(Statement, kLoopBody), LineNumber);
    case toFOR:
      return nullptr;
    default:
      return LineOf(Statement, LineNumber);
  }
}

TCVLExprToken* FindInBlock(const TCVLExprToken* Block, int32_t LineNumber) {
  const TCVLExprToken* statements = Slot(Block, kBlockStatements);
  // Statements are tried in list order and the first match ends the search, so of two statements
  // on one line only the first can carry a breakpoint.
  for (int32_t i = 0; i < Count(statements); ++i)
    if (TCVLExprToken* statement = Slot(statements, i))
      if (TCVLExprToken* found = FindInStatement(statement, LineNumber)) return found;
  return nullptr;
}

/// Calls Visit(name token, kind) for each name declared in the outermost
/// block of Root, in order; a cursor's statement follows the cursor. Stops
/// when Visit answers true.
template <typename F>
void ForEachDeclaredName(const TCVLExprToken* Root, F&& Visit) {
  // Only the declarations directly under the routine's body are walked. Names declared in nested
  // blocks are not reached.
  const TCVLExprToken* declarations = Slot(Slot(Root, kRoutineBody), kBlockDeclarations);
  for (int32_t i = 0; i < Count(declarations); ++i) {
    const TCVLExprToken* names = Slot(Slot(declarations, i), kDeclareNames);
    for (int32_t j = 0; j < Count(names); ++j) {
      TCVLExprToken* name = Slot(names, j);
      if (name == nullptr) continue;
      switch (name->GetTokenType()) {
        case ttVARIABLE:
          // The second argument is the kind that ends up in VariableType: 0 variable, 1 array, 2
          // row variable, 3 cursor, 4 statement. FillVariableData switches on the same numbers, so
          // the two must change together.
          if (Visit(name, 0)) return;
          break;
        case ttARRAY:
          if (Visit(name, 1)) return;
          break;
        case ttROWVARIABLE:
          if (Visit(name, 2)) return;
          break;
        case ttCURSOR:
          if (Visit(name, 3)) return;
          // The statement is visited as a name of its own, with kind 4, and can therefore be
          // looked up apart from its cursor.
          if (TCVLExprToken* statement = Slot(name, kCursorStatement))
            if (Visit(statement, 4)) return;
          break;
        case ttSTATEMENT:
          if (Visit(name, 4)) return;
          break;
        default:
          break;
      }
    }
  }
}

// A value not yet made and a value that is null read the same to the caller.
std::u16string ValueText(const TCVLValue* Value) {
  if (Value == nullptr || Value->GetNull()) return u"NULL";
  return Value->GetAsString();
}

std::u16string BooleanText(bool Value) {
  return Value ? u"TRUE" : u"FALSE";
}

std::u16string TypeText(const TCVLExprToken& Token) {
  return DataTypeToSQLString(Token.GetDataType(), Token.GetSubType(), Token.GetLength(), Token.GetScale());
}

/// Every CR LF as one space.
std::u16string OneLine(const std::u16string& Text) {
  std::u16string result;
  result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // Only the pair is replaced: a lone CR or LF is copied as it is. The test of i + 1 keeps a CR
    // at the very end from reading past the text.
    if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
      result += u' ';
      ++i;
    } else {
      result += Text[i];
    }
  }
  return result;
}

}  // namespace

// ---- Breakpoints ------------------------------------------------------------------------------

TCVLExprToken* TCVLLocalScriptManager::FindBreakpointToken(int32_t LineNumber) const {
  return FindInBlock(Slot(Root(), kRoutineBody), LineNumber);
}

bool TCVLLocalScriptManager::HasBreakpoint(const TCVLExprToken* Token) {
  if (Token == nullptr) return false;
  std::lock_guard<std::mutex> lock(FDebugLock);
  return Token->GetBreakpoint();
}

bool TCVLLocalScriptManager::SetBreakpoint(int32_t LineNumber) {
  // Only the flag needs the lock; the search reads the tree's shape and lines. No debug run is
  // asked for, so breakpoints can be set before one starts.
  TCVLExprToken* statement = FindBreakpointToken(LineNumber);
  if (statement == nullptr) return false;
  std::lock_guard<std::mutex> lock(FDebugLock);
  statement->SetBreakpoint(true);
  return true;
}

bool TCVLLocalScriptManager::BreakpointSet(int32_t LineNumber) {
  TCVLExprToken* statement = FindBreakpointToken(LineNumber);
  if (statement == nullptr) return false;
  std::lock_guard<std::mutex> lock(FDebugLock);
  return statement->GetBreakpoint();
}

// True tells that a statement starts on the line, not that its breakpoint had been set.
bool TCVLLocalScriptManager::RemoveBreakpoint(int32_t LineNumber) {
  TCVLExprToken* statement = FindBreakpointToken(LineNumber);
  if (statement == nullptr) return false;
  std::lock_guard<std::mutex> lock(FDebugLock);
  statement->SetBreakpoint(false);
  return true;
}

// ---- Variables ----------------------------------------------------------------------------------

void TCVLLocalScriptManager::GetVariableNames(TCVLStringsList& VariableNames) {
  CheckDebugging();
  VariableNames.Clear();
  ForEachDeclaredName(Root(), [&](const TCVLExprToken* Name, int32_t) {
    VariableNames.Add(Name->GetName());
    // False keeps the walk going, so it passes through the whole list of names.
    return false;
  });
}

const TCVLVariableData* TCVLLocalScriptManager::GetVariableData(const std::u16string& VariableName) {
  CheckDebugging();
  // The answer points into this one member, so each call overwrites what the previous call
  // returned.
  FVariableData = TCVLVariableData{};
  FVariableData.Name = VariableName;
  TCVLExprToken* found = nullptr;
  int32_t kind = -1;
  ForEachDeclaredName(Root(), [&](TCVLExprToken* Name, int32_t Kind) {
    if (!SameString(Name->GetName(), VariableName)) return false;
    found = Name;
    kind = Kind;
    return true;
  });
  // For an undeclared name only Name is filled in; the rest keeps the defaults of
  // TCVLVariableData.
  if (found == nullptr) return &FVariableData;
  // The values are the debug thread's: they are read only while it stands
  // at a stop, which it cannot leave while the lock is held.
  std::lock_guard<std::mutex> lock(FDebugLock);
  FillVariableData(found, kind, FAtStop);
  return &FVariableData;
}

void TCVLLocalScriptManager::FillVariableData(TCVLExprToken* Name, int32_t Kind, bool ReadValue) {
  TCVLVariableData& data = FVariableData;
  data.VariableType = Kind;
  data.Line = Name->GetLine();
  data.Column = Name->GetCol();
  // The type is read from the token, not from its runtime value, so it is given while the script
  // runs as well.
  if (Kind == 0 || Kind == 1) data.DataType = TypeText(*Name);
  if (!ReadValue) return;
  switch (Kind) {
    case 0:
      data.Value = ValueText(Name->GetValue());
      break;
    case 1: {
      // Elements are numbered from 1. An array of 7, null and 9 gives a Count of 3 and the text
      // "[7, NULL, 9]"; an empty one gives "[]".
      auto* array = dynamic_cast<TCVLArrayValuesValue*>(Name->GetValue());
      if (array == nullptr) break;
      data.Count = array->Cardinality();
      std::u16string text = u"[";
      for (int32_t i = 1; i <= data.Count; ++i) {
        if (i > 1) text += u", ";
        text += ValueText(array->GetValue(i));
      }
      data.Value = text + u"]";
      break;
    }
    case 3: {
      // A cursor's state is kept by the value of its statement's token, so it is read there and
      // not from the cursor's own token.
      auto* statement = dynamic_cast<TCVLStatementValueAccess*>(
          Slot(Name, kCursorStatement) != nullptr ? Slot(Name, kCursorStatement)->GetValue() : nullptr);
      TCVLStatementManager* manager = statement != nullptr ? statement->GetStatementManager() : nullptr;
      if (manager == nullptr) {
        data.Value = u"Not Prepared";
        break;
      }
      TCVLCursor* cursor = statement->GetResultCursor();
      if (cursor == nullptr) {
        data.Value = u"Not Open";
        break;
      }
      // For an open cursor Count is its number of rows, and the text reads like "Sensitive=FALSE,
      // BOF=TRUE, EOF=FALSE".
      data.Count = cursor->GetRowCount();
      data.Value = u"Sensitive=" + BooleanText(manager->GetLiveResult()) + u"," + u" " + u"BOF" + u"=" +
                   BooleanText(cursor->GetBOF()) + u"," + u" " + u"EOF" + u"=" +
                   BooleanText(cursor->GetEOF());
      break;
    }
    case 4: {
      auto* statement = dynamic_cast<TCVLStatementValueAccess*>(Name->GetValue());
      TCVLStatementManager* manager = statement != nullptr ? statement->GetStatementManager() : nullptr;
      if (manager == nullptr) {
        data.Value = u"Not Prepared";
        break;
      }
      // For a statement Count holds the rows it affected, unlike a cursor's, which holds the rows
      // of its result.
      data.Count = manager->GetAffectedRowCount();
      // Only a local statement manager gives its text; for any other the value is an empty string.
      auto* local = dynamic_cast<TCVLLocalStatementManager*>(manager);
      data.Value = local != nullptr ? OneLine(local->GetStatement().GetExpression()) : std::u16string();
      break;
    }
    // A row variable (kind 2) ends here, with its kind, line and column alone.
    default:
      break;
  }
}

}  // namespace cvl
