// The lexer of the SQL parser: the read position in the SQL text, the current
// token with its kind and position, and the small check, peek, skip and error
// routines that every grammar routine of the parser uses.
//
// The text is read one token ahead. Token kinds are 16-bit: the named kinds
// below, or for a one-character symbol the character's own code ("(" is 40).
// Multi-character operators (<>, <=, >=, ||) are two symbol tokens. Blanks
// (code units 0 to 32), "--" line comments and "/*" block comments separate
// tokens. Lines and columns count from 1 in UTF-16 code units; CR, LF and the
// pair CR LF each end one line.
//
// Errors are reported through ExpressionError, which the parser forwards to
// the bound expression; it never returns. The lexer keeps a copy of the text
// it reads. Not thread-safe: one thread uses one lexer at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlchars.h"
#include "foundation/cvlcommon.h"

namespace cvl {

// Token kinds (any other value is a one-character symbol of that code).
inline constexpr char16_t tkEndOfText = 0;     ///< no token left
inline constexpr char16_t tkSymbol = 1;        ///< unquoted name or keyword
inline constexpr char16_t tkString = 3;        ///< 'text'
inline constexpr char16_t tkQuotedSymbol = 4;  ///< "name"
inline constexpr char16_t tkCharCode = 5;      ///< "#" and digits
inline constexpr char16_t tkInteger = 6;       ///< unsigned integer
inline constexpr char16_t tkNumber = 7;        ///< decimal or exponent number
inline constexpr char16_t tkBytes = 8;         ///< X'hex digits'

/// Tokenizer state and token-level routines shared by the grammar routines.
class TCVLExprLexer : public TCVLBaseObject {
 public:
  TCVLExprLexer();
  ~TCVLExprLexer() override;

  /// Reads the next token into the current token and returns its kind.
  virtual char16_t NextToken();

  /// Line of the read position (1-based).
  int32_t GetLine() const noexcept { return FLine; }
  /// Column of the current token on the line it starts on; for the end of
  /// the text, the column of the text's last character (1 after a final
  /// line break or for an empty text).
  int32_t GetColumn() const noexcept;

  /// Kind of the current token.
  char16_t GetToken() const noexcept { return FToken; }
  /// Current token's first code unit (1-based).
  int32_t GetTokenPos() const noexcept { return FTokenPos; }
  /// Line on which the current token starts.
  int32_t GetTokenLine() const noexcept { return FTokenLine; }

  /// The current token exactly as written.
  std::u16string GetTokenAsLiteral() const;
  /// The current token's value: quotes of strings, quoted names and byte
  /// strings removed and doubled quotes made single.
  std::u16string GetTokenAsString() const;

 protected:
  /// Binds the text and resets every position to the start (line 1, column
  /// 1, kind 0, empty capture stack); reads no token.
  void ResetLexer(std::u16string_view Text);

  /// Reports a positioned syntax error; it must not return (the lexer
  /// raises the error itself if it does).
  virtual void ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) = 0;
  /// ExpressionError with Msg at the read line and the current token's column.
  [[noreturn]] void RaiseError(const std::u16string& Msg);

  // ---- One saved lexer position ----
  void SavePosition() noexcept;
  void RestorePosition() noexcept;

  // ---- Checks of the current token ----
  /// Kind 1 or 4: a name.
  bool TokenIsSymbol() const noexcept { return FToken == tkSymbol || FToken == tkQuotedSymbol; }
  bool TokenIsString() const noexcept { return FToken == tkString; }
  bool CheckToken(char16_t Kind) const noexcept { return FToken == Kind; }
  /// An unquoted name equal to Keyword ignoring case (and Keyword's
  /// trailing blanks, as SameString compares).
  bool CheckSymbol(std::u16string_view Keyword) const noexcept {
    // An unquoted name lies inside the text and holds no quotes and no
    // blanks: it is its own value text, and most checks fail on the length.
    if (FToken != tkSymbol) return false;
    if (Keyword.empty() || Keyword.back() == u' ') return SymbolEquals(Keyword);
    if (static_cast<size_t>(FPos - FTokenPos) != Keyword.size()) return false;
    const char16_t first = FText[static_cast<size_t>(FTokenPos - 1)];
    return (first == Keyword[0] || UpperCharMap[first] == UpperCharMap[Keyword[0]]) && SymbolEquals(Keyword);
  }
  /// CheckSymbol of a string literal: its length is known when compiling,
  /// so most checks cost a compare or two.
  template <size_t N>
  bool CheckSymbol(const char16_t (&Keyword)[N]) const noexcept {
    return CheckSymbol(std::u16string_view(Keyword, N - 1));
  }
  /// The same tests on the token after the current one; the position is
  /// unchanged afterwards, also when reading that token fails.
  bool PeekToken(char16_t Kind);
  bool PeekSymbol(std::u16string_view Keyword);
  /// When the check holds, reads the next token; returns the check.
  bool SkipToken(char16_t Kind);
  bool SkipSymbol(std::u16string_view Keyword);
  template <size_t N>
  bool SkipSymbol(const char16_t (&Keyword)[N]) {
    if (!CheckSymbol(Keyword)) return false;
    NextToken();
    return true;
  }
  void ErrorIfNotToken(char16_t Kind);
  void ErrorIfNotSymbol(std::u16string_view Keyword);
  void ErrorIfNotSkipToken(char16_t Kind);
  void ErrorIfNotSkipSymbol(std::u16string_view Keyword);

