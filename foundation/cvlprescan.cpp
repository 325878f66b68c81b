// The pre-scanner's single pass (ParseSQL) and its three fixed-mode forms.
#include "foundation/cvlprescan.h"

#include <cstddef>
#include <limits>
#include <utility>

#include "foundation/cvlnumtext.h"

namespace cvl {

namespace {

// What a scan keeps and where it stops.
enum class TScanMode { Parameters, Statement, Keyword, Token };

// Passed to the callback for each named marker, whatever its name.
constexpr int32_t kInputParamType = 1;

// One scan over a text: the text, the 0-based index of the next code unit,
// and the copied result.
class TSQLScanner {
 public:
  TSQLScanner(std::u16string_view SQL, size_t Index, TScanMode Mode)
      : FSQL(SQL), FIndex(Index), FMode(Mode) {}

  // Counts from 0; ParseSQL adds 1 to get the caller's position.
  size_t Index() const noexcept { return FIndex; }
  // Moves the text out, so it is to be called once, after Run.
  std::u16string Take() { return std::move(FResult); }

  // Runs the scan; Params and ParamFound serve the named markers.
  void Run(TCVLParamValues* Params, const TCVLParamFoundEvent& ParamFound, char16_t Terminator);

 private:
  bool KeepsLayout() const noexcept {
    return FMode == TScanMode::Parameters || FMode == TScanMode::Statement;
  }
  bool Follows(char16_t First, char16_t Second) const noexcept {
    // The bound is tested first, so a lone "-" or "/" at the end of the text does not read past
    // it.
    return FIndex + 1 < FSQL.size() && FSQL[FIndex] == First && FSQL[FIndex + 1] == Second;
  }
  void Copy(size_t From, size_t To) { FResult.append(FSQL.substr(From, To - From)); }

  void SkipBlanksAndComments();
  void ScanMarker(TCVLParamValues* Params, const TCVLParamFoundEvent& ParamFound);
  // Returns True when the scan ends after the literal.
  bool ScanLiteral();

