// String functions: CONCAT, LEFT, RIGHT, SUBSTRING, REPEAT, REPLACE, POS
// and OCCURS, LENGTH, LOWER and UPPER, the TRIMs and QUOTEDSTR. Positions
// and counts are characters (UTF-16 code units) from 1. A NULL text gives
// NULL, and so does a NULL count, start or length; POS, OCCURS and LENGTH
// answer 0 for NULL instead.
#include <algorithm>
#include <optional>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using analysis::IntegerOf;

namespace {

// The longest character value whose size a type descriptor can hold.
constexpr int64_t kLongestText = (INT32_MAX - 4) / 2;

// A count, start or length; nothing for NULL or a missing argument.
std::optional<int64_t> CountOf(const TCVLValue* V) {
  if (V == nullptr || V->GetNull()) return std::nullopt;
  return IntegerOf(*V);
}

// Count held between 0 and Most.
size_t Held(int64_t Count, size_t Most) {
  return static_cast<size_t>(std::clamp<int64_t>(Count, 0, static_cast<int64_t>(Most)));
}

}  // namespace

void TCVLExprEvaluator::EvaluateCONCAT(TCVLExprToken* Token) {
  const TCVLValue* first = Argument(Token, analysis::kFirstValueSlot);
  const TCVLValue* second = Argument(Token, analysis::kSecondValueSlot);
  TCVLValue& result = *Token->GetValue();
  if (first == nullptr || second == nullptr || first->GetNull() || second->GetNull())
    result.SetAsNull(true);
  else
    result.SetAsString(first->GetAsString() + second->GetAsString());
}

bool TCVLExprEvaluator::TextAndCount(TCVLExprToken* Token, std::u16string& Text, int64_t& Count) {
  const TCVLValue* text = FirstArgumentOrNull(Token);
  if (text == nullptr) return false;
  const std::optional<int64_t> count = CountOf(Argument(Token, analysis::kSecondValueSlot));
  if (!count) {
    Token->GetValue()->SetAsNull(true);
    return false;
  }
  Text = text->GetAsString();
  Count = *count;
  return true;
}

void TCVLExprEvaluator::EvaluateLEFT(TCVLExprToken* Token) {
  std::u16string s;
  int64_t count = 0;
  if (!TextAndCount(Token, s, count)) return;
  TCVLValue& result = *Token->GetValue();
  result.SetAsString(s.substr(0, Held(count, s.size())));
}

void TCVLExprEvaluator::EvaluateRIGHT(TCVLExprToken* Token) {
  std::u16string s;
  int64_t count = 0;
  if (!TextAndCount(Token, s, count)) return;
  TCVLValue& result = *Token->GetValue();
  result.SetAsString(s.substr(s.size() - Held(count, s.size())));
}

