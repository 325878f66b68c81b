// The compiled expression: text, compiling and the neutral catalog contract.
#include "analysis/cvlexprcompiled.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltreewalk.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;
using analysis::TWalkShape;
using analysis::WalkTokens;

namespace {

// Clears a flag when it goes out of scope.
class TFlagGuard {
 public:
  // Raises the flag at once, and the destructor lowers it on every way out, a thrown error
  // included. The guard lowers it unconditionally, so it must not be nested on one flag: the inner
  // guard would lower it too early.
  explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  // Held by reference, so the flag must outlive the guard.
  bool& FFlag;
};

// The text without trailing blanks, then without trailing line ends.
std::u16string_view ComparableText(std::u16string_view Text) {
  while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
  while (!Text.empty() && (Text.back() == u'\r' || Text.back() == u'\n')) Text.remove_suffix(1);
  // The blanks are not looked at again after the line ends: "a\r\n " comes down to "a", but "a
  // \r\n" keeps its blank and gives "a ". The view still points into the caller's text.
  return Text;
}

// The first table of the FROM list of the query that encloses Token.
const TCVLExprToken* FirstFromTable(const TCVLExprToken* Token) {
  // The result is null when there is no token, no enclosing query or no table, so callers test it
  // before reading a name.
  const TCVLExprToken* query = Token != nullptr ? GetParentQueryToken(Token) : nullptr;
  return ArgumentOf(ArgumentOf(query, analysis::kQueryFromSlot), 0);
}

}  // namespace

TCVLCompiledExpr::TCVLCompiledExpr() = default;

TCVLCompiledExpr::~TCVLCompiledExpr() = default;

// ---- Text and state ----

void TCVLCompiledExpr::SetExpression(const std::u16string& Value) {
  // The new text is stored before ExpressionChanged runs, so an override of that hook already sees
  // it.
  if (Value == GetExpression()) return;
  TCVLTextExpr::SetExpression(Value);
  ExpressionChanged();
}

void TCVLCompiledExpr::SetCompiled(bool Value) {
  // This test must stand before the guard. A nested call, for example from a Validate override,
  // has to leave without creating a second guard that would lower the flag while the outer compile
  // still runs.
  if (FCompiling) return;
  TFlagGuard compiling(FCompiling);
  // A request for the state already held ends here, so neither the tree nor the hooks are touched.
  if (FCompiled == Value) return;
  Clear();
  if (Value) {
    // Covers an error from Parse, Validate or ExpressionCompiled alike. FCompiled was false on
    // entry and is set only at the end, so after a failure it is still false.
    TCVLScopeExit clearOnFailure([&] { Clear(); });
    TCVLTokenTreePtr tree = Parse();
    if (tree) {
      // The tree is handed over before validation, so Validate works on GetTokens and a failure
      // there lets Clear unbind what was already bound.
      AdoptTokens(tree.release());
      Validate();
      ExpressionCompiled();
    }
    clearOnFailure.Release();
  } else {
    ExpressionDecompiled();
  }
  FCompiled = Value;
}

std::u16string TCVLCompiledExpr::GetPlan() {
  return Build(GetTokens(), true, FCostOptimization, true);
}

// ---- Operations of the expression holder ----

void TCVLCompiledExpr::Clear() {
  // Unbinding needs the tokens, so it comes before the inherited Clear. Tokens of a tree the
  // expression does not own are not unbound here. FCompiled is left alone; callers that need it
  // changed set it themselves.
  if (GetOwnsTokens() && GetTokens() != nullptr)
    WalkTokens(GetTokens(), TWalkShape::kWholeTree, [this](TCVLExprToken* token) { UnbindReference(token); });
  TCVLTextExpr::Clear();
}

void TCVLCompiledExpr::SetTokens(TCVLExprToken* Tree) {
  TCVLTextExpr::SetTokens(Tree);
  if (Tree != nullptr) {
    const TCVLExprToken* upper = Tree->GetUpperToken();
    // The inherited setter is called on purpose: this class's own would go through
    // ExpressionChanged and could drop the tree just taken. A tree without an upper token gives an
    // empty text but still counts as compiled.
    TCVLTextExpr::SetExpression(upper != nullptr ? upper->GetTokenConstant() : std::u16string());
    FCompiled = true;
  } else {
    TCVLTextExpr::SetExpression(std::u16string());
    FCompiled = false;
  }
}

