// The keyword vocabulary: one table of every operation code of the function,
// control and statement ranges, in code order, with the words that lead to
// it, its parse routine and (for a function) the word the builder writes.
// Everything else about keywords is derived from it here at compile time.
#include "sql/internal/cvlexprkeywords.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/cvlchars.h"
#include "foundation/cvlconsts.h"
#include "foundation/cvlstring.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

/// One operation code of the vocabulary: the words that lead to it (blank
/// separated; none for a code that only the grammar or a later stage sets), the
/// routine that parses it (null exactly when no word leads to it; a control
/// statement's routine also takes the label) and, for a function, the word
/// the builder writes for a call.
struct TCVLKeywordEntry {
  TCVLTokenOperator Operation;
  std::u16string_view Words;  ///< separated by single blanks
  TCVLTokenTreePtr (TCVLExprGrammar::*Handler)(TCVLParseOptions) = nullptr;
  std::u16string_view CallWord = {};
  TCVLTokenTreePtr (TCVLExprGrammar::*ControlHandler)(TCVLParseOptions, const std::u16string&) = nullptr;
};

/// The table itself (a friend of the grammar, whose parse routines it names).
struct TCVLKeywordVocabulary {
  using G = TCVLExprGrammar;

  /// In code order: the functions ({code, words, routine, call word}), then
  /// the control statements ({code, words, nullptr, {}, routine}) and the
  /// SQL statements ({code, words, routine}).
  static constexpr std::array<TCVLKeywordEntry, (kLastFunctionOperator - kFirstFunctionOperator + 1) +
                                                    (kLastStatementOperator - kFirstControlOperator + 1)>
      kEntries = {{
          {toABORTED, u"ABORTED", &G::ParseABORTED, u"ABORTED"},
          {toABS, u"ABS", &G::ParseABS, u"ABS"},
          {toACOS, u"ACOS", &G::ParseACOS, u"ACOS"},
          {toASIN, u"ASIN", &G::ParseASIN, u"ASIN"},
          {toATAN, u"ATAN", &G::ParseATAN, u"ATAN"},
          {toATAN2, u"ATAN2", &G::ParseATAN2, u"ATAN2"},
          {toAVG, u"AVG", &G::ParseAVG, u"AVG"},
          {toBOF, u"BOF", &G::ParseBOF, u"BOF"},
          {toCARDINALITY, u"CARDINALITY", &G::ParseCARDINALITY, u"CARDINALITY"},
          {toCASEOPTION, u""},
          {toCASERESULT, u""},
          {toCAST, u"CAST", &G::ParseCAST, u"CAST"},
          {toCEILING, u"CEIL CEILING", &G::ParseCEILING, u"CEILING"},
          {toCOALESCE, u"COALESCE", &G::ParseCOALESCE, u"COALESCE"},
          {toCOLCOUNT, u"COLUMNCOUNT", &G::ParseCOLCOUNT, u"COLUMNCOUNT"},
          {toCOLNAME, u"COLUMNNAME", &G::ParseCOLNAME, u"COLUMNNAME"},
          {toCONCAT, u"CONCAT", &G::ParseCONCAT, u"CONCAT"},
          {toCOS, u"COS", &G::ParseCOS, u"COS"},
          {toCOT, u"COT", &G::ParseCOT, u"COT"},
          {toCOUNT, u"COUNT", &G::ParseCOUNT, u"COUNT"},
          {toCURCOMPUTER, u"CURRENT_COMPUTER", &G::ParseCURCOMPUTER, u"CURRENT_COMPUTER"},
          {toCURDATABASE, u"CURRENT_DATABASE", &G::ParseCURDATABASE, u"CURRENT_DATABASE"},
          {toCURDATE, u"CURRENT_DATE", &G::ParseCURDATE, u"CURRENT_DATE"},
          {toCURGUID, u"CURRENT_GUID", &G::ParseCURGUID, u"CURRENT_GUID"},
          {toCURSESSIONID, u"CURRENT_SESSIONID", &G::ParseCURSESSIONID, u"CURRENT_SESSIONID"},
          {toCURTIME, u"CURRENT_TIME", &G::ParseCURTIME, u"CURRENT_TIME"},
          {toCURTIMESTAMP, u"CURRENT_TIMESTAMP", &G::ParseCURTIMESTAMP, u"CURRENT_TIMESTAMP"},
          {toCURUSER, u"CURRENT_USER", &G::ParseCURUSER, u"CURRENT_USER"},
          {toCURVERSION, u"CURRENT_VERSION", &G::ParseCURVERSION, u"CURRENT_VERSION"},
          {toDEGREES, u"DEGREES", &G::ParseDEGREES, u"DEGREES"},
          {toEOF, u"EOF", &G::ParseEOF, u"EOF"},
          {toERRORCODE, u"ERRORCODE", &G::ParseERRORCODE, u"ERRORCODE"},
          {toERRORMSG, u"ERRORMSG", &G::ParseERRORMSG, u"ERRORMSG"},
          {toEXISTS, u"EXISTS", &G::ParseEXISTS, u"EXISTS"},
          {toEXP, u"EXP", &G::ParseEXP, u"EXP"},
          {toEXTRACT, u"EXTRACT", &G::ParseEXTRACT, u""},
          {toEXTRACTDAY, u"", nullptr, u"EXTRACT"},
          {toEXTRACTDAYOFWEEK, u"", nullptr, u"EXTRACT"},
          {toEXTRACTDAYOFYEAR, u"", nullptr, u"EXTRACT"},
          {toEXTRACTHOUR, u"", nullptr, u"EXTRACT"},
          {toEXTRACTMINUTE, u"", nullptr, u"EXTRACT"},
          {toEXTRACTMONTH, u"", nullptr, u"EXTRACT"},
          {toEXTRACTMSECOND, u"", nullptr, u"EXTRACT"},
          {toEXTRACTSECOND, u"", nullptr, u"EXTRACT"},
          {toEXTRACTWEEK, u"", nullptr, u"EXTRACT"},
          {toEXTRACTYEAR, u"", nullptr, u"EXTRACT"},
          {toFLOOR, u"FLOOR", &G::ParseFLOOR, u"FLOOR"},
          {toICASE, u"CASE", &G::ParseICASE, u"CASE"},
          {toIFNULL, u"IFNULL", &G::ParseIFNULL, u"IFNULL"},
          {toIIF, u"IF", &G::ParseIIF, u"IF"},
          {toINTRANS, u"INTRANSACTION", &G::ParseINTRANS, u"INTRANSACTION"},
          {toLASTIDENTITY, u"LASTIDENTITY", &G::ParseLASTIDENTITY, u"LASTIDENTITY"},
          {toLEFT, u"LEFT", &G::ParseLEFT, u"LEFT"},
          {toLENGTH, u"CHARACTER_LENGTH CHAR_LENGTH LENGTH", &G::ParseLENGTH, u"LENGTH"},
          {toLIST, u"LIST", &G::ParseLIST, u"LIST"},
          {toLOADINGUPDATES, u"LOADINGUPDATES", &G::ParseLOADINGUPDATES, u"LOADINGUPDATES"},
          {toLOG, u"LN LOG", &G::ParseLOG, u"LOG"},
          {toLOG10, u"LOG10", &G::ParseLOG10, u"LOG10"},
          {toLOWER, u"LCASE LOWER", &G::ParseLOWER, u"LOWER"},
          {toMAX, u"MAX", &G::ParseMAX, u"MAX"},
          {toMIN, u"MIN", &G::ParseMIN, u"MIN"},
          {toNULLIF, u"NULLIF", &G::ParseNULLIF, u"NULLIF"},
          {toOCCURS, u"OCCURS", &G::ParseOCCURS, u"OCCURS"},
          {toOPERATION, u"OPERATION", &G::ParseOPERATION, u"OPERATION"},
          {toPI, u"PI", &G::ParsePI, u"PI"},
          {toPOS, u"POS POSITION", &G::ParsePOS, u"POS"},
          {toPOWER, u"POWER", &G::ParsePOWER, u"POWER"},
          {toQUOTEDSTR, u"QUOTEDSTR", &G::ParseQUOTEDSTR, u"QUOTEDSTR"},
          {toRADIANS, u"RADIANS", &G::ParseRADIANS, u"RADIANS"},
          {toRAND, u"RAND", &G::ParseRAND, u"RAND"},
          {toREPEATSTR, u"REPEAT", &G::ParseREPEATSTR, u"REPEAT"},
          {toREPLACE, u"REPLACE", &G::ParseREPLACE, u"REPLACE"},
          {toRIGHT, u"RIGHT", &G::ParseRIGHT, u"RIGHT"},
          {toROUND, u"ROUND", &G::ParseROUND, u"ROUND"},
          {toROWCOUNT, u"ROWCOUNT", &G::ParseROWCOUNT, u"ROWCOUNT"},
          {toROWSAFFECTED, u"ROWSAFFECTED", &G::ParseROWSAFFECTED, u"ROWSAFFECTED"},
          {toRUNSUM, u"RUNSUM", &G::ParseRUNSUM, u"RUNSUM"},
          {toSENSITIVE, u"SENSITIVE", &G::ParseSENSITIVE, u"SENSITIVE"},
          {toSIGN, u"SIGN", &G::ParseSIGN, u"SIGN"},
          {toSIN, u"SIN", &G::ParseSIN, u"SIN"},
          {toSQRT, u"SQRT", &G::ParseSQRT, u"SQRT"},
          {toSTDDEV, u"STDDEV", &G::ParseSTDDEV, u"STDDEV"},
          {toSTMTRESULT, u"STMTRESULT", &G::ParseSTMTRESULT, u"STMTRESULT"},
          {toSUBSTRING, u"SUBSTR SUBSTRING", &G::ParseSUBSTRING, u"SUBSTRING"},
          {toSUM, u"SUM", &G::ParseSUM, u"SUM"},
          {toSUMSQUARE, u"", nullptr, u"SUMSQUARE"},
          {toTAN, u"TAN", &G::ParseTAN, u"TAN"},
          {toTRIM, u"TRIM", &G::ParseTRIM, u""},
          {toTRIMBOTH, u"ALLTRIM", &G::ParseTRIMBOTH, u"TRIM"},
          {toTRIMLEADING, u"LTRIM", &G::ParseTRIMLEADING, u"TRIM"},
          {toTRIMTRAILING, u"RTRIM", &G::ParseTRIMTRAILING, u"TRIM"},
          {toTRUNCATE, u"TRUNC TRUNCATE", &G::ParseTRUNCATE, u"TRUNCATE"},
          {toUDF, u""},
          {toUPPER, u"UCASE UPPER", &G::ParseUPPER, u"UPPER"},
          {toABORT, u"ABORT", nullptr, {}, &G::ParseABORT},
          {toCALL, u"CALL", nullptr, {}, &G::ParseCALL},
          {toCASE, u"CASE", nullptr, {}, &G::ParseCASE},
          {toCLOSE, u"CLOSE", nullptr, {}, &G::ParseCLOSE},
          {toCOMMIT, u"COMMIT", nullptr, {}, &G::ParseCOMMIT},
          {toDECLARE, u"DECLARE", nullptr, {}, &G::ParseDECLARE},
          {toDELETECURSOR, u"DELETE", nullptr, {}, &G::ParseDELETECURSOR},
          {toEXECUTE, u"EXECUTE", nullptr, {}, &G::ParseEXECUTE},
          {toEXECUTEIMMEDIATE, u""},
          {toFETCH, u"FETCH", nullptr, {}, &G::ParseFETCH},
          {toFOR, u""},
          {toIF, u"IF", nullptr, {}, &G::ParseIF},
          {toINSERTCURSOR, u"INSERT", nullptr, {}, &G::ParseINSERTCURSOR},
          {toITERATE, u"ITERATE", nullptr, {}, &G::ParseITERATE},
          {toLEAVE, u"LEAVE", nullptr, {}, &G::ParseLEAVE},
          {toLOGEVENT, u"LOG", nullptr, {}, &G::ParseLOGEVENT},
          {toLOOP, u"LOOP", nullptr, {}, &G::ParseLOOP},
          {toOPEN, u"OPEN", nullptr, {}, &G::ParseOPEN},
          {toPREPARE, u"PREPARE", nullptr, {}, &G::ParsePREPARE},
          {toRAISE, u"RAISE", nullptr, {}, &G::ParseRAISE},
          {toREFRESH, u"REFRESH", nullptr, {}, &G::ParseREFRESH},
          {toREPEAT, u"REPEAT", nullptr, {}, &G::ParseREPEAT},
          {toRETRY, u"RETRY", nullptr, {}, &G::ParseRETRY},
          {toRETURN, u""},
          {toROLLBACK, u"ROLLBACK", nullptr, {}, &G::ParseROLLBACK},
          {toSET, u"SET", nullptr, {}, &G::ParseSET},
          {toSETCACHE, u""},
          {toSETLOGMSG, u""},
          {toSETPROGRESS, u""},
          {toSETSTATUSMSG, u""},
          {toSTARTTRANS, u"START", nullptr, {}, &G::ParseSTARTTRANS},
          {toUNPREPARE, u"UNPREPARE", nullptr, {}, &G::ParseUNPREPARE},
          {toUPDATECURSOR, u"UPDATE", nullptr, {}, &G::ParseUPDATECURSOR},
          {toUSEDB, u"USE", nullptr, {}, &G::ParseUSEDB},
          {toWHILE, u"WHILE", nullptr, {}, &G::ParseWHILE},
          {toALTER, u"ALTER", &G::ParseALTER},
          {toBACKUPDB, u"BACKUP", &G::ParseBACKUPDB},
          {toCOMPAREDB, u"COMPARE", &G::ParseCOMPAREDB},
          {toCOPYFILE, u"COPY", &G::ParseCOPYFILE},
          {toCREATE, u"CREATE", &G::ParseCREATE},
          {toDELETE, u"DELETE", &G::ParseDELETE},
          {toDELETEFILE, u""},
          {toDISABLE, u"DISABLE", &G::ParseDISABLE},
          {toDISCONNECTSESSION, u"DISCONNECT", &G::ParseDISCONNECTSESSION},
          {toDROP, u"DROP", &G::ParseDROP},
          {toEMPTYTABLE, u"EMPTY", &G::ParseEMPTYTABLE},
          {toENABLE, u"ENABLE", &G::ParseENABLE},
          {toEXPORTTABLE, u"EXPORT", &G::ParseEXPORTTABLE},
          {toGRANT, u"GRANT", &G::ParseGRANT},
          {toGRANTPRIVILEGES, u""},
          {toGRANTROLES, u""},
          {toIMPORTTABLE, u"IMPORT", &G::ParseIMPORTTABLE},
          {toINSERT, u"INSERT", &G::ParseINSERT},
          {toLOADDBUPDATES, u"LOAD", &G::ParseLOADDBUPDATES},
          {toMIGRATEDB, u"MIGRATE", &G::ParseMIGRATEDB},
          {toOPTIMIZETABLE, u"OPTIMIZE", &G::ParseOPTIMIZETABLE},
          {toPUBLISH, u"PUBLISH", &G::ParsePUBLISH},
          {toREMOVESESSION, u"REMOVE", &G::ParseREMOVESESSION},
          {toRENAME, u"RENAME", &G::ParseRENAME},
          {toRENAMEFILE, u""},
          {toREPAIRTABLE, u"REPAIR", &G::ParseREPAIRTABLE},
          {toRESET, u"RESET", &G::ParseRESET},
          {toRESTOREDB, u"RESTORE", &G::ParseRESTOREDB},
          {toREVOKE, u"REVOKE", &G::ParseREVOKE},
          {toREVOKEPRIVILEGES, u""},
          {toREVOKEROLES, u""},
          {toSAVEDBUPDATES, u"SAVE", &G::ParseSAVEDBUPDATES},
          {toSELECT, u"SELECT TABLE", &G::ParseSELECT},
          {toSETDYN, u"SET", &G::ParseSETDYN},
          {toUNPUBLISH, u"UNPUBLISH", &G::ParseUNPUBLISH},
          {toUPDATE, u"UPDATE", &G::ParseUPDATE},
          {toVERIFYTABLE, u"VERIFY", &G::ParseVERIFYTABLE},
      }};
};

