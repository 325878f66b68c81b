/*
 * Cuts SQL text into tokens with a single hand-written scan and turns syntax failures into
 * positioned errors. ResetLexer copies the text and puts every position at 1 without reading a
 * token, so NextToken has to run once before the current token means anything. NextToken skips
 * blanks and comments, marks the token start, then picks a branch by the first code unit and
 * leaves FPos just after the token. The text of a token is thus the range from FTokenPos to FPos,
 * which the comparison, value and error routines read. Peeking and backtracking copy seven
 * position fields out and back, so tokens are scanned again and not cached.
 */
#include "sql/cvlexprlexer.h"

#include <algorithm>
#include <array>
#include <limits>

#include "foundation/cvlchars.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// The error code of every error in SQL text.
constexpr int32_t kExpressionErrorCode = 700;

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;
constexpr char16_t kQuote = u'\'';
constexpr char16_t kDoubleQuote = u'"';

// Classes of the code units below 256, taken once from the engine-wide sets.
enum : uint8_t { kLetter = 1, kDigit = 2, kBlank = 4, kLineFeed = 8, kSign = 16, kExponent = 32 };

// Built on the first call and kept for the life of the program, which lets each lexer hold a bare
// pointer to the data. The bits are separate powers of two because one code unit can be in several
// classes at once.
const std::array<uint8_t, 256>& CharClasses() {
  static const std::array<uint8_t, 256> classes = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<char16_t>(c);
      uint8_t k = 0;
      if (AlphaChars().CharInSet(u)) k |= kLetter;
      if (NumericChars().CharInSet(u)) k |= kDigit;
      if (NonPrintableChars().CharInSet(u)) k |= kBlank;
      if (LineFeedChars().CharInSet(u)) k |= kLineFeed;
      if (SignChars().CharInSet(u)) k |= kSign;
      if (ExponentChars().CharInSet(u)) k |= kExponent;
      t[static_cast<size_t>(c)] = k;
    }
    return t;
  }();
  return classes;
}

// S with every doubled Quote made single (scanning from the left).
std::u16string Undouble(std::u16string_view S, char16_t Quote) {
  std::u16string result;
  result.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    result.push_back(S[i]);
    // The second quote of a pair is stepped over after the first is kept, so four quotes in a row
    // become two and three become two.
    if (S[i] == Quote && i + 1 < S.size() && S[i + 1] == Quote) ++i;
  }
  return result;
}

// The longest text the 32-bit positions can walk with room for look-ahead.
constexpr int32_t kMaxTextLength = std::numeric_limits<int32_t>::max() - 4;

}  // namespace

TCVLExprLexer::TCVLExprLexer() : FClasses(CharClasses().data()) {
  FLiteralStack.reserve(16);
}

TCVLExprLexer::~TCVLExprLexer() = default;

void TCVLExprLexer::ResetLexer(std::u16string_view Text) {
  if (Text.size() > static_cast<size_t>(kMaxTextLength))
    Text = Text.substr(0, static_cast<size_t>(kMaxTextLength));
  FText.assign(Text);
  FLength = static_cast<int32_t>(FText.size());
  FToken = tkEndOfText;
  FPos = FTokenPos = FTokenLinePos = FTokenLine = FLine = FLinePos = 1;
  FLiteralTokenPos = 1;
  // Comes after the fields are reset, so a RestorePosition without an earlier SavePosition returns
  // to the start of this text and not into the previous one.
  SavePosition();
  FLiteralStack.clear();
  FLiteralStack.reserve(16);
}

char16_t TCVLExprLexer::At(int32_t Pos) const noexcept {
  return (Pos >= 1 && Pos <= FLength) ? FText[static_cast<size_t>(Pos - 1)] : char16_t{0};
}

// FLinePos is set only after the whole break is passed. With CR at 3 and LF at 4, FPos and
// FLinePos both become 5 and FLine rises by one. Code that moves FPos by hand must not cross a
// line break, or later lines and columns are wrong.
void TCVLExprLexer::StepChar() noexcept {
  const char16_t c = At(FPos);
  ++FPos;
  if (c == kCR && At(FPos) == kLF) ++FPos;
  if (c == kCR || c == kLF) {
    ++FLine;
    FLinePos = FPos;
  }
}

