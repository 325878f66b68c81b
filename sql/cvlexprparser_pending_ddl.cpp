// Grammar of column, constraint, trigger and job clauses, data-definition and
// administrative statements that this build does not parse yet: each routine
// below raises error 700 "Invalid expression <token> found, not supported yet"
// at the current token. A routine leaves this file when its grammar is built.
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLTokenTreePtr TCVLExprParser::ParseALTER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseBACKUPDB(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOMPAREDB(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOPYFILE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCREATE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDISABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDISCONNECTSESSION(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDROP(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseENABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEXPORTTABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseGRANT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseIMPORTTABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOADDBUPDATES(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseMIGRATEDB(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseOPTIMIZETABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParsePUBLISH(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREMOVESESSION(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRENAME(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREPAIRTABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRESET(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRESTOREDB(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREVOKE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSAVEDBUPDATES(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSETDYN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUNPUBLISH(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseVERIFYTABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}

}  // namespace cvl