int32_t TCVLCompiledExpr::GetMemorySize() const {
  // Added in 64 bits, since the sum may pass the 32-bit range: 2147483000 plus 1000 is 2147484000,
  // which is answered as INT32_MAX, 2147483647.
  const int64_t size = int64_t{TCVLTextExpr::GetMemorySize()} + StringSize(GetExpression());
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

void TCVLCompiledExpr::Assign(const TCVLExpr& FromExpr, bool CopyReferences) {
  if (&FromExpr == this) return;
  TCVLTextExpr::Assign(FromExpr, CopyReferences);
  const auto* from = dynamic_cast<const TCVLCompiledExpr*>(&FromExpr);
  if (from == nullptr) return;
  // Uses the inherited setter so that the tree copied a moment ago is not dropped as outdated.
  TCVLTextExpr::SetExpression(from->GetExpression());
  // Without the references the copy holds the text only: no tree may stay
  // behind from the text it had before.
  if (!CopyReferences) Clear();
  FCompiled = CopyReferences && from->FCompiled;
}

bool TCVLCompiledExpr::Compare(const TCVLExpr& ExprToCompare) const {
  // The other side need only be a text expression, compiled or not; any other kind of expression
  // is unequal.
  const auto* other = dynamic_cast<const TCVLTextExpr*>(&ExprToCompare);
  if (other == nullptr) return false;
  const std::u16string_view a = ComparableText(GetExpression());
  const std::u16string_view b = ComparableText(other->GetExpression());
  // Equal lengths first: a blank before a removed line end still counts.
  return a.size() == b.size() && SameString(a, b);
}

void TCVLCompiledExpr::Save(TCVLMemoryStream& Stream) const {
  Stream.WriteString(GetExpression(), 0, false, 0);
}

void TCVLCompiledExpr::Load(TCVLMemoryStream& Stream) {
  std::u16string text;
  Stream.ReadString(text, false, 0);
  // The string is read before this test, so the stream moves on by the same amount either way. An
  // equal text keeps the compiled tree.
  if (text == GetExpression()) return;
  // Goes round ExpressionChanged: a descendant's override of that hook is not called on loading,
  // only the tree is dropped.
  TCVLTextExpr::SetExpression(text);
  SetCompiled(false);
}

// ---- Tree services ----

namespace {

// The code units of a bare name in SQL text, as the lexer reads them.
bool BareNameChar(char16_t C, bool First) {
  // A digit may follow but not lead: "a1" is a bare name, "1a" is not. Units from 256 up never
  // belong to one.
  return C < 256 && (IsAlpha(C) || (!First && IsNumeric(C)));
}

// A name the lexer reads as one bare name (keywords are not told apart).
bool PlainIdentifier(const std::u16string& Name) {
  if (Name.empty()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (!BareNameChar(Name[i], i == 0)) return false;
  return true;
}

}  // namespace

// Each pass reads one name and overwrites the span of the one before. For the text a."b c" = 1
// from Position 1, the first pass finds a and a dot; the second starts at offset 2 and ends after
// the closing quote at offset 7, so Start is 2, Length 5 and Name is b c. A blank before a dot
// ends the chain at the name already read.
TSQLNameSpan LastNameOfChain(std::u16string_view Text, int32_t Position) {
  TSQLNameSpan span;
  if (Position < 1 || static_cast<size_t>(Position) > Text.size()) return span;
  size_t i = static_cast<size_t>(Position) - 1;
  for (;;) {
    TSQLNameSpan part;
    part.Start = static_cast<int32_t>(i);
    if (i < Text.size() && Text[i] == u'"') {
      part.Quoted = true;
      ++i;
      for (;;) {
        if (i >= Text.size()) return {};  // an unclosed quote: no name
        if (Text[i] == u'"') {
          // A doubled quote stands for one quote inside the name and does not close it.
          if (i + 1 < Text.size() && Text[i + 1] == u'"') {
            part.Name += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part.Name += Text[i++];
      }
    } else {
      while (i < Text.size() && BareNameChar(Text[i], part.Name.empty())) part.Name += Text[i++];
      // A dot with no name after it makes the whole chain fail, so "a." gives Length 0 and not the
      // span of a.
      if (part.Name.empty()) return {};
    }
    // Counts units of the source text, quotes included, so it can exceed the size of Name: "a""b"
    // has Length 6 but a name of 3 units.
    part.Length = static_cast<int32_t>(i) - part.Start;
    span = std::move(part);
    if (i >= Text.size() || Text[i] != u'.') return span;
    ++i;
  }
}

std::u16string NameAsSQL(const std::u16string& Name, bool Quote) {
  // An empty name is not plain, so it comes out as a pair of quotes.
  if (!Quote && PlainIdentifier(Name)) return Name;
  std::u16string text = u"\"";
  for (const char16_t c : Name) {
    text += c;
    if (c == u'"') text += u'"';
  }
  return text + u'"';
}

void TCVLCompiledExpr::RenameSymbols(TCVLTokenType SymbolType, const std::u16string& OldName,
                                     const std::u16string& NewName) {
  // The token positions used below exist only in a compiled tree. If compiling raises an error,
  // neither text nor tree has been renamed.
  SetCompiled(true);
  // Tokens are visited in tree order, not text order: each replacement is
  // made at the token's own position in the text as it was compiled, from
  // the last position to the first, so no earlier change moves a later one.
  std::vector<std::pair<int32_t, bool>> spans;  // start of the name chain, quote the new name
  WalkTokens(GetTokens(), TWalkShape::kWholeTree, [&](TCVLExprToken* token) {
    if (token->GetTokenType() != SymbolType || !SameString(token->GetName(), OldName)) return;
    token->SetName(NewName);
    spans.emplace_back(token->GetExprPos(), false);
  });
  // In "a = 1 AND a = 2" the names stand at 1 and 11. Renaming a to total replaces 11 first;
  // starting with 1 would have moved the second name to 15. Sorting also puts equal positions side
  // by side for the check below.
  std::sort(spans.begin(), spans.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
  std::u16string text = GetExpression();
  int32_t last = -1;
  for (const auto& [position, unused] : spans) {
    // Several tokens may carry the same position; the text there is replaced once.
    if (position == last) continue;
    last = position;
    const TSQLNameSpan span = LastNameOfChain(text, position);
    // The text is changed only where the old name really stands at the end of the chain; elsewhere
    // it stays as it is.
    if (span.Length == 0 || !SameString(span.Name, OldName)) continue;
    text.replace(static_cast<size_t>(span.Start), static_cast<size_t>(span.Length),
                 NameAsSQL(NewName, span.Quoted));
  }
  // The inherited setter keeps the tree, whose tokens were renamed to match, and leaves the object
  // compiled.
  TCVLTextExpr::SetExpression(text);
}

void TCVLCompiledExpr::SetupLinkedColumns(const TCVLExprToken* TargetTableToken) {
  if (!FCompiled) return;
  WalkTokens(GetTokens(), TWalkShape::kExpression, [TargetTableToken](TCVLExprToken* token) {
    const TCVLExprToken* source = token->GetSourceToken();
    if (token->GetTokenType() == ttCOLUMNREF) {
      if (source != nullptr && TargetTableToken != nullptr && source != TargetTableToken)
        token->SetTokenType(ttLINKEDCOLUMNREF);
    } else if (token->GetTokenType() == ttLINKEDCOLUMNREF) {
      // The exact reverse of the test above, so the method can be called again with another target
      // and each column reference ends up right for that one. A null target turns all linked
      // references back.
      if (source == nullptr || TargetTableToken == nullptr || source == TargetTableToken)
        token->SetTokenType(ttCOLUMNREF);
    }
  });
}

void TCVLCompiledExpr::ResetBitmaps() {
  if (!FCompiled) return;
  WalkTokens(GetTokens(), TWalkShape::kExpression, [](TCVLExprToken* token) { token->FreeBitmap(); });
}

// ---- The catalog contract: neutral answers ----

TCVLTokenTreePtr TCVLCompiledExpr::Parse() {
  return nullptr;
}

void TCVLCompiledExpr::Validate() {}

std::u16string TCVLCompiledExpr::DefaultDatabaseName(const TCVLExprToken* Token) {
  // Only column references get a database name here; the schema and table defaults below answer
  // for any kind of token.
  if (Token == nullptr || Token->GetTokenType() != ttCOLUMNREF) return {};
  const TCVLExprToken* table = FirstFromTable(Token);
  return table != nullptr ? table->GetDatabaseName() : std::u16string();
}

std::u16string TCVLCompiledExpr::DefaultSchemaName(const TCVLExprToken* Token) {
  const TCVLExprToken* table = FirstFromTable(Token);
  return table != nullptr ? table->GetSourceName() : std::u16string();
}

std::u16string TCVLCompiledExpr::DefaultTableName(const TCVLExprToken* Token) {
  const TCVLExprToken* table = FirstFromTable(Token);
  return table != nullptr ? table->GetName() : std::u16string();
}

void TCVLCompiledExpr::UseDatabase(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::UnlockDatabase(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::OpenCatalogForDatabase(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::CloseCatalogForDatabase(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::ExpandAllSelectColumns(TCVLExprToken* /*QueryToken*/, TCVLExprToken* /*TableToken*/,
                                              TCVLExprToken* /*SelectColumnToken*/, int32_t& /*Index*/) {}
void TCVLCompiledExpr::ExpandAllInsertColumns(TCVLExprToken* /*TableToken*/,
                                              TCVLExprToken* /*ColumnListToken*/) {}
void TCVLCompiledExpr::BeginReadTokenCatalog(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::EndReadTokenCatalog(TCVLExprToken* /*Token*/) {}

TCVLTokenTreePtr TCVLCompiledExpr::GetFunctionParamToken(const std::u16string& /*FunctionName*/,
                                                         int32_t /*Index*/) {
  return nullptr;
}

TCVLTokenTreePtr TCVLCompiledExpr::GetProcedureParamToken(const std::u16string& /*ProcedureName*/,
                                                          int32_t /*Index*/) {
  return nullptr;
}

bool TCVLCompiledExpr::ColumnExists(TCVLExprToken* /*TableToken*/, TCVLExprToken* /*ColumnToken*/) {
  return false;
}

void TCVLCompiledExpr::BindReference(TCVLExprToken* /*Token*/, TCVLTokenType /*ReferenceType*/) {}
// Clear passes every token of an owned tree, also after a compile that failed halfway, so an
// override must accept tokens that were never bound.
void TCVLCompiledExpr::UnbindReference(TCVLExprToken* /*Token*/) {}

bool TCVLCompiledExpr::TextIndexExists(TCVLExprToken* /*Token*/) {
  return false;
}

void TCVLCompiledExpr::CheckForRowColumn(TCVLExprToken* Token) {
  if (Token != nullptr) Token->SetTokenOperator(toNONE);
}

void TCVLCompiledExpr::TableFound(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::ColumnFound(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::FunctionFound(TCVLExprToken* /*Token*/) {}
void TCVLCompiledExpr::ProcedureFound(TCVLExprToken* /*Token*/) {}

int32_t TCVLCompiledExpr::GetRowSize() {
  return 0;
}

int32_t TCVLCompiledExpr::GetRowCount() {
  return 0;
}

std::u16string TCVLCompiledExpr::GetRowTableName() {
  return {};
}

void TCVLCompiledExpr::SetOptimization(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  // All five fields are reset together, so no count, cost or name from an earlier pass stays on
  // the token.
  Token->SetOptimizeType(0);
  Token->SetOptimizeCount(0);
  Token->SetOptimizeCost(0);
  Token->SetOptimizeName(std::u16string());
  Token->SetOptimizeHintName(std::u16string());
}

void TCVLCompiledExpr::ExpressionChanged() {
  // An override that does not call this leaves the tree of the old text beside the new one.
  SetCompiled(false);
}

void TCVLCompiledExpr::ExpressionCompiled() {}
void TCVLCompiledExpr::ExpressionDecompiled() {}

std::u16string TCVLCompiledExpr::Build(const TCVLExprToken* /*Token*/, bool /*Plan*/, bool /*PlanCosts*/,
                                       bool /*ShowParameterValues*/) {
  return {};
}

void TCVLCompiledExpr::Unlock() {}

}  // namespace cvl
