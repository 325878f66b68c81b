// The check that the parser fuzzer and the fuzz regression test run on one
// SQL text: parse it as a statement; when it parses into a tree that the SQL
// text builder writes (a query, INSERT, UPDATE or DELETE), build its text,
// parse that text again, compare the two trees and build once more, which
// must give the same text.
//
// Input is UTF-8 bytes (undecodable bytes become U+FFFD). A text the parser
// refuses with error 700 is a normal outcome; any other exception, a rebuilt
// text that does not parse, trees that differ or a second build that writes
// other text is a failure, described in readable form. Crashes and leaks are
// left to the sanitizers of the build.
//
// Header-only so that the fuzzer and the test binary share it without a
// library of their own. Thread-safety: each call uses its own parser and
// builder; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprtoken.h"

namespace cvl::fuzzcheck {

/// What happened to one text.
enum class TOutcome {
  Parsed,    ///< parsed (and, where the builder writes the tree, round-tripped)
  Rejected,  ///< refused with error 700
  Failed     ///< anything else: see Detail
};

/// The outcome of one check and, for a failure, what went wrong.
struct TResult {
  TOutcome Outcome = TOutcome::Parsed;
  std::string Detail;
};

namespace detail {

/// One parse: the tree, or the error 700 text; other exceptions propagate.
struct TParse {
  TCVLTokenTreePtr Tree;
  bool Rejected = false;
  std::string Error;
};

/// The options of an SQL statement that a session prepares against a
/// database: the widest set a statement is parsed with.
inline constexpr TCVLParseOptions kStatementOptions{poAllowParameters,      poAllowQueries,
                                                    poAllowDatabaseQualifier, poAllowSchemaQualifier,
                                                    poAllowTableQualifier,  poAllowInto};

inline TParse ParseStatementText(const std::u16string& Text) {
  TParse result;
  TCVLCompiledExpr expr;
  expr.SetExpression(Text);
  TCVLExprParser parser;
  try {
    parser.Initialize(expr);
    result.Tree = parser.ParseStatement(kStatementOptions);
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() != 700) throw;
    result.Rejected = true;
    result.Error = e.what();
  }
  return result;
}

/// The trees the builder writes back as a whole statement.
inline bool IsBuildable(const TCVLExprToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->GetTokenType() == ttQUERY) return true;
  if (Tree->GetTokenType() != ttDYNSTATEMENT) return false;
  const TCVLTokenOperator op = Tree->GetTokenOperator();
  return op == toINSERT || op == toUPDATE || op == toDELETE;
}

inline std::u16string BuildText(const TCVLExprToken* Tree) {
  TCVLExprBuilder builder;
  // Line breaks on: the rebuilt text then also checks how the parser counts
  // CR LF pairs and skips indentation.
  builder.SetIncludeLineBreaks(true);
  builder.SetIndentationLevel(0);
  builder.BuildStatement(Tree);
  return builder.GetExpressionLiteral();
}

inline std::string Describe(const TCVLExprToken* Node) {
  if (Node == nullptr) return "(empty slot)";
  std::string text = "type " + std::to_string(static_cast<int>(Node->GetTokenType())) + " op " +
                     std::to_string(static_cast<int>(Node->GetTokenOperator())) + " id " +
                     std::to_string(Node->GetTokenID()) + " dt " + std::to_string(Node->GetDataType()) + "/" +
                     std::to_string(Node->GetSubType()) + " len " + std::to_string(Node->GetLength()) + " args " +
                     std::to_string(Node->GetNumArguments());
  if (!Node->GetName().empty()) text += " name '" + UTF16ToUTF8(Node->GetName()) + "'";
  if (!Node->GetTokenConstant().empty()) text += " text '" + UTF16ToUTF8(Node->GetTokenConstant()) + "'";
  return text;
}

/// The path to the first pair of nodes that CompareTokens would find
/// unequal (the same order of visit), with both nodes described.
inline std::string FirstDifference(const TCVLExprToken* Tree1, const TCVLExprToken* Tree2) {
  struct TItem {
    const TCVLExprToken* A;
    const TCVLExprToken* B;
    std::string Path;
  };
  std::vector<TItem> pending{{Tree1, Tree2, "root"}};
  while (!pending.empty()) {
    TItem item = std::move(pending.back());
    pending.pop_back();
    const TCVLExprToken* a = item.A;
    const TCVLExprToken* b = item.B;
    if (a == nullptr && b == nullptr) continue;
    if (a == nullptr || b == nullptr || a->GetNumArguments() != b->GetNumArguments() || !a->Compare(*b, true))
      return item.Path + ":\n  first:   " + Describe(a) + "\n  rebuilt: " + Describe(b);
    pending.push_back({a->GetLeftToken(), b->GetLeftToken(), item.Path + ".left"});
    pending.push_back({a->GetRightToken(), b->GetRightToken(), item.Path + ".right"});
    for (int32_t i = 0; i < a->GetNumArguments(); ++i)
      pending.push_back({a->GetArgumentTokens(i), b->GetArgumentTokens(i), item.Path + "[" + std::to_string(i) + "]"});
  }
  return "no difference found";
}

inline TResult Fail(std::string What, const std::u16string& Original, const std::u16string& Rebuilt = {}) {
  TResult result;
  result.Outcome = TOutcome::Failed;
  result.Detail = std::move(What) + "\n  text:    " + UTF16ToUTF8(Original);
  if (!Rebuilt.empty()) result.Detail += "\n  rebuilt: " + UTF16ToUTF8(Rebuilt);
  return result;
}

inline TResult CheckText(const std::u16string& Text) {
  TParse first = ParseStatementText(Text);
  if (first.Rejected) return {TOutcome::Rejected, first.Error};
  if (!IsBuildable(first.Tree.get())) return {};

  std::u16string rebuilt;
  try {
    rebuilt = BuildText(first.Tree.get());
  } catch (const ECVLException& e) {
    return Fail("the builder refused the parsed tree: " + std::string(e.what()), Text);
  }
  TParse second = ParseStatementText(rebuilt);
  if (second.Rejected) return Fail("the rebuilt text does not parse: " + second.Error, Text, rebuilt);
  if (!CompareTokens(first.Tree.get(), second.Tree.get()))
    return Fail("the tree of the rebuilt text differs at " + FirstDifference(first.Tree.get(), second.Tree.get()),
                Text, rebuilt);
  std::u16string again;
  try {
    again = BuildText(second.Tree.get());
  } catch (const ECVLException& e) {
    return Fail("the builder refused the tree of the rebuilt text: " + std::string(e.what()), Text, rebuilt);
  }
  if (again != rebuilt) return Fail("building the second tree gives other text: " + UTF16ToUTF8(again), Text, rebuilt);
  return {};
}

}  // namespace detail

/// Runs the whole check on UTF-8 SQL text.
inline TResult CheckStatement(std::string_view Utf8Text) {
  const std::u16string text = UTF8ToUTF16(Utf8Text);
  try {
    return detail::CheckText(text);
  } catch (const ECVLException& e) {
    return detail::Fail("error " + std::to_string(e.GetErrorCode()) + " other than 700: " + e.what(), text);
  } catch (const std::exception& e) {
    return detail::Fail(std::string("unexpected exception: ") + e.what(), text);
  } catch (...) {
    return detail::Fail("unexpected exception of an unknown type", text);
  }
}

}  // namespace cvl::fuzzcheck
