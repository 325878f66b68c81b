// The validators of the string functions: arguments checked as texts or
// counts (placeholders typed accordingly) and the result's length worked out
// where a constant count fixes it.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// The value of an integer constant, or nothing for any other argument.
std::optional<int64_t> ConstantCount(const TCVLExprToken* Argument) {
  if (Argument == nullptr || Argument->GetTokenType() != ttCONST || Argument->GetNullConstant())
    return std::nullopt;
  try {
    return StringToLargeInt(Argument->GetTokenConstant());
  } catch (const ECVLException&) {
    return std::nullopt;
  }
}

// A result length worked out from counts: none below 0, none beyond what a
// descriptor holds.
int32_t ResultLength(int64_t Length) {
  return static_cast<int32_t>(std::clamp<int64_t>(Length, 0, analysis::kLongestText));
}

// The result takes the type of Source, made variable-length.
void TakeVariableType(TCVLExprToken* Token, const TCVLExprToken& Source) {
  Token->AssignType(Source);
  Token->AdjustCharType();
}

}  // namespace

void TCVLExprValidater::ValidateStringFunction(TCVLExprToken* Token) {
  const auto text = [this, Token](int32_t Index) {
    TCVLExprToken* argument = ValidateArgument(Token, Index);
    CheckStringArgument(argument);
    return argument;
  };
  const auto count = [this, Token](int32_t Index) {
    TCVLExprToken* argument = ValidateArgument(Token, Index);
    CheckCountArgument(argument);
    return argument;
  };
  switch (Token->GetTokenOperator()) {
    case toUPPER:
    case toLOWER:
      Token->AssignType(*text(kCallValue));
      break;
    case toLEFT:
    case toRIGHT:
    case toREPEATSTR: {
      TCVLExprToken* value = text(analysis::kFirstValueSlot);
      const std::optional<int64_t> times = ConstantCount(count(analysis::kSecondValueSlot));
      TakeVariableType(Token, *value);
      // A count known only when the call runs can repeat the text to any
      // length a value holds.
      if (!times && Token->GetTokenOperator() == toREPEATSTR && value->GetLength() > 0)
        Token->SetLength(ResultLength(analysis::kLongestText));
      if (!times) break;
      if (Token->GetTokenOperator() == toREPEATSTR)
        Token->SetLength(ResultLength(std::max<int64_t>(*times, 0) * value->GetLength()));
      else
        Token->SetLength(ResultLength(*times));
      break;
    }
    case toSUBSTRING: {
      TCVLExprToken* value = text(kSubstringValue);
      count(kSubstringStart);
      TCVLExprToken* length = ValidateOptionalArgument(Token, kSubstringLength);
      if (length != nullptr) CheckCountArgument(length);
      TakeVariableType(Token, *value);
      if (const std::optional<int64_t> characters = ConstantCount(length))
        Token->SetLength(ResultLength(*characters));
      break;
    }
    case toTRIM:
    case toTRIMBOTH:
    case toTRIMLEADING:
    case toTRIMTRAILING:
      text(kTrimCharacters);
      TakeVariableType(Token, *text(kTrimValue));
      break;
    case toREPLACE: {
      const TCVLExprToken* find = text(analysis::kReplaceFindSlot);
      const TCVLExprToken* with = text(analysis::kReplaceWithSlot);
      const TCVLExprToken* value = text(analysis::kReplaceTextSlot);
      TakeVariableType(Token, *value);
      // A longer replacement makes the text longer: by its surplus for
      // every place the text to find can take (each character when that
      // text is not a constant).
      const int64_t found = find->GetTokenType() == ttCONST && !find->GetNullConstant()
                                ? std::max<int64_t>(find->GetLength(), 1)
                                : 1;
      const int64_t surplus = int64_t{with->GetLength()} - found;
      if (surplus > 0 && value->GetLength() > 0)
        Token->SetLength(ResultLength(value->GetLength() + value->GetLength() / found * surplus));
      break;
    }
    case toCONCAT: {
      TCVLExprToken* left = text(analysis::kFirstValueSlot);
      TCVLExprToken* right = text(analysis::kSecondValueSlot);
      const int32_t leftType = left->GetDataType();
      const int32_t rightType = right->GetDataType();
      Token->SetDataType(
          GetBinaryResultDataType(toADD, leftType, left->GetSubType(), rightType, right->GetSubType()));
      Token->SetSubType(
          GetBinaryResultSubType(toADD, leftType, left->GetSubType(), rightType, right->GetSubType()));
      Token->SetCollation(GetBinaryResultCollation(toADD, leftType, left->GetSubType(), left->GetCollation(),
                                                   rightType, right->GetSubType(), right->GetCollation()));
      Token->SetLength(ResultLength(int64_t{left->GetLength()} + right->GetLength()));
      break;
    }
    case toPOS:
    case toOCCURS:
      text(analysis::kFindTextSlot);
      text(analysis::kSearchedTextSlot);
      Token->SetDataType(kTypeInteger);
      break;
    case toLASTIDENTITY:
      text(analysis::kFirstValueSlot);
      text(analysis::kSecondValueSlot);
      Token->SetDataType(kTypeInteger);
      break;
    case toLENGTH: {
      TCVLExprToken* value = ValidateArgument(Token, kCallValue);
      PlaceholderAs(value, kTypeChar);
      CheckStringBlobTypes(value);
      Token->SetDataType(kTypeInteger);
      break;
    }
    case toQUOTEDSTR: {
      const TCVLExprToken* value = text(analysis::kFirstValueSlot);
      TakeVariableType(Token, *value);
      // Two quotes around the text, and each quote in it doubled.
      if (value->GetLength() > 0) Token->SetLength(ResultLength(2 * int64_t{value->GetLength()} + 2));
      TCVLExprToken* quote = ValidateOptionalArgument(Token, analysis::kSecondValueSlot);
      if (quote == nullptr) break;
      CheckStringArgument(quote);
      // A placeholder passes; a constant must be one character.
      if (quote->GetTokenType() == ttDYNPARAMREF) break;
      CheckTokenType(quote, {ttCONST});
      if (quote->GetTokenConstant().size() != 1) InvalidToken(quote, u"only a single character allowed");
      break;
    }
    default:
      break;
  }
}

}  // namespace cvl
