// Shared set-up of the procedural-statement and routine parser tests: a parser
// with its block routines opened up, and one call that parses a text through
// a chosen entry and gives back the tree as compact text or the error 700
// with its message and position.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/internal/cvlexprgrammar.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl::test {

/// The parser with the block and label routines opened up.
class TProcParser : public TCVLExprGrammar {
 public:
  using TCVLExprGrammar::ParseBlock;
  using TCVLExprGrammar::ParseLabel;
  using TCVLExprGrammar::ParseRoutine;
};

/// The entries through which a test text is parsed.
enum class TEntry {
  Control,   // one statement, terminator required (as inside a block)
  Body,      // a routine body (BEGIN ... END, nothing after it)
  Function,  // the routine headers
  Procedure,
  Script,
  Job,
  Trigger,
};

/// The outcome of one parse: the dumped tree, or the error.
struct TProcOutcome : TParseError {
  std::string Tree;  ///< DumpTree of the result
};

// The option sets the engine passes for each kind of routine.
inline const TCVLParseOptions kFunctionOptions{poCheckEndRoutine};
inline const TCVLParseOptions kProcedureOptions{poAllowCursorReturn, poCheckEndRoutine};
inline const TCVLParseOptions kScriptOptions{poAllowDatabaseUse, poAllowSchemaQualifier,
                                             poAllowTableQualifier, poAllowCursorReturn, poCheckEndRoutine};
inline const TCVLParseOptions kJobOptions{poNoParameters, poAllowDatabaseUse, poAllowSchemaQualifier,
                                          poAllowTableQualifier, poCheckEndRoutine};
inline const TCVLParseOptions kTriggerOptions{poNoParameters, poAllowSchemaQualifier, poAllowTableQualifier,
                                              poCheckEndRoutine};
inline const TCVLParseOptions kErrorTriggerOptions =
    kTriggerOptions + TCVLParseOptions{poAllowExceptionHandling, poAllowRetry};

/// Parses Text through Entry with Options; the tree is dumped with node
/// positions when WithPositions is set.
inline TProcOutcome ParseProc(std::u16string_view Text, TEntry Entry, TCVLParseOptions Options,
                              bool WithPositions = false) {
  TProcParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  TProcOutcome result;
  RunParse(parser, expr, result, [&] {
    TCVLTokenTreePtr tree;
    switch (Entry) {
      case TEntry::Control:
        tree = parser.ParseControl(Options + TCVLParseOptions{poRequireLineTerm}, u"");
        if (parser.GetToken() != tkEndOfText) ADD_FAILURE() << "text left after the statement";
        break;
      case TEntry::Body:
        tree = parser.ParseRoutine(Options);
        break;
      case TEntry::Function:
        tree = parser.ParseFunctionRoutine(Options);
        break;
      case TEntry::Procedure:
        tree = parser.ParseProcedureRoutine(Options);
        break;
      case TEntry::Script:
        tree = parser.ParseScriptRoutine(Options);
        break;
      case TEntry::Job:
        tree = parser.ParseJobRoutine(Options);
        break;
      case TEntry::Trigger:
        tree = parser.ParseTriggerRoutine(Options);
        break;
    }
    result.Tree = DumpTree(tree.get(), WithPositions);
  });
  return result;
}

/// A parse that must succeed, as its tree text (or a failure naming the error).
inline std::string TreeOf(std::u16string_view Text, TEntry Entry, TCVLParseOptions Options) {
  const TProcOutcome outcome = ParseProc(Text, Entry, Options);
  if (outcome.Failed) return "error: " + outcome.Error;
  return outcome.Tree;
}

/// One refused text: the message and where it is reported.
struct TRefusal {
  const char16_t* Text;
  TEntry Entry;
  TCVLParseOptions Options;
  std::string Msg;
  int32_t Line;
  int32_t Column;
};

/// Checks every refusal of Cases: error 700 with the message and position.
inline void ExpectRefusals(std::initializer_list<TRefusal> Cases) {
  for (const TRefusal& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    const TProcOutcome outcome = ParseProc(c.Text, c.Entry, c.Options);
    ASSERT_TRUE(outcome.Failed) << outcome.Tree;
    EXPECT_EQ(outcome.Code, 700);
    EXPECT_EQ(outcome.Error, c.Msg);
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
  }
}

}  // namespace cvl::test
