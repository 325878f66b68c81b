// Column expressions: generated, computed and default expressions of a
// column, compiled against the catalog or, for a column outside any catalog,
// against the column's own list.
#include "analysis/cvlexprvalidater.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlconfigobj.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLColumnExpr::~TCVLColumnExpr() {
  // A tree the expression does not own must only be dropped: the base
  // destructor would answer that it owns it.
  Clear();
}

// Null both when there is no parent and when the parent is not a column, so each caller tests the
// result.
TCVLColumnExprOwner* TCVLColumnExpr::ColumnOwner() const {
  return dynamic_cast<TCVLColumnExprOwner*>(GetParent());
}

// For a column named Total and the kind "computed column expression" this gives "Total computed
// column expression".
std::u16string TCVLColumnExpr::NamedKind(const std::u16string& Kind) const {
  return (GetParent() != nullptr ? GetParent()->GetName() : std::u16string()) + u" " + Kind;
}

std::u16string TCVLColumnExpr::GetTypeName() const {
  return NamedKind(u"column expression");
}

TCVLParseOptions TCVLColumnExpr::GetParseOptions() const {
  // Replaces the base options instead of adding to them, so schema and table qualifiers are not
  // among the options here. Computed columns inherit this set.
  return {poNoUDFs};
}

TCVLTokenTreePtr TCVLColumnExpr::Parse() {
  // The original catalog is tested too, because the base Parse resets to it: the current one may
  // be null while the original is set. Only an expression with neither uses the parser of the
  // column list.
  if (GetCatalog() != nullptr || GetOriginalCatalog() != nullptr) return TCVLCatalogExpr::Parse();
  const TCVLColumnExprOwner* owner = ColumnOwner();
  TCVLExprParser* parser = owner != nullptr ? owner->GetListParser() : nullptr;
  if (parser == nullptr) return nullptr;
  parser->Initialize(*this);
  return ParseText(*parser);
}

void TCVLColumnExpr::Validate() {
  // The reset comes first because the current catalog decides below which validater is used.
  ResetCatalog();
  const TCVLColumnExprOwner* owner = ColumnOwner();
  TCVLExprValidater* validater = nullptr;
  if (GetCatalog() != nullptr) {
    TCVLConfigRoot* config = GetConfigRoot();
    validater = config != nullptr ? config->GetValidater() : nullptr;
  } else if (owner != nullptr) {
    validater = owner->GetListValidater();
  }
  if (validater == nullptr) return;
  // The zeros apply only to an expression with a catalog whose parent is not a column; without a
  // catalog, a missing owner has already led to the return above.
  RunValidater(*validater, owner != nullptr ? owner->GetDataType() : 0,
               owner != nullptr ? owner->GetSubType() : 0);
}

std::u16string TCVLColumnExpr::DefaultSchemaName(const TCVLExprToken* /*Token*/) {
  // A column list outside any catalog has no schema to ask for, so the name is fixed and the owner
  // is not consulted.
  if (GetCatalog() == nullptr) return u"Default";
  const TCVLColumnExprOwner* owner = ColumnOwner();
  return owner != nullptr ? owner->GetColumnSchemaName() : std::u16string();
}

std::u16string TCVLColumnExpr::DefaultTableName(const TCVLExprToken* /*Token*/) {
  if (GetCatalog() == nullptr) return {};
  const TCVLColumnExprOwner* owner = ColumnOwner();
  return owner != nullptr ? owner->GetColumnTableName() : std::u16string();
}

// Does not test for a catalog; the owner itself answers null when the column is in no table.
TCVLVirtualTable* TCVLColumnExpr::DefaultTable() {
  const TCVLColumnExprOwner* owner = ColumnOwner();
  return owner != nullptr ? owner->GetColumnTable() : nullptr;
}

