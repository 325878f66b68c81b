// Grammar of queries, object names and data-manipulation statements that this
// build does not parse yet: each routine below raises error 700 "Invalid
// expression <token> found, not supported yet" at the current token. A routine
// leaves this file when its grammar is built.
#include "sql/cvlexprparser.h"

namespace cvl {

TCVLTokenTreePtr TCVLExprParser::ParseQuery(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}

TCVLTokenTreePtr TCVLExprParser::ParseDELETE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseEMPTYTABLE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseINSERT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseSELECT(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}
TCVLTokenTreePtr TCVLExprParser::ParseUPDATE(TCVLParseOptions /*Options*/) {
  NotSupportedYet();
}

}  // namespace cvl
