// The token tree: the single node class of every parsed expression, query,
// statement and routine, with its token types, operation codes and parse
// options.
//
// A node is typed by a token type (what kind of construct it is) and an
// operation code (which operator, function, clause or statement it is); the
// meaning of each child position is fixed per token type and operation code.
// Nodes are linked by references: a parent, a left and a right operand and a
// growable array of argument slots (a slot may be empty).
//
// Ownership: a tree owns its nodes, but a node does not free its children
// when it is destroyed (only its attached value and bitmap). A whole tree is
// freed with FreeTokens (cvlexprops.h), which works without recursion; hold a
// tree under construction in a TCVLTokenTreePtr, whose deleter is FreeTokens,
// so that an error passing through frees what was built. Setting a child
// never frees the node it replaces and never clears that node's parent.
//
// Thread-safety: none; a tree belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlcommon.h"
#include "foundation/cvlset.h"

namespace cvl {

class TCVLValue;
class TCVLContainedValue;
class TCVLSparseBitmap;
class TCVLExprToken;

/// What kind of construct a node is. Types ending in REF refer to something
/// defined elsewhere; the others define or are the thing itself.
enum TCVLTokenType : uint8_t {
  ttNONE = 0,
  ttARRAY = 1,
  ttARRAYREF = 2,
  ttARRAYELEMENTREF = 3,
  ttAUTHORIZATION = 4,
  ttBACKUP = 5,
  ttBINARY = 6,
  ttBLOCK = 7,
  ttBLOCKCLAUSE = 8,
  ttCLAUSE = 9,
  ttCOLLATION = 10,
  ttCOLLATIONREF = 11,
  ttCOLUMN = 12,
  ttCOLUMNREF = 13,
  ttCONST = 14,
  ttCONSTRAINT = 15,
  ttCONTROL = 16,
  ttCURSOR = 17,
  ttCURSORREF = 18,
  ttDATABASE = 19,
  ttDATATYPE = 20,
  ttDYNPARAM = 21,
  ttDYNPARAMREF = 22,
  ttDYNSTATEMENT = 23,
  ttEXTBINARY = 24,
  ttFILE = 25,
  ttFUNCREF = 26,
  ttFUNCTION = 27,
  ttINDEX = 28,
  ttJOB = 29,
  ttJOIN = 30,
  ttLINKEDCOLUMNREF = 31,
  ttMIGRATOR = 32,
  ttMODULE = 33,
  ttPARAM = 34,
  ttPARAMREF = 35,
  ttPRIVILEGE = 36,
  ttPROCEDURE = 37,
  ttPROCREF = 38,
  ttQUERY = 39,
  ttROLE = 40,
  ttROWCOLUMNREF = 41,
  ttROWVALUE = 42,
  ttROWVARIABLE = 43,
  ttSCRIPT = 44,
  ttSELECTCOLUMN = 45,
  ttSELECTCOLUMNREF = 46,
  ttSTATEMENT = 47,
  ttSTATEMENTREF = 48,
  ttSTORE = 49,
  ttTABLE = 50,
  ttTABLEREF = 51,
  ttTEXTFILTER = 52,
  ttTRIGGER = 53,
  ttUNARY = 54,
  ttUPDATES = 55,
  ttUSER = 56,
  ttVARIABLE = 57,
  ttVARIABLEREF = 58,
  ttVIEW = 59,
  ttWORDGEN = 60,
};

/// Which operator, function, clause or statement a node is. The ranges are
/// fixed: 1-16 operators of binary and unary nodes, 17-110 built-in functions,
/// 111-122 extended binary operators, 123-144 query clauses and joins,
/// 145-173 definition clauses, 174-208 control statements, 209-245 SQL
/// statements. The parser's handler tables are indexed by these codes.
enum TCVLTokenOperator : uint8_t {
  toNONE = 0,
  // Operators of binary and unary nodes.
  toADD = 1,
  toAND = 2,
  toDIV = 3,
  toEQ = 4,
  toGE = 5,
  toGT = 6,
  toLE = 7,
  toLT = 8,
  toMOD = 9,
  toMUL = 10,
  toNE = 11,
  toNEGATE = 12,
  toNOT = 13,
  toOR = 14,
  toSUB = 15,
  toSUBINTERVAL = 16,  ///< parenthesized date/time subtraction with an interval qualifier
  // Built-in functions.
  toABORTED = 17,
  toABS = 18,
  toACOS = 19,
  toASIN = 20,
  toATAN = 21,
  toATAN2 = 22,
  toAVG = 23,
  toBOF = 24,
  toCARDINALITY = 25,
  toCASEOPTION = 26,
  toCASERESULT = 27,
  toCAST = 28,
  toCEILING = 29,
  toCOALESCE = 30,
  toCOLCOUNT = 31,
  toCOLNAME = 32,
  toCONCAT = 33,
  toCOS = 34,
  toCOT = 35,
  toCOUNT = 36,
  toCURCOMPUTER = 37,
  toCURDATABASE = 38,
  toCURDATE = 39,
  toCURGUID = 40,
  toCURSESSIONID = 41,
  toCURTIME = 42,
  toCURTIMESTAMP = 43,
  toCURUSER = 44,
  toCURVERSION = 45,
  toDEGREES = 46,
  toEOF = 47,
  toERRORCODE = 48,
  toERRORMSG = 49,
  toEXISTS = 50,
  toEXP = 51,
  toEXTRACT = 52,
  toEXTRACTDAY = 53,
  toEXTRACTDAYOFWEEK = 54,
  toEXTRACTDAYOFYEAR = 55,
  toEXTRACTHOUR = 56,
  toEXTRACTMINUTE = 57,
  toEXTRACTMONTH = 58,
  toEXTRACTMSECOND = 59,
  toEXTRACTSECOND = 60,
  toEXTRACTWEEK = 61,
  toEXTRACTYEAR = 62,
  toFLOOR = 63,
  toICASE = 64,
  toIFNULL = 65,
  toIIF = 66,
  toINTRANS = 67,
  toLASTIDENTITY = 68,
  toLEFT = 69,
  toLENGTH = 70,
  toLIST = 71,
  toLOADINGUPDATES = 72,
  toLOG = 73,
  toLOG10 = 74,
  toLOWER = 75,
  toMAX = 76,
  toMIN = 77,
  toNULLIF = 78,
  toOCCURS = 79,
  toOPERATION = 80,
  toPI = 81,
  toPOS = 82,
  toPOWER = 83,
  toQUOTEDSTR = 84,
  toRADIANS = 85,
  toRAND = 86,
  toREPEATSTR = 87,
  toREPLACE = 88,
  toRIGHT = 89,
  toROUND = 90,
  toROWCOUNT = 91,
  toROWSAFFECTED = 92,
  toRUNSUM = 93,
  toSENSITIVE = 94,
  toSIGN = 95,
  toSIN = 96,
  toSQRT = 97,
  toSTDDEV = 98,
  toSTMTRESULT = 99,
  toSUBSTRING = 100,
  toSUM = 101,
  toSUMSQUARE = 102,
  toTAN = 103,
  toTRIM = 104,
  toTRIMBOTH = 105,
  toTRIMLEADING = 106,
  toTRIMTRAILING = 107,
  toTRUNCATE = 108,
  toUDF = 109,  ///< call of a user-defined function by name
  toUPPER = 110,
  // Operators of extended binary nodes.
  toBETWEEN = 111,
  toCONTAINS = 112,
  toCONTAINSANY = 113,
  toIN = 114,
  toISNOTNULL = 115,
  toISNULL = 116,
  toLIKE = 117,
  toNOTBETWEEN = 118,
  toNOTCONTAINS = 119,
  toNOTCONTAINSANY = 120,
  toNOTIN = 121,
  toNOTLIKE = 122,
  // Query clauses and join kinds.
  toALL = 123,
  toASC = 124,
  toCOLLATE = 125,
  toCORRELATED = 126,
  toCROSSJOIN = 127,
  toDERIVED = 128,
  toDESC = 129,
  toDISTINCT = 130,
  toEXCEPT = 131,
  toEXCEPTALL = 132,
  toINNERJOIN = 133,
  toINTERSECT = 134,
  toINTERSECTALL = 135,
  toJOININDEXTHRESHHOLD = 136,
  toJOINOPTIMIZECOSTS = 137,
  toLEFTOUTERJOIN = 138,
  toNOJOINOPTIMIZE = 139,
  toRANGE = 140,
  toRIGHTOUTERJOIN = 141,
  toUNION = 142,
  toUNIONALL = 143,
  toUNCORRELATED = 144,
  // Definition clauses (columns, constraints, triggers, parameters, maintenance).
  toAFTER = 145,
  toBEFORE = 146,
  toCASCADE = 147,
  toCHECK = 148,
  toCOMPUTED = 149,
  toDEFAULT = 150,
  toDEFAULTIDENTITY = 151,
  toDROPDEFAULT = 152,
  toERROR = 153,
  toFOREIGNKEY = 154,
  toGENERATED = 155,
  toIDENTITY = 156,
  toIFOPTION = 157,
  toIFRESULT = 158,
  toINPUT = 159,
  toINPUTOUTPUT = 160,
  toINSTEADOF = 161,
  toMOVECOLUMN = 162,
  toNAMED = 163,
  toNOBACKUPFILES = 164,
  toOUTPUT = 165,
  toPRIMARYKEY = 166,
  toRESTARTIDENTITY = 167,
  toRESTRICT = 168,
  toRESULT = 169,
  toSETDESC = 170,
  toSETDEFAULT = 171,
  toSETNULL = 172,
  toUNIQUE = 173,
  // Procedural (control) statements.
  toABORT = 174,
  toCALL = 175,
  toCASE = 176,
  toCLOSE = 177,
  toCOMMIT = 178,
  toDECLARE = 179,
  toDELETECURSOR = 180,
  toEXECUTE = 181,
  toEXECUTEIMMEDIATE = 182,
  toFETCH = 183,
  toFOR = 184,
  toIF = 185,
  toINSERTCURSOR = 186,
  toITERATE = 187,
  toLEAVE = 188,
  toLOGEVENT = 189,
  toLOOP = 190,
  toOPEN = 191,
  toPREPARE = 192,
  toRAISE = 193,
  toREFRESH = 194,
  toREPEAT = 195,
  toRETRY = 196,
  toRETURN = 197,
  toROLLBACK = 198,
  toSET = 199,
  toSETCACHE = 200,
  toSETLOGMSG = 201,
  toSETPROGRESS = 202,
  toSETSTATUSMSG = 203,
  toSTARTTRANS = 204,
  toUNPREPARE = 205,
  toUPDATECURSOR = 206,
  toUSEDB = 207,
  toWHILE = 208,
  // SQL statements.
  toALTER = 209,
  toBACKUPDB = 210,
  toCOMPAREDB = 211,
  toCOPYFILE = 212,
  toCREATE = 213,
  toDELETE = 214,
  toDELETEFILE = 215,
  toDISABLE = 216,
  toDISCONNECTSESSION = 217,
  toDROP = 218,
  toEMPTYTABLE = 219,
  toENABLE = 220,
  toEXPORTTABLE = 221,
  toGRANT = 222,
  toGRANTPRIVILEGES = 223,
  toGRANTROLES = 224,
  toIMPORTTABLE = 225,
  toINSERT = 226,
  toLOADDBUPDATES = 227,
  toMIGRATEDB = 228,
  toOPTIMIZETABLE = 229,
  toPUBLISH = 230,
  toREMOVESESSION = 231,
  toRENAME = 232,
  toRENAMEFILE = 233,
  toREPAIRTABLE = 234,
  toRESET = 235,
  toRESTOREDB = 236,
  toREVOKE = 237,
  toREVOKEPRIVILEGES = 238,
  toREVOKEROLES = 239,
  toSAVEDBUPDATES = 240,
  toSELECT = 241,
  toSETDYN = 242,
  toUNPUBLISH = 243,
  toUPDATE = 244,
  toVERIFYTABLE = 245,
};

/// First and last codes of the ranges that index the parser's handler tables.
inline constexpr int32_t kFirstFunctionOperator = toABORTED;
inline constexpr int32_t kLastFunctionOperator = toUPPER;
inline constexpr int32_t kFirstControlOperator = toABORT;
inline constexpr int32_t kLastControlOperator = toWHILE;
inline constexpr int32_t kFirstStatementOperator = toALTER;
inline constexpr int32_t kLastStatementOperator = toVERIFYTABLE;

/// One option of a parse; every parse routine takes the set and passes a
/// modified copy down.
enum TCVLParseOption : uint8_t {
  poAllowAggregates = 0,
  poAllowAllColumns = 1,
  poAllowParameters = 2,
  poAllowOutParameters = 3,
  poNoParameters = 4,
  poAllowQueryParameters = 5,
  poAllowQueries = 6,
  poAllowDatabaseUse = 7,
  poAllowExceptionHandling = 8,
  poAllowDatabaseQualifier = 9,
  poAllowSchemaQualifier = 10,
  poAllowTableQualifier = 11,
  poAllowCursorReturn = 12,
  poColumnsRequired = 13,
  poColumnsNotAllowed = 14,
  poAllowDirection = 15,
  poAllowDeclarations = 16,
  poRequireLineTerm = 17,
  poRequireReturn = 18,
  poNoUDFs = 19,
  poNoOrderBy = 20,
  poRequireNamedBlock = 21,
  poNoCollationRef = 22,
  poAllowContains = 23,
  poCheckEndRoutine = 24,
  poAllowRetry = 25,
  poAllowInto = 26,
  poCheckForNotNull = 27,
  poNoRange = 28,
  poAllowRowValues = 29,
  poForceRowValues = 30,
  poConvertDynamic = 31,
};

/// A set of parse options; bit n of Mask() is the option of value n (the
/// stored form is one 32-bit word).
using TCVLParseOptions = TCVLSet<TCVLParseOption>;

/// The argument array of a node: references to nodes, empty slots allowed.
using TCVLExprTokens = std::vector<TCVLExprToken*>;

/// Frees a whole tree (FreeTokens); the deleter of TCVLTokenTreePtr.
struct TCVLTokenTreeDeleter {
  void operator()(TCVLExprToken* tree) const noexcept;
};

/// Owner of a whole tree: freeing it frees every node under the root.
using TCVLTokenTreePtr = std::unique_ptr<TCVLExprToken, TCVLTokenTreeDeleter>;

/// One node of a token tree.
class TCVLExprToken : public TCVLBaseObject {
 public:
  /// A node with every number 0, empty texts and no references, except
  /// Position, which is -1.
  TCVLExprToken();
  /// Frees the attached value, bitmap and bitmap value; never the children.
  ~TCVLExprToken() override;

