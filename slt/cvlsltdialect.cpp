/*
 * Rewrites one SQL statement token by token. The text is cut into tokens that keep every
 * character, blanks included, so joining them again gives the input. A unique index statement is
 * rebuilt as a whole and ends the work; the other rewrites only mark tokens as dropped or
 * replaced, and the text is put together once at the end. Patterns are matched on a view without
 * blanks, whose positions are mapped back to the full token list.
 */
#include "slt/cvlsltdialect.h"

#include <cctype>

namespace cvl::slt {
namespace {

// The character type a TEXT column or cast becomes: long enough for every
// text the scripts store, short enough for a key of a unique index of
// several such columns.
constexpr std::string_view kTextType = "VARCHAR(256)";

// A Mark is one character, so >= is two tokens, and 1.5 is the word 1, the mark . and the word 5.
// Quoted text keeps its quotes.
struct TToken {
  enum class TKind { Word, Quoted, Space, Mark } Kind = TKind::Mark;
  std::string Text;
};

bool IsWordChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_';
}

std::vector<TToken> Tokenize(std::string_view Sql) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < Sql.size()) {
    const char c = Sql[i];
    // Starting at i + 1 makes each pass take at least one character, so the loop ends and no token
    // is empty.
    size_t end = i + 1;
    TToken::TKind kind = TToken::TKind::Mark;
    if (c == '\'' || c == '"') {
      kind = TToken::TKind::Quoted;
      // A doubled quote inside stands for one; an unclosed quote runs to the end.
      while (end < Sql.size()) {
        if (Sql[end] == c) {
          if (end + 1 < Sql.size() && Sql[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      kind = TToken::TKind::Space;
      while (end < Sql.size() && std::isspace(static_cast<unsigned char>(Sql[end])) != 0) ++end;
    } else if (IsWordChar(c)) {
      kind = TToken::TKind::Word;
      while (end < Sql.size() && IsWordChar(Sql[end])) ++end;
    }
    tokens.push_back({kind, std::string(Sql.substr(i, end - i))});
    i = end;
  }
  return tokens;
}

// Word must be given in upper case: only Text is folded, so a lower-case letter in Word would
// never match.
bool SameWord(const std::string& Text, std::string_view Word) {
  if (Text.size() != Word.size()) return false;
  for (size_t i = 0; i < Text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Text[i])) != Word[i]) return false;
  return true;
}

// The statement's tokens without blanks, as indexes into the full list.
class TWords {
 public:
  // Keeps a reference, so the token list must outlive this object and stay unchanged.
  explicit TWords(const std::vector<TToken>& Tokens) : FTokens(Tokens) {
    for (size_t i = 0; i < Tokens.size(); ++i)
      if (Tokens[i].Kind != TToken::TKind::Space) FIndex.push_back(i);
  }
  size_t Count() const { return FIndex.size(); }
  const TToken& At(size_t I) const { return FTokens[FIndex[I]]; }
  size_t TokenIndex(size_t I) const { return FIndex[I]; }
  /// Whether the tokens from I on are Words, in order (upper-case words or
  /// single marks).
  bool Match(size_t I, std::initializer_list<std::string_view> Words) const {
    for (std::string_view word : Words) {
      // Running past the end is no match, so callers may probe i + 1 or i + 2 without a check; At
      // itself has none.
      if (I >= FIndex.size()) return false;
      const TToken& token = At(I++);
      if (token.Kind == TToken::TKind::Quoted || !SameWord(token.Text, word)) return false;
    }
    return true;
  }

 private:
  const std::vector<TToken>& FTokens;
  std::vector<size_t> FIndex;
};

void Note(TAdaptedSql& Result, std::string_view Name) {
  for (const std::string& done : Result.Rewrites)
    if (done == Name) return;
  Result.Rewrites.emplace_back(Name);
}

// CREATE UNIQUE INDEX name ON table (column [ASC|DESC], ...): a unique
// index here is a table's UNIQUE constraint, whose columns take no order.
bool UniqueIndex(const std::vector<TToken>& Tokens, TAdaptedSql& Result) {
  const TWords words(Tokens);
  // Eight tokens reach the first column, so positions 3 to 7 exist from here on. Result is written
  // only after the whole statement has matched, so a false return leaves it untouched for the
  // other rewrites.
  if (!words.Match(0, {"CREATE", "UNIQUE", "INDEX"}) || words.Count() < 8) return false;
  if (words.At(3).Kind == TToken::TKind::Mark || !words.Match(4, {"ON"})) return false;
  if (words.At(5).Kind == TToken::TKind::Mark || !words.Match(6, {"("})) return false;
  std::string columns;
  size_t i = 7;
  for (;;) {
    if (i >= words.Count() || words.At(i).Kind == TToken::TKind::Mark) return false;
    // (a DESC, b) builds the text a, b: the order word is skipped and only the commas are carried
    // over.
    columns += words.At(i++).Text;
    if (words.Match(i, {"ASC"}) || words.Match(i, {"DESC"})) ++i;
    if (words.Match(i, {")"})) break;
    // An expression such as (a + b) stops here at the plus sign, and the statement is not taken
    // for a plain index.
    if (!words.Match(i++, {","})) return false;
    columns += ", ";
  }
  // The closing parenthesis must be the last token; anything behind it would be lost from the
  // rebuilt statement.
  if (i + 1 != words.Count()) return false;
  Result.Sql =
      "ALTER TABLE " + words.At(5).Text + " ADD CONSTRAINT " + words.At(3).Text + " UNIQUE (" + columns + ")";
  Note(Result, "unique-index");
  return true;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& SpellingRewrites() {
  // The names must equal the literals passed to Note, as nothing else ties the two together.
  static const std::vector<std::pair<std::string_view, std::string_view>> rewrites = {
      {"unique-index",
       "CREATE UNIQUE INDEX i ON t (c [DESC], ...) -> ALTER TABLE t ADD CONSTRAINT i UNIQUE (c, ...)"},
      {"drop-if-exists",
       "DROP TABLE|VIEW|INDEX IF EXISTS x -> DROP ... x, whose \"does not exist\" error is no failure"},
      {"text-type", "the type TEXT (a column's, a cast's) -> VARCHAR(256)"},
      {"real-type", "the type REAL (a column's, a cast's) -> FLOAT"},
      {"cross-join", "a CROSS JOIN b -> a, b; FROM (a CROSS JOIN b) -> FROM a, b"},
      {"aggregate-all", "an aggregate's ALL, as in COUNT(ALL x) -> COUNT(x) (every value is the default)"},
      {"min-max-distinct", "MIN(DISTINCT x), MAX(DISTINCT x) -> MIN(x), MAX(x) (the same value)"},
  };
  return rewrites;
}

TAdaptedSql AdaptSpelling(std::string_view Sql) {
  TAdaptedSql result;
  result.Sql = std::string(Sql);
  std::vector<TToken> tokens = Tokenize(Sql);
  if (UniqueIndex(tokens, result)) return result;

  const TWords words(tokens);
  // Both lists run parallel to tokens and use its indexes, not those of words. The tokens
  // themselves never change, so the later pass still sees CROSS JOIN after it was marked.
  std::vector<bool> dropped(tokens.size(), false);
  std::vector<std::string> replaced(tokens.size());
  const bool createTable =
      words.Match(0, {"CREATE", "TABLE"}) || words.Match(0, {"CREATE", "TEMPORARY", "TABLE"});
  if (words.Match(0, {"DROP"}) &&
      (words.Match(1, {"TABLE", "IF", "EXISTS"}) || words.Match(1, {"VIEW", "IF", "EXISTS"}) ||
       words.Match(1, {"INDEX", "IF", "EXISTS"}))) {
    // Words 2 and 3 are IF and EXISTS. Dropping up to the name also takes the blanks behind them:
    // DROP TABLE IF EXISTS t becomes DROP TABLE t.
    for (size_t i = words.TokenIndex(2); i < words.TokenIndex(4); ++i) dropped[i] = true;
    result.MissingObjectAllowed = true;
    Note(result, "drop-if-exists");
  }
  for (size_t i = 0; i < words.Count(); ++i) {
    const TToken& token = words.At(i);
    if (token.Kind != TToken::TKind::Word) continue;
    // A type name: any TEXT or REAL word of CREATE TABLE (the scripts name
    // no column so), or the type of CAST (x AS TYPE).
    const bool typePosition =
        createTable || (i > 0 && words.Match(i - 1, {"AS"}) && words.Match(i + 1, {")"}));
    if (typePosition && SameWord(token.Text, "TEXT")) {
      replaced[words.TokenIndex(i)] = kTextType;
      Note(result, "text-type");
    } else if (typePosition && SameWord(token.Text, "REAL")) {
      replaced[words.TokenIndex(i)] = "FLOAT";
      Note(result, "real-type");
    } else if (words.Match(i, {"CROSS", "JOIN"})) {
      // The comma takes the place of CROSS, and JOIN goes with the blanks before it: a CROSS JOIN
      // b becomes a , b.
      replaced[words.TokenIndex(i)] = ",";
      for (size_t t = words.TokenIndex(i) + 1; t <= words.TokenIndex(i + 1); ++t) dropped[t] = true;
      Note(result, "cross-join");
    } else if (words.Match(i + 1, {"(", "ALL"}) &&
               (SameWord(token.Text, "COUNT") || SameWord(token.Text, "SUM") || SameWord(token.Text, "AVG") ||
                SameWord(token.Text, "MIN") || SameWord(token.Text, "MAX"))) {
      dropped[words.TokenIndex(i + 2)] = true;
      Note(result, "aggregate-all");
    } else if (words.Match(i + 1, {"(", "DISTINCT"}) &&
               (SameWord(token.Text, "MIN") || SameWord(token.Text, "MAX"))) {
      dropped[words.TokenIndex(i + 2)] = true;
      Note(result, "min-max-distinct");
    }
  }
  // FROM (a CROSS JOIN b): the parentheses around a list of tables go.
  for (size_t i = 1; i + 1 < words.Count(); ++i) {
    if (!words.Match(i, {"("}) || !(words.Match(i - 1, {"FROM"}) || words.Match(i - 1, {","}))) continue;
    // A subquery needs its parentheses.
    if (words.Match(i + 1, {"SELECT"})) continue;
    size_t depth = 0;
    bool crossJoin = false;
    size_t close = i;
    for (size_t j = i; j < words.Count(); ++j) {
      if (words.Match(j, {"("})) ++depth;
      // The scan starts on the opening parenthesis, so depth is at least 1 here and reaches 0 at
      // its partner. Without a partner, close stays at i and the parenthesis is kept.
      if (words.Match(j, {")"}) && --depth == 0) {
        close = j;
        break;
      }
      // Only a CROSS JOIN directly inside this pair counts, not one in nested parentheses.
      crossJoin = crossJoin || (depth == 1 && words.Match(j, {"CROSS", "JOIN"}));
    }
    if (!crossJoin || close == i) continue;
    dropped[words.TokenIndex(i)] = true;
    dropped[words.TokenIndex(close)] = true;
  }
  // The parentheses pass notes no name of its own: it acts only where cross-join has been noted
  // already, so an empty list means no token was marked.
  if (result.Rewrites.empty()) return result;
  result.Sql.clear();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (dropped[i]) continue;
    // An empty replacement means the token stays, so a token is removed through dropped alone.
    result.Sql += replaced[i].empty() ? tokens[i].Text : replaced[i];
  }
  return result;
}

}  // namespace cvl::slt
