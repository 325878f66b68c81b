// The compiled expression: text, compiling and the neutral catalog contract.
#include "analysis/cvlexprcompiled.h"

#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltreewalk.h"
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
  explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

// The text without trailing blanks, then without trailing line ends.
std::u16string_view ComparableText(std::u16string_view Text) {
  while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
  while (!Text.empty() && (Text.back() == u'\r' || Text.back() == u'\n')) Text.remove_suffix(1);
  return Text;
}

// The first table of the FROM list of the query that encloses Token.
const TCVLExprToken* FirstFromTable(const TCVLExprToken* Token) {
  const TCVLExprToken* query = Token != nullptr ? GetParentQueryToken(Token) : nullptr;
  return ArgumentOf(ArgumentOf(query, analysis::kQueryFromSlot), 0);
}

}  // namespace

TCVLCompiledExpr::TCVLCompiledExpr() = default;

TCVLCompiledExpr::~TCVLCompiledExpr() = default;

// ---- Text and state ----

void TCVLCompiledExpr::SetExpression(const std::u16string& Value) {
  if (Value == GetExpression()) return;
  TCVLTextExpr::SetExpression(Value);
  ExpressionChanged();
}

void TCVLCompiledExpr::SetCompiled(bool Value) {
  if (FCompiling) return;
  TFlagGuard compiling(FCompiling);
  if (FCompiled == Value) return;
  Clear();
  if (Value) {
    try {
      TCVLTokenTreePtr tree = Parse();
      if (tree) {
        AdoptTokens(tree.release());
        Validate();
        ExpressionCompiled();
      }
    } catch (...) {
      Clear();
      throw;
    }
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
  if (GetOwnsTokens() && GetTokens() != nullptr)
    WalkTokens(GetTokens(), TWalkShape::kWholeTree, [this](TCVLExprToken* token) { UnbindReference(token); });
  TCVLTextExpr::Clear();
}

void TCVLCompiledExpr::SetTokens(TCVLExprToken* Tree) {
  TCVLTextExpr::SetTokens(Tree);
  if (Tree != nullptr) {
    const TCVLExprToken* upper = Tree->GetUpperToken();
    TCVLTextExpr::SetExpression(upper != nullptr ? upper->GetTokenConstant() : std::u16string());
    FCompiled = true;
  } else {
    TCVLTextExpr::SetExpression(std::u16string());
    FCompiled = false;
  }
}

int32_t TCVLCompiledExpr::GetMemorySize() const {
  const int64_t size = int64_t{TCVLTextExpr::GetMemorySize()} + StringSize(GetExpression());
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

void TCVLCompiledExpr::Assign(const TCVLExpr& FromExpr, bool CopyReferences) {
  if (&FromExpr == this) return;
  TCVLTextExpr::Assign(FromExpr, CopyReferences);
  const auto* from = dynamic_cast<const TCVLCompiledExpr*>(&FromExpr);
  if (from == nullptr) return;
  TCVLTextExpr::SetExpression(from->GetExpression());
  // Without the references the copy holds the text only: no tree may stay
  // behind from the text it had before.
  if (!CopyReferences) Clear();
  FCompiled = CopyReferences && from->FCompiled;
}

bool TCVLCompiledExpr::Compare(const TCVLExpr& ExprToCompare) const {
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
  if (text == GetExpression()) return;
  TCVLTextExpr::SetExpression(text);
  SetCompiled(false);
}

// ---- Tree services ----

void TCVLCompiledExpr::RenameSymbols(TCVLTokenType SymbolType, const std::u16string& OldName,
                                     const std::u16string& NewName) {
  SetCompiled(true);
  int32_t offset = 0;
  WalkTokens(GetTokens(), TWalkShape::kWholeTree, [&](TCVLExprToken* token) {
    if (token->GetTokenType() != SymbolType || !SameString(token->GetName(), OldName)) return;
    token->SetName(NewName);
    std::u16string oldText = OldName;
    std::u16string newText = NewName;
    if (!token->GetSourceName().empty()) {
      oldText = token->GetSourceName() + u"." + oldText;
      newText = token->GetSourceName() + u"." + newText;
    }
    if (!token->GetDatabaseName().empty()) {
      oldText = token->GetDatabaseName() + u"." + oldText;
      newText = token->GetDatabaseName() + u"." + newText;
    }
    const std::u16string& text = GetExpression();
    int32_t position = token->GetExprPos() + offset;
    if (position >= 1 && static_cast<size_t>(position) <= text.size() &&
        text[static_cast<size_t>(position) - 1] == u'"')
      ++position;
    TCVLTextExpr::SetExpression(ReplaceWord(text, oldText, position, newText));
    offset += static_cast<int32_t>(newText.size()) - static_cast<int32_t>(oldText.size());
  });
}

void TCVLCompiledExpr::SetupLinkedColumns(const TCVLExprToken* TargetTableToken) {
  if (!FCompiled) return;
  WalkTokens(GetTokens(), TWalkShape::kExpression, [TargetTableToken](TCVLExprToken* token) {
    const TCVLExprToken* source = token->GetSourceToken();
    if (token->GetTokenType() == ttCOLUMNREF) {
      if (source != nullptr && TargetTableToken != nullptr && source != TargetTableToken)
        token->SetTokenType(ttLINKEDCOLUMNREF);
    } else if (token->GetTokenType() == ttLINKEDCOLUMNREF) {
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
  Token->SetOptimizeType(0);
  Token->SetOptimizeCount(0);
  Token->SetOptimizeCost(0);
  Token->SetOptimizeName(std::u16string());
  Token->SetOptimizeHintName(std::u16string());
}

void TCVLCompiledExpr::ExpressionChanged() {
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