  /// Nodes come from a small per-thread cache of freed nodes: a parse makes
  /// and frees hundreds of them (not in builds with AddressSanitizer, which
  /// must see every block freed).
  static void* operator new(size_t Size);
  static void operator delete(void* Block, size_t Size) noexcept;

  /// Instance size, texts at 2 bytes a character, the operands' and the
  /// arguments' sizes, 4 bytes per allocated argument slot and the value's
  /// size. Walks the subtree without recursion.
  virtual int32_t GetMemorySize() const;
  /// Copies the node's own fields from Source (see the .cpp for the list).
  /// With CopyReferences the operands and argument slots take Source's
  /// nodes, which become children of this node; otherwise they are empty
  /// (the argument count is still Source's). AssignedToken becomes Source.
  virtual void Assign(const TCVLExprToken& Source, bool CopyReferences);
  /// Equality of the node alone: kind, operation, TokenID and type
  /// descriptor exactly; the four names ignoring case; with IncludeConstant
  /// the text of a constant node ignoring case too.
  virtual bool Compare(const TCVLExprToken& Other, bool IncludeConstant) const;

  // ---- Arguments ----

  int32_t GetNumArguments() const noexcept { return FNumArguments; }
  /// Changes the count; new slots are empty. Slots dropped by shrinking are
  /// emptied (their nodes are not freed). A negative count raises
  /// EGeneralException.
  void SetNumArguments(int32_t Value);
  /// Allocated slots: a multiple of 8 that never shrinks.
  int32_t GetArgumentCapacity() const noexcept { return FArgumentCapacity; }
  /// The node in slot Index (0 .. NumArguments-1), possibly null; any other
  /// index raises EGeneralException.
  TCVLExprToken* GetArgumentTokens(int32_t Index) const {
    if (Index < 0 || Index >= FNumArguments) [[unlikely]]
      RaiseArgumentIndex(Index);
    return FArguments[Index];
  }
  /// Appends a slot holding Value (null allowed) and makes this its parent.
  void AddArgument(TCVLExprToken* Value) {
    if (FNumArguments >= FArgumentCapacity) return InsertArgument(FNumArguments, Value);
    FArguments[FNumArguments++] = Value;
    if (Value) Value->FUpperToken = this;
  }
  /// Inserts a slot at InsertPos (0 .. NumArguments), shifting later slots up.
  void InsertArgument(int32_t InsertPos, TCVLExprToken* Value);
  /// Removes slot DeletePos, shifting later slots down; the node is not freed.
  void DeleteArgument(int32_t DeletePos);
  /// Replaces slot SetPos; the old node is not freed.
  void SetArgument(int32_t SetPos, TCVLExprToken* Value);

