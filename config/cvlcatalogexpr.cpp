// Catalog-bound expressions: the catalogs, the compile steps (parse,
// validate, unlock), text building and the marking of the owner.
#include "config/cvlcatalogexpr.h"

#include "analysis/cvlexprvalidater.h"
#include "config/cvlconfigobj.h"
#include "foundation/cvlguard.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLCatalogExpr::TCVLCatalogExpr(TCVLConfigObject* ParentObject) : FParent(ParentObject) {}

TCVLCatalogExpr::~TCVLCatalogExpr() {
  // Unbinding (derived tables' views) needs this class's operations.
  Clear();
}

TCVLVirtualTable* TCVLCatalogExpr::DefaultTable() {
  return nullptr;
}

TCVLParseOptions TCVLCatalogExpr::GetParseOptions() const {
  return {poAllowSchemaQualifier, poAllowTableQualifier};
}

std::u16string TCVLCatalogExpr::GetTypeName() const {
  return u"expression";
}

// Only the first non-null value reaches FOriginalCatalog; later calls move just the current
// catalog. After SetCatalog(A) and SetCatalog(B) the current catalog is B and the original is A,
// and the next Parse, Validate or Unlock goes back to A.
void TCVLCatalogExpr::SetCatalog(TCVLCatalogRoot* Value) noexcept {
  FCatalog = Value;
  if (FOriginalCatalog == nullptr) FOriginalCatalog = Value;
}

// The current catalog takes precedence over the owner. The result is null when there is neither a
// catalog nor an owner, and the compile steps below then do nothing.
TCVLConfigRoot* TCVLCatalogExpr::GetConfigRoot() const {
  if (FCatalog != nullptr) return FCatalog->GetConfigRoot();
  return FParent != nullptr ? FParent->GetConfig() : nullptr;
}

TCVLTokenTreePtr TCVLCatalogExpr::ParseText(TCVLExprParser& Parser) {
  return Parser.ParseExpr(GetParseOptions());
}

void TCVLCatalogExpr::BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token) {
  Builder.BuildExpr(Token);
}

TCVLTokenTreePtr TCVLCatalogExpr::Parse() {
  // Must come before GetConfigRoot, which takes the configuration from the current catalog; a USE
  // handled earlier may have left another database's catalog there.
  ResetCatalog();
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprParser* parser = config != nullptr ? config->GetParser() : nullptr;
  if (parser == nullptr) return nullptr;
  parser->Initialize(*this);
  return ParseText(*parser);
}

void TCVLCatalogExpr::RunValidater(TCVLExprValidater& Validater, int32_t RequiredDataType,
                                   int32_t RequiredSubType) {
  Validater.Initialize(*this);
  Validater.SetRequiredDataType(RequiredDataType);
  Validater.SetRequiredSubType(RequiredSubType);
  // Runs when Validate throws, so a failed validation keeps nothing locked. The validater is
  // initialised again because the failure may have stopped it in the middle of the tree.
  TCVLScopeExit unlockOnFailure([&] {
    Validater.Initialize(*this);
    Validater.Unlock();
  });
  Validater.Validate();
  // On success the guard is cancelled, and the release is left to a later call of Unlock.
  unlockOnFailure.Release();
}

void TCVLCatalogExpr::Validate() {
  ResetCatalog();
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprValidater* validater = config != nullptr ? config->GetValidater() : nullptr;
  // A plain expression has no type to enforce and passes zeros; TCVLColumnExpr passes its column's
  // type here instead.
  if (validater != nullptr) RunValidater(*validater, 0, 0);
}

void TCVLCatalogExpr::Unlock() {
  ResetCatalog();
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprValidater* validater = config != nullptr ? config->GetValidater() : nullptr;
  if (validater == nullptr) return;
  validater->Initialize(*this);
  validater->Unlock();
}

void TCVLCatalogExpr::ExpressionChanged() {
  TCVLCompiledExpr::ExpressionChanged();
  if (FParent != nullptr) FParent->SetModified(true);
}

std::u16string TCVLCatalogExpr::BuildWith(TCVLExprBuilder& Builder, const TCVLExprToken* Token, bool Plan,
                                          bool PlanCosts, bool ShowParameterValues) {
  // The builder belongs to the configuration or column list and is shared between expressions, so
  // old text is cleared and every option used here is set on each call.
  Builder.ClearExpr();
  Builder.SetIndentationLevel(-1);
  Builder.SetIncludeLineBreaks(false);
  Builder.SetIncludePlan(Plan);
  Builder.SetIncludePlanCosts(PlanCosts);
  Builder.SetIncludeParameterValues(ShowParameterValues);
  // A null Token means the whole expression; a given Token builds only that subtree.
  const TCVLExprToken* tree = Token != nullptr ? Token : GetTokens();
  if (tree != nullptr) BuildTree(Builder, tree);
  // The text must be copied out before the builder is cleared again.
  std::u16string text = Builder.GetExpressionLiteral();
  Builder.ClearExpr();
  return text;
}

std::u16string TCVLCatalogExpr::Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                                      bool ShowParameterValues) {
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprBuilder* builder = config != nullptr ? config->GetBuilder() : nullptr;
  if (builder == nullptr) return {};
  return BuildWith(*builder, Token, Plan, PlanCosts, ShowParameterValues);
}

}  // namespace cvl