void TCVLExprLexer::MarkTokenStart() noexcept {
  FTokenPos = FPos;
  FTokenLinePos = FLinePos;
  FTokenLine = FLine;
}

// Line and column are read before the virtual call, so both ways of reporting use the same values.
// The throw after it keeps the noreturn promise when an override comes back.
void TCVLExprLexer::RaiseError(const std::u16string& Msg) {
  const int32_t line = FLine;
  const int32_t column = GetColumn();
  ExpressionError(Msg, line, column);
  throw ECVLException(kExpressionErrorCode,
                      FormatString(u"An error was found in the %s at line %s and column %s (%s)",
                                   {u"expression", IntToString(line), IntToString(column), Msg}),
                      line, column);
}

void TCVLExprLexer::MissingError(std::u16string_view What) {
  RaiseError(FormatString(u"Missing %s", {What}));
}

// Loops until neither a blank nor a comment follows, since they can alternate freely. On return
// FPos is at the first code unit of a token or past the end.
void TCVLExprLexer::SkipBlanksAndComments() {
  const char16_t* const text = FText.data();
  for (;;) {
    // Blanks other than line breaks are stepped over here; StepChar counts
    // the line breaks.
    while (FPos <= FLength) {
      const char16_t c = text[FPos - 1];
      if (!IsClass(c, kBlank)) break;
      if (c == kCR || c == kLF)
        StepChar();
      else
        ++FPos;
    }
    // Stops in front of the line break, leaving it to the blank loop on the next round, where
    // StepChar counts it.
    if (At(FPos) == u'-' && At(FPos + 1) == u'-') {
      FPos += 2;
      while (FPos <= FLength && !IsClass(At(FPos), kLineFeed)) ++FPos;
      continue;
    }
    if (At(FPos) == u'/' && At(FPos + 1) == u'*') {
      FPos += 2;
      for (;;) {
        if (FPos > FLength) {
          // Moves the token start to the end of the text, so the reported column belongs there and
          // not to the token read before the comment.
          MarkTokenStart();
          MissingError(u"/");
        }
        if (At(FPos) == u'*' && At(FPos + 1) == u'/') {
          FPos += 2;
          break;
        }
        StepChar();
      }
      continue;
    }
    return;
  }
}

// FToken is assigned only once a token is complete; when an error is thrown midway, it still holds
// the previous kind although the positions have moved. At the end of the text, further calls keep
// returning tkEndOfText.
char16_t TCVLExprLexer::NextToken() {
  if (FPos <= FLength) SkipBlanksAndComments();
  MarkTokenStart();
  if (FPos > FLength) {
    FToken = tkEndOfText;
    return FToken;
  }
  const char16_t c = At(FPos);
  char16_t kind;
  if (IsClass(c, kLetter)) {
    // Must be tested before the name branch, which would otherwise take the X as a symbol. For
    // X'0A' at position 1 the token starts at 2 and FPos ends at 6, so the token text has a quote
    // at both ends, as GetTokenAsString expects. The digits are not checked here.
    if ((c == u'X' || c == u'x') && At(FPos + 1) == kQuote) {
      ++FPos;
      MarkTokenStart();  // the byte string starts at its quote
      ++FPos;
      for (;;) {
        if (FPos > FLength) MissingError(u"'");
        if (At(FPos) == kQuote) break;
        StepChar();
      }
      ++FPos;
      kind = tkBytes;
    } else {
      // The text ends in a null code unit (no letter), which stops the scan.
      const char16_t* const text = FText.data();
      int32_t pos = FPos + 1;
      while (IsClass(text[pos - 1], kLetter | kDigit)) ++pos;
      FPos = pos;
      kind = tkSymbol;
    }
  } else if (c == u'#') {
    ++FPos;
    while (IsClass(At(FPos), kDigit)) ++FPos;
    kind = tkCharCode;
  } else if (c == kQuote) {
    ++FPos;
    for (;;) {
      if (FPos > FLength) MissingError(u"'");
      if (At(FPos) == kQuote) {
        // A quote followed by another is content, so both are passed. In 'it''s' the pair at 4 and
        // 5 is skipped and the quote at 7 closes the string, leaving FPos at 8.
        if (At(FPos + 1) != kQuote) break;
        FPos += 2;
        continue;
      }
      // Strings may span lines, so StepChar is needed here; the quoted-name branch rejects line
      // breaks and can advance FPos directly.
      StepChar();
    }
    ++FPos;
    kind = tkString;
  } else if (c == kDoubleQuote) {
    ++FPos;
    for (;;) {
      const char16_t d = At(FPos);
      if (FPos > FLength || d == kCR || d == kLF) {
        MarkTokenStart();  // positioned at the offending character or the end
        MissingError(u"\"");
      }
      if (d == kDoubleQuote) {
        if (At(FPos + 1) != kDoubleQuote) break;
        ++FPos;
      }
      ++FPos;
    }
    ++FPos;
    kind = tkQuotedSymbol;
  } else if (IsClass(c, kDigit)) {
    while (IsClass(At(FPos), kDigit)) ++FPos;
    kind = tkInteger;
    for (;;) {
      const char16_t d = At(FPos);
      // A sign belongs to the number only directly after an exponent character, so 1-2 stops after
      // the 1 and stays tkInteger. Anything taken in this loop changes the kind to tkNumber.
      if (IsClass(d, kDigit | kExponent) || d == u'.' ||
          (IsClass(d, kSign) && IsClass(At(FPos - 1), kExponent))) {
        ++FPos;
        kind = tkNumber;
      } else {
        break;
      }
    }
  } else if (c == u'.' && IsClass(At(FPos + 1), kDigit)) {
    ++FPos;
    kind = tkNumber;
    for (;;) {
      const char16_t d = At(FPos);
      if (IsClass(d, kDigit | kExponent) || (IsClass(d, kSign) && IsClass(At(FPos - 1), kExponent))) {
        ++FPos;
      } else {
        break;
      }
    }
  } else {
    ++FPos;
    kind = c;
  }
  FToken = kind;
  return FToken;
}