  // ---- Links ----

  TCVLExprToken* GetUpperToken() const noexcept { return FUpperToken; }
  void SetUpperToken(TCVLExprToken* Value) noexcept { FUpperToken = Value; }
  TCVLExprToken* GetLeftToken() const noexcept { return FLeftToken; }
  /// Sets the left operand and makes this its parent (null allowed).
  void SetLeftToken(TCVLExprToken* Value) noexcept;
  TCVLExprToken* GetRightToken() const noexcept { return FRightToken; }
  /// Sets the right operand and makes this its parent (null allowed).
  void SetRightToken(TCVLExprToken* Value) noexcept;
  TCVLExprToken* GetSourceToken() const noexcept { return FSourceToken; }
  void SetSourceToken(TCVLExprToken* Value) noexcept { FSourceToken = Value; }
  TCVLExprToken* GetTargetToken() const noexcept { return FTargetToken; }
  void SetTargetToken(TCVLExprToken* Value) noexcept { FTargetToken = Value; }
  TCVLExprToken* GetOptimizeWhereSource() const noexcept { return FOptimizeWhereSource; }
  void SetOptimizeWhereSource(TCVLExprToken* Value) noexcept { FOptimizeWhereSource = Value; }
  /// The node this one was last assigned from.
  TCVLExprToken* GetAssignedToken() const noexcept { return FAssignedToken; }
  /// Forgets the node this one was assigned from (for a copy that outlives
  /// its source).
  void ClearAssignedToken() noexcept { FAssignedToken = nullptr; }

