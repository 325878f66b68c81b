// Procedural statements that steer the flow of a routine: IF, CASE, LOOP,
// WHILE, REPEAT, ITERATE, LEAVE, CALL, ABORT and RETRY.
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// The data type of a comparison.
constexpr int32_t kBooleanType = 4;

}  // namespace

// Conditions and branches are two parallel lists: the branch at an index belongs to the condition
// at the same index. IF a THEN ... ELSEIF b THEN ... ELSE ... END IF gives the conditions a, b,
// null and three branches.
TCVLTokenTreePtr TCVLExprGrammar::ParseIF(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toIF);
  NextToken();
  TCVLExprToken* conditions = GetNewExprToken(ttCLAUSE, toIFOPTION).release();
  node->AddArgument(conditions);
  TCVLExprToken* branches = GetNewExprToken(ttCLAUSE, toIFRESULT).release();
  node->AddArgument(branches);
  do {
    conditions->AddArgument(ParseOr(Options).release());
    ErrorIfNotSkipSymbol(u"THEN");
    // The statement list stops at ELSEIF, ELSE or END without consuming it, so the word is still
    // current for the tests that follow.
    branches->AddArgument(ParseStatementList(Options).release());
  } while (SkipSymbol(u"ELSEIF"));
  if (SkipSymbol(u"ELSE")) {
    // The null condition marks the ELSE branch and keeps both lists the same length.
    conditions->AddArgument(nullptr);
    branches->AddArgument(ParseStatementList(Options).release());
  }
  ErrorIfNotSkipSymbol(u"END");
  ErrorIfNotSkipSymbol(u"IF");
  return node;
}

// Uses the same parallel lists as ParseIF. CASE x WHEN 1 THEN ... WHEN 2 THEN ... stores the
// conditions x = 1 and x = 2, so a reader of the tree handles both forms of CASE alike and needs
// no separate selector.
TCVLTokenTreePtr TCVLExprGrammar::ParseCASE(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toCASE);
  NextToken();
  TCVLExprToken* conditions = GetNewExprToken(ttCLAUSE, toCASEOPTION).release();
  node->AddArgument(conditions);
  TCVLExprToken* branches = GetNewExprToken(ttCLAUSE, toCASERESULT).release();
  node->AddArgument(branches);
  // With a selector each WHEN value becomes selector = value, on a copy of
  // the selector; the selector itself is freed at the end.
  TCVLTokenTreePtr selector;
  if (!CheckSymbol(u"WHEN")) selector = ParseOr(Options);
  // The loop below would accept zero branches, so this check is what makes at least one WHEN
  // compulsory.
  ErrorIfNotSymbol(u"WHEN");
  while (SkipSymbol(u"WHEN")) {
    if (selector) {
      TCVLExprToken* comparison = GetNewExprToken(ttBINARY, toEQ).release();
      conditions->AddArgument(comparison);
      comparison->SetDataType(kBooleanType);
      // Each comparison owns its operands, so the selector cannot be shared between branches and
      // is copied for every WHEN.
      comparison->SetLeftToken(CopyTokens(selector.get()).release());
      comparison->SetRightToken(ParseOr(Options).release());
    } else {
      conditions->AddArgument(ParseOr(Options).release());
    }
    ErrorIfNotSkipSymbol(u"THEN");
    branches->AddArgument(ParseStatementList(Options).release());
  }
  if (SkipSymbol(u"ELSE")) {
    conditions->AddArgument(nullptr);
    branches->AddArgument(ParseStatementList(Options).release());
  }
  ErrorIfNotSkipSymbol(u"END");
  ErrorIfNotSkipSymbol(u"CASE");
  return node;
}

// Leaves the line terminator unread, because ParseControl consumes it after the loop statement.
// For a loop labelled outer, both END LOOP; and END LOOP outer; pass, while another name raises an
// error that names the expected label.
void TCVLExprGrammar::ParseLoopEndLabel(const std::u16string& LabelName) {
  // The loop's own label may be repeated after its closing words.
  if (CheckToken(LineTerm()) || CheckToken(tkEndOfText)) return;
  if (LabelName.empty() || !TokenIsSymbol() || !SameString(GetTokenAsString(), LabelName))
    ExpectedExpression(LabelName);
  NextToken();
}

TCVLTokenTreePtr TCVLExprGrammar::ParseLOOP(TCVLParseOptions Options, const std::u16string& LabelName) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toLOOP);
  node->SetName(LabelName);
  NextToken();
  node->AddArgument(ParseStatementList(Options).release());
  // The body is parsed as an unnamed block, which does not consume an END of its own; the closing
  // words belong to the loop.
  ErrorIfNotSkipSymbol(u"END");
  ErrorIfNotSkipSymbol(u"LOOP");
  ParseLoopEndLabel(LabelName);
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseWHILE(TCVLParseOptions Options, const std::u16string& LabelName) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toWHILE);
  node->SetName(LabelName);
  NextToken();
  // The condition is argument 0 and the body argument 1, matching the order in the text; REPEAT
  // stores them the other way round.
  node->AddArgument(ParseOr(Options).release());
  ErrorIfNotSkipSymbol(u"DO");
  node->AddArgument(ParseStatementList(Options).release());
  ErrorIfNotSkipSymbol(u"END");
  ErrorIfNotSkipSymbol(u"WHILE");
  ParseLoopEndLabel(LabelName);
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseREPEAT(TCVLParseOptions Options, const std::u16string& LabelName) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toREPEAT);
  node->SetName(LabelName);
  NextToken();
  node->AddArgument(ParseStatementList(Options).release());
  // UNTIL is one of the stop words of a statement list, which is how the body ends here without an
  // END.
  ErrorIfNotSkipSymbol(u"UNTIL");
  node->AddArgument(ParseOr(Options).release());
  ErrorIfNotSkipSymbol(u"END");
  ErrorIfNotSkipSymbol(u"REPEAT");
  ParseLoopEndLabel(LabelName);
  return node;
}

// The label is optional; without one the node's name is not set. A given name is stored as read
// and is not compared with the enclosing loops here, and the same holds for LEAVE.
TCVLTokenTreePtr TCVLExprGrammar::ParseITERATE(TCVLParseOptions /*Options*/,
                                               const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toITERATE);
  NextToken();
  if (TokenIsSymbol()) {
    node->SetName(GetTokenAsString());
    NextToken();
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseLEAVE(TCVLParseOptions /*Options*/,
                                             const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toLEAVE);
  NextToken();
  if (TokenIsSymbol()) {
    node->SetName(GetTokenAsString());
    NextToken();
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseCALL(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toCALL);
  NextToken();
  node->AddArgument(ParseProcRef(Options).release());
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseABORT(TCVLParseOptions /*Options*/,
                                             const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toABORT);
  NextToken();
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseRETRY(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  // RETRY depends on its own option, not on the poAllowExceptionHandling that a bare RAISE needs.
  // ParseBlock adds only the latter for an EXCEPTION section, so poAllowRetry has to be among the
  // options its caller passes in.
  if (!Options.Contains(poAllowRetry))
    InvalidExpr(u"exception handling statements and functions not allowed");
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toRETRY);
  NextToken();
  return node;
}

}  // namespace cvl
