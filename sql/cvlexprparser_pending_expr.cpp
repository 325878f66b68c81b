// Grammar of expressions and built-in function calls that this build does not
// parse yet: each routine below raises error 700 "Invalid expression <token>
// found, not supported yet" at the current token. A routine leaves this file
// when its grammar is built.
#include "sql/cvlexprparser.h"

namespace cvl {

// The function has a result type but no return statement, so it depends on NotSupportedYet leaving
// by an error. If that call ever returned, running off the end would be undefined behavior in C++.
// The same holds for the other routines below.
TCVLTokenTreePtr TCVLExprParser::ParseOr(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}

// The parameter is left unnamed because the options are not read, so the outcome does not depend
// on what the caller allows.
TCVLTokenTreePtr TCVLExprParser::ParseABORTED(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseABS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseACOS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseASIN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseATAN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseATAN2(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// TCVLExprGrammar has a method of the same name that builds the toAVG node through ParseAggregate.
// The syntax of AVG, including DISTINCT, is decided there and not here.
TCVLTokenTreePtr TCVLExprParser::ParseAVG(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The cursor argument of BOF is read by TCVLExprGrammar::ParseBOF through ParseCursorCall; this
// routine looks at no argument.
TCVLTokenTreePtr TCVLExprParser::ParseBOF(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCARDINALITY(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The form with AS, a target type and formatting is handled by TCVLExprGrammar::ParseCAST.
TCVLTokenTreePtr TCVLExprParser::ParseCAST(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCEILING(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOALESCE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOLCOUNT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOLNAME(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCONCAT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCOT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// Unlike TCVLExprGrammar::ParseCOUNT, this does not test poAllowAggregates, so the error is the
// same whether or not the caller permits aggregates.
TCVLTokenTreePtr TCVLExprParser::ParseCOUNT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURCOMPUTER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURDATABASE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The optional brackets and UTC are known only to TCVLExprGrammar::ParseCurrentDateTime; here
// CURDATE fails with or without them.
TCVLTokenTreePtr TCVLExprParser::ParseCURDATE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURGUID(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURSESSIONID(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURTIME(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURTIMESTAMP(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURUSER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseCURVERSION(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseDEGREES(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEOF(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseERRORCODE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseERRORMSG(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEXISTS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEXP(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The table of field words belongs to TCVLExprGrammar::ParseEXTRACT, so a new field is added there
// and needs no change here.
TCVLTokenTreePtr TCVLExprParser::ParseEXTRACT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseFLOOR(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The expansion of CASE into paired conditions and results is done by TCVLExprGrammar::ParseICASE;
// no node is built on this path.
TCVLTokenTreePtr TCVLExprParser::ParseICASE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseIFNULL(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseIIF(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseINTRANS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLASTIDENTITY(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLEFT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLENGTH(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The DISTINCT, ORDERED and USING parts are read by TCVLExprGrammar::ParseLIST, which also sets
// the flags in the TokenID.
TCVLTokenTreePtr TCVLExprParser::ParseLIST(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOADINGUPDATES(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOG(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOG10(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseLOWER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// As with AVG, the node for MAX comes from the method of the same name in TCVLExprGrammar, which
// refuses DISTINCT, as does MIN.
TCVLTokenTreePtr TCVLExprParser::ParseMAX(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseMIN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseNULLIF(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseOCCURS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseOPERATION(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParsePI(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParsePOS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParsePOWER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseQUOTEDSTR(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRADIANS(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRAND(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREPEATSTR(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseREPLACE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRIGHT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseROUND(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// TCVLExprGrammar::ParseROWCOUNT gives its node the integer type; this routine leaves no node
// behind for a caller to type or free.
TCVLTokenTreePtr TCVLExprParser::ParseROWCOUNT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// ROWSAFFECTED and STMTRESULT refer to a statement rather than a cursor, and TCVLExprGrammar
// parses both through ParseStatementCall.
TCVLTokenTreePtr TCVLExprParser::ParseROWSAFFECTED(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseRUNSUM(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSENSITIVE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSIGN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSIN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSQRT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSTDDEV(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSTMTRESULT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSUBSTRING(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSUM(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseTAN(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
// The form with LEADING, TRAILING or BOTH belongs to TCVLExprGrammar::ParseTRIM, while the three
// routines after this one match the short forms that go through ParseOneSidedTrim.
TCVLTokenTreePtr TCVLExprParser::ParseTRIM(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseTRIMBOTH(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseTRIMLEADING(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseTRIMTRAILING(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseTRUNCATE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUPPER(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}

}  // namespace cvl
