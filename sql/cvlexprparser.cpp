#include "sql/cvlexprparser.h"

#include <algorithm>

#include "foundation/cvlconsts.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexpr.h"

namespace cvl {

namespace {

// Operation code of each keyword, by the keyword's position in its list.
constexpr std::array<TCVLTokenOperator, FunctionKeywords.size()> kFunctionOperators = {
    toABORTED,   toABS,          toACOS,         toTRIMBOTH,     toASIN,
    toATAN,      toATAN2,        toAVG,          toBOF,          toCARDINALITY,
    toICASE,     toCAST,         toCEILING,      toCEILING,      toLENGTH,
    toLENGTH,    toCOALESCE,     toCOLCOUNT,     toCOLNAME,      toCONCAT,
    toCOS,       toCOT,          toCOUNT,        toCURCOMPUTER,  toCURDATABASE,
    toCURDATE,   toCURGUID,      toCURSESSIONID, toCURTIME,      toCURTIMESTAMP,
    toCURUSER,   toCURVERSION,   toDEGREES,      toEOF,          toERRORCODE,
    toERRORMSG,  toEXISTS,       toEXP,          toEXTRACT,      toFLOOR,
    toIIF,       toIFNULL,       toINTRANS,      toLASTIDENTITY, toLOWER,
    toLEFT,      toLENGTH,       toLIST,         toLOG,          toLOADINGUPDATES,
    toLOG,       toLOG10,        toLOWER,        toTRIMLEADING,  toMAX,
    toMIN,       toNULLIF,       toOCCURS,       toOPERATION,    toPI,
    toPOS,       toPOS,          toPOWER,        toQUOTEDSTR,    toRADIANS,
    toRAND,      toREPEATSTR,    toREPLACE,      toRIGHT,        toROUND,
    toROWCOUNT,  toROWSAFFECTED, toTRIMTRAILING, toRUNSUM,       toSENSITIVE,
    toSIGN,      toSIN,          toSQRT,         toSTDDEV,       toSTMTRESULT,
    toSUBSTRING, toSUBSTRING,    toSUM,          toTAN,          toTRIM,
    toTRUNCATE,  toTRUNCATE,     toUPPER,        toUPPER,
};

constexpr std::array<TCVLTokenOperator, StatementKeywords.size()> kStatementOperators = {
    toALTER,   toBACKUPDB,          toCOMPAREDB, toCOPYFILE,      toCREATE,    toDELETE,
    toDISABLE, toDISCONNECTSESSION, toDROP,      toEMPTYTABLE,    toENABLE,    toEXPORTTABLE,
    toGRANT,   toIMPORTTABLE,       toINSERT,    toLOADDBUPDATES, toMIGRATEDB, toOPTIMIZETABLE,
    toPUBLISH, toREMOVESESSION,     toRENAME,    toREPAIRTABLE,   toRESET,     toRESTOREDB,
    toREVOKE,  toSAVEDBUPDATES,     toSELECT,    toSETDYN,        toSELECT,    toUNPUBLISH,
    toUPDATE,  toVERIFYTABLE,
};

constexpr std::array<TCVLTokenOperator, ControlKeywords.size()> kControlOperators = {
    toABORT,    toCALL,  toCASE,       toCLOSE,        toCOMMIT,       toDECLARE, toDELETECURSOR,
    toEXECUTE,  toFETCH, toIF,         toINSERTCURSOR, toITERATE,      toLEAVE,   toLOGEVENT,
    toLOOP,     toOPEN,  toPREPARE,    toRAISE,        toREFRESH,      toREPEAT,  toRETRY,
    toROLLBACK, toSET,   toSTARTTRANS, toUNPREPARE,    toUPDATECURSOR, toUSEDB,   toWHILE,
};

}  // namespace

// ---- Construction ----

TCVLExprParser::TCVLExprParser() {
  for (size_t i = 0; i < kFunctionOperators.size(); ++i) FFunctionsLookupTable[i] = kFunctionOperators[i];
  for (size_t i = 0; i < kStatementOperators.size(); ++i) FStatementsLookupTable[i] = kStatementOperators[i];
  for (size_t i = 0; i < kControlOperators.size(); ++i) FControlsLookupTable[i] = kControlOperators[i];

  struct TEntry {
    TCVLTokenOperator Operation;
    THandler Handler;
  };
  static constexpr TEntry kFunctionHandlers[] = {
      {toABORTED, &TCVLExprParser::ParseABORTED},
      {toABS, &TCVLExprParser::ParseABS},
      {toACOS, &TCVLExprParser::ParseACOS},
      {toASIN, &TCVLExprParser::ParseASIN},
      {toATAN, &TCVLExprParser::ParseATAN},
      {toATAN2, &TCVLExprParser::ParseATAN2},
      {toAVG, &TCVLExprParser::ParseAVG},
      {toBOF, &TCVLExprParser::ParseBOF},
      {toCARDINALITY, &TCVLExprParser::ParseCARDINALITY},
      {toCAST, &TCVLExprParser::ParseCAST},
      {toCEILING, &TCVLExprParser::ParseCEILING},
      {toCOALESCE, &TCVLExprParser::ParseCOALESCE},
      {toCOLCOUNT, &TCVLExprParser::ParseCOLCOUNT},
      {toCOLNAME, &TCVLExprParser::ParseCOLNAME},
      {toCONCAT, &TCVLExprParser::ParseCONCAT},
      {toCOS, &TCVLExprParser::ParseCOS},
      {toCOT, &TCVLExprParser::ParseCOT},
      {toCOUNT, &TCVLExprParser::ParseCOUNT},
      {toCURCOMPUTER, &TCVLExprParser::ParseCURCOMPUTER},
      {toCURDATABASE, &TCVLExprParser::ParseCURDATABASE},
      {toCURDATE, &TCVLExprParser::ParseCURDATE},
      {toCURGUID, &TCVLExprParser::ParseCURGUID},
      {toCURSESSIONID, &TCVLExprParser::ParseCURSESSIONID},
      {toCURTIME, &TCVLExprParser::ParseCURTIME},
      {toCURTIMESTAMP, &TCVLExprParser::ParseCURTIMESTAMP},
      {toCURUSER, &TCVLExprParser::ParseCURUSER},
      {toCURVERSION, &TCVLExprParser::ParseCURVERSION},
      {toDEGREES, &TCVLExprParser::ParseDEGREES},
      {toEOF, &TCVLExprParser::ParseEOF},
      {toERRORCODE, &TCVLExprParser::ParseERRORCODE},
      {toERRORMSG, &TCVLExprParser::ParseERRORMSG},
      {toEXISTS, &TCVLExprParser::ParseEXISTS},
      {toEXP, &TCVLExprParser::ParseEXP},
      {toEXTRACT, &TCVLExprParser::ParseEXTRACT},
      {toFLOOR, &TCVLExprParser::ParseFLOOR},
      {toICASE, &TCVLExprParser::ParseICASE},
      {toIFNULL, &TCVLExprParser::ParseIFNULL},
      {toIIF, &TCVLExprParser::ParseIIF},
      {toINTRANS, &TCVLExprParser::ParseINTRANS},
      {toLASTIDENTITY, &TCVLExprParser::ParseLASTIDENTITY},
      {toLEFT, &TCVLExprParser::ParseLEFT},
      {toLENGTH, &TCVLExprParser::ParseLENGTH},
      {toLIST, &TCVLExprParser::ParseLIST},
      {toLOADINGUPDATES, &TCVLExprParser::ParseLOADINGUPDATES},
      {toLOG, &TCVLExprParser::ParseLOG},
      {toLOG10, &TCVLExprParser::ParseLOG10},
      {toLOWER, &TCVLExprParser::ParseLOWER},
      {toMAX, &TCVLExprParser::ParseMAX},
      {toMIN, &TCVLExprParser::ParseMIN},
      {toNULLIF, &TCVLExprParser::ParseNULLIF},
      {toOCCURS, &TCVLExprParser::ParseOCCURS},
      {toOPERATION, &TCVLExprParser::ParseOPERATION},
      {toPI, &TCVLExprParser::ParsePI},
      {toPOS, &TCVLExprParser::ParsePOS},
      {toPOWER, &TCVLExprParser::ParsePOWER},
      {toQUOTEDSTR, &TCVLExprParser::ParseQUOTEDSTR},
      {toRADIANS, &TCVLExprParser::ParseRADIANS},
      {toRAND, &TCVLExprParser::ParseRAND},
      {toREPEATSTR, &TCVLExprParser::ParseREPEATSTR},
      {toREPLACE, &TCVLExprParser::ParseREPLACE},
      {toRIGHT, &TCVLExprParser::ParseRIGHT},
      {toROUND, &TCVLExprParser::ParseROUND},
      {toROWCOUNT, &TCVLExprParser::ParseROWCOUNT},
      {toROWSAFFECTED, &TCVLExprParser::ParseROWSAFFECTED},
      {toRUNSUM, &TCVLExprParser::ParseRUNSUM},
      {toSENSITIVE, &TCVLExprParser::ParseSENSITIVE},
      {toSIGN, &TCVLExprParser::ParseSIGN},
      {toSIN, &TCVLExprParser::ParseSIN},
      {toSQRT, &TCVLExprParser::ParseSQRT},
      {toSTDDEV, &TCVLExprParser::ParseSTDDEV},
      {toSTMTRESULT, &TCVLExprParser::ParseSTMTRESULT},
      {toSUBSTRING, &TCVLExprParser::ParseSUBSTRING},
      {toSUM, &TCVLExprParser::ParseSUM},
      {toTAN, &TCVLExprParser::ParseTAN},
      {toTRIM, &TCVLExprParser::ParseTRIM},
      {toTRIMBOTH, &TCVLExprParser::ParseTRIMBOTH},
      {toTRIMLEADING, &TCVLExprParser::ParseTRIMLEADING},
      {toTRIMTRAILING, &TCVLExprParser::ParseTRIMTRAILING},
      {toTRUNCATE, &TCVLExprParser::ParseTRUNCATE},
      {toUPPER, &TCVLExprParser::ParseUPPER},
  };
  for (const TEntry& e : kFunctionHandlers) FFunctionsTable[e.Operation - kFirstFunctionOperator] = e.Handler;

  static constexpr TEntry kStatementHandlers[] = {
      {toALTER, &TCVLExprParser::ParseALTER},
      {toBACKUPDB, &TCVLExprParser::ParseBACKUPDB},
      {toCOMPAREDB, &TCVLExprParser::ParseCOMPAREDB},
      {toCOPYFILE, &TCVLExprParser::ParseCOPYFILE},
      {toCREATE, &TCVLExprParser::ParseCREATE},
      {toDELETE, &TCVLExprParser::ParseDELETE},
      {toDISABLE, &TCVLExprParser::ParseDISABLE},
      {toDISCONNECTSESSION, &TCVLExprParser::ParseDISCONNECTSESSION},
      {toDROP, &TCVLExprParser::ParseDROP},
      {toEMPTYTABLE, &TCVLExprParser::ParseEMPTYTABLE},
      {toENABLE, &TCVLExprParser::ParseENABLE},
      {toEXPORTTABLE, &TCVLExprParser::ParseEXPORTTABLE},
      {toGRANT, &TCVLExprParser::ParseGRANT},
      {toIMPORTTABLE, &TCVLExprParser::ParseIMPORTTABLE},
      {toINSERT, &TCVLExprParser::ParseINSERT},
      {toLOADDBUPDATES, &TCVLExprParser::ParseLOADDBUPDATES},
      {toMIGRATEDB, &TCVLExprParser::ParseMIGRATEDB},
      {toOPTIMIZETABLE, &TCVLExprParser::ParseOPTIMIZETABLE},
      {toPUBLISH, &TCVLExprParser::ParsePUBLISH},
      {toREMOVESESSION, &TCVLExprParser::ParseREMOVESESSION},
      {toRENAME, &TCVLExprParser::ParseRENAME},
      {toREPAIRTABLE, &TCVLExprParser::ParseREPAIRTABLE},
      {toRESET, &TCVLExprParser::ParseRESET},
      {toRESTOREDB, &TCVLExprParser::ParseRESTOREDB},
      {toREVOKE, &TCVLExprParser::ParseREVOKE},
      {toSAVEDBUPDATES, &TCVLExprParser::ParseSAVEDBUPDATES},
      {toSELECT, &TCVLExprParser::ParseSELECT},
      {toSETDYN, &TCVLExprParser::ParseSETDYN},
      {toUNPUBLISH, &TCVLExprParser::ParseUNPUBLISH},
      {toUPDATE, &TCVLExprParser::ParseUPDATE},
      {toVERIFYTABLE, &TCVLExprParser::ParseVERIFYTABLE},
  };
  for (const TEntry& e : kStatementHandlers)
    FStatementsTable[e.Operation - kFirstStatementOperator] = e.Handler;

  struct TControlEntry {
    TCVLTokenOperator Operation;
    TControlHandler Handler;
  };
  static constexpr TControlEntry kControlHandlers[] = {
      {toABORT, &TCVLExprParser::ParseABORT},
      {toCALL, &TCVLExprParser::ParseCALL},
      {toCASE, &TCVLExprParser::ParseCASE},
      {toCLOSE, &TCVLExprParser::ParseCLOSE},
      {toCOMMIT, &TCVLExprParser::ParseCOMMIT},
      {toDECLARE, &TCVLExprParser::ParseDECLARE},
      {toDELETECURSOR, &TCVLExprParser::ParseDELETECURSOR},
      {toEXECUTE, &TCVLExprParser::ParseEXECUTE},
      {toFETCH, &TCVLExprParser::ParseFETCH},
      {toIF, &TCVLExprParser::ParseIF},
      {toINSERTCURSOR, &TCVLExprParser::ParseINSERTCURSOR},
      {toITERATE, &TCVLExprParser::ParseITERATE},
      {toLEAVE, &TCVLExprParser::ParseLEAVE},
      {toLOGEVENT, &TCVLExprParser::ParseLOGEVENT},
      {toLOOP, &TCVLExprParser::ParseLOOP},
      {toOPEN, &TCVLExprParser::ParseOPEN},
      {toPREPARE, &TCVLExprParser::ParsePREPARE},
      {toRAISE, &TCVLExprParser::ParseRAISE},
      {toREFRESH, &TCVLExprParser::ParseREFRESH},
      {toREPEAT, &TCVLExprParser::ParseREPEAT},
      {toRETRY, &TCVLExprParser::ParseRETRY},
      {toROLLBACK, &TCVLExprParser::ParseROLLBACK},
      {toSET, &TCVLExprParser::ParseSET},
      {toSTARTTRANS, &TCVLExprParser::ParseSTARTTRANS},
      {toUNPREPARE, &TCVLExprParser::ParseUNPREPARE},
      {toUPDATECURSOR, &TCVLExprParser::ParseUPDATECURSOR},
      {toUSEDB, &TCVLExprParser::ParseUSEDB},
      {toWHILE, &TCVLExprParser::ParseWHILE},
  };
  for (const TControlEntry& e : kControlHandlers)
    FControlsTable[e.Operation - kFirstControlOperator] = e.Handler;
}

TCVLExprParser::~TCVLExprParser() = default;

void TCVLExprParser::Initialize(TCVLTextExpr& ExprToParse) {
  FExpr = &ExprToParse;
  const std::u16string& text = ExprToParse.GetExpression();
  const int32_t length = ExprToParse.GetExpressionLength();
  const size_t used = length <= 0 ? 0 : std::min(text.size(), static_cast<size_t>(length));
  ResetLexer(std::u16string_view(text).substr(0, used));
  FControlLine = 1;
  FNestingDepth = 0;
  NextToken();
}

// ---- Errors and positions ----

void TCVLExprParser::ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) {
  if (FExpr == nullptr) return;  // the lexer raises the error itself
  FExpr->ExpressionError(Msg, Line, Column);
  // The bound expression returned: raise the error in its words.
  throw ECVLException(700,
                      FormatString(u"An error was found in the %s at line %s and column %s (%s)",
                                   {FExpr->GetTypeName(), IntToString(Line), IntToString(Column), Msg}),
                      Line, Column);
}