namespace {

using TEntry = TCVLKeywordEntry;
constexpr const auto& kEntries = TCVLKeywordVocabulary::kEntries;

constexpr bool InRange(int32_t Operation, int32_t First, int32_t Last) {
  return Operation >= First && Operation <= Last;
}

constexpr bool InRange(TCVLKeywordRange Range, int32_t Operation) {
  switch (Range) {
    case TCVLKeywordRange::Function:
      return InRange(Operation, kFirstFunctionOperator, kLastFunctionOperator);
    case TCVLKeywordRange::Statement:
      return InRange(Operation, kFirstStatementOperator, kLastStatementOperator);
    case TCVLKeywordRange::Control:
      return InRange(Operation, kFirstControlOperator, kLastControlOperator);
  }
  return false;
}

// Every code of the function range, then every code of the control and
// statement ranges (which adjoin), each exactly once and in ascending order:
// an entry's place follows from its code.
constexpr bool CompleteAndInOrder() {
  static_assert(kLastControlOperator + 1 == kFirstStatementOperator);
  constexpr size_t functions = kLastFunctionOperator - kFirstFunctionOperator + 1;
  constexpr size_t others = kLastStatementOperator - kFirstControlOperator + 1;
  if (kEntries.size() != functions + others) return false;
  for (size_t i = 0; i < kEntries.size(); ++i) {
    const int32_t expected = i < functions ? kFirstFunctionOperator + static_cast<int32_t>(i)
                                           : kFirstControlOperator + static_cast<int32_t>(i - functions);
    if (kEntries[i].Operation != expected) return false;
  }
  return true;
}
static_assert(CompleteAndInOrder(), "the vocabulary must hold every code of its ranges once, in order");

// Calls Visit with each word of an entry's blank-separated word list.
template <typename TVisit>
constexpr void ForEachWord(const TEntry& Entry, TVisit Visit) {
  std::u16string_view rest = Entry.Words;
  while (!rest.empty()) {
    const size_t blank = rest.find(u' ');
    Visit(rest.substr(0, blank));
    rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
  }
}

// Words are upper-case letters, digits and "_", separated by single blanks;
// only functions have a call word. (That a code has words exactly when it
// has a parse routine of its range's kind is checked by the parser's tests:
// comparing routine pointers is not a constant expression in every build.)
constexpr bool WordsAreWellFormed() {
  for (const TEntry& e : kEntries) {
    if (!InRange(TCVLKeywordRange::Function, e.Operation) && !e.CallWord.empty()) return false;
    bool valid = true;
    ForEachWord(e, [&valid](std::u16string_view Word) {
      if (Word.empty()) valid = false;
      for (char16_t c : Word)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) valid = false;
    });
    if (!valid) return false;
  }
  return true;
}
static_assert(WordsAreWellFormed(), "keywords are upper-case words separated by single blanks");

