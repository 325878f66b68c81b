// The check that the parser fuzzer and the fuzz regression test run on one
// SQL text: parse it as a statement, check every node of the tree against the
// shape table (cvlexprshapes.h) and copy the tree (the copy must compare
// equal); when it parses into a tree that the SQL text builder writes (a
// query, INSERT, UPDATE or DELETE), build its text, parse that text again,
// compare the two trees and build once more, which must give the same text.
//
// Input is UTF-8 bytes (undecodable bytes become U+FFFD). A text the parser
// refuses with error 700 is a normal outcome; any other exception, a copy
// that differs, a rebuilt text that does not parse, trees that differ or a
// second build that writes other text is a failure, described in readable
// form. Crashes and leaks are left to the sanitizers of the build.
//
// Before a tree is written back, the check fills in the one thing that the
// analysis would (the builder writes a data type from its length and scale
// fields); data types are then compared by those fields, not by the
// precision and length constants as written. A few trees are, by the
// grammar and the builder's rules, not written back in a form that reads as
// the same tree (KnownAsymmetry); those are only parsed and copied.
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
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprshapes.h"
#include "sql/cvlexprslots.h"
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

/// Text for a report: UTF-8, with control characters, backslashes and
/// code units from 127 up written as \uXXXX.
inline std::string Printable(std::u16string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char16_t c : Text) {
    if (c >= 32 && c < 127 && c != u'\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out;
}

/// One parse: the tree, or the error 700 text; other exceptions propagate.
struct TParse {
  TCVLTokenTreePtr Tree;
  bool Rejected = false;
  std::string Error;
};

/// The options of an SQL statement that a session prepares against a
/// database: the widest set a statement is parsed with.
inline constexpr TCVLParseOptions kStatementOptions{poAllowParameters,        poAllowQueries,
                                                    poAllowDatabaseQualifier, poAllowSchemaQualifier,
                                                    poAllowTableQualifier,    poAllowInto};

inline TParse ParseStatementText(const std::u16string& Text) {
  TParse result;
  TCVLTextExpr expr;
  expr.SetExpression(Text);
  TCVLExprParser parser;
  try {
    parser.Initialize(expr);
    result.Tree = parser.ParseStatement(kStatementOptions);
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() != 700) throw;
    result.Rejected = true;
    result.Error = Printable(e.GetMessage());
  }
  return result;
}

/// Calls Visit(node) for every node of Tree (operands and arguments), without
/// recursion; Visit returns false to stop the walk.
template <typename TVisit>
void ForEachNode(TCVLExprToken* Tree, TVisit Visit) {
  std::vector<TCVLExprToken*> pending{Tree};
  while (!pending.empty()) {
    TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (!Visit(*node)) return;
    pending.push_back(node->GetLeftToken());
    pending.push_back(node->GetRightToken());
    for (int32_t i = 0; i < node->GetNumArguments(); ++i) pending.push_back(node->GetArgumentTokens(i));
  }
}

