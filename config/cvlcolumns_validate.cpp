// Columns: the validation rules with their messages, and the alter state
// of a column that an ALTER TABLE changes.
#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

// ---- Errors ----

void MetadataError(const TCVLConfigObject& Object, const std::u16string& Msg) {
  // The error is reported through the object first. The throw then makes sure that control never
  // comes back, so each check in Validate can rely on the ones before it.
  Object.ValidateError(Msg, 0, 0);
  throw ECVLException(100, Msg);
}

void TCVLColumn::InvalidColumnTypeError() const {
  MetadataError(*this, FormatString(u"The data type %s is invalid", {GetDataTypeName()}));
}

void TCVLColumn::MinColumnLengthError() const {
  // The limit in the text is the constant that Validate tests, so message and rule change
  // together.
  MetadataError(*this, FormatString(u"The size is below the minimum of %s", {IntToString(kMinColumnLength)}));
}

void TCVLColumn::MaxColumnLengthError() const {
  MetadataError(*this, FormatString(u"The size is above the maximum of %s", {IntToString(kMaxColumnLength)}));
}

void TCVLColumn::MinColumnScaleError() const {
  MetadataError(*this, FormatString(u"The scale is below the minimum of %s", {IntToString(kMinColumnScale)}));
}

void TCVLColumn::MaxColumnScaleError() const {
  MetadataError(*this, FormatString(u"The scale is above the maximum of %s", {IntToString(kMaxColumnScale)}));
}

void TCVLColumn::InvalidIdentityTypeError() const {
  MetadataError(*this,
                FormatString(u"The data type %s is invalid for an identity column", {GetDataTypeName()}));
}

void TCVLColumn::InvalidIdentityDefaultError() const {
  MetadataError(*this, u"Default expressions cannot be specified for identity columns");
}

void TCVLColumn::InvalidIdentityRestartError() const {
  MetadataError(*this, u"Only identity columns can have their sequence restarted");
}

void TCVLColumn::InvalidBlobCompressionError() const {
  MetadataError(*this, FormatString(u"The compression %s is invalid", {IntToString(FBlobCompression)}));
}

void TCVLColumn::InvalidGeneratedTypeError() const {
  MetadataError(*this, u"Identity columns cannot be also generated columns");
}

void TCVLColumn::InvalidGeneratedDefaultError() const {
  MetadataError(*this, u"Default expressions cannot be specified for generated columns");
}

// ---- Validation ----

void TCVLColumn::Validate() {
  // The first broken rule ends the validation, so the order below decides which message appears
  // when several are broken.
  TCVLCatalogObject::Validate();
  if (FDataType == kTypeUnknown) InvalidColumnTypeError();
  if (FDataType == kTypeChar || FDataType == kTypeBytes) {
    if (FLength < kMinColumnLength) MinColumnLengthError();
    if (FLength > kMaxColumnLength) MaxColumnLengthError();
  } else if (FDataType == kTypeDecimal) {
    if (FScale < kMinColumnScale) MinColumnScaleError();
    if (FScale > kMaxColumnScale) MaxColumnScaleError();
  }
  // The data type picks the rule: a blob takes 0 to kMaxBlobCompression, any other type exactly 0.
  // An integer column with compression 1 is therefore rejected.
  if (FDataType == kTypeBlob ? (FBlobCompression < 0 || FBlobCompression > kMaxBlobCompression)
                             : FBlobCompression != 0)
    InvalidBlobCompressionError();
  if (FIdentity) {
    if (FDataType != kTypeInteger) InvalidIdentityTypeError();
    // Comes before the generated rules: an integer identity column that is also generated and has
    // a default gets this message.
    if (FDefaulted) InvalidIdentityDefaultError();
  }
  if (FGenerated) {
    if (FIdentity) InvalidGeneratedTypeError();
    if (FDefaulted) InvalidGeneratedDefaultError();
  }
}

// ---- Alter state ----

std::u16string TCVLColumn::ExprText(const TCVLCompiledExpr* Expr) {
  // An absent expression gives an empty text, so callers can compare without testing for null.
  return Expr != nullptr ? TrimCatalogExpression(Expr->GetExpression()) : std::u16string();
}

TCVLAlterStates TCVLColumn::GetAlterState(TCVLColumn& OldColumn) {
  using S = TCVLAlterState;
  // These two are reported even when nothing differs; the tests below only add to them. This
  // object is the new column and OldColumn the former one.
  TCVLAlterStates states{S::asColumnsAltered, S::asColumnAltered};
  const bool typeChanged =
      FDataType != OldColumn.FDataType || FLength != OldColumn.FLength || FSize != OldColumn.FSize;
  // The texts are compared only when the column is generated now; a change of the flag alone is
  // enough.
  const bool generatedChanged =
      FGenerated != OldColumn.FGenerated ||
      (FGenerated && !SameString(ExprText(FGenerateExpr.get()), ExprText(OldColumn.FGenerateExpr.get())));
  const bool computedChanged =
      FComputed != OldColumn.FComputed ||
      (FComputed && !SameString(ExprText(FComputeExpr.get()), ExprText(OldColumn.FComputeExpr.get())));
  // For a computed column only the switch of the flag asks for a rebuild. Changing its text from A
  // + B to A - B sets computedChanged, which informs the dependents but rebuilds nothing.
  if (typeChanged || generatedChanged || FComputed != OldColumn.FComputed)
    states = states + TCVLAlterStates{S::asRebuild, S::asRebuildRows};
  if (FDataType == kTypeBlob && FBlobCompression != OldColumn.FBlobCompression)
    states = states + TCVLAlterStates{S::asRebuild, S::asRebuildRows};
  // Only the step from optional to required adds the constraint states; the way back adds none.
  if (FRequired && !OldColumn.FRequired)
    states = states + TCVLAlterStates{S::asConstraintsAltered, S::asCheckConstraintAltered};
  if (typeChanged || FCollation != OldColumn.FCollation || generatedChanged || computedChanged) {
    // The references and dependencies are renewed before GetDependencies is read. The loop comes
    // after the tests above because it hands their states to the dependents.
    ResetReferences();
    UpdateDependencies();
    TCVLSelectedConfigObjects& dependents = GetDependencies();
    for (int32_t i = 0; i < dependents.GetCount(); ++i) {
      if (auto* dependent = dynamic_cast<TCVLColumnDependent*>(dependents.GetConfigObject(i)))
        dependent->ColumnAltered(*this, states);
    }
  }
  // Narrower than generatedChanged, as both columns must be generated. Changing the text from A +
  // 1 to A + 2 gives the position -1, while turning an ordinary column into a generated one keeps
  // the old position.
  const bool generatedTextChanged =
      FGenerated && OldColumn.FGenerated &&
      !SameString(ExprText(FGenerateExpr.get()), ExprText(OldColumn.FGenerateExpr.get()));
  FOldPosition = generatedTextChanged ? -1 : OldColumn.FOldPosition;
  return states;
}

}  // namespace cvl
