// LIKE with its escape character, and the CONTAINS family, whose word
// search belongs to the text index of the local evaluator.
#include <array>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvllike.h"

namespace cvl {

using analysis::ArgumentOf;
using analysis::StoreTruth;

namespace {

// The engine's upper-case map of the code units below 256 (the only ones
// it changes), built once.
const std::array<char16_t, 256>& UpperMap() {
  static const std::array<char16_t, 256> map = [] {
    std::u16string all(256, u'\0');
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char16_t>(i);
    const std::u16string upper = UpperStringOrdinal(all);
    std::array<char16_t, 256> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = upper[i];
    return m;
  }();
  return map;
}

char16_t Upper(char16_t C) {
  return C < 256 ? UpperMap()[C] : C;
}

// Text into Buffer, upper-cased; Buffer keeps its capacity between rows.
std::u16string_view Folded(std::u16string_view Text, std::u16string& Buffer) {
  Buffer.assign(Text.data(), Text.size());
  for (char16_t& c : Buffer) c = Upper(c);
  return Buffer;
}

}  // namespace

int32_t TCVLExprEvaluator::LikeResult(TCVLExprToken* Token) {
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  TCVLExprToken* pattern = ArgumentOf(Token, analysis::kPatternSlot);
  if (tested == nullptr || pattern == nullptr) return -1;
  const TCVLValue& value = Operand(tested);
  if (value.GetNull()) return -1;  // the pattern is not evaluated
  const TCVLValue& patternValue = Operand(pattern);
  // An empty or NULL escape text means no escape character.
  char16_t escape = 0;
  if (Token->GetNumArguments() == 3) {
    if (TCVLExprToken* escapeToken = ArgumentOf(Token, analysis::kEscapeSlot)) {
      const TCVLValue& escapeValue = Operand(escapeToken);
      if (!escapeValue.GetNull()) {
        const std::u16string_view text = TextOf(escapeValue, FText1);
        if (!text.empty()) escape = text.front();
      }
    }
  }
  if (patternValue.GetNull()) return -1;
  const int32_t collation = tested->GetCollation();
  std::u16string_view text = TextOf(value, FText1);
  std::u16string_view mask = TextOf(patternValue, FText2);
  if (GetLocaleFlag(collation, kCaseInsensitiveFlag)) {
    text = Folded(text, FText1);
    mask = Folded(mask, FText2);
    escape = Upper(escape);
  }
  return LikeString(collation, text, mask, escape, u'_', u'%') ? 1 : 0;
}

void TCVLExprEvaluator::EvaluateLIKE(TCVLExprToken* Token) {
  StoreTruth(*Token->GetValue(), LikeResult(Token));
}

void TCVLExprEvaluator::EvaluateNOTLIKE(TCVLExprToken* Token) {
  const int32_t truth = LikeResult(Token);
  StoreTruth(*Token->GetValue(), truth < 0 ? truth : 1 - truth);
}

// ---- CONTAINS ----

namespace {

// Evaluates the searched column; false (the result made NULL) when it is
// NULL, else the search text is evaluated too.
bool ContainsOperands(TCVLExprEvaluator& Evaluator, TCVLExprToken* Token, TCVLExprToken*& Search,
                      TCVLExprToken*& Text) {
  Search = ArgumentOf(Token, analysis::kTestedValueSlot);
  Text = ArgumentOf(Token, analysis::kPatternSlot);
  if (Search == nullptr || Text == nullptr) return false;
  Evaluator.EvaluateNextToken(Search);
  if (Search->GetValue()->GetNull()) {
    Token->GetValue()->SetAsNull(true);
    return false;
  }
  Evaluator.EvaluateNextToken(Text);
  return true;
}

void Negate(TCVLValue& Result) {
  if (!Result.GetNull()) Result.SetAsBoolean(!Result.GetAsBoolean());
}

}  // namespace

void TCVLExprEvaluator::EvaluateCONTAINS(TCVLExprToken* Token) {
  TCVLExprToken* search = nullptr;
  TCVLExprToken* text = nullptr;
  if (ContainsOperands(*this, Token, search, text)) EvaluateContainsText(search, text, Token);
}

void TCVLExprEvaluator::EvaluateCONTAINSANY(TCVLExprToken* Token) {
  TCVLExprToken* search = nullptr;
  TCVLExprToken* text = nullptr;
  if (ContainsOperands(*this, Token, search, text)) EvaluateContainsAnyText(search, text, Token);
}

void TCVLExprEvaluator::EvaluateNOTCONTAINS(TCVLExprToken* Token) {
  TCVLExprToken* search = nullptr;
  TCVLExprToken* text = nullptr;
  if (!ContainsOperands(*this, Token, search, text)) return;
  EvaluateContainsText(search, text, Token);
  Negate(*Token->GetValue());
}

void TCVLExprEvaluator::EvaluateNOTCONTAINSANY(TCVLExprToken* Token) {
  TCVLExprToken* search = nullptr;
  TCVLExprToken* text = nullptr;
  if (!ContainsOperands(*this, Token, search, text)) return;
  EvaluateContainsAnyText(search, text, Token);
  Negate(*Token->GetValue());
}

}  // namespace cvl