// ---- The sorted word lists, derived from the table ----

constexpr size_t WordCount(TCVLKeywordRange Range) {
  size_t count = 0;
  for (const TEntry& e : kEntries) {
    if (!InRange(Range, e.Operation)) continue;
    ForEachWord(e, [&count](std::u16string_view) { ++count; });
  }
  return count;
}

/// The words of one range sorted by code unit (the order of CompareString
/// for upper-case words) and the operation each leads to.
template <size_t N>
struct TWordList {
  std::array<std::u16string_view, N> Words{};
  std::array<TCVLTokenOperator, N> Operations{};
};

template <size_t N>
constexpr TWordList<N> SortedWords(TCVLKeywordRange Range) {
  TWordList<N> list;
  size_t count = 0;
  for (const TEntry& e : kEntries) {
    if (!InRange(Range, e.Operation)) continue;
    ForEachWord(e, [&](std::u16string_view Word) {
      // Insertion sort: a few dozen words, once, at compile time.
      size_t at = count++;
      for (; at > 0 && Word < list.Words[at - 1]; --at) {
        list.Words[at] = list.Words[at - 1];
        list.Operations[at] = list.Operations[at - 1];
      }
      list.Words[at] = Word;
      list.Operations[at] = e.Operation;
    });
  }
  return list;
}

