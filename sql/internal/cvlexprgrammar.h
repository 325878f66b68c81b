// The grammar of the SQL parser: a hand-written recursive-descent parser,
// one token ahead over the lexer, that turns the SQL text of one compiled
// expression into a token tree. Private to sql/ (and its tests): callers
// outside the parser use TCVLExprParser (sql/cvlexprparser.h), which owns one
// grammar and forwards its entry points to it.
//
// Each parse binds the grammar to a compiled expression with Initialize
// (which reads the first token) and calls one entry point; the caller owns
// the tree it returns. Every syntax error is reported through the bound
// expression, which raises error 700 with the line and column; a parse
// routine that fails frees what it built (trees under construction are held
// in TCVLTokenTreePtr). Grammar recursion is bounded: every routine that can
// re-enter the grammar holds a TNestingLevel, and more than kMaxParseNesting
// levels are error 700. The slots each routine fills are named in
// sql/cvlexprslots.h.
//
// Keywords: the function, statement and control keywords lead through the
// keyword vocabulary (sql/internal/cvlexprkeywords.h) to an operation code
// and through handler tables (indexed by operation code) to the parse
// routine named after the operation (ParseSUM for toSUM).
//
// Not thread-safe and not re-entrant: one thread, one parse at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sql/cvlexprlexer.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLTextExpr;

/// The grammar of expressions, queries, statements and routines.
class TCVLExprGrammar : public TCVLExprLexer {
 public:
  /// Fills the handler tables from the keyword vocabulary.
  TCVLExprGrammar();
  ~TCVLExprGrammar() override;

  /// Binds the parser to ExprToParse (not owned; it must outlive the parse)
  /// and reads the first token.
  void Initialize(TCVLTextExpr& ExprToParse);
  /// The bound expression, or null before the first Initialize.
  TCVLTextExpr* GetExpr() const noexcept { return FExpr; }

  // ---- Entry points (each returns the root of a new tree) ----

  /// One expression, which must be followed by the end of the text.
  TCVLTokenTreePtr ParseExpr(TCVLParseOptions Options);
  /// One query (SELECT or TABLE form); what follows is not checked.
  TCVLTokenTreePtr ParseQuery(TCVLParseOptions Options);
  /// One SQL statement, then the optional (or, with poRequireLineTerm,
  /// required) line terminator, then the end of the text.
  TCVLTokenTreePtr ParseStatement(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseFunctionRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseProcedureRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseScriptRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseJobRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTriggerRoutine(TCVLParseOptions Options);
  /// One procedural statement, preceded by the label LabelName (may be
  /// empty).
  TCVLTokenTreePtr ParseControl(TCVLParseOptions Options, const std::u16string& LabelName);

 protected:
  /// A parse routine of a function or statement keyword.
  using THandler = TCVLTokenTreePtr (TCVLExprGrammar::*)(TCVLParseOptions);
  /// A parse routine of a control keyword (it also gets the label).
  using TControlHandler = TCVLTokenTreePtr (TCVLExprGrammar::*)(TCVLParseOptions, const std::u16string&);

  /// Counts one level of grammar recursion while it lives; entering more
  /// than kMaxParseNesting levels raises error 700 at the current token.
  class TNestingLevel {
   public:
    explicit TNestingLevel(TCVLExprGrammar& Parser);
    ~TNestingLevel();
    TNestingLevel(const TNestingLevel&) = delete;
    TNestingLevel& operator=(const TNestingLevel&) = delete;

   private:
    TCVLExprGrammar& FParser;
  };

  /// Forwards to the bound expression, which raises error 700; should it
  /// return, the error is raised here with the same text.
  void ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) override;

  // ---- Keywords ----
  /// Operation code of the current token's value text in a keyword list, or
  /// toNONE. The token kind is not looked at: callers decide which kinds may
  /// be keywords.
  TCVLTokenOperator LookupFunctionKeyword() const;
  TCVLTokenOperator LookupStatementKeyword() const;
  TCVLTokenOperator LookupControlKeyword() const;
  /// The handler of a function, statement or control operation code, or
  /// null when the code has none.
  THandler GetFunctionHandler(TCVLTokenOperator Operation) const noexcept;
  THandler GetStatementHandler(TCVLTokenOperator Operation) const noexcept;
  TControlHandler GetControlHandler(TCVLTokenOperator Operation) const noexcept;
  /// Calls the handler of Operation; a code without a handler is an error
  /// 700 at the current token.
  TCVLTokenTreePtr CallFunctionHandler(TCVLTokenOperator Operation, TCVLParseOptions Options);
  TCVLTokenTreePtr CallStatementHandler(TCVLTokenOperator Operation, TCVLParseOptions Options);
  TCVLTokenTreePtr CallControlHandler(TCVLTokenOperator Operation, TCVLParseOptions Options,
                                      const std::u16string& LabelName);

