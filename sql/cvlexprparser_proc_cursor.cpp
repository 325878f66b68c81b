// Procedural statements of dynamic SQL and cursors: EXECUTE [IMMEDIATE],
// PREPARE, UNPREPARE, OPEN, CLOSE, REFRESH, FETCH and the cursor forms of
// INSERT, UPDATE and DELETE.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Token IDs of the FETCH orientations.
constexpr int32_t kFetchDefault = 0;
constexpr int32_t kFetchNext = 1;
constexpr int32_t kFetchPrior = 2;
constexpr int32_t kFetchFirst = 3;
constexpr int32_t kFetchLast = 4;
// ABSOLUTE and RELATIVE are the two orientations that carry a row value; ParseFETCH reads it after
// the word and stores it under the orientation node.
constexpr int32_t kFetchAbsolute = 5;
constexpr int32_t kFetchRelative = 6;

}  // namespace

// Rewrites the node in place, so the parent's pointer to it stays valid. With poConvertDynamic
// set, a bare column Qty arrives as a ttCOLUMNREF named Qty and leaves as a ttCONST whose constant
// is the text Qty. A null node, or options without poConvertDynamic, changes nothing.
void TCVLExprGrammar::ConvertDynamicName(TCVLExprToken* Node, TCVLParseOptions Options) {
  // Routine texts of old versions name columns and tables bare; newer texts
  // give the names as string expressions.
  if (Node == nullptr || !Options.Contains(poConvertDynamic)) return;
  // An expression that builds the name, such as a concatenation, has another token type and stays
  // as it was parsed.
  if (Node->GetTokenType() != ttCOLUMNREF && Node->GetTokenType() != ttFUNCREF) return;
  Node->SetTokenType(ttCONST);
  // The constant is taken from the name, so this has to run before the name is cleared; in the
  // other order the column name would be lost.
  Node->SetTokenConstant(Node->GetName());
  Node->SetName(u"");
  Node->SetDatabaseName(u"");
  Node->SetDataType(1);
}

// Without USING the result is a clause node with no arguments rather than null, so EXECUTE and
// OPEN can store it at a fixed position and a reader looks at its argument count.
TCVLTokenTreePtr TCVLExprGrammar::ParseUsingValues(TCVLParseOptions Options) {
  TCVLTokenTreePtr values = GetNewExprToken(ttCLAUSE, toNONE);
  if (SkipSymbol(u"USING")) {
    const TCVLParseOptions valueOptions = Options + TCVLParseOptions{poAllowTableQualifier};
    do {
      values->AddArgument(ParseOr(valueOptions).release());
    } while (SkipToken(u','));
  }
  return values;
}

// Makes one pair per column and fills in its left side; the right side is left for
// ParsePairValues, which must be called later on the same Pairs node. The list needs at least one
// column, as the first is read before any test for the closing parenthesis.
void TCVLExprGrammar::ParsePairColumns(TCVLExprToken& Pairs, TCVLParseOptions Options) {
  ErrorIfNotSkipToken(u'(');
  do {
    TCVLExprToken* pair = GetNewExprToken(ttCLAUSE, toNONE).release();
    Pairs.AddArgument(pair);
    pair->SetLeftToken(ParsePlusMinus(Options).release());
    ConvertDynamicName(pair->GetLeftToken(), Options);
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
}

// Joins values to columns by position. After the columns ('A', 'B'), the values 1, 2 complete the
// pairs A-1 and B-2. With no column list Pairs starts empty, so each value gets a new pair whose
// left side is not set, and the order of the values is then the only link to the columns.
void TCVLExprGrammar::ParsePairValues(TCVLExprToken& Pairs, TCVLParseOptions Options, bool AsTargets) {
  int32_t index = 0;
  do {
    TCVLExprToken* pair;
    if (index < Pairs.GetNumArguments()) {
      pair = Pairs.GetArgumentTokens(index);
    } else {
      pair = GetNewExprToken(ttCLAUSE, toNONE).release();
      Pairs.AddArgument(pair);
    }
    // FETCH stores into its items, so they are read as single values; INSERT supplies data and may
    // use a full expression for each item.
    pair->SetRightToken((AsTargets ? ParseValue(Options) : ParseOr(Options)).release());
    ++index;
  } while (SkipToken(u','));
}

// ---- Dynamic SQL ----

TCVLTokenTreePtr TCVLExprGrammar::ParseEXECUTE(TCVLParseOptions Options,
                                               const std::u16string& /*LabelName*/) {
  // The word after EXECUTE decides which operation the node gets, so the token is advanced before
  // the node is created.
  NextToken();
  TCVLTokenTreePtr node;
  if (CheckSymbol(u"IMMEDIATE")) {
    node = GetNewExprToken(ttCONTROL, toEXECUTEIMMEDIATE);
    NextToken();
    // Argument 0 is the SQL text here and a statement reference in the other branch; the USING
    // values follow as argument 1 in both forms. The caller's options are not passed on to the SQL
    // text.
    node->AddArgument(ParsePlusMinus({poAllowTableQualifier}).release());
  } else {
    node = GetNewExprToken(ttCONTROL, toEXECUTE);
    node->AddArgument(ParseStatementRef().release());
  }
  node->AddArgument(ParseUsingValues(Options).release());
  return node;
}

// Argument 0 is the statement reference and argument 1 the SQL text, which may be an expression
// that is put together when the routine runs.
TCVLTokenTreePtr TCVLExprGrammar::ParsePREPARE(TCVLParseOptions /*Options*/,
                                               const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toPREPARE);
  NextToken();
  node->AddArgument(ParseStatementRef().release());
  ErrorIfNotSkipSymbol(u"FROM");
  node->AddArgument(ParsePlusMinus({poAllowTableQualifier}).release());
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseUNPREPARE(TCVLParseOptions /*Options*/,
                                                 const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toUNPREPARE);
  NextToken();
  node->AddArgument(ParseStatementRef().release());
  return node;
}