// For the text "ab" the end token is at 3 and the column is 2. After a final line break the line
// start itself is past the text, which gives 1.
int32_t TCVLExprLexer::GetColumn() const noexcept {
  if (FTokenPos > FLength) {
    // The end of the text: the column of its last character.
    if (FTokenLinePos > FLength) return 1;
    return FLength - FTokenLinePos + 1;
  }
  return FTokenPos - FTokenLinePos + 1;
}

std::u16string TCVLExprLexer::GetTokenAsLiteral() const {
  return std::u16string(TokenText());
}

std::u16string TCVLExprLexer::GetTokenAsString() const {
  std::u16string_view text = TokenText();
  // Only quoted tokens can hold quotes (every quote starts one), and only a
  // text with a quote in it has quotes to undouble.
  if (FToken != tkString && FToken != tkQuotedSymbol && FToken != tkBytes) return std::u16string(text);
  // Drops the opening and closing quote before undoubling, so that they cannot pair up with quotes
  // in the content.
  text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string_view();
  if (text.find(kQuote) == std::u16string_view::npos && text.find(kDoubleQuote) == std::u16string_view::npos)
    return std::u16string(text);
  if (FToken == tkString) return Undouble(text, kQuote);
  return Undouble(Undouble(text, kQuote), kDoubleQuote);
}

TCVLExprLexer::TPosition TCVLExprLexer::GetPosition() const noexcept {
  return {FToken, FPos, FTokenPos, FTokenLinePos, FTokenLine, FLine, FLinePos};
}

// Capture starts are not part of a position, so going back does not undo a MarkLiteral.
void TCVLExprLexer::SetPosition(const TPosition& P) noexcept {
  FToken = P.Token;
  FPos = P.Pos;
  FTokenPos = P.TokenPos;
  FTokenLinePos = P.TokenLinePos;
  FTokenLine = P.TokenLine;
  FLine = P.Line;
  FLinePos = P.LinePos;
}

void TCVLExprLexer::SavePosition() noexcept {
  FSaveToken = FToken;
  FSavePos = FPos;
  FSaveTokenPos = FTokenPos;
  FSaveTokenLinePos = FTokenLinePos;
  FSaveTokenLine = FTokenLine;
  FSaveLine = FLine;
  FSaveLinePos = FLinePos;
}

void TCVLExprLexer::RestorePosition() noexcept {
  SetPosition(
      {FSaveToken, FSavePos, FSaveTokenPos, FSaveTokenLinePos, FSaveTokenLine, FSaveLine, FSaveLinePos});
}