void TCVLExprEvaluator::EvaluateSUBSTRING(TCVLExprToken* Token) {
  const TCVLValue* text = FirstArgumentOrNull(Token);
  if (text == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  const std::optional<int64_t> start = CountOf(Argument(Token, kSubstringStart));
  std::optional<int64_t> length;
  if (Token->GetNumArguments() > kSubstringLength) {
    length = CountOf(Argument(Token, kSubstringLength));
    if (!length) {
      result.SetAsNull(true);
      return;
    }
  }
  if (!start) {
    result.SetAsNull(true);
    return;
  }
  const std::u16string s = text->GetAsString();
  const auto size = static_cast<int64_t>(s.size());
  // A start before the first character counts as the first; without a
  // length the rest of the text is taken.
  const int64_t from = std::max<int64_t>(*start, 1);
  if (from > size) {
    result.SetAsString(std::u16string());
    return;
  }
  const int64_t rest = size - from + 1;
  const int64_t count = length ? std::clamp<int64_t>(*length, 0, rest) : rest;
  result.SetAsString(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
}

void TCVLExprEvaluator::EvaluateREPEATSTR(TCVLExprToken* Token) {
  std::u16string s;
  int64_t count = 0;
  if (!TextAndCount(Token, s, count)) return;
  TCVLValue& result = *Token->GetValue();
  const int64_t times = std::max<int64_t>(count, 0);
  // A result no character value can hold is refused before it is built.
  if (!s.empty() && times > kLongestText / static_cast<int64_t>(s.size()))
    result.RangeError(IntToString(times), false, result.GetDataType(), result.GetSubType());
  result.SetAsString(Replicate(s, static_cast<int32_t>(times)));
}

void TCVLExprEvaluator::EvaluateREPLACE(TCVLExprToken* Token) {
  const TCVLValue* find = Argument(Token, analysis::kReplaceFindSlot);
  const TCVLValue* with = Argument(Token, analysis::kReplaceWithSlot);
  const TCVLValue* text = Argument(Token, analysis::kReplaceTextSlot);
  TCVLValue& result = *Token->GetValue();
  if (find == nullptr || with == nullptr || text == nullptr || find->GetNull() || with->GetNull() ||
      text->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  result.SetAsString(ReplaceString(text->GetAsString(), find->GetAsString(), with->GetAsString(), false));
}

void TCVLExprEvaluator::EvaluatePOS(TCVLExprToken* Token) {
  const TCVLValue* find = Argument(Token, analysis::kFindTextSlot);
  const TCVLValue* text = Argument(Token, analysis::kSearchedTextSlot);
  int32_t answer = 0;
  if (find != nullptr && text != nullptr && !find->GetNull() && !text->GetNull()) {
    const std::u16string f = find->GetAsString();
    const std::u16string s = text->GetAsString();
    answer = Token->GetTokenOperator() == toPOS ? StringPos(f, s) : Occurs(f, s);
  }
  analysis::StoreInteger(*Token->GetValue(), answer);
}

void TCVLExprEvaluator::EvaluateLENGTH(TCVLExprToken* Token) {
  const TCVLValue* value = Argument(Token, kCallValue);
  analysis::StoreInteger(*Token->GetValue(), value == nullptr || value->GetNull() ? 0 : value->GetLength());
}

void TCVLExprEvaluator::EvaluateLetterCase(TCVLExprToken* Token) {
  const TCVLValue* text = FirstArgumentOrNull(Token);
  if (text == nullptr) return;
  const int32_t collation = Token->GetArgumentTokens(kCallValue)->GetCollation();
  const std::u16string s = text->GetAsString();
  Token->GetValue()->SetAsString(Token->GetTokenOperator() == toLOWER ? LowerString(collation, s)
                                                                      : UpperString(collation, s));
}

void TCVLExprEvaluator::EvaluateTRIM(TCVLExprToken* Token) {
  const TCVLValue* characters = Argument(Token, kTrimCharacters);
  const TCVLValue* text = Argument(Token, kTrimValue);
  TCVLValue& result = *Token->GetValue();
  if (text == nullptr || text->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  // One character is trimmed as a character, a longer text as a unit; an
  // empty (or NULL) unit leaves the text as it is.
  const std::u16string unit =
      characters == nullptr || characters->GetNull() ? std::u16string() : characters->GetAsString();
  const std::u16string s = text->GetAsString();
  const TCVLTokenOperator side = Token->GetTokenOperator();
  if (unit.size() == 1) {
    const char16_t c = unit.front();
    result.SetAsString(side == toTRIMLEADING    ? LTrimString(s, c)
                       : side == toTRIMTRAILING ? RTrimString(s, c)
                                                : AllTrimString(s, c));
  } else {
    result.SetAsString(side == toTRIMLEADING    ? LTrimString(s, std::u16string_view(unit))
                       : side == toTRIMTRAILING ? RTrimString(s, std::u16string_view(unit))
                                                : AllTrimString(s, std::u16string_view(unit)));
  }
}

void TCVLExprEvaluator::EvaluateQUOTEDSTR(TCVLExprToken* Token) {
  const TCVLValue* text = Argument(Token, analysis::kFirstValueSlot);
  const TCVLValue* quote = Argument(Token, analysis::kSecondValueSlot);
  TCVLValue& result = *Token->GetValue();
  if (text == nullptr || text->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  // Without a quote character (none given, NULL or empty) the apostrophe.
  char16_t quoteChar = u'\'';
  if (quote != nullptr && !quote->GetNull()) {
    const std::u16string q = quote->GetAsString();
    if (!q.empty()) quoteChar = q.front();
  }
  result.SetAsString(QuotedString(text->GetAsString(), quoteChar));
}

}  // namespace cvl