  // ---- Kind ----

  const std::u16string& GetTokenConstant() const noexcept { return FTokenConstant; }
  void SetTokenConstant(std::u16string Value) noexcept { FTokenConstant = std::move(Value); }
  TCVLTokenType GetTokenType() const noexcept { return FTokenType; }
  void SetTokenType(TCVLTokenType Value) noexcept { FTokenType = Value; }
  TCVLTokenOperator GetTokenOperator() const noexcept { return FTokenOperator; }
  void SetTokenOperator(TCVLTokenOperator Value) noexcept { FTokenOperator = Value; }
  int32_t GetTokenID() const noexcept { return FTokenID; }
  void SetTokenID(int32_t Value) noexcept { FTokenID = Value; }

  // ---- Type descriptor ----

  int32_t GetDataType() const noexcept { return FDataType; }
  /// A different type resets subtype, length, scale and collation by the
  /// type-descriptor rules (Unicode character set).
  void SetDataType(int32_t Value);
  int32_t GetSubType() const noexcept { return FSubType; }
  /// A different subtype is validated and normalized by the rules.
  void SetSubType(int32_t Value);
  int32_t GetLength() const noexcept { return FLength; }
  /// A different length is normalized by the rules.
  void SetLength(int32_t Value);
  int32_t GetScale() const noexcept { return FScale; }
  /// A different scale is validated by the rules.
  void SetScale(int32_t Value);
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value) noexcept { FCollation = Value; }
  /// Collation flag bits 20 to 23.
  bool GetIgnoreCase() const noexcept;
  void SetIgnoreCase(bool Value) noexcept;
  bool GetIgnoreAccent() const noexcept;
  void SetIgnoreAccent(bool Value) noexcept;
  bool GetIgnoreKana() const noexcept;
  void SetIgnoreKana(bool Value) noexcept;
  bool GetIgnoreWidth() const noexcept;
  void SetIgnoreWidth(bool Value) noexcept;
  /// Leading characters compared in a partial-length match.
  int32_t GetPartialLength() const noexcept { return FPartialLength; }
  void SetPartialLength(int32_t Value) noexcept { FPartialLength = Value; }

