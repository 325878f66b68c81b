/*
 * Reads just enough SQL text to find the single table a query selects from and to turn its ORDER
 * BY list into an index definition; it also filters index definitions by type and available
 * fields. SplitSQL first cuts the text into words with their parenthesis depth, dropping comments,
 * so that the functions can pick out top-level keywords and pass over subqueries. Text they cannot
 * use gives an empty name or a null pointer.
 */
#include "components/framework/dbprovider.h"

#include "components/framework/dbdataset.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

namespace {

// A word of SQL text: a name or keyword (Quoted: written in quotes), a
// string literal, or one punctuation character; Depth counts the
// parentheses around it.
struct TSQLWord {
  enum class TKind { Name, Literal, Punct } Kind = TKind::Name;
  std::u16string Text;
  bool Quoted = false;
  int32_t Depth = 0;

  bool Is(std::u16string_view keyword) const {
    // A quoted name never counts as a keyword, so a column written as "order" is not taken for the
    // clause.
    return Kind == TKind::Name && !Quoted && SameString(Text, keyword);
  }
  bool IsPunct(char16_t ch) const { return Kind == TKind::Punct && Text.size() == 1 && Text[0] == ch; }
};

bool IsNameChar(char16_t ch) {
  // The dot belongs to the word, so dbo.Orders stays in one piece; digits do too, so a number
  // comes out as a Name.
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
         ch == u'_' || ch == u'$' || ch == u'#' || ch == u'.' || ch >= 0x80;
}

std::vector<TSQLWord> SplitSQL(std::u16string_view sql) {
  std::vector<TSQLWord> words;
  int32_t depth = 0;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char16_t ch = sql[i];
    if (ch <= u' ') {
      ++i;
    } else if (ch == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n' && sql[i] != u'\r') ++i;
    } else if (ch == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      size_t end = sql.find(u"*/", i + 2);
      // An unclosed comment swallows the rest of the text.
      i = end == std::u16string_view::npos ? n : end + 2;
    } else if (ch == u'\'' || ch == u'"' || ch == u'[') {
      // A literal or a quoted name; a doubled closing quote stands for itself.
      const char16_t close = ch == u'[' ? u']' : ch;
      TSQLWord word;
      word.Kind = ch == u'\'' ? TSQLWord::TKind::Literal : TSQLWord::TKind::Name;
      word.Quoted = true;
      word.Depth = depth;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          if (close != u']' && i + 1 < n && sql[i + 1] == close) {
            word.Text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word.Text += sql[i++];
      }
      words.push_back(std::move(word));
    } else if (IsNameChar(ch)) {
      TSQLWord word;
      word.Depth = depth;
      while (i < n && IsNameChar(sql[i])) word.Text += sql[i++];
      words.push_back(std::move(word));
    } else {
      // Both parentheses get the depth outside them: ( a ) gives 0, 1, 0. A stray closing one
      // cannot take the depth below 0.
      if (ch == u')' && depth > 0) --depth;
      TSQLWord word;
      word.Kind = TSQLWord::TKind::Punct;
      word.Text.assign(1, ch);
      word.Depth = depth;
      if (ch == u'(') ++depth;
      words.push_back(std::move(word));
      ++i;
    }
  }
  return words;
}

// The index of the first top-level word that is keyword, from start; the
// word count when there is none.
size_t FindTopLevel(const std::vector<TSQLWord>& words, std::u16string_view keyword, size_t start = 0) {
  // In SELECT (SELECT x FROM a) FROM b the inner FROM has depth 1, so the outer one at index 7 is
  // found.
  for (size_t i = start; i < words.size(); ++i)
    if (words[i].Depth == 0 && words[i].Is(keyword)) return i;
  return words.size();
}

bool IsJoinWord(const TSQLWord& word) {
  for (std::u16string_view keyword : {u"JOIN", u"INNER", u"LEFT", u"RIGHT", u"FULL", u"CROSS", u"NATURAL"})
    if (word.Is(keyword)) return true;
  return false;
}

// The last part of a qualified name.
std::u16string LastPart(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(dot + 1);
}

}  // namespace

