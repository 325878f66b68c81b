// The five routine headers: FUNCTION, PROCEDURE, SCRIPT, JOB and TRIGGER.
// Each gives a node with six slots (kRoutineParams to kRoutineBody):
// parameters, the row variables of a trigger, the RETURNS clause of a
// function, nothing, the external module, the body.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Token IDs of a trigger's row variables.
constexpr int32_t kOldRow = 0;
constexpr int32_t kNewRow = 1;

}  // namespace

// Appends the last two slots, so the caller must already have added the first four. One of the two
// is nil: an external routine has a module and no body, any other a body and no module.
void TCVLExprGrammar::ParseRoutineBody(TCVLExprToken& Routine, TCVLParseOptions BodyOptions) {
  if (SkipSymbol(u"EXTERNAL")) {
    ErrorIfNotSkipSymbol(u"NAME");
    Routine.AddArgument(ParseModuleName().release());
    Routine.AddArgument(nullptr);
    // ParseRoutine is not called on this path, so the end-of-text check that the option asks for
    // is made here.
    if (BodyOptions.Contains(poCheckEndRoutine) && !CheckToken(tkEndOfText))
      ExpectedExpression(u"end of expression");
  } else {
    Routine.AddArgument(nullptr);
    Routine.AddArgument(ParseRoutine(BodyOptions).release());
  }
}

// The node made for the name is the routine node itself. Slots are known only by position, so the
// nil arguments must be added in this order: leaving one out would move the module and body down a
// slot.
TCVLTokenTreePtr TCVLExprGrammar::ParseFunctionRoutine(TCVLParseOptions Options) {
  ErrorIfNotSkipSymbol(u"FUNCTION");
  TCVLTokenTreePtr routine = ParseFunctionName();
  routine->AddArgument(ParseParams({poAllowOutParameters}).release());
  routine->AddArgument(nullptr);
  ErrorIfNotSkipSymbol(u"RETURNS");
  routine->AddArgument(ParseReturns({}).release());
  routine->AddArgument(nullptr);
  ParseRoutineBody(*routine, Options + TCVLParseOptions{poRequireReturn});
  return routine;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseProcedureRoutine(TCVLParseOptions Options) {
  ErrorIfNotSkipSymbol(u"PROCEDURE");
  TCVLTokenTreePtr routine = ParseProcedureName();
  routine->AddArgument(ParseParams({poAllowOutParameters}).release());
  routine->AddArgument(nullptr);
  routine->AddArgument(nullptr);
  routine->AddArgument(nullptr);
  ParseRoutineBody(*routine, Options);
  return routine;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseScriptRoutine(TCVLParseOptions Options) {
  // A script has no name to build its node from, so the keyword is only checked here and the node
  // is made while SCRIPT is still the current token.
  ErrorIfNotSymbol(u"SCRIPT");
  TCVLTokenTreePtr routine = GetNewExprToken(ttSCRIPT, toNONE);
  NextToken();
  routine->AddArgument(ParseParams({poAllowOutParameters}).release());
  // Adds nil for slots 1 to 4, so that the body lands in slot 5.
  for (int32_t i = kRoutineRows; i <= kRoutineModule; ++i) routine->AddArgument(nullptr);
  routine->AddArgument(ParseRoutine(Options).release());
  return routine;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseJobRoutine(TCVLParseOptions Options) {
  ErrorIfNotSkipSymbol(u"JOB");
  TCVLTokenTreePtr routine = ParseJobName();
  // With poNoParameters, ParseParams reads no token and returns an empty clause. Slot 0 is
  // therefore never nil, and a "(" after the job name is left to ParseRoutine.
  routine->AddArgument(ParseParams({poNoParameters}).release());
  for (int32_t i = kRoutineRows; i <= kRoutineModule; ++i) routine->AddArgument(nullptr);
  routine->AddArgument(ParseRoutine(Options).release());
  return routine;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseTriggerRoutine(TCVLParseOptions Options) {
  ErrorIfNotSkipSymbol(u"TRIGGER");
  TCVLTokenTreePtr routine = ParseTriggerName();
  routine->AddArgument(ParseParams({poNoParameters}).release());
  TCVLExprToken* rows = GetNewExprToken(ttCLAUSE, toNONE).release();
  routine->AddArgument(rows);
  // The order matters: the old row becomes argument 0 of the clause and the new row argument 1,
  // the same numbers as their token IDs.
  for (const int32_t id : {kOldRow, kNewRow}) {
    TCVLExprToken* row = GetNewExprToken(ttROWVARIABLE, toNONE).release();
    row->SetTokenID(id);
    rows->AddArgument(row);
  }
  // Slot 1 already holds the row variables, so the nil slots start at kRoutineReturns: three are
  // added instead of the four of a job.
  for (int32_t i = kRoutineReturns; i <= kRoutineModule; ++i) routine->AddArgument(nullptr);
  routine->AddArgument(ParseRoutine(Options).release());
  return routine;
}

}  // namespace cvl