/// The value of an unsigned decimal constant of at most 9 digits, or -1.
inline int32_t SmallNumber(const TCVLExprToken* Node) {
  if (Node == nullptr || Node->GetTokenType() != ttCONST) return -1;
  const std::u16string& text = Node->GetTokenConstant();
  if (text.empty() || text.size() > 9) return -1;
  int32_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

/// What the analysis fills in before a tree is written: the length of the
/// character and byte types and the scale of DECIMAL, from the constants
/// written in the text. False when one is not a plain number or is refused
/// (the analysis would report an error and nothing would be written), as a
/// character or byte length below 1 is.
inline bool FillDataTypes(TCVLExprToken* Tree) {
  bool sound = true;
  ForEachNode(Tree, [&sound](TCVLExprToken& node) {
    if (node.GetTokenType() != ttDATATYPE) return true;
    const int32_t type = node.GetDataType();
    try {
      if ((type == kTypeChar || type == kTypeBytes) && node.GetNumArguments() > 0 &&
          node.GetArgumentTokens(0) != nullptr) {
        const int32_t length = SmallNumber(node.GetArgumentTokens(0));
        // A length of 0 is refused as well: the builder writes such a type
        // without a length, which reads back as length 1.
        if (length < 1) return sound = false;
        node.SetLength(length);
      } else if (type == kTypeDecimal && node.GetNumArguments() > 1 && node.GetArgumentTokens(1) != nullptr) {
        const int32_t scale = SmallNumber(node.GetArgumentTokens(1));
        if (scale < 0) return sound = false;
        node.SetScale(scale);
      }
    } catch (const ECVLException&) {
      return sound = false;
    }
    return true;
  });
  return sound;
}

/// Drops the length, precision and scale constants of every data type: the
/// builder writes a data type from its fields, and DECIMAL always with the
/// engine's precision, so only the fields are compared.
inline void StripTypeConstants(TCVLExprToken* Tree) {
  ForEachNode(Tree, [](TCVLExprToken& node) {
    if (node.GetTokenType() != ttDATATYPE) return true;
    const int32_t type = node.GetDataType();
    if ((type == kTypeChar || type == kTypeBytes) && node.GetNumArguments() > 0) {
      TCVLExprToken* length = node.GetArgumentTokens(0);
      node.SetArgument(0, nullptr);
      FreeTokens(length);
    } else if (type == kTypeDecimal || type == kTypeFloat) {
      for (int32_t i = 0; i < node.GetNumArguments(); ++i) {
        TCVLExprToken* argument = node.GetArgumentTokens(i);
        FreeTokens(argument);
      }
      node.SetNumArguments(0);
    }
    return true;
  });
}

inline bool IsHexDigits(std::u16string_view Text) {
  for (const char16_t c : Text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

/// Why the grammar and the builder's rules give Tree no text that reads back
/// as the same tree, or null when they do:
/// - INTRANSACTION without an argument: the builder writes "INTRANSACTION()",
///   and with parentheses the grammar requires the argument;
/// - an UPDATE target that is neither a column reference nor a row value
///   (the grammar reads a target as any single value): the builder writes
///   only the target's own node;
/// - an INTO target that is not a column, a parameter or a constant (the
///   grammar reads a target as any single value): the builder writes only
///   the target's own node;
/// - "*" with an alias written without AS (the grammar checks for "*" only
///   after AS): the builder writes the alias with AS;
/// - a byte-string literal with other characters than hexadecimal digits
///   (the lexer takes anything up to the next quote; a negated one has a
///   sign in front): the builder writes such text as a character literal.
inline const char* KnownAsymmetry(TCVLExprToken* Tree) {
  const char* reason = nullptr;
  if (Tree->GetTokenType() == ttDYNSTATEMENT && Tree->GetTokenOperator() == toUPDATE &&
      Tree->GetNumArguments() > 0) {
    const TCVLExprToken* query = Tree->GetArgumentTokens(kDmlQuery);
    const TCVLExprToken* targets =
        query && query->GetNumArguments() > kDmlColumns ? query->GetArgumentTokens(kDmlColumns) : nullptr;
    for (int32_t i = 0; targets && i < targets->GetNumArguments(); ++i) {
      const TCVLExprToken* target = targets->GetArgumentTokens(i);
      if (target && target->GetTokenType() != ttCOLUMNREF && target->GetTokenType() != ttROWVALUE)
        return "UPDATE target that is not a column";
    }
  }
  ForEachNode(Tree, [&reason](TCVLExprToken& node) {
    if (node.GetTokenType() == ttFUNCREF && node.GetTokenOperator() == toINTRANS &&
        node.GetNumArguments() == 0)
      reason = "INTRANSACTION without an argument";
    if (node.GetTokenType() == ttQUERY && node.GetNumArguments() > kQueryInto &&
        node.GetArgumentTokens(kQueryInto) != nullptr) {
      const TCVLExprToken& into = *node.GetArgumentTokens(kQueryInto);
      for (int32_t i = 0; i < into.GetNumArguments(); ++i) {
        const TCVLExprToken* target = into.GetArgumentTokens(i);
        if (target && target->GetTokenType() != ttCOLUMNREF && target->GetTokenType() != ttDYNPARAMREF &&
            target->GetTokenType() != ttCONST)
          reason = "INTO target that is not a column";
      }
    }
    if (node.GetTokenType() == ttSELECTCOLUMN && !node.GetCorrelationName().empty() &&
        node.GetNumArguments() > 0 && node.GetArgumentTokens(0) != nullptr &&
        node.GetArgumentTokens(0)->GetTokenType() == ttCOLUMNREF &&
        node.GetArgumentTokens(0)->GetName() == u"*")
      reason = "alias of *";
    if (node.GetTokenType() != ttCONST) return reason == nullptr;
    const std::u16string& text = node.GetTokenConstant();
    if (node.GetDataType() == kTypeBytes && !IsHexDigits(text))
      reason = "byte string that is not hexadecimal";
    return reason == nullptr;
  });
  return reason;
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
                     std::to_string(Node->GetSubType()) + " len " + std::to_string(Node->GetLength()) +
                     " args " + std::to_string(Node->GetNumArguments());
  if (!Node->GetName().empty()) text += " name '" + Printable(Node->GetName()) + "'";
  if (!Node->GetTokenConstant().empty()) text += " text '" + Printable(Node->GetTokenConstant()) + "'";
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
      pending.push_back(
          {a->GetArgumentTokens(i), b->GetArgumentTokens(i), item.Path + "[" + std::to_string(i) + "]"});
  }
  return "no difference found";
}

inline TResult Fail(std::string What, const std::u16string& Original, const std::u16string& Rebuilt = {}) {
  TResult result;
  result.Outcome = TOutcome::Failed;
  result.Detail = std::move(What) + "\n  text:    " + Printable(Original);
  if (!Rebuilt.empty()) result.Detail += "\n  rebuilt: " + Printable(Rebuilt);
  return result;
}

inline TResult CheckText(const std::u16string& Text) {
  TParse first = ParseStatementText(Text);
  if (first.Rejected) return {TOutcome::Rejected, first.Error};
  // Every tree fits the shape table, node by node.
  if (const std::string misfit = CheckTreeShapes(first.Tree.get()); !misfit.empty())
    return Fail("the tree does not fit its documented shape at " + misfit, Text);
  // Every tree, also those the builder does not write, copies to an equal tree.
  if (!CompareTokens(first.Tree.get(), CopyTokens(first.Tree.get()).get()))
    return Fail("the copy of the tree differs from the tree", Text);
  if (!IsBuildable(first.Tree.get()) || KnownAsymmetry(first.Tree.get()) != nullptr ||
      !FillDataTypes(first.Tree.get()))
    return {};

  std::u16string rebuilt;
  try {
    rebuilt = BuildText(first.Tree.get());
  } catch (const ECVLException& e) {
    return Fail("the builder refused the parsed tree: " + Printable(e.GetMessage()), Text);
  }
  TParse second = ParseStatementText(rebuilt);
  // The builder puts parentheses around sub-queries that were read without
  // them; each pair is a level of nesting, so a text close to the parser's
  // nesting limit may come back beyond it. That is the limit, not a fault.
  if (second.Rejected && second.Error.find("nested too deeply") != std::string::npos) return {};
  if (second.Rejected) return Fail("the rebuilt text does not parse: " + second.Error, Text, rebuilt);
  if (!FillDataTypes(second.Tree.get())) return Fail("the rebuilt text has other data types", Text, rebuilt);

  std::u16string again;
  try {
    again = BuildText(second.Tree.get());
  } catch (const ECVLException& e) {
    return Fail("the builder refused the tree of the rebuilt text: " + Printable(e.GetMessage()), Text,
                rebuilt);
  }
  if (again != rebuilt)
    return Fail("building the second tree gives other text: " + Printable(again), Text, rebuilt);

  StripTypeConstants(first.Tree.get());
  StripTypeConstants(second.Tree.get());
  if (!CompareTokens(first.Tree.get(), second.Tree.get()))
    return Fail(
        "the tree of the rebuilt text differs at " + FirstDifference(first.Tree.get(), second.Tree.get()),
        Text, rebuilt);
  return {};
}

}  // namespace detail

/// Runs the whole check on UTF-8 SQL text.
inline TResult CheckStatement(std::string_view Utf8Text) {
  const std::u16string text = UTF8ToUTF16(Utf8Text);
  try {
    return detail::CheckText(text);
  } catch (const ECVLException& e) {
    return detail::Fail(
        "error " + std::to_string(e.GetErrorCode()) + " other than 700: " + detail::Printable(e.GetMessage()),
        text);
  } catch (const Exception& e) {
    return detail::Fail("unexpected exception: " + detail::Printable(e.GetMessage()), text);
  } catch (const std::exception& e) {
    return detail::Fail(std::string("unexpected exception: ") + e.what(), text);
  } catch (...) {
    return detail::Fail("unexpected exception of an unknown type", text);
  }
}

}  // namespace cvl::fuzzcheck