template <size_t N>
constexpr bool StrictlyAscending(const TWordList<N>& List) {
  for (size_t i = 1; i < N; ++i)
    if (!(List.Words[i - 1] < List.Words[i])) return false;
  return true;
}

constexpr auto kFunctionWords =
    SortedWords<WordCount(TCVLKeywordRange::Function)>(TCVLKeywordRange::Function);
constexpr auto kStatementWords =
    SortedWords<WordCount(TCVLKeywordRange::Statement)>(TCVLKeywordRange::Statement);
constexpr auto kControlWords = SortedWords<WordCount(TCVLKeywordRange::Control)>(TCVLKeywordRange::Control);
static_assert(StrictlyAscending(kFunctionWords), "a function word may lead to one function only");
static_assert(StrictlyAscending(kStatementWords), "a statement word may lead to one statement only");
static_assert(StrictlyAscending(kControlWords), "a control word may lead to one statement only");

// A word list's words by the hash of their case-blind text, in an open
// table of at least twice as many slots: every word the parser meets is
// looked up, and a probe costs one hash and mostly one comparison where the
// binary search took several. Words compare as the list's order has them
// (SameString: case-blind, trailing blanks not counted).
template <size_t N>
class TWordIndex {
 public:
  explicit TWordIndex(const TWordList<N>& List) : FList(List) {
    for (size_t i = 0; i < N; ++i) {
      size_t slot = Hash(List.Words[i]) & kMask;
      while (FSlots[slot] != 0) slot = (slot + 1) & kMask;
      FSlots[slot] = static_cast<uint16_t>(i + 1);
    }
  }