void TCVLColumnExpr::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) {
  if (GetCatalog() != nullptr) {
    TCVLCatalogExpr::BindReference(Token, ReferenceType);
    return;
  }
  // Without a catalog only column names can be bound. References of other types are passed over
  // without an error.
  if (ReferenceType != ttCOLUMNREF || Token == nullptr) return;
  const TCVLColumnExprOwner* owner = ColumnOwner();
  // A missing column owner is reported just like an unknown column name. The position is given
  // directly, as this path does not go through Positioned.
  if (owner == nullptr || !owner->BindListColumn(*Token))
    ExpressionError(u"The column " + Token->GetName() + u" does not exist", Token->GetLine(),
                    Token->GetCol());
}

bool TCVLColumnExpr::IsRemoteColumn() const {
  return GetCatalog() == nullptr || TCVLCatalogExpr::IsRemoteColumn();
}

std::u16string TCVLColumnExpr::Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                                     bool ShowParameterValues) {
  // Goes by the current catalog without resetting it, unlike Parse and Validate; building text
  // only needs a builder.
  if (GetCatalog() != nullptr) return TCVLCatalogExpr::Build(Token, Plan, PlanCosts, ShowParameterValues);
  const TCVLColumnExprOwner* owner = ColumnOwner();
  TCVLExprBuilder* builder = owner != nullptr ? owner->GetListBuilder() : nullptr;
  if (builder == nullptr) return {};
  return BuildWith(*builder, Token, Plan, PlanCosts, ShowParameterValues);
}

// ---- Generated, computed and default expressions ----

std::u16string TCVLGeneratedColumnExpr::GetTypeName() const {
  return NamedKind(u"generated column expression");
}

TCVLParseOptions TCVLGeneratedColumnExpr::GetParseOptions() const {
  // An empty set also drops the poNoUDFs that TCVLColumnExpr asks for, so function references can
  // reach FunctionFound below.
  return {};
}

// The four events below are passed to the column, which keeps the dependency records. Without a
// column owner they are dropped.
void TCVLGeneratedColumnExpr::ColumnFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->ColumnFound(Token);
}
void TCVLGeneratedColumnExpr::FunctionFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->FunctionFound(Token);
}
void TCVLGeneratedColumnExpr::ExpressionCompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->SetupExpressionReferences();
}
void TCVLGeneratedColumnExpr::ExpressionDecompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->ClearExpressionReferences();
}

std::u16string TCVLComputedColumnExpr::GetTypeName() const {
  return NamedKind(u"computed column expression");
}

// Computed columns report through the same owner methods as generated ones, so the owner cannot
// tell the two kinds apart from the call alone.
void TCVLComputedColumnExpr::ColumnFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->ColumnFound(Token);
}
void TCVLComputedColumnExpr::FunctionFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->FunctionFound(Token);
}
void TCVLComputedColumnExpr::ExpressionCompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->SetupExpressionReferences();
}
void TCVLComputedColumnExpr::ExpressionDecompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->ClearExpressionReferences();
}

std::u16string TCVLDefaultColumnExpr::GetTypeName() const {
  return NamedKind(u"column default expression");
}

TCVLParseOptions TCVLDefaultColumnExpr::GetParseOptions() const {
  return {};
}

TCVLTokenTreePtr TCVLDefaultColumnExpr::Parse() {
  // Without a catalog the default stays unparsed, and the null tree is no error. The original
  // catalog is tested because that is the one parsing resets to.
  if (GetOriginalCatalog() == nullptr) return nullptr;
  return TCVLColumnExpr::Parse();
}

// Defaults report through their own set of owner methods, which keeps their dependencies apart
// from those of a generated or computed expression on the same column.
void TCVLDefaultColumnExpr::ColumnFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->DefaultColumnFound(Token);
}
void TCVLDefaultColumnExpr::FunctionFound(TCVLExprToken* Token) {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->DefaultFunctionFound(Token);
}
void TCVLDefaultColumnExpr::ExpressionCompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->SetupDefaultExpressionReferences();
}
// Clears only the default's references, the counterpart of the setup done in ExpressionCompiled.
void TCVLDefaultColumnExpr::ExpressionDecompiled() {
  if (TCVLColumnExprOwner* owner = ColumnOwner()) owner->ClearDefaultExpressionReferences();
}

}  // namespace cvl