void TCVLExprParser::NotSupportedYet() {
  InvalidExpr(u"not supported yet");
}

char16_t TCVLExprParser::LineTerm() const noexcept {
  return FExpr != nullptr ? FExpr->GetLineTerm() : u';';
}

TCVLTokenTreePtr TCVLExprParser::GetNewExprToken(TCVLTokenType TokenType,
                                                 TCVLTokenOperator TokenOperator) const {
  TCVLTokenTreePtr node(new TCVLExprToken());
  node->SetTokenType(TokenType);
  node->SetTokenOperator(TokenOperator);
  node->SetLine(TokenType == ttCONTROL ? FControlLine : FTokenLine);
  node->SetCol(GetColumn());
  node->SetExprPos(FTokenPos);
  return node;
}

TCVLExprParser::TNestingLevel::TNestingLevel(TCVLExprParser& Parser) : FParser(Parser) {
  if (Parser.FNestingDepth >= kMaxParseNesting) Parser.InvalidExpr(u"expression nested too deeply");
  ++Parser.FNestingDepth;
}

TCVLExprParser::TNestingLevel::~TNestingLevel() {
  --FParser.FNestingDepth;
}

// ---- Keywords and dispatch ----

std::u16string_view TCVLExprParser::KeywordText(std::u16string& Buffer) const {
  // An unquoted name holds no quotes: its value text is its text as written.
  if (FToken == tkSymbol) return TokenText();
  Buffer = GetTokenAsString();
  return Buffer;
}