  /// Copies the type descriptor without the rules; a ttDYNPARAM of a
  /// variable-length character or byte type gets length 0 instead.
  void AssignType(const TCVLExprToken& Source);
  /// A character node of a fixed-length or other subtype becomes variable
  /// length (subtype 0).
  void AdjustCharType() noexcept;
  /// Copies Line, Col and ExprPos.
  void AssignPos(const TCVLExprToken& Source) noexcept;
  /// A non-character constant whose text is NULL in any letter case.
  bool GetNullConstant() const;

  // ---- Optimizer ----

  int32_t GetOptimizeType() const noexcept { return FOptimizeType; }
  void SetOptimizeType(int32_t Value) noexcept { FOptimizeType = Value; }
  int32_t GetLastOptimizeType() const noexcept { return FLastOptimizeType; }
  void SetLastOptimizeType(int32_t Value) noexcept { FLastOptimizeType = Value; }
  int32_t GetOptimizeCount() const noexcept { return FOptimizeCount; }
  void SetOptimizeCount(int32_t Value) noexcept { FOptimizeCount = Value; }
  int64_t GetOptimizeCost() const noexcept { return FOptimizeCost; }
  void SetOptimizeCost(int64_t Value) noexcept { FOptimizeCost = Value; }
  const std::u16string& GetOptimizeName() const noexcept { return FRare ? FRare->OptimizeName : EmptyText(); }
  void SetOptimizeName(std::u16string Value) {
    if (FRare || !Value.empty()) Rare().OptimizeName = std::move(Value);
  }
  const std::u16string& GetOptimizeHintName() const noexcept {
    return FRare ? FRare->OptimizeHintName : EmptyText();
  }
  void SetOptimizeHintName(std::u16string Value) {
    if (FRare || !Value.empty()) Rare().OptimizeHintName = std::move(Value);
  }
  int32_t GetOptimizeNumber() const noexcept { return FOptimizeNumber; }
  void SetOptimizeNumber(int32_t Value) noexcept { FOptimizeNumber = Value; }
  bool GetOptimizeWhere() const noexcept { return FOptimizeWhere; }
  void SetOptimizeWhere(bool Value) noexcept { FOptimizeWhere = Value; }

