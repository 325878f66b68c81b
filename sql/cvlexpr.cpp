// The expression holder and the text the parser reads.
#include "sql/cvlexpr.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

namespace {

// The error code of every error in SQL text.
constexpr int32_t kExpressionErrorCode = 700;

}  // namespace

// ---- TCVLExpr ----

TCVLExpr::TCVLExpr() = default;

// During this destructor the object is a plain TCVLExpr, so Clear asks this class's GetOwnsTokens
// and takes the freeing branch.
TCVLExpr::~TCVLExpr() {
  TCVLExpr::Clear();
}

std::u16string TCVLExpr::GetTypeName() const {
  return u"expression";
}

bool TCVLExpr::GetOwnsTokens() const {
  return true;
}

void TCVLExpr::ExpressionError(const std::u16string& /*Msg*/, int32_t /*Line*/, int32_t /*Column*/) {}

// The old tree goes before Tree is read, so Tree must not belong to the tree this expression owns,
// or the copy would read freed nodes.
void TCVLExpr::SetTokens(TCVLExprToken* Tree) {
  Clear();
  if (GetOwnsTokens())
    FTokens = CopyTokens(Tree).release();
  else
    FTokens = Tree;
}

int32_t TCVLExpr::GetMemorySize() const {
  // Summed in 64 bits so that a large tree is capped at INT32_MAX instead of overflowing.
  int64_t size = static_cast<int64_t>(sizeof(*this));
  if (GetOwnsTokens() && FTokens) size += FTokens->GetMemorySize();
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Unlike SetTokens, this makes no copy: with an owning expression the caller must not free Tree
// afterwards.
void TCVLExpr::AdoptTokens(TCVLExprToken* Tree) {
  Clear();
  FTokens = Tree;
}

void TCVLExpr::Clear() {
  if (GetOwnsTokens())
    FreeTokens(FTokens);
  else
    FTokens = nullptr;
}

void TCVLExpr::Assign(const TCVLExpr& FromExpr, bool CopyReferences) {
  // Assigning an expression to itself must do nothing, because SetTokens would clear the very tree
  // it is about to copy.
  if (CopyReferences && &FromExpr != this) SetTokens(FromExpr.FTokens);
}

bool TCVLExpr::Compare(const TCVLExpr& ExprToCompare) const {
  return CompareTokens(FTokens, ExprToCompare.FTokens);
}

void TCVLExpr::Save(TCVLMemoryStream& /*Stream*/) const {}

void TCVLExpr::Load(TCVLMemoryStream& /*Stream*/) {}

// ---- TCVLTextExpr ----

TCVLTextExpr::TCVLTextExpr() = default;

TCVLTextExpr::~TCVLTextExpr() = default;

void TCVLTextExpr::SetExpression(const std::u16string& Value) {
  FExpression = Value;
}

int32_t TCVLTextExpr::GetExpressionLength() const noexcept {
  return FExpression.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                             : static_cast<int32_t>(FExpression.size());
}

void TCVLTextExpr::ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) {
  const int32_t line = FStartLine != 0 ? FStartLine : Line;
  const int32_t column = FStartColumn != 0 ? FStartColumn : Column;
  throw ECVLException(kExpressionErrorCode,
                      FormatString(u"An error was found in the %s at line %s and column %s (%s)",
                                   {GetTypeName(), IntToString(line), IntToString(column), Msg}),
                      line, column);
}

bool TCVLTextExpr::IsRemoteColumn() const {
  return false;
}

}  // namespace cvl
