// Procedural statements of transactions and databases: START TRANSACTION,
// COMMIT, ROLLBACK and USE.
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLTokenTreePtr TCVLExprParser::ParseCOMMIT(TCVLParseOptions /*Options*/, const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toCOMMIT);
  NextToken();
  SkipSymbol(u"WORK");
  if (CheckSymbol(u"NO")) {
    NextToken();
    ErrorIfNotSymbol(u"FLUSH");
    node->AddArgument(GetNewExprToken(ttCLAUSE, toNONE).release());
    NextToken();
  } else {
    node->AddArgument(nullptr);
  }
  return node;
}

TCVLTokenTreePtr TCVLExprParser::ParseROLLBACK(TCVLParseOptions /*Options*/,
                                               const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toROLLBACK);
  NextToken();
  SkipSymbol(u"WORK");
  return node;
}

}  // namespace cvl