  // ---- Source position and flags ----

  int32_t GetLevel() const noexcept { return FLevel; }
  void SetLevel(int32_t Value) noexcept { FLevel = Value; }
  bool GetParentheses() const noexcept { return FParentheses; }
  void SetParentheses(bool Value) noexcept { FParentheses = Value; }
  /// 1-based line, column and character position of the node's first token.
  int32_t GetLine() const noexcept { return FLine; }
  void SetLine(int32_t Value) noexcept { FLine = Value; }
  int32_t GetCol() const noexcept { return FCol; }
  void SetCol(int32_t Value) noexcept { FCol = Value; }
  int32_t GetExprPos() const noexcept { return FExprPos; }
  void SetExprPos(int32_t Value) noexcept { FExprPos = Value; }
  bool GetBreakpoint() const noexcept { return FBreakpoint; }
  void SetBreakpoint(bool Value) noexcept { FBreakpoint = Value; }

  // ---- Names ----

  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  void SetDatabaseName(std::u16string Value) noexcept { FDatabaseName = std::move(Value); }
  bool GetDatabaseOpen() const noexcept { return FDatabaseOpen; }
  void SetDatabaseOpen(bool Value) noexcept { FDatabaseOpen = Value; }
  /// Schema of a table name, or table qualifier of a column name.
  const std::u16string& GetSourceName() const noexcept { return FSourceName; }
  void SetSourceName(std::u16string Value) noexcept { FSourceName = std::move(Value); }
  const std::u16string& GetName() const noexcept { return FName; }
  void SetName(std::u16string Value) noexcept { FName = std::move(Value); }
  const std::u16string& GetOriginName() const noexcept { return FRare ? FRare->OriginName : EmptyText(); }
  void SetOriginName(std::u16string Value) {
    if (FRare || !Value.empty()) Rare().OriginName = std::move(Value);
  }
  int32_t GetID() const noexcept { return FID; }
  void SetID(int32_t Value) noexcept { FID = Value; }
  const std::u16string& GetCorrelationName() const noexcept { return FCorrelationName; }
  void SetCorrelationName(std::u16string Value) noexcept { FCorrelationName = std::move(Value); }
  const std::u16string& GetCorrelationDescription() const noexcept {
    return FRare ? FRare->CorrelationDescription : EmptyText();
  }
  void SetCorrelationDescription(std::u16string Value) {
    if (FRare || !Value.empty()) Rare().CorrelationDescription = std::move(Value);
  }
  /// Index of a table in its FROM list or of a column in its list; -1 new.
  int32_t GetPosition() const noexcept { return FPosition; }
  void SetPosition(int32_t Value) noexcept { FPosition = Value; }
  /// A select column added by the validater for its own use.
  bool GetHidden() const noexcept { return FHidden; }
  void SetHidden(bool Value) noexcept { FHidden = Value; }

