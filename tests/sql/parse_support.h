// Shared set-up of the parser tests: runs one parse and keeps the error it
// raised as the parser's own message and its position; parses one
// expression and dumps its tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/cvlerror.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl::test {

/// The parser's own message inside an error text "... and column N (message)";
/// the whole text when it has no such part.
inline std::u16string InnerMessage(const std::u16string& Text) {
  const size_t column = Text.find(u"and column ");
  const size_t open = Text.find(u" (", column == std::u16string::npos ? 0 : column);
  if (open == std::u16string::npos || !Text.ends_with(u")")) return Text;
  return Text.substr(open + 2, Text.size() - open - 3);
}

/// The error of a parse: whether one was raised, its code, its message
/// (empty when the parse succeeded) and position.
struct TParseError {
  bool Failed = false;
  int32_t Code = 0;
  std::string Error;
  int32_t Line = 0;
  int32_t Column = 0;
};

/// Initializes Parser (the public parser or a grammar opened up by a test)
/// with Expr and calls Run; an error it raises must be error 700 and is kept
/// in Out.
template <typename TParser, typename TRun>
void RunParse(TParser& Parser, TCVLTextExpr& Expr, TParseError& Out, TRun&& Run) {
  try {
    Parser.Initialize(Expr);
    Run();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 700);
    Out.Failed = true;
    Out.Code = e.GetErrorCode();
    Out.Error = U8(InnerMessage(e.GetErrorMsg()));
    Out.Line = e.GetErrorLine();
    Out.Column = e.GetErrorColumn();
  }
}

/// An expression whose columns are bound to no catalog: a table qualifier
/// that the options do not allow is dropped instead of refused.
class TRemoteExpr : public TCVLTextExpr {
 public:
  bool IsRemoteColumn() const override { return true; }
};

/// The outcome of ParseExpr on one text: the tree and its dump, or the error.
struct TExprParsed {
  TCVLTokenTreePtr Tree;
  std::string Dump;
  bool Failed = false;
  int32_t Code = 0;
  std::u16string Msg;  // the parser's message inside the error 700 text
  int32_t Line = 0;
  int32_t Column = 0;
};

/// Parses Text with ParseExpr and Options; Remote binds its columns to no
/// catalog; WithPositions dumps the tree with node positions.
inline TExprParsed ParseExpression(std::u16string_view Text, TCVLParseOptions Options = {},
                                   bool Remote = false, bool WithPositions = false) {
  TExprParsed result;
  TCVLExprParser parser;
  TRemoteExpr remote;
  TCVLTextExpr local;
  TCVLTextExpr& expr = Remote ? remote : local;
  expr.SetExpression(std::u16string(Text));
  try {
    parser.Initialize(expr);
    result.Tree = parser.ParseExpr(Options);
    result.Dump = DumpTree(result.Tree.get(), WithPositions);
  } catch (const ECVLException& e) {
    result.Failed = true;
    result.Code = e.GetErrorCode();
    result.Msg = InnerMessage(e.GetErrorMsg());
    result.Line = e.GetErrorLine();
    result.Column = e.GetErrorColumn();
  }
  return result;
}

}  // namespace cvl::test