bool TCVLExprLexer::SymbolEquals(std::u16string_view Keyword) const noexcept {
  while (!Keyword.empty() && Keyword.back() == u' ') Keyword.remove_suffix(1);
  const std::u16string_view text = TokenText();
  if (text.size() != Keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != Keyword[i] && UpperCharMap[text[i]] != UpperCharMap[Keyword[i]]) return false;
  return true;
}

bool TCVLExprLexer::PeekToken(char16_t Kind) {
  // A private snapshot: peeking leaves the saved position of SavePosition alone.
  const TPosition here = GetPosition();
  bool result;
  // The guard also runs when NextToken throws. Only the seven fields are put back; NextToken is
  // virtual, and state added by an override is not covered.
  TCVLScopeExit setPositionOnExit([&] { SetPosition(here); });
  NextToken();
  result = CheckToken(Kind);
  return result;
}

bool TCVLExprLexer::PeekSymbol(std::u16string_view Keyword) {
  const TPosition here = GetPosition();
  bool result;
  TCVLScopeExit setPositionOnExit([&] { SetPosition(here); });
  NextToken();
  result = CheckSymbol(Keyword);
  return result;
}

bool TCVLExprLexer::SkipToken(char16_t Kind) {
  if (!CheckToken(Kind)) return false;
  NextToken();
  return true;
}

bool TCVLExprLexer::SkipSymbol(std::u16string_view Keyword) {
  if (!CheckSymbol(Keyword)) return false;
  NextToken();
  return true;
}

void TCVLExprLexer::ErrorIfNotToken(char16_t Kind) {
  if (!CheckToken(Kind)) ExpectedToken(Kind);
}

void TCVLExprLexer::ErrorIfNotSymbol(std::u16string_view Keyword) {
  if (!CheckSymbol(Keyword)) ExpectedExpression(Keyword);
}

void TCVLExprLexer::ErrorIfNotSkipToken(char16_t Kind) {
  ErrorIfNotToken(Kind);
  NextToken();
}

void TCVLExprLexer::ErrorIfNotSkipSymbol(std::u16string_view Keyword) {
  ErrorIfNotSymbol(Keyword);
  NextToken();
}

void TCVLExprLexer::ExpectedToken(char16_t Expected) {
  // A one-character symbol's kind is its own code, so kind 40 prints as "(".
  const std::u16string what(1, Expected);
  const char16_t first = At(FTokenPos);
  if (FTokenPos > FLength || first == kCR || first == kLF) RaiseError(FormatString(u"Missing %s", {what}));
  RaiseError(FormatString(u"Expected %s but instead found %s", {what, TokenText()}));
}

void TCVLExprLexer::ExpectedExpression(std::u16string_view What) {
  if (FTokenPos > FLength) RaiseError(FormatString(u"Missing %s", {What}));
  RaiseError(FormatString(u"Expected %s but instead found %s", {What, TokenText()}));
}

void TCVLExprLexer::InvalidExpr(std::u16string_view Reason) {
  RaiseError(FormatString(u"Invalid expression %s found, %s", {TokenText(), Reason}));
}

void TCVLExprLexer::AddExpected(std::u16string& List, std::u16string_view Item) {
  if (!List.empty()) List += u", ";
  List += Item;
}

// The stack holds the outer starts while FLiteralTokenPos holds the innermost. Marking at 5 and
// then 9 leaves 5 on top; a GetLiteralString with the current token at 12 returns units 9 to 11
// and makes 5 the start again.
void TCVLExprLexer::MarkLiteral() {
  FLiteralStack.push_back(FLiteralTokenPos);
  FLiteralTokenPos = FTokenPos;
}

std::u16string TCVLExprLexer::GetLiteralString() {
  const int32_t start = std::min(std::max(FLiteralTokenPos, 1), FLength + 1);
  // The end is never before the start, so a capture whose token position was moved back before its
  // mark yields an empty string.
  const int32_t end = std::min(std::max(FTokenPos, start), FLength + 1);
  std::u16string result(
      std::u16string_view(FText).substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start)));
  if (!FLiteralStack.empty()) {
    FLiteralTokenPos = FLiteralStack.back();
    FLiteralStack.pop_back();
  }
  return result;
}

}  // namespace cvl
