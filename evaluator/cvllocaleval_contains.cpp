// CONTAINS and CONTAINS ANY: the words of a search text looked up among the
// words of a text-indexed column's value, both broken into words by the
// column's text index. A column without a text index contains nothing.
#include <memory>
#include <string>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvllike.h"
#include "foundation/cvlwords.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

namespace {

constexpr char16_t kWordWildcard = u'*';

}  // namespace

const TCVLIndex* TCVLLocalExprEvaluator::TextIndexOf(TCVLExprToken* ColumnToken) {
  if (ColumnToken->GetTokenType() != ttCOLUMNREF && ColumnToken->GetTokenType() != ttLINKEDCOLUMNREF)
    return nullptr;
  TCVLVirtualTable* table = GetTableRef(ColumnToken);
  if (table == nullptr) return nullptr;
  // Through a view down to the base table's own column.
  TCVLColumn* column = table->GetBaseColumn(ColumnToken->GetName());
  TCVLColumns* columns = column != nullptr ? column->GetColumns() : nullptr;
  auto* base = columns != nullptr ? dynamic_cast<TCVLBaseTable*>(columns->GetTable()) : nullptr;
  if (base == nullptr) return nullptr;
  TCVLIndexes& indexes = base->GetIndexes();
  int32_t number = -1;
  if (column->GetName() == ColumnToken->GetName()) {
    number = indexes.GetTextIndexNumberForToken(*ColumnToken);
  } else {
    // The view names the column otherwise: the base column's name, with the
    // reference's collation.
    TCVLExprToken probe;
    probe.SetTokenType(ttCOLUMNREF);
    probe.SetName(column->GetName());
    probe.SetCollation(ColumnToken->GetCollation());
    number = indexes.GetTextIndexNumberForToken(probe);
  }
  return number >= 0 ? indexes.GetIndex(number) : nullptr;
}

bool TCVLLocalExprEvaluator::ContainsWords(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken, bool Any) {
  const TCVLIndex* index = TextIndexOf(ColumnToken);
  if (index == nullptr) return false;
  const TCVLValue* search = SearchToken->GetValue();
  const std::unique_ptr<TCVLWordList> wanted = index->BuildWordList(
      search == nullptr || search->GetNull() ? std::u16string() : search->GetAsString(), true);
  if (wanted->GetNumWords() == 0) return false;
  const TCVLValue* text = ColumnToken->GetValue();
  const std::unique_ptr<TCVLWordList> held = index->BuildWordList(
      text == nullptr || text->GetNull() ? std::u16string() : text->GetAsString(), false);
  const bool patterns = wanted->ContainsWildcardWords();
  const bool caseSensitive = !GetLocaleFlag(held->GetCollation(), kCaseInsensitiveFlag);
  const TCVLWordsArray& words = wanted->GetWords();
  const TCVLWordsArray& rowWords = held->GetWords();
  for (int32_t i = 0; i < wanted->GetNumWords(); ++i) {
    std::u16string word = words[static_cast<size_t>(i)]->GetValue();
    bool found = false;
    if (!patterns) {
      // A word ending in "*" matches every word that begins with what is
      // before it.
      const int32_t prefix =
          EndsWithWildCard(word, kWordWildcard, 0) ? GetEndingWildCardLength(word, kWordWildcard, 0) : 0;
      found = held->Search(word, prefix);
    } else {
      for (int32_t j = 0; j < held->GetNumWords() && !found; ++j)
        found = MatchString(rowWords[static_cast<size_t>(j)]->GetValue(), word, 0, caseSensitive);
    }
    if (found && Any) return true;
    if (!found && !Any) return false;
  }
  return !Any;
}

void TCVLLocalExprEvaluator::EvaluateContainsText(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken,
                                                  TCVLExprToken* ResultToken) {
  TCVLValue& result = *ResultToken->GetValue();
  result.SetAsBoolean(false);
  result.SetAsBoolean(ContainsWords(ColumnToken, SearchToken, false));
}

void TCVLLocalExprEvaluator::EvaluateContainsAnyText(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken,
                                                     TCVLExprToken* ResultToken) {
  TCVLValue& result = *ResultToken->GetValue();
  result.SetAsBoolean(false);
  result.SetAsBoolean(ContainsWords(ColumnToken, SearchToken, true));
}

}  // namespace cvl
