// Grammar of procedural statements and routine bodies that this build does not
// parse yet: each routine below raises error 700 "Invalid expression <token>
// found, not supported yet" at the current token. A routine leaves this file
// when its grammar is built.
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLTokenTreePtr TCVLExprParser::ParseFunctionRoutine(TCVLParseOptions /*Options*/) {
  ErrorIfNotSymbol(u"FUNCTION");
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseProcedureRoutine(TCVLParseOptions /*Options*/) {
  ErrorIfNotSymbol(u"PROCEDURE");
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseScriptRoutine(TCVLParseOptions /*Options*/) {
  ErrorIfNotSymbol(u"SCRIPT");
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseJobRoutine(TCVLParseOptions /*Options*/) {
  ErrorIfNotSymbol(u"JOB");
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseTriggerRoutine(TCVLParseOptions /*Options*/) {
  ErrorIfNotSymbol(u"TRIGGER");
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseCALL(TCVLParseOptions /*Options*/,
                                           const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCLOSE(TCVLParseOptions /*Options*/,
                                            const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDECLARE(TCVLParseOptions /*Options*/,
                                              const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDELETECURSOR(TCVLParseOptions /*Options*/,
                                                   const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEXECUTE(TCVLParseOptions /*Options*/,
                                              const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseFETCH(TCVLParseOptions /*Options*/,
                                            const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseINSERTCURSOR(TCVLParseOptions /*Options*/,
                                                   const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOGEVENT(TCVLParseOptions /*Options*/,
                                               const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseOPEN(TCVLParseOptions /*Options*/,
                                           const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParsePREPARE(TCVLParseOptions /*Options*/,
                                              const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRAISE(TCVLParseOptions /*Options*/,
                                            const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREFRESH(TCVLParseOptions /*Options*/,
                                              const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSET(TCVLParseOptions /*Options*/, const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSTARTTRANS(TCVLParseOptions /*Options*/,
                                                 const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUNPREPARE(TCVLParseOptions /*Options*/,
                                                const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUPDATECURSOR(TCVLParseOptions /*Options*/,
                                                   const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUSEDB(TCVLParseOptions /*Options*/,
                                            const std::u16string& /*LabelName*/) {
  NotSupportedYet();
}
}  // namespace cvl