  // ---- Nodes and positions ----
  /// A new node at the current token: its line (the control line for a
  /// ttCONTROL node), column and text position.
  TCVLTokenTreePtr GetNewExprToken(TCVLTokenType TokenType, TCVLTokenOperator TokenOperator) const;
  /// Records the current line as the line of the control statement.
  void MarkControlLine() noexcept { FControlLine = FLine; }
  /// The bound expression's statement terminator (";" when none is bound).
  char16_t LineTerm() const noexcept;
  /// Raises error 700 "Invalid expression <token> found, not supported yet"
  /// for grammar that this build does not parse yet.
  [[noreturn]] void NotSupportedYet();

  // ---- Grammar routines that the core calls ----
  /// An expression from the OR level down.
  TCVLTokenTreePtr ParseOr(TCVLParseOptions Options);

  // ---- Function handlers (one per function operation code) ----
  TCVLTokenTreePtr ParseABORTED(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseABS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseACOS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseASIN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseATAN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseATAN2(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseAVG(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseBOF(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCARDINALITY(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCAST(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCEILING(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOALESCE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOLCOUNT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOLNAME(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCONCAT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOUNT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURCOMPUTER(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURDATABASE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURDATE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURGUID(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURSESSIONID(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURTIME(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURTIMESTAMP(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURUSER(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCURVERSION(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseDEGREES(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEOF(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseERRORCODE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseERRORMSG(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEXISTS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEXP(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEXTRACT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseFLOOR(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseICASE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseIFNULL(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseIIF(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseINTRANS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLASTIDENTITY(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLEFT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLENGTH(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLIST(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLOADINGUPDATES(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLOG(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLOG10(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLOWER(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseMAX(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseMIN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseNULLIF(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseOCCURS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseOPERATION(TCVLParseOptions Options);
  TCVLTokenTreePtr ParsePI(TCVLParseOptions Options);
  TCVLTokenTreePtr ParsePOS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParsePOWER(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseQUOTEDSTR(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRADIANS(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRAND(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseREPEATSTR(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseREPLACE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRIGHT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseROUND(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseROWCOUNT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseROWSAFFECTED(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRUNSUM(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSENSITIVE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSIGN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSIN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSQRT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSTDDEV(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSTMTRESULT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSUBSTRING(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSUM(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTAN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTRIM(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTRIMBOTH(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTRIMLEADING(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTRIMTRAILING(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTRUNCATE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseUPPER(TCVLParseOptions Options);

  // ---- Statement handlers ----
  TCVLTokenTreePtr ParseALTER(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseBACKUPDB(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOMPAREDB(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCOPYFILE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseCREATE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseDELETE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseDISABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseDISCONNECTSESSION(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseDROP(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEMPTYTABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseENABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseEXPORTTABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseGRANT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseIMPORTTABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseINSERT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseLOADDBUPDATES(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseMIGRATEDB(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseOPTIMIZETABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParsePUBLISH(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseREMOVESESSION(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRENAME(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseREPAIRTABLE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRESET(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseRESTOREDB(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseREVOKE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSAVEDBUPDATES(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSELECT(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseSETDYN(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseUNPUBLISH(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseUPDATE(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseVERIFYTABLE(TCVLParseOptions Options);

  // ---- Control-statement handlers ----
  TCVLTokenTreePtr ParseABORT(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseCALL(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseCASE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseCLOSE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseCOMMIT(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseDECLARE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseDELETECURSOR(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseEXECUTE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseFETCH(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseIF(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseINSERTCURSOR(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseITERATE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseLEAVE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseLOGEVENT(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseLOOP(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseOPEN(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParsePREPARE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseRAISE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseREFRESH(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseREPEAT(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseRETRY(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseROLLBACK(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseSET(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseSTARTTRANS(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseUNPREPARE(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseUPDATECURSOR(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseUSEDB(TCVLParseOptions Options, const std::u16string& LabelName);
  TCVLTokenTreePtr ParseWHILE(TCVLParseOptions Options, const std::u16string& LabelName);

  // ---- Grammar routines, by area (each area's .cpp files) ----
  // Expressions and built-in function calls (cvlexprparser_expr*.cpp):
  // The precedence chain below ParseOr, lowest level first. Operands after
  // an operator are parsed without poAllowAllColumns.
  TCVLTokenTreePtr ParseAnd(TCVLParseOptions Options);
  /// One optional leading NOT.
  TCVLTokenTreePtr ParseNot(TCVLParseOptions Options);
  /// At most one comparison or extended operator (BETWEEN, LIKE, IN, IS
  /// NULL, CONTAINS, DOES NOT CONTAIN); comparisons do not chain.
  TCVLTokenTreePtr ParseBinary(TCVLParseOptions Options);
  /// +, - and the concatenation ||, left-associative.
  TCVLTokenTreePtr ParsePlusMinus(TCVLParseOptions Options);
  /// *, / and MOD, left-associative.
  TCVLTokenTreePtr ParseMultDiv(TCVLParseOptions Options);
  /// One optional sign; "-" before a constant is folded into its text.
  TCVLTokenTreePtr ParseUnary(TCVLParseOptions Options);
  /// A single value: a constant, a name, a parameter, a function call, a
  /// sub-query, a parenthesized expression or a row value.
  TCVLTokenTreePtr ParseValue(TCVLParseOptions Options);
  /// A name in value position that is no keyword: a user-defined function
  /// call when "(" follows, else a column reference.
  TCVLTokenTreePtr ParseFuncColumnRef(TCVLParseOptions Options);
  /// [table.]name or [table.]*, an optional [subscript] and the column
  /// options (COLLATE, and ASC/DESC where a direction is allowed).
  TCVLTokenTreePtr ParseColumnRef(TCVLParseOptions Options);
  /// Rejects a "*" column reference that stands where an operand is needed.
  void CheckForAllColumns(const TCVLExprToken* Node);
  /// An interval qualifier (YEAR [TO MONTH], DAY [TO HOUR ...] ...) at the
  /// current token: its data type (13 or 14) and field mask. False, with
  /// nothing read, when the current word starts none.
  bool ParseIntervalQualifier(int32_t& DataType, int32_t& SubType);
  /// The arguments of BETWEEN, LIKE or IN after the operator word, added to
  /// Node (whose argument 0 is the left operand).
  void ParseExtBinaryArguments(TCVLExprToken& Node, TCVLParseOptions Options);
  /// "(" already read: a parenthesized expression or a row value, and a
  /// parenthesized subtraction's optional interval qualifier.
  TCVLTokenTreePtr ParseParenthesized(TCVLParseOptions Options);
  /// SELECT or TABLE in value position: a sub-query with its source text.
  TCVLTokenTreePtr ParseSubQuery(TCVLParseOptions Options);
  /// A constant introduced by a word (TRUE, NULL, DATE '...', INTERVAL
  /// '...' DAY, ...); null, with nothing read, for any other word.
  TCVLTokenTreePtr ParseWordConstant();

  // Built-in calls: the grammar level of an argument (full expression,
  // comparison, additive expression, single value).
  enum class TArgLevel : uint8_t { Expr, Comparison, Additive, Value };
  /// One argument at Level.
  TCVLTokenTreePtr ParseArgument(TArgLevel Level, TCVLParseOptions Options);
  /// The function node at the keyword (with its preset type, 0 for none);
  /// steps past the keyword.
  TCVLTokenTreePtr BeginCall(TCVLTokenOperator Operation, int32_t PresetType);
  /// BeginCall, then the "(" before the arguments is required.
  TCVLTokenTreePtr BeginCallArguments(TCVLTokenOperator Operation, int32_t PresetType);
  /// Options less poAllowAllColumns: what the arguments of a call are read with.
  static TCVLParseOptions WithoutAllColumns(TCVLParseOptions Options);
  /// Keyword or ",": true when one was read.
  bool SkipSeparator(std::u16string_view Keyword);
  /// Keyword or ",", else "Expected <Keyword> or ,".
  void ErrorIfNotSkipSeparator(std::u16string_view Keyword);
  /// F [()]: an optional empty pair of parentheses.
  TCVLTokenTreePtr ParseNoArgumentCall(TCVLTokenOperator Operation, int32_t PresetType);
  /// F(a): one argument at Level.
  TCVLTokenTreePtr ParseOneArgumentCall(TCVLTokenOperator Operation, int32_t PresetType, TArgLevel Level,
                                        TCVLParseOptions Options);
  /// F(a Keyword|, a); an empty Keyword accepts only the comma.
  TCVLTokenTreePtr ParseTwoArgumentCall(TCVLTokenOperator Operation, int32_t PresetType,
                                        std::u16string_view Keyword, TCVLParseOptions Options);
  /// F(a [Keyword|, b]) with b at SecondLevel.
  TCVLTokenTreePtr ParseOptionalArgumentCall(TCVLTokenOperator Operation, int32_t PresetType,
                                             std::u16string_view Keyword, TArgLevel SecondLevel,
                                             TCVLParseOptions Options);
  /// SUM, RUNSUM, AVG, STDDEV, MIN and MAX: F([DISTINCT] a).
  TCVLTokenTreePtr ParseAggregate(TCVLTokenOperator Operation, bool AllowDistinct, TCVLParseOptions Options);
  /// LTRIM, RTRIM, ALLTRIM: F(a) with a blank as the characters to trim.
  TCVLTokenTreePtr ParseOneSidedTrim(TCVLTokenOperator Operation, TCVLParseOptions Options);
  /// CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP [([UTC])].
  TCVLTokenTreePtr ParseCurrentDateTime(TCVLTokenOperator Operation, int32_t PresetType);
  /// F(cursor) or, with WithArgument, F(cursor, a).
  TCVLTokenTreePtr ParseCursorCall(TCVLTokenOperator Operation, int32_t PresetType, bool WithArgument,
                                   TCVLParseOptions Options);
  /// F(statement).
  TCVLTokenTreePtr ParseStatementCall(TCVLTokenOperator Operation, int32_t PresetType);
  /// IF and IFNULL: F(e THEN|, e ELSE|, e).
  TCVLTokenTreePtr ParseConditionalCall(TCVLTokenOperator Operation, TCVLParseOptions Options);
  // (end of expression routines)

  // Queries, data types, object names, DML statements (cvlexprparser_query*.cpp):
  // Object names: each reads one name (quoted or not) into a new node of
  // its token type and steps past it; anything else is "Expected <what>".
  /// The common form of the name routines: a TokenType node named by the
  /// current name; What is the error item ("table name").
  TCVLTokenTreePtr ParseObjectName(TCVLTokenType TokenType, std::u16string_view What);
  TCVLTokenTreePtr ParseDatabaseName();
  TCVLTokenTreePtr ParseUserName();
  TCVLTokenTreePtr ParseRoleName();
  /// The grantee of GRANT and REVOKE (ttAUTHORIZATION).
  TCVLTokenTreePtr ParseAuthorizationName();
  TCVLTokenTreePtr ParseStoreName();
  TCVLTokenTreePtr ParseJobName();
  TCVLTokenTreePtr ParseModuleName();
  TCVLTokenTreePtr ParseTextFilterName();
  TCVLTokenTreePtr ParseWordGeneratorName();
  TCVLTokenTreePtr ParseMigratorName();
  TCVLTokenTreePtr ParseViewName();
  TCVLTokenTreePtr ParseIndexName();
  TCVLTokenTreePtr ParseTriggerName();
  TCVLTokenTreePtr ParseFunctionName();
  TCVLTokenTreePtr ParseProcedureName();
  TCVLTokenTreePtr ParseConstraintName();
  TCVLTokenTreePtr ParseColumnName();
  TCVLTokenTreePtr ParseFileName();
  TCVLTokenTreePtr ParseBackupName();
  TCVLTokenTreePtr ParseUpdatesName();
  TCVLTokenTreePtr ParseCursorRef();
  TCVLTokenTreePtr ParseParamName();
  /// A ttTABLE name [[database.]schema.]table; DefaultDatabase fills the
  /// database part when none is written. Qualifiers need
  /// poAllowSchemaQualifier (and for three parts poAllowDatabaseQualifier).
  TCVLTokenTreePtr ParseTableName(TCVLParseOptions Options, const std::u16string& DefaultDatabase);
  /// One of the eleven privilege words (ttPRIVILEGE).
  TCVLTokenTreePtr ParsePrivilegeName();
  /// [IN | OUT | INOUT] name: a ttPARAM with toINPUT, toOUTPUT or
  /// toINPUTOUTPUT; OUT and INOUT need poAllowOutParameters.
  TCVLTokenTreePtr ParseParam(TCVLParseOptions Options);
  /// The optional "(" parameter list ")" of a routine header: a clause of
  /// parameters, each with its data type and description (or nil); empty
  /// with poNoParameters (nothing is read then).
  TCVLTokenTreePtr ParseParams(TCVLParseOptions Options);
  /// The type after RETURNS (the caller reads RETURNS): a clause holding the
  /// toRESULT parameter "Result" with its data type.
  TCVLTokenTreePtr ParseReturns(TCVLParseOptions Options);
  /// Adds to Column the COLLATE clause (or nil; none is read with
  /// poNoCollationRef) and, with poAllowDirection, the ASC/DESC clause (or
  /// nil).
  void ParseColumnOptions(TCVLExprToken& Column, TCVLParseOptions Options);

  // Queries (ParseQuery is an entry point above).
  /// Fills Node (a ttSELECTCOLUMN made by the caller): expression, source
  /// text and alias.
  void ParseSelectColumn(TCVLExprToken& Node, TCVLParseOptions Options);
  /// One FROM item: a named table with its correlation name, or a derived
  /// table "(" query ")" with its required correlation name.
  TCVLTokenTreePtr ParseFrom(TCVLParseOptions Options);
  /// A ttTABLEREF [[database.]schema.]table.
  TCVLTokenTreePtr ParseTableRef(TCVLParseOptions Options);
  /// The optional correlation name of a table ([AS] name); Required makes
  /// its absence an error.
  void ParseTableRefCorrelation(TCVLExprToken& Node, bool Required);
  /// The conditions of ON, WHERE and HAVING.
  TCVLTokenTreePtr ParseJoin(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseWhere(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseHaving(TCVLParseOptions Options);
  /// One GROUP BY or ORDER BY item (a ttSELECTCOLUMNREF).
  TCVLTokenTreePtr ParseGroupByColumn();
  TCVLTokenTreePtr ParseOrderByColumn();
  /// UNION/EXCEPT/INTERSECT [ALL] and the query after it, or nil.
  TCVLTokenTreePtr ParseMerge(TCVLParseOptions Options);
  /// The query after a set operator, parenthesized or not; its kQuerySetOperation clause gets
  /// Operation.
  TCVLTokenTreePtr ParseMergeQuery(TCVLParseOptions Options, TCVLTokenOperator Operation);
  /// RANGE first [TO last] (the RANGE word is current).
  TCVLTokenTreePtr ParseRange(TCVLParseOptions Options);
  /// A collation name (ttCOLLATIONREF).
  TCVLTokenTreePtr ParseCollationRef();
  /// A procedure name with an optional "(" argument list ")" (ttPROCREF).
  TCVLTokenTreePtr ParseProcRef(TCVLParseOptions Options);
  /// Fills Node (a ttDATATYPE) from the data-type words; false, with nothing
  /// read, when TypeOptional and no type word is current. LengthRequired
  /// makes "(" length ")" required for the variable-length types.
  bool ParseDataType(TCVLExprToken& Node, TCVLParseOptions Options, bool TypeOptional, bool LengthRequired);
  /// Appends the four FORMAT option slots (DATE FORMAT, TIME FORMAT, DECIMAL
  /// CHAR, BOOLEAN literals) to Node, nil for each one absent.
  void ParseFormatting(TCVLExprToken& Node);
  /// The FROM items, joins and cross joins of a query into Clause (kQueryFrom).
  void ParseFromList(TCVLExprToken& Clause, TCVLParseOptions Options);
  /// kQueryNext (set operation) and kQueryOrderBy of Query and the RANGE and
  /// join-hint clauses after them.
  void ParseQueryTail(TCVLExprToken& Query, TCVLParseOptions Options);
  /// Adds to Statement the query-shaped node of INSERT, UPDATE and DELETE
  /// up to kDmlTable (the target table, read with its correlation name when
  /// Correlation is set); Lists gives kDmlColumns and kDmlValues list clauses. Returns the
  /// table reference.
  TCVLExprToken* ParseDMLTarget(TCVLExprToken& Statement, TCVLParseOptions Options, bool Lists,
                                bool Correlation);
  /// kDmlWhere of UPDATE and DELETE: the WHERE clause, or nil.
  void ParseDMLWhere(TCVLExprToken& Query, TCVLParseOptions Options);
  // (end of query routines)

  // Column, constraint, trigger and job clauses, DDL and administrative
  // statements (cvlexprparser_ddl*.cpp):
  // Small builders shared by the definition grammar.
  /// Appends Child (null allowed) as Node's next argument slot.
  static void DdlAppend(TCVLExprToken& Node, TCVLTokenTreePtr Child);
  /// Appends Child (null allowed) as Parent's next argument, which then owns
  /// it, and returns it.
  static TCVLExprToken* Adopt(TCVLExprToken& Parent, TCVLTokenTreePtr Child);
  /// A ttCLAUSE node with Operation at the current token.
  TCVLTokenTreePtr DdlClause(TCVLTokenOperator Operation = toNONE) const;
  /// A Boolean ttCONST "TRUE" or "FALSE" at the current token; Typed gives
  /// it data type 4, otherwise its data type stays unset.
  TCVLTokenTreePtr DdlFlag(bool Value, bool Typed = true) const;
  /// When the current word is Keyword: steps past it and returns a value
  /// (ParseValue with no options); otherwise null, with nothing read.
  TCVLTokenTreePtr DdlOptionalValue(std::u16string_view Keyword);
  /// When the current word is Keyword: steps past it and returns an empty
  /// clause; otherwise null.
  TCVLTokenTreePtr DdlOptionalClause(std::u16string_view Keyword);
  /// Requires each word of Words in turn (an expected-word error otherwise).
  void DdlRequire(std::initializer_list<std::u16string_view> Words);
  /// When the current word is First: steps past it, requires the words of
  /// Rest and returns true; otherwise false with nothing read.
  bool DdlSkipWords(std::u16string_view First, std::initializer_list<std::u16string_view> Rest);
  /// A ttDYNSTATEMENT node with Operation at the current word, which it
  /// then steps past.
  TCVLTokenTreePtr DdlStatement(TCVLTokenOperator Operation);
  /// A table name read with Options less poAllowSchemaQualifier and no
  /// default database.
  TCVLTokenTreePtr DdlTableName(TCVLParseOptions Options);
  /// When the current word is First: an empty clause there, then First and
  /// the words of Rest are required; otherwise null with nothing read.
  TCVLTokenTreePtr DdlOptionalPhrase(std::u16string_view First,
                                     std::initializer_list<std::u16string_view> Rest);
  /// NO BACKUP FILES as a TRUE flag when NO is current; otherwise null.
  TCVLTokenTreePtr DdlNoBackupFiles();

  // Column definitions, constraints and table attributes.
  /// Fills Column (a ttCOLUMN whose name has been read) with kColumnType to kColumnDescription:
  /// data type, compression, value clause, NOT NULL, constraint list,
  /// description. InAlterTable also ends the constraint list at AT and NO.
  void ParseColumnDefinition(TCVLExprToken& Column, TCVLParseOptions Options, bool InAlterTable);
  TCVLTokenTreePtr ParseColumnCompress();
  /// DEFAULT e (CheckDefault: only when DEFAULT is current) as a toDEFAULT
  /// clause with e's source text; without CheckDefault e is read at once.
  TCVLTokenTreePtr ParseColumnDefault(bool CheckDefault);
  /// The clauses after GENERATED and after COMPUTED (the word is current).
  TCVLTokenTreePtr ParseColumnGenerate();
  TCVLTokenTreePtr ParseColumnCompute();
  TCVLTokenTreePtr ParseColumnRequired();
  TCVLTokenTreePtr ParseColumnDescription();
  /// "(" column {, column} ")" as a clause; poColumnsRequired makes it
  /// required, poColumnsNotAllowed leaves it unread (null).
  TCVLTokenTreePtr ParseColumnNames(TCVLParseOptions Options);
  /// [CONSTRAINT name] and the constraint's kind and arguments 0 to 4.
  TCVLTokenTreePtr ParseConstraint(TCVLParseOptions Options);
  void ParseConstraintOptions(TCVLExprToken& Constraint, TCVLParseOptions Options);
  TCVLTokenTreePtr ParseConstraintError();
  TCVLTokenTreePtr ParseConstraintDescription();
  /// REFERENCES table (columns) and the two rules of a foreign key
  /// (arguments 1 to 4); REFERENCES has been read.
  void ParseReferences(TCVLExprToken& Constraint, TCVLParseOptions Options);
  void ParseReferenceRules(TCVLExprToken& Constraint);
  void ParseReferenceRule(TCVLExprToken& Constraint);
  /// Appends the fourteen table-attribute slots (kTableDefDescription to kTableDefNoBackupFiles) to
  /// Statement.
  void ParseTableExtensions(TCVLExprToken& Statement);
  /// The current word starts a table constraint.
  bool AtTableConstraint() const noexcept;

  // Trigger and job clauses.
  /// Timing, operation, OF columns, ON table, AT and WHEN of a trigger:
  /// sets Trigger's operation and TokenID and appends kTriggerColumns to kTriggerCondition.
  void ParseTriggerClauses(TCVLExprToken& Statement, TCVLExprToken& Trigger, TCVLParseOptions Options);
  /// RUN AS, FROM, TO, the schedule, BETWEEN, AND and CATEGORY of a job:
  /// appends kJobRunAs to kJobCategory.
  void ParseJobClauses(TCVLExprToken& Statement);
  /// WHEN condition as a clause with the condition's source text, or null.
  TCVLTokenTreePtr ParseTriggerCondition(TCVLParseOptions Options);
  /// The seven-slot day list, the twelve-slot month list, one weekday.
  TCVLTokenTreePtr ParseDays();
  TCVLTokenTreePtr ParseDay();
  TCVLTokenTreePtr ParseMonths();

  // Data-definition statements: object parsers fill the statement's slots.
  void ParseTableCreate(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseTableAlter(TCVLExprToken& Statement, TCVLParseOptions Options);
  /// One element of CREATE TABLE's list (a toADD clause).
  TCVLTokenTreePtr ParseTableElement(TCVLParseOptions Options);
  /// LIKE table INCLUDING/EXCLUDING ... (LIKE is current).
  TCVLTokenTreePtr ParseTableLike(TCVLParseOptions Options);
  /// One ADD, ALTER, RENAME or DROP element of ALTER TABLE.
  TCVLTokenTreePtr ParseAlterElement(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseAlterConstraint(TCVLTokenOperator Action, TCVLParseOptions Options);
  TCVLTokenTreePtr ParseAlterColumn(TCVLTokenOperator Action, TCVLParseOptions Options);
  /// The whole CREATE (IsCreate) or ALTER statement. CREATE and ALTER share
  /// the object parsers below; IsCreate tells them apart where the grammar
  /// differs.
  TCVLTokenTreePtr ParseCreateOrAlter(TCVLParseOptions Options, bool IsCreate);
  void ParseDatabase(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseUser(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseRole(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseModule(TCVLExprToken& Statement);
  void ParseTextFilter(TCVLExprToken& Statement, bool IsCreate);
  /// WORD GENERATOR and MIGRATOR: name, MODULE (CREATE only), DESCRIPTION.
  void ParseModuleObject(TCVLExprToken& Statement, TCVLTokenTreePtr Name, bool IsCreate);
  void ParseView(TCVLExprToken& Statement, TCVLParseOptions Options);
  /// The slots an index and a text index share: name, ON table, the column
  /// list (one column without a direction for a text index), DESCRIPTION.
  void ParseIndexHead(TCVLExprToken& Statement, TCVLParseOptions Options, bool IsTextIndex);
  void ParseIndex(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseTextIndex(TCVLExprToken& Statement, TCVLParseOptions Options);
  /// Three empty slots and the NO BACKUP FILES flag (TRUE or empty).
  void ParseIndexExtensions(TCVLExprToken& Statement);
  void ParseFunction(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseProcedure(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseJob(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseTrigger(TCVLExprToken& Statement, TCVLParseOptions Options);
  void ParseStore(TCVLExprToken& Statement, TCVLParseOptions Options);
  /// EXTERNAL NAME module (kRoutineModule and kRoutineBody: module, nil) or the body (nil,
  /// body) of a function or procedure.
  void ParseRoutineDefinition(TCVLExprToken& Routine, TCVLParseOptions BodyOptions);
  /// The DESCRIPTION, [VERSION,] ATTRIBUTES slots of an object.
  void ParseObjectAttributes(TCVLExprToken& Statement, bool WithVersion);
  /// A name routine of the object parsers (ParseDatabaseName, ...).
  using TNameReader = TCVLTokenTreePtr (TCVLExprGrammar::*)();
  /// The object word of DROP and RENAME and the object's name: sets the
  /// statement's kind and Reader (null for a table); an unknown word is
  /// "Expected <Words>".
  TCVLTokenTreePtr ParseNamedObject(TCVLExprToken& Statement, TCVLParseOptions Options,
                                    std::u16string_view Words, TNameReader& Reader);
  /// The whole ENABLE (IsEnable) or DISABLE statement: the object word and
  /// its slots.
  TCVLTokenTreePtr ParseEnableObject(TCVLParseOptions Options, bool IsEnable);
  /// The whole GRANT (IsGrant: TO) or REVOKE (FROM) statement.
  TCVLTokenTreePtr ParseGrantOrRevoke(TCVLParseOptions Options, bool IsGrant);

  // Administrative statements.
  /// TABLES table {, table} as a clause (TABLES is current), each name
  /// read with no options and DatabaseName as its default database.
  TCVLTokenTreePtr ParseTableList(const std::u16string& DatabaseName);
  /// FILE file FROM STORE store (FILE is current) into Statement, which
  /// becomes toDELETEFILE: the DELETE statement hands this form over.
  void ParseDeleteFile(TCVLExprToken& Statement);
  /// RENAME FILE file IN STORE store TO file (FILE is current).
  void ParseRenameFile(TCVLExprToken& Statement);
  /// IMPORT TABLE (IsImport) or EXPORT TABLE, its file, store and options.
  TCVLTokenTreePtr ParseImportExport(TCVLParseOptions Options, bool IsImport);
  /// Appends a database name to Statement and returns the name.
  std::u16string ParseDatabaseSlot(TCVLExprToken& Statement);
  /// Appends file IN STORE store to Statement.
  void ParseFileInStore(TCVLExprToken& Statement);
  /// INCLUDE CATALOG [ONLY] of BACKUP and RESTORE as two TRUE flags (each
  /// null when absent); ONLY is an error when HasTables.
  void ParseIncludeCatalog(bool HasTables, TCVLTokenTreePtr& Catalog, TCVLTokenTreePtr& Only);
  /// DISCONNECT and REMOVE SERVER SESSION value.
  TCVLTokenTreePtr ParseServerSession(TCVLTokenOperator Operation);
  // (end of definition routines)

  // Procedural statements and routine bodies (cvlexprparser_proc*.cpp):
  /// A routine body: a BEGIN ... END block without a name.
  TCVLTokenTreePtr ParseRoutine(TCVLParseOptions Options);
  /// With poRequireNamedBlock a BEGIN ... END block named LabelName,
  /// otherwise an unnamed statement list (LabelName is not kept). Four
  /// slots: declarations, statements, RETURN, FINALLY or EXCEPTION section.
  TCVLTokenTreePtr ParseBlock(TCVLParseOptions Options, const std::u16string& LabelName);
  /// Reads "name:" in front of BEGIN, LOOP, REPEAT, WHILE or FOR into
  /// LabelName; empty when the current word starts a statement.
  void ParseLabel(std::u16string& LabelName);
  /// Name readers: a node of type ttVARIABLE, ttSTATEMENT or ttSTATEMENTREF
  /// named after the current identifier, which is read.
  TCVLTokenTreePtr ParseVariableName();
  TCVLTokenTreePtr ParseStatementName();
  TCVLTokenTreePtr ParseStatementRef();
  /// The sets of words before which a run of block statements stops.
  enum class TBlockStop : uint8_t { Named, List, Exception };
  /// The current token is a stop word of Stop.
  bool AtBlockStop(TBlockStop Stop) const noexcept;
  /// Statements (labels, nested blocks, procedural statements) up to a stop
  /// word, added to Clause.
  void ParseBlockStatements(TCVLExprToken& Clause, TCVLParseOptions Options, TBlockStop Stop);
  /// The optional label and the statement list of an IF or CASE branch or a
  /// loop body.
  TCVLTokenTreePtr ParseStatementList(TCVLParseOptions Options);
  /// After END LOOP, END WHILE or END REPEAT: the loop's label, if written.
  void ParseLoopEndLabel(const std::u16string& LabelName);
  /// EXTERNAL NAME module (kRoutineModule) or the body (kRoutineBody) of a function or
  /// procedure header.
  void ParseRoutineBody(TCVLExprToken& Routine, TCVLParseOptions BodyOptions);
  /// A clause of USING values (EXECUTE, OPEN), empty without USING.
  TCVLTokenTreePtr ParseUsingValues(TCVLParseOptions Options);
  /// "(" column-name expressions ")", each the left child of a new pair
  /// clause added to Pairs.
  void ParsePairColumns(TCVLExprToken& Pairs, TCVLParseOptions Options);
  /// Values separated by ",": the n-th becomes the right child of the n-th
  /// pair of Pairs (a pair is added when there are more values than pairs);
  /// at the OR level or, with AsTargets, as single values.
  void ParsePairValues(TCVLExprToken& Pairs, TCVLParseOptions Options, bool AsTargets);
  /// With poConvertDynamic, turns a bare column or function reference that
  /// names a column or table into a character constant holding the name.
  static void ConvertDynamicName(TCVLExprToken* Node, TCVLParseOptions Options);
  // (end of procedural routines)

  // Handler tables, indexed by operation code minus the range's first code
  // (protected so that a test double can stand in for a handler).
  std::array<THandler, kLastFunctionOperator - kFirstFunctionOperator + 1> FFunctionsTable{};
  std::array<THandler, kLastStatementOperator - kFirstStatementOperator + 1> FStatementsTable{};
  std::array<TControlHandler, kLastControlOperator - kFirstControlOperator + 1> FControlsTable{};

 private:
  friend struct TCVLKeywordVocabulary;  // names the parse routines of the keywords

  /// Fills the three handler tables from the keyword vocabulary.
  void LoadHandlerTables() noexcept;
  /// The current token's value text (in Buffer unless it is a plain name).
  std::u16string_view KeywordText(std::u16string& Buffer) const;

  TCVLTextExpr* FExpr = nullptr;  ///< the expression being parsed; not owned
  int32_t FControlLine = 1;       ///< line of the control statement being parsed
  int32_t FNestingDepth = 0;      ///< levels of grammar recursion entered
};

}  // namespace cvl