  // ---- Attached objects ----

  /// The value attached by the evaluator (owned), or null.
  TCVLValue* GetValue() const noexcept { return FValue.get(); }
  /// Takes ownership of Value, freeing the previous one.
  void SetValue(std::unique_ptr<TCVLValue> Value) noexcept;
  /// Hands the value object over to the caller; the node keeps none.
  std::unique_ptr<TCVLValue> ReleaseValue() noexcept;
  /// An object a later stage attaches; not owned.
  TCVLBaseObject* GetFilterObject() const noexcept { return FFilterObject; }
  void SetFilterObject(TCVLBaseObject* Value) noexcept { FFilterObject = Value; }
  /// The row set attached by the optimizer (owned), or null.
  TCVLSparseBitmap* GetBitmap() const noexcept { return FRare ? FRare->Bitmap.get() : nullptr; }
  /// Creates Bitmap (owning its objects) when there is none; true when this
  /// call created it. A bitmap freed before comes back empty, with the
  /// nodes it cleared kept for its next bits.
  bool CheckBitmap();
  /// Frees Bitmap; it is null afterwards.
  void FreeBitmap() noexcept;
  /// The value used with the row set (owned), or null.
  TCVLContainedValue* GetBitmapValue() const noexcept { return FRare ? FRare->BitmapValue.get() : nullptr; }
  /// Takes ownership of Value, freeing the previous one.
  void SetBitmapValue(std::unique_ptr<TCVLContainedValue> Value);

