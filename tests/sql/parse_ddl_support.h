// Helpers of the definition and administrative statement tests: parse one
// statement through the statement entry and show the tree, a sub-tree or the
// error 700 that the parse raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl::test {

/// The outcome of one statement parse.
struct TDdlParsed : TParseError {
  TCVLTokenTreePtr Tree;
};

/// Parses Text as one statement with the options of a prepared statement.
inline TDdlParsed ParseDdl(std::u16string_view Text,
                           TCVLParseOptions Options = TCVLExprParser::kDatabaseStatementOptions) {
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  TDdlParsed result;
  test::RunParse(parser, expr, result, [&] { result.Tree = parser.ParseStatement(Options); });
  return result;
}

/// The node reached from Root through the argument slots of Path (null when
/// a slot on the way is empty or missing).
inline const TCVLExprToken* NodeAt(const TCVLExprToken* Root, std::initializer_list<int32_t> Path) {
  const TCVLExprToken* node = Root;
  for (const int32_t slot : Path) {
    if (node == nullptr || slot >= node->GetNumArguments()) return nullptr;
    node = node->GetArgumentTokens(slot);
  }
  return node;
}

/// The dump of the statement's tree, or "error: <message>".
inline std::string DumpDdl(std::u16string_view Text) {
  const TDdlParsed parsed = ParseDdl(Text);
  if (!parsed.Error.empty()) return "error: " + parsed.Error;
  return DumpTree(parsed.Tree.get());
}

/// The dump of the sub-tree at Path, or "error: <message>".
inline std::string DumpDdlAt(std::u16string_view Text, std::initializer_list<int32_t> Path) {
  const TDdlParsed parsed = ParseDdl(Text);
  if (!parsed.Error.empty()) return "error: " + parsed.Error;
  return DumpTree(NodeAt(parsed.Tree.get(), Path));
}

/// One statement and the dump of its tree.
struct TDdlDump {
  const char16_t* Text;
  const char* Dump;
};

/// Checks each statement's tree dump.
inline void ExpectDumps(std::initializer_list<TDdlDump> Cases) {
  for (const TDdlDump& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    EXPECT_EQ(DumpDdl(c.Text), c.Dump);
  }
}

/// One refused statement: its message and position.
struct TDdlRefusal {
  const char16_t* Text;
  const char* Error;
  int32_t Line;
  int32_t Column;
};

/// Checks each refusal's message and position.
inline void ExpectRefusals(std::initializer_list<TDdlRefusal> Cases) {
  for (const TDdlRefusal& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    const TDdlParsed parsed = ParseDdl(c.Text);
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Line, c.Line);
    EXPECT_EQ(parsed.Column, c.Column);
    EXPECT_EQ(parsed.Tree, nullptr);
  }
}

}  // namespace cvl::test