std::u16string GetTableNameFromSQL(std::u16string_view sql) {
  std::vector<TSQLWord> words = SplitSQL(sql);
  if (words.empty() || !words[0].Is(u"SELECT")) return {};
  size_t at = FindTopLevel(words, u"FROM");
  // One test covers a missing FROM, where at is the word count, and a FROM with nothing behind it.
  // A subquery begins with a parenthesis, not a Name, and gives no table.
  if (at + 1 >= words.size() || words[at + 1].Kind != TSQLWord::TKind::Name) return {};
  const std::u16string table = words[at + 1].Text;
  // What follows the table up to the end of the FROM clause: an alias, or a
  // second table.
  for (size_t i = at + 2; i < words.size() && words[i].Depth == 0; ++i) {
    const TSQLWord& word = words[i];
    // FROM Orders o WHERE gives Orders, while FROM Orders o, Items gives nothing.
    if (word.IsPunct(u',') || IsJoinWord(word)) return {};
    if (word.Is(u"WHERE") || word.Is(u"GROUP") || word.Is(u"ORDER") || word.Is(u"HAVING") ||
        word.Is(u"UNION") || word.Is(u"EXCEPT") || word.Is(u"INTERSECT") || word.IsPunct(u';'))
      break;
  }
  return table;
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::u16string_view sql, const TDataSet& dataSet) {
  std::vector<TSQLWord> words = SplitSQL(sql);
  size_t at = FindTopLevel(words, u"ORDER");
  if (at + 1 >= words.size() || !words[at + 1].Is(u"BY")) return nullptr;
  std::vector<std::u16string> fields, descending;
  size_t i = at + 2;
  while (i < words.size() && words[i].Depth == 0 && words[i].Kind == TSQLWord::TKind::Name) {
    const TSQLWord& entry = words[i++];
    const TField* field = nullptr;
    const bool number = !entry.Quoted && !entry.Text.empty() &&
                        entry.Text.find_first_not_of(u"0123456789") == std::u16string::npos;
    if (number) {
      // The position stops growing once it exceeds the field count, so a long number cannot
      // overflow: with 3 fields, 123 goes 1, 12, 12 and is rejected.
      int32_t position = 0;
      for (char16_t digit : entry.Text)
        position = position > dataSet.FieldCount() ? position : position * 10 + (digit - u'0');
      if (position >= 1 && position <= dataSet.FieldCount()) field = &dataSet.Fields(position - 1);
    } else {
      // An unquoted o.CustNo is looked up as CustNo; a quoted name is kept whole because a dot may
      // be part of it.
      field = dataSet.FindField(entry.Quoted ? entry.Text : LastPart(entry.Text));
    }
    // One unknown entry gives up the whole index, since a shorter field list would describe a
    // different order.
    if (!field) return nullptr;
    fields.push_back(field->FieldName());
    // Skips the keyword and the collation name; i may pass the end, which the following tests
    // allow for.
    if (i < words.size() && words[i].Is(u"COLLATE")) i += 2;
    if (i < words.size() && (words[i].Is(u"ASC") || words[i].Is(u"ASCENDING"))) {
      ++i;
    } else if (i < words.size() && (words[i].Is(u"DESC") || words[i].Is(u"DESCENDING"))) {
      descending.push_back(field->FieldName());
      ++i;
    }
    if (i >= words.size() || !words[i].IsPunct(u',')) break;
    ++i;
  }
  if (fields.empty()) return nullptr;
  auto join = [](const std::vector<std::u16string>& names) {
    std::u16string joined;
    for (const std::u16string& name : names) joined += (joined.empty() ? u"" : u";") + name;
    return joined;
  };
  auto def = std::make_unique<TIndexDef>();
  // ORDER BY CustNo DESC, Name gives Fields CustNo;Name and DescFields CustNo.
  def->Fields = join(fields);
  def->DescFields = join(descending);
  return def;
}

std::vector<TIndexDef> FilterIndexDefs(const TIndexDefs& defs, uint32_t indexTypes, const TDataSet& dataSet) {
  std::vector<TIndexDef> result;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = defs.Items(i);
    // A mask of 0 accepts every type; otherwise one shared bit is enough.
    if (indexTypes != 0 && (def.Options & indexTypes) == 0) continue;
    bool allFields = true;
    for (const std::u16string& name : SplitFieldNames(def.Fields))
      if (!dataSet.FindField(name)) allFields = false;
    if (allFields) result.push_back(def);
  }
  return result;
}

}  // namespace cvl::db