// ---- Cursors ----

TCVLTokenTreePtr TCVLExprGrammar::ParseOPEN(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toOPEN);
  NextToken();
  node->AddArgument(ParseCursorRef().release());
  node->AddArgument(ParseUsingValues(Options).release());
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseCLOSE(TCVLParseOptions /*Options*/,
                                             const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toCLOSE);
  NextToken();
  node->AddArgument(ParseCursorRef().release());
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseREFRESH(TCVLParseOptions /*Options*/,
                                               const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toREFRESH);
  NextToken();
  node->AddArgument(ParseCursorRef().release());
  return node;
}

// Builds three arguments: the orientation, the cursor, and the column and target pairs or null.
// FETCH ABSOLUTE 5 FROM c INTO x gives an orientation with token ID 5 holding the value 5, then
// the cursor, then one pair with x on its right.
TCVLTokenTreePtr TCVLExprGrammar::ParseFETCH(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toFETCH);
  NextToken();
  TCVLExprToken* orientation = GetNewExprToken(ttCLAUSE, toNONE).release();
  node->AddArgument(orientation);
  int32_t kind = kFetchDefault;
  if (CheckSymbol(u"NEXT")) {
    kind = kFetchNext;
  } else if (CheckSymbol(u"PRIOR")) {
    kind = kFetchPrior;
  } else if (CheckSymbol(u"FIRST")) {
    kind = kFetchFirst;
  } else if (CheckSymbol(u"LAST")) {
    kind = kFetchLast;
  } else if (CheckSymbol(u"ABSOLUTE")) {
    kind = kFetchAbsolute;
  } else if (CheckSymbol(u"RELATIVE")) {
    kind = kFetchRelative;
  }
  orientation->SetTokenID(kind);
  // With no orientation word the current token is already FROM, which must stay in place for the
  // check below.
  if (kind != kFetchDefault) NextToken();
  if (kind == kFetchAbsolute || kind == kFetchRelative) orientation->AddArgument(ParseValue({}).release());

  ErrorIfNotSkipSymbol(u"FROM");
  node->AddArgument(ParseCursorRef().release());

  // A column list alone is enough to enter this branch, but INTO is then required: columns without
  // targets raise an error.
  if (CheckToken(u'(') || CheckSymbol(u"INTO")) {
    TCVLExprToken* pairs = GetNewExprToken(ttCLAUSE, toNONE).release();
    node->AddArgument(pairs);
    if (CheckToken(u'(')) ParsePairColumns(*pairs, Options);
    ErrorIfNotSkipSymbol(u"INTO");
    ParsePairValues(*pairs, Options, true);
  } else {
    node->AddArgument(nullptr);
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseINSERTCURSOR(TCVLParseOptions Options,
                                                    const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toINSERTCURSOR);
  NextToken();
  ErrorIfNotSkipSymbol(u"INTO");
  node->AddArgument(ParseCursorRef().release());
  TCVLExprToken* pairs = GetNewExprToken(ttCLAUSE, toNONE).release();
  node->AddArgument(pairs);
  // The column list is optional, but when present it must be read first, because the values are
  // attached to the pairs it creates.
  if (CheckToken(u'(')) ParsePairColumns(*pairs, Options);
  ErrorIfNotSkipSymbol(u"VALUES");
  ErrorIfNotSkipToken(u'(');
  ParsePairValues(*pairs, Options, false);
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseUPDATECURSOR(TCVLParseOptions Options,
                                                    const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toUPDATECURSOR);
  NextToken();
  node->AddArgument(ParseCursorRef().release());
  ErrorIfNotSkipSymbol(u"SET");
  TCVLExprToken* pairs = GetNewExprToken(ttCLAUSE, toNONE).release();
  node->AddArgument(pairs);
  do {
    TCVLExprToken* pair = GetNewExprToken(ttCLAUSE, toNONE).release();
    pairs->AddArgument(pair);
    // The left side is read below the level of comparisons, which leaves the equals sign for the
    // check that follows; ParseOr would take the whole assignment as one comparison.
    pair->SetLeftToken(ParsePlusMinus(Options).release());
    ConvertDynamicName(pair->GetLeftToken(), Options);
    ErrorIfNotSkipToken(u'=');
    pair->SetRightToken(ParseOr(Options).release());
  } while (SkipToken(u','));
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseDELETECURSOR(TCVLParseOptions /*Options*/,
                                                    const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toDELETECURSOR);
  NextToken();
  ErrorIfNotSkipSymbol(u"FROM");
  node->AddArgument(ParseCursorRef().release());
  return node;
}

}  // namespace cvl
