// Parameters of routine calls and executed statements: the argument values
// copied into a parameter list before the call and the output values copied
// back after it.
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlparam.h"

namespace cvl {

namespace {

/// The parameter in slot Index of Params; null for an empty slot or a value
/// that is no parameter.
TCVLParamValue* ParamOf(const TCVLParamValues& Params, int32_t Index) {
  return dynamic_cast<TCVLParamValue*>(Params.GetItem(Index));
}

/// Gives Target the data type, subtype, defined length, scale and collation
/// of Source.
void AssignValueType(TCVLValue& Target, const TCVLContainedValue& Source) {
  Target.SetDataType(Source.GetDataType());
  Target.SetSubType(Source.GetSubType());
  Target.SetLength(Source.GetDefinedLength());
  Target.SetScale(Source.GetScale());
  Target.SetCollation(Source.GetCollation());
}

}  // namespace

void TCVLLocalExprEvaluator::EvaluateParams(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i)
    if (TCVLExprToken* argument = Token->GetArgumentTokens(i)) EvaluateNextToken(argument);
}

void TCVLLocalExprEvaluator::AssignInputParams(TCVLParamValues& Params, TCVLExprToken* CallToken) {
  const int32_t arguments = CallToken != nullptr ? CallToken->GetNumArguments() : 0;
  for (int32_t i = 0; i < Params.GetCount(); ++i) {
    TCVLParamValue* param = ParamOf(Params, i);
    if (param == nullptr) continue;
    TCVLExprToken* argument = i < arguments ? CallToken->GetArgumentTokens(i) : nullptr;
    if (argument == nullptr) {
      param->SetAsNull(true);
      continue;
    }
    const int32_t type = param->GetParamType();
    if (type != kParamTypeInput && type != kParamTypeInOut) continue;
    if (param->GetDataType() == 0) AssignTokenType(*param, *argument, true);
    param->Assign(*GetTokenValue(argument));
  }
}

void TCVLLocalExprEvaluator::AssignOutputParams(TCVLParamValues& Params, TCVLExprToken* CallToken) {
  const int32_t arguments = CallToken != nullptr ? CallToken->GetNumArguments() : 0;
  for (int32_t i = 0; i < Params.GetCount() && i < arguments; ++i) {
    const TCVLParamValue* param = ParamOf(Params, i);
    TCVLExprToken* argument = CallToken->GetArgumentTokens(i);
    if (param == nullptr || argument == nullptr) continue;
    const int32_t type = param->GetParamType();
    if (type != kParamTypeOutput && type != kParamTypeInOut && type != kParamTypeResult) continue;
    TCVLValue& target = *GetTokenValue(argument);
    if (target.GetDataType() == 0) AssignValueType(target, *param);
    target.Assign(*param);
  }
}

}  // namespace cvl