namespace {

template <size_t N>
TCVLTokenOperator FindOperator(const std::array<std::u16string_view, N>& Keywords,
                               const std::array<TCVLTokenOperator, N>& Map, std::u16string_view Word) {
  const int32_t index = FindKeyword(Keywords, Word);
  return index < 0 ? toNONE : Map[static_cast<size_t>(index)];
}

}  // namespace

TCVLTokenOperator TCVLExprParser::LookupFunctionKeyword() const {
  std::u16string buffer;
  return FindOperator(FunctionKeywords, FFunctionsLookupTable, KeywordText(buffer));
}

TCVLTokenOperator TCVLExprParser::LookupStatementKeyword() const {
  std::u16string buffer;
  return FindOperator(StatementKeywords, FStatementsLookupTable, KeywordText(buffer));
}

TCVLTokenOperator TCVLExprParser::LookupControlKeyword() const {
  std::u16string buffer;
  return FindOperator(ControlKeywords, FControlsLookupTable, KeywordText(buffer));
}

TCVLExprParser::THandler TCVLExprParser::GetFunctionHandler(TCVLTokenOperator Operation) const noexcept {
  if (Operation < kFirstFunctionOperator || Operation > kLastFunctionOperator) return nullptr;
  return FFunctionsTable[static_cast<size_t>(Operation - kFirstFunctionOperator)];
}