  TCVLTokenOperator Find(std::u16string_view Word) const noexcept {
    for (size_t slot = Hash(Word) & kMask; FSlots[slot] != 0; slot = (slot + 1) & kMask) {
      const size_t index = FSlots[slot] - 1u;
      if (SameString(FList.Words[index], Word)) return FList.Operations[index];
    }
    return toNONE;
  }

 private:
  static constexpr size_t kSlots = std::bit_ceil(2 * N + 1);
  static constexpr size_t kMask = kSlots - 1;
  static_assert(N < 65535, "a slot holds a word's number in 16 bits");

  static size_t Hash(std::u16string_view Word) noexcept {
    size_t length = Word.size();
    while (length > 0 && Word[length - 1] == u' ') --length;
    size_t hash = 14695981039346656037u;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ UpperCharMap[Word[i]]) * 1099511628211u;
    return hash ^ (hash >> 29);
  }

  const TWordList<N>& FList;
  std::array<uint16_t, kSlots> FSlots{};
};

// One index per list (the list is the template's argument).
template <const auto& List>
TCVLTokenOperator Find(std::u16string_view Word) noexcept {
  static const TWordIndex<List.Words.size()> index(List);
  return index.Find(Word);
}

}  // namespace

std::span<const std::u16string_view> KeywordWords(TCVLKeywordRange Range) noexcept {
  switch (Range) {
    case TCVLKeywordRange::Function:
      return kFunctionWords.Words;
    case TCVLKeywordRange::Statement:
      return kStatementWords.Words;
    case TCVLKeywordRange::Control:
      return kControlWords.Words;
  }
  return {};
}