  // A view, not a copy: the caller's text must outlive the scanner.
  std::u16string_view FSQL;
  size_t FIndex;
  TScanMode FMode;
  std::u16string FResult;
};

void TSQLScanner::Run(TCVLParamValues* Params, const TCVLParamFoundEvent& ParamFound, char16_t Terminator) {
  const size_t n = FSQL.size();
  while (FIndex < n) {
    // Blanks and comments go first, so a quote, marker or terminator inside a comment is not seen
    // by the tests below. The skip may reach the end, hence the second bound check.
    SkipBlanksAndComments();
    if (FIndex >= n) break;
    const char16_t c = FSQL[FIndex];
    if (c == u':') {
      ScanMarker(Params, ParamFound);
    } else if (c == u'\'' || c == u'"') {
      if (ScanLiteral()) break;
    } else if (c == Terminator) {
      ++FIndex;
      // The terminator is already consumed here, so the next call starts behind it. Keyword and
      // Token modes drop it and read on.
      if (FMode == TScanMode::Statement) break;
      if (FMode == TScanMode::Parameters) FResult += c;
    } else if (IsAlphaNumeric(c)) {
      const size_t start = FIndex;
      while (FIndex < n && IsAlphaNumeric(FSQL[FIndex])) ++FIndex;
      Copy(start, FIndex);
      // The result may already hold text from a marker, which does not end the scan: in Keyword
      // mode ":a b" returns "?b".
      if (FMode == TScanMode::Keyword || FMode == TScanMode::Token) break;
    } else if (c == u'{' || c == u'}') {
      ++FIndex;
      if (KeepsLayout()) FResult += c;
    } else {
      ++FIndex;
      if (FMode != TScanMode::Keyword) FResult += c;
      // One character per token: "<=" comes back as "<" and then "=".
      if (FMode == TScanMode::Token) break;
    }
  }
}

void TSQLScanner::SkipBlanksAndComments() {
  const size_t n = FSQL.size();
  // Loops because blanks and comments can follow one another in any order; a pass that moves
  // nothing ends it.
  for (;;) {
    const size_t start = FIndex;
    while (FIndex < n && IsNonPrintable(FSQL[FIndex])) ++FIndex;
    if (Follows(u'-', u'-')) {
      // Stops in front of the line feed, which the next pass takes as a blank.
      FIndex += 2;
      while (FIndex < n && !IsLineFeed(FSQL[FIndex])) ++FIndex;
    } else if (Follows(u'/', u'*')) {
      const size_t close = FSQL.find(u"*/", FIndex + 2);
      FIndex = close == std::u16string_view::npos ? n : close + 2;
    }
    if (KeepsLayout()) Copy(start, FIndex);
    if (FIndex == start) return;
  }
}

void TSQLScanner::ScanMarker(TCVLParamValues* Params, const TCVLParamFoundEvent& ParamFound) {
  const size_t n = FSQL.size();
  const size_t start = FIndex;
  size_t end = start + 1;
  std::u16string_view name;
  if (end < n && FSQL[end] == u'"') {
    // A quoted name needs its closing quote; without one the quote opens an
    // ordinary (unterminated) quoted run after a bare ":".
    const size_t close = FSQL.find(u'"', end + 1);
    if (close != std::u16string_view::npos) {
      name = FSQL.substr(end + 1, close - end - 1);
      end = close + 1;
    }
  } else {
    while (end < n && IsAlphaNumeric(FSQL[end])) ++end;
    name = FSQL.substr(start + 1, end - start - 1);
  }
  if (name.empty()) {
    // Only the colon is consumed: whatever follows is scanned on its own.
    FResult += u':';
    // An empty quoted name lands here too, and its two quotes are then scanned as a literal. This
    // also keeps ":=" intact when parameters are scanned.
    FIndex = start + 1;
    return;
  }
  if (FMode == TScanMode::Statement) {
    // Copied with its colon and quotes, so that a later parameter scan of the statement still
    // finds the marker.
    Copy(start, end);
  } else {
    // Called once per occurrence, in text order: a name used twice is reported twice, matching the
    // "?" marks one for one.
    if (ParamFound) ParamFound(std::u16string(name), kInputParamType, Params);
    FResult += u'?';
  }
  FIndex = end;
}

bool TSQLScanner::ScanLiteral() {
  const size_t n = FSQL.size();
  const size_t start = FIndex;
  const char16_t quote = FSQL[start];
  size_t end = n;
  for (size_t from = start + 1;;) {
    const size_t at = FSQL.find(quote, from);
    if (at == std::u16string_view::npos) break;
    // In 'it''s' the quote at 3 is followed by another, so the search resumes at 5 and finds the
    // closing quote at 6; the end is then 7.
    if (at + 1 < n && FSQL[at + 1] == quote) {
      from = at + 2;
      continue;
    }
    end = at + 1;
    break;
  }
  // Set ahead of the switch, so each mode continues behind the literal even when it copies
  // nothing.
  FIndex = end;
  switch (FMode) {
    case TScanMode::Keyword:
      return false;
    case TScanMode::Token:
      for (size_t i = start; i < end; ++i) {
        if (!IsLineFeed(FSQL[i])) FResult += FSQL[i];
      }
      return true;
    default:
      Copy(start, end);
      return false;
  }
}

}  // namespace

std::u16string ParseSQL(std::u16string_view SQL, int32_t& Pos, TCVLParamValues* Params,
                        const TCVLParamFoundEvent& ParamFound, bool StatementMode, char16_t Terminator,
                        bool KeywordMode, bool TokenMode) {
  // Positions are 32-bit: a text longer than a position can reach is scanned
  // only as far as one can.
  constexpr size_t kMaxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;
  // The limit is one below the largest int32_t because a scan that runs out leaves Pos at the
  // length plus 1: 2147483646 characters give 2147483647, which still fits.
  if (SQL.size() > kMaxLength) SQL = SQL.substr(0, kMaxLength);
  if (Pos < 1) Pos = 1;
  const size_t start = static_cast<size_t>(Pos) - 1;
  // Pos stays as it is here, so a caller's loop can end by comparing Pos with the length.
  if (start >= SQL.size()) return {};

  TScanMode mode = TScanMode::Parameters;
  if (KeywordMode) {
    mode = TScanMode::Keyword;
  } else if (TokenMode) {
    mode = TScanMode::Token;
  } else if (StatementMode) {
    mode = TScanMode::Statement;
  }
  TSQLScanner scanner(SQL, start, mode);
  scanner.Run(Params, ParamFound, Terminator);
  Pos = static_cast<int32_t>(scanner.Index() + 1);
  return scanner.Take();
}

// An empty result does not mean the end: "a;;b" gives "a", an empty text and "b", with Pos at 3, 4
// and 5.
std::u16string NextSQLStatement(std::u16string_view SQL, int32_t& Pos, char16_t Terminator) {
  return ParseSQL(SQL, Pos, nullptr, nullptr, true, Terminator, false, false);
}

// Reads on across ";", so the word may come from a later statement.
std::u16string NextSQLKeyword(std::u16string_view SQL, int32_t& Pos) {
  return ParseSQL(SQL, Pos, nullptr, nullptr, false, u';', true, false);
}

std::u16string NextSQLToken(std::u16string_view SQL, int32_t& Pos) {
  return ParseSQL(SQL, Pos, nullptr, nullptr, false, u';', false, true);
}

}  // namespace cvl