TCVLExprParser::THandler TCVLExprParser::GetStatementHandler(TCVLTokenOperator Operation) const noexcept {
  if (Operation < kFirstStatementOperator || Operation > kLastStatementOperator) return nullptr;
  return FStatementsTable[static_cast<size_t>(Operation - kFirstStatementOperator)];
}

TCVLExprParser::TControlHandler TCVLExprParser::GetControlHandler(
    TCVLTokenOperator Operation) const noexcept {
  if (Operation < kFirstControlOperator || Operation > kLastControlOperator) return nullptr;
  return FControlsTable[static_cast<size_t>(Operation - kFirstControlOperator)];
}

TCVLTokenTreePtr TCVLExprParser::CallFunctionHandler(TCVLTokenOperator Operation, TCVLParseOptions Options) {
  const THandler handler = GetFunctionHandler(Operation);
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options);
}

TCVLTokenTreePtr TCVLExprParser::CallStatementHandler(TCVLTokenOperator Operation, TCVLParseOptions Options) {
  const THandler handler = GetStatementHandler(Operation);
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options);
}

TCVLTokenTreePtr TCVLExprParser::CallControlHandler(TCVLTokenOperator Operation, TCVLParseOptions Options,
                                                    const std::u16string& LabelName) {
  const TControlHandler handler = GetControlHandler(Operation);
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options, LabelName);
}

// ---- Entry points ----

TCVLTokenTreePtr TCVLExprParser::ParseExpr(TCVLParseOptions Options) {
  TCVLTokenTreePtr result = ParseOr(Options);
  if (!CheckToken(tkEndOfText)) ExpectedExpression(u"end of expression");
  return result;
}

TCVLTokenTreePtr TCVLExprParser::ParseStatement(TCVLParseOptions Options) {
  // Only an unquoted word starts a statement: a quoted name is never a keyword.
  const TCVLTokenOperator operation = CheckToken(tkSymbol) ? LookupStatementKeyword() : toNONE;
  if (operation == toNONE) {
    ExpectedExpression(
        u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, "
        u"SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, "
        u"UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE");
  }
  TCVLTokenTreePtr result = CallStatementHandler(operation, Options);
  if (Options.Contains(poRequireLineTerm)) {
    ErrorIfNotSkipToken(LineTerm());
  } else {
    SkipToken(LineTerm());
  }
  if (!CheckToken(tkEndOfText)) ExpectedExpression(u"end of expression");
  return result;
}

}  // namespace cvl
