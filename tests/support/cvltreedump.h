// A compact text form of a token tree for tests: one line per tree that shows
// every node's token type and operation code, its constant text and data
// type, its names and every operand and argument slot (empty ones too), so
// that a test can state a tree shape as a (SQL text, expected dump) pair.
//
// Form of one node (fields appear only when they are not the default):
//   TYPE[:OP][@line:col] ['constant'] [dt=N] [st=N] [len=N] [sc=N] [coll=N]
//       [id=N] [db=X] [src=X] [name=X] [as=X] [pos=N] [paren]
//       [ {left, right}] [ [arg0, arg1, ...]]
// TYPE is the token type without "tt", OP the operation code without "to"
// (left out for toNONE), an empty slot or operand prints as "-". Operands are
// shown when either is set, arguments when the node has slots. Quotes inside
// a constant are doubled. Positions are printed only when asked for.
//   a + 1       ->  BINARY:ADD {COLUMNREF name=a [-, -], CONST '1' dt=6}
//   SUBSTR(s,2) ->  FUNCREF:SUBSTRING dt=1 [COLUMNREF name=s [-, -], CONST '2' dt=6]
//
// The walk uses an explicit stack, so trees of any depth can be printed.
// Header-only; thread-safe (no shared state).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/cvlutf.h"
#include "sql/cvlexprshapes.h"
#include "sql/cvlexprtoken.h"

namespace cvl::test {

namespace treedump_detail {

inline void AppendNumber(std::string& Out, const char* Label, int64_t Value) {
  if (Value == 0) return;
  Out += ' ';
  Out += Label;
  Out += '=';
  Out += std::to_string(Value);
}

inline void AppendName(std::string& Out, const char* Label, const std::u16string& Value) {
  if (Value.empty()) return;
  Out += ' ';
  Out += Label;
  Out += '=';
  Out += UTF16ToUTF8(Value);
}

/// The node's own part: head and fields, without its children.
inline void AppendHead(std::string& Out, const TCVLExprToken& Node, bool WithPositions) {
  Out += TokenTypeName(Node.GetTokenType());
  if (Node.GetTokenOperator() != toNONE) {
    Out += ':';
    Out += TokenOperatorName(Node.GetTokenOperator());
  }
  if (WithPositions) {
    Out += '@';
    Out += std::to_string(Node.GetLine());
    Out += ':';
    Out += std::to_string(Node.GetCol());
  }
  if (!Node.GetTokenConstant().empty()) {
    Out += " '";
    for (const char c : UTF16ToUTF8(Node.GetTokenConstant())) {
      Out += c;
      if (c == '\'') Out += '\'';
    }
    Out += '\'';
  }
  AppendNumber(Out, "dt", Node.GetDataType());
  AppendNumber(Out, "st", Node.GetSubType());
  AppendNumber(Out, "len", Node.GetLength());
  AppendNumber(Out, "sc", Node.GetScale());
  AppendNumber(Out, "coll", Node.GetCollation());
  AppendNumber(Out, "id", Node.GetTokenID());
  AppendName(Out, "db", Node.GetDatabaseName());
  AppendName(Out, "src", Node.GetSourceName());
  AppendName(Out, "name", Node.GetName());
  AppendName(Out, "as", Node.GetCorrelationName());
  if (Node.GetPosition() != -1) {
    Out += " pos=";
    Out += std::to_string(Node.GetPosition());
  }
  if (Node.GetParentheses()) Out += " paren";
}

}  // namespace treedump_detail

/// The compact text of Tree ("-" for no tree); with WithPositions every node
/// also shows "@line:col".
inline std::string DumpTree(const TCVLExprToken* Tree, bool WithPositions = false) {
  // Work items: a slot to print (a node or empty) or a piece of punctuation.
  using TItem = std::variant<const TCVLExprToken*, const char*>;
  std::vector<TItem> stack{TItem(Tree)};
  std::string out;
  while (!stack.empty()) {
    const TItem item = stack.back();
    stack.pop_back();
    if (const char* const* text = std::get_if<const char*>(&item)) {
      out += *text;
      continue;
    }
    const TCVLExprToken* node = std::get<const TCVLExprToken*>(item);
    if (node == nullptr) {
      out += '-';
      continue;
    }
    treedump_detail::AppendHead(out, *node, WithPositions);
    // Pushed in reverse: the operands print before the arguments.
    const int32_t count = node->GetNumArguments();
    if (count > 0) {
      stack.emplace_back("]");
      for (int32_t i = count - 1; i >= 0; --i) {
        stack.emplace_back(node->GetArgumentTokens(i));
        if (i > 0) stack.emplace_back(", ");
      }
      stack.emplace_back(" [");
    }
    if (node->GetLeftToken() != nullptr || node->GetRightToken() != nullptr) {
      stack.emplace_back("}");
      stack.emplace_back(static_cast<const TCVLExprToken*>(node->GetRightToken()));
      stack.emplace_back(", ");
      stack.emplace_back(static_cast<const TCVLExprToken*>(node->GetLeftToken()));
      stack.emplace_back(" {");
    }
  }
  return out;
}

}  // namespace cvl::test