TCVLTokenOperator LookupKeyword(TCVLKeywordRange Range, std::u16string_view Word) noexcept {
  switch (Range) {
    case TCVLKeywordRange::Function:
      return Find<kFunctionWords>(Word);
    case TCVLKeywordRange::Statement:
      return Find<kStatementWords>(Word);
    case TCVLKeywordRange::Control:
      return Find<kControlWords>(Word);
  }
  return toNONE;
}

std::u16string_view FunctionCallWord(TCVLTokenOperator Operation) noexcept {
  if (!InRange(TCVLKeywordRange::Function, Operation)) return {};
  return kEntries[static_cast<size_t>(Operation - kFirstFunctionOperator)].CallWord;
}

// ---- The grammar's handler tables ----

void TCVLExprGrammar::LoadHandlerTables() noexcept {
  for (const TEntry& e : kEntries) {
    if (InRange(TCVLKeywordRange::Function, e.Operation)) {
      FFunctionsTable[static_cast<size_t>(e.Operation - kFirstFunctionOperator)] = e.Handler;
    } else if (InRange(TCVLKeywordRange::Statement, e.Operation)) {
      FStatementsTable[static_cast<size_t>(e.Operation - kFirstStatementOperator)] = e.Handler;
    } else {
      FControlsTable[static_cast<size_t>(e.Operation - kFirstControlOperator)] = e.ControlHandler;
    }
  }
}

}  // namespace cvl
