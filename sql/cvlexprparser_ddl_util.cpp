// Small node builders and word checks shared by the grammar of definition
// and administrative statements.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// The release comes after AddArgument, so a child that could not be added is still freed by Child.
void TCVLExprGrammar::DdlAppend(TCVLExprToken& Node, TCVLTokenTreePtr Child) {
  // The child stays owned by Child until the slot holds it.
  Node.AddArgument(Child.get());
  static_cast<void>(Child.release());
}

TCVLTokenTreePtr TCVLExprGrammar::DdlClause(TCVLTokenOperator Operation) const {
  return GetNewExprToken(ttCLAUSE, Operation);
}

// The value is kept as the text TRUE or FALSE; without Typed no data type is set here.
TCVLTokenTreePtr TCVLExprGrammar::DdlFlag(bool Value, bool Typed) const {
  TCVLTokenTreePtr flag = GetNewExprToken(ttCONST, toNONE);
  if (Typed) flag->SetDataType(4);
  flag->SetTokenConstant(Value ? u"TRUE" : u"FALSE");
  return flag;
}

// Null means the keyword was absent; once it is passed, a value has to follow.
TCVLTokenTreePtr TCVLExprGrammar::DdlOptionalValue(std::u16string_view Keyword) {
  if (!SkipSymbol(Keyword)) return nullptr;
  return ParseValue(TCVLParseOptions{});
}

TCVLTokenTreePtr TCVLExprGrammar::DdlOptionalClause(std::u16string_view Keyword) {
  if (!CheckSymbol(Keyword)) return nullptr;
  TCVLTokenTreePtr clause = DdlClause();
  NextToken();
  return clause;
}

// The words must follow one another in the given order, and the first one missing is the error.
void TCVLExprGrammar::DdlRequire(std::initializer_list<std::u16string_view> Words) {
  for (std::u16string_view word : Words) ErrorIfNotSkipSymbol(word);
}

// First decides: if it is absent the result is false, and after it the words in Rest are
// mandatory.
bool TCVLExprGrammar::DdlSkipWords(std::u16string_view First,
                                   std::initializer_list<std::u16string_view> Rest) {
  if (!SkipSymbol(First)) return false;
  DdlRequire(Rest);
  return true;
}

TCVLTokenTreePtr TCVLExprGrammar::DdlStatement(TCVLTokenOperator Operation) {
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, Operation);
  NextToken();
  return statement;
}

// Strips the schema qualifier option whatever the caller passed; the other options stay.
TCVLTokenTreePtr TCVLExprGrammar::DdlTableName(TCVLParseOptions Options) {
  return ParseTableName(Options - TCVLParseOptions{poAllowSchemaQualifier}, std::u16string());
}

// Null if First is absent; otherwise the clause, with the words in Rest already passed.
TCVLTokenTreePtr TCVLExprGrammar::DdlOptionalPhrase(std::u16string_view First,
                                                    std::initializer_list<std::u16string_view> Rest) {
  TCVLTokenTreePtr clause = DdlOptionalClause(First);
  if (clause != nullptr) DdlRequire(Rest);
  return clause;
}

// NO alone commits to this phrase, so a caller must test other options that start with NO first.
TCVLTokenTreePtr TCVLExprGrammar::DdlNoBackupFiles() {
  if (!CheckSymbol(u"NO")) return nullptr;
  TCVLTokenTreePtr flag = DdlFlag(true);
  NextToken();
  DdlRequire({u"BACKUP", u"FILES"});
  return flag;
}

}  // namespace cvl