 private:
  /// Makes room for Count slots: capacity rounded up to a multiple of 8.
  void GrowArguments(int32_t Count);
  /// Raises EGeneralException for an argument index outside 0 .. Limit-1.
  static void CheckArgumentIndex(int32_t Index, int32_t Limit);
  /// Raises EGeneralException "Argument index out of range (Index)".
  [[noreturn]] static void RaiseArgumentIndex(int32_t Index);

  /// Slots held in the node itself: a capacity up to this many needs no
  /// block of its own.
  static constexpr int32_t kInlineArguments = 8;

  /// The fields that parsing never sets (the optimizer's names and row set,
  /// the catalog's names), in a block of their own made when one is first
  /// set: a parsed node carries one pointer for them.
  struct TRareFields {
    std::u16string OptimizeName;
    std::u16string OptimizeHintName;
    std::u16string OriginName;
    std::u16string CorrelationDescription;
    std::unique_ptr<TCVLSparseBitmap> Bitmap;
    // The freed Bitmap, cleared: a filter whose value changes at every
    // execution (a join's inner condition) builds its rows again in it.
    std::unique_ptr<TCVLSparseBitmap> SpareBitmap;
    std::unique_ptr<TCVLContainedValue> BitmapValue;
  };
  /// The rare fields, made on first use.
  TRareFields& Rare();
  /// The empty text the getters of absent rare fields answer.
  static const std::u16string& EmptyText() noexcept;

  // References.
  TCVLExprToken* FUpperToken = nullptr;
  TCVLExprToken* FLeftToken = nullptr;
  TCVLExprToken* FRightToken = nullptr;
  TCVLExprToken* FSourceToken = nullptr;
  TCVLExprToken* FTargetToken = nullptr;
  TCVLExprToken* FOptimizeWhereSource = nullptr;
  TCVLExprToken* FAssignedToken = nullptr;
  TCVLBaseObject* FFilterObject = nullptr;
  // Argument slots.
  TCVLExprToken** FArguments = FInlineArguments;     // FInlineArguments or FHeapArguments
  std::unique_ptr<TCVLExprToken*[]> FHeapArguments;  // the slots once the capacity exceeds the inline ones
  TCVLExprToken* FInlineArguments[kInlineArguments] = {};
  int32_t FNumArguments = 0;
  int32_t FArgumentCapacity = 0;              // 0 or a multiple of 8; slots from the count on are null
  int32_t FArgumentSlots = kInlineArguments;  // slots allocated, at least the capacity; grows by doubling
  // Owned objects.
  std::unique_ptr<TCVLValue> FValue;
  std::unique_ptr<TRareFields> FRare;
  // Texts.
  std::u16string FTokenConstant;
  std::u16string FDatabaseName;
  std::u16string FSourceName;
  std::u16string FName;
  std::u16string FCorrelationName;
  // Numbers and flags.
  int64_t FOptimizeCost = 0;
  int32_t FTokenID = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  int32_t FPartialLength = 0;
  int32_t FOptimizeType = 0;
  int32_t FLastOptimizeType = 0;
  int32_t FOptimizeCount = 0;
  int32_t FOptimizeNumber = 0;
  int32_t FLevel = 0;
  int32_t FLine = 0;
  int32_t FCol = 0;
  int32_t FExprPos = 0;
  int32_t FID = 0;
  int32_t FPosition = -1;
  TCVLTokenType FTokenType = ttNONE;
  TCVLTokenOperator FTokenOperator = toNONE;
  bool FOptimizeWhere = false;
  bool FParentheses = false;
  bool FBreakpoint = false;
  bool FDatabaseOpen = false;
  bool FHidden = false;
};

}  // namespace cvl