  // ---- Errors (none returns) ----
  /// "Missing c" at the end of the text or a line break, otherwise
  /// "Expected c but instead found <token>".
  [[noreturn]] void ExpectedToken(char16_t Expected);
  /// "Missing what" at the end of the text, otherwise "Expected what but
  /// instead found <token>".
  [[noreturn]] void ExpectedExpression(std::u16string_view What);
  /// "Invalid expression <token> found, reason".
  [[noreturn]] void InvalidExpr(std::u16string_view Reason);
  /// Appends Item to List, separated by ", ".
  static void AddExpected(std::u16string& List, std::u16string_view Item);

  // ---- Capture of source text ----
  /// Starts a capture at the current token (captures nest).
  void MarkLiteral();
  /// The text from the capture start up to the current token (blanks and
  /// comments before it included); ends the innermost capture.
  std::u16string GetLiteralString();
  /// The current token's text as written, as a view into the text.
  std::u16string_view TokenText() const noexcept {
    const int32_t start = std::min(std::max(FTokenPos, 1), FLength + 1);
    const int32_t end = std::min(std::max(FPos, start), FLength + 1);
    return std::u16string_view(FText).substr(static_cast<size_t>(start - 1),
                                             static_cast<size_t>(end - start));
  }

  // Lexer fields (1-based positions into the text).
  char16_t FToken = tkEndOfText;  ///< kind of the current token
  int32_t FPos = 1;               ///< next unread code unit
  int32_t FTokenPos = 1;          ///< current token's first code unit
  int32_t FTokenLinePos = 1;      ///< first code unit of the token's line
  int32_t FTokenLine = 1;         ///< line on which the token starts
  int32_t FLiteralTokenPos = 1;   ///< start of the innermost capture
  int32_t FLine = 1;              ///< line of FPos
  int32_t FLinePos = 1;           ///< first code unit of line FLine
  char16_t FSaveToken = tkEndOfText;
  int32_t FSavePos = 1;
  int32_t FSaveTokenPos = 1;
  int32_t FSaveTokenLinePos = 1;
  int32_t FSaveTokenLine = 1;
  int32_t FSaveLine = 1;
  int32_t FSaveLinePos = 1;
  std::vector<int32_t> FLiteralStack;  ///< outer capture starts

 private:
  /// The seven fields of a lexer position.
  struct TPosition {
    char16_t Token;
    int32_t Pos, TokenPos, TokenLinePos, TokenLine, Line, LinePos;
  };
  TPosition GetPosition() const noexcept;
  void SetPosition(const TPosition& P) noexcept;

  /// Whether code unit c is in one of the classes Kinds (bits of the
  /// lexer's class table); a code unit from 256 up is in none.
  bool IsClass(char16_t c, uint8_t Kinds) const noexcept { return c < 256 && (FClasses[c] & Kinds) != 0; }
  /// The current unquoted name equals Keyword, ignoring case and Keyword's
  /// trailing blanks.
  bool SymbolEquals(std::u16string_view Keyword) const noexcept;
  /// The code unit at a 1-based position; 0 outside the text.
  char16_t At(int32_t Pos) const noexcept;
  /// Steps over one code unit, counting CR, LF and CR LF as one line break.
  void StepChar() noexcept;
  void MarkTokenStart() noexcept;
  void SkipBlanksAndComments();
  [[noreturn]] void MissingError(std::u16string_view What);

  const uint8_t* FClasses;  ///< class bits of the code units below 256
  std::u16string FText;     ///< the text being read
  int32_t FLength = 0;      ///< its length in code units
};

}  // namespace cvl
