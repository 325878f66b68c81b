// A routine or statement compiled against the fake catalog of
// catalog_support.h, for the tests of routines and statements: the entry is
// chosen by the text's first word (FUNCTION, TRIGGER, PROCEDURE, anything
// else an SQL statement); queries are allowed in routine bodies, as in a
// routine created by an SQL statement. In a trigger (of the table t) the
// qualifiers OldRow and NewRow name its rows as its operation allows. The
// catalog knows one procedure, p2, and records the procedure and database
// calls of the contract.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_support.h"
#include "sql/cvlexprslots.h"

namespace cvl::test {

/// A routine or statement compiled against the fake catalog.
class TRoutineExpr : public TCatalogExpr {
 public:
  TRoutineExpr(TFakeCatalog& Catalog, const std::u16string& Text, int32_t TriggerOperation = 2)
      : TCatalogExpr(Catalog, Text), FCatalog(Catalog), FTriggerOperation(TriggerOperation) {}

  std::u16string GetTypeName() const override { return IsStatement() ? u"statement" : u"routine"; }

  TCVLTokenTreePtr Parse() override {
    if (IsStatement()) return TCatalogExpr::Parse();
    TCVLExprParser& parser = FCatalog.Parser;
    parser.Initialize(*this);
    const TCVLParseOptions options{poCheckEndRoutine, poAllowQueries, poAllowTableQualifier};
    if (StartsWith(u"FUNCTION")) return parser.ParseFunctionRoutine(options);
    if (StartsWith(u"TRIGGER"))
      return parser.ParseTriggerRoutine(
          options + TCVLParseOptions{poNoParameters, poAllowExceptionHandling, poAllowRetry});
    return parser.ParseProcedureRoutine(
        options + TCVLParseOptions{poAllowCursorReturn, poAllowOutParameters, poAllowDatabaseUse});
  }

  void CheckForRowColumn(TCVLExprToken* Token) override {
    const TCVLExprToken* trigger = Token;
    while (trigger != nullptr && trigger->GetTokenType() != ttTRIGGER) trigger = trigger->GetUpperToken();
    if (trigger == nullptr) {
      TCatalogExpr::CheckForRowColumn(Token);
      return;
    }
    Token->SetTokenType(ttROWCOLUMNREF);
    const TCVLExprToken* rows = trigger->GetArgumentTokens(kRoutineRows);
    const std::u16string& row = Token->GetSourceName();
    if (SameString(row, u"OldRow") && FTriggerOperation != 1)
      Token->SetSourceToken(rows->GetArgumentTokens(0));
    if (SameString(row, u"NewRow") && FTriggerOperation != 3)
      Token->SetSourceToken(rows->GetArgumentTokens(1));
  }

  /// The catalog's one procedure, p2(a INTEGER, b VARCHAR(10)); every
  /// other name is unknown.
  TCVLTokenTreePtr GetProcedureParamToken(const std::u16string& /*ProcedureName*/, int32_t Index) override {
    if (Index > 1) return nullptr;
    TCVLTokenTreePtr parameter(new TCVLExprToken());
    parameter->SetTokenType(ttPARAM);
    parameter->SetDataType(Index == 0 ? kTypeInteger : kTypeChar);
    parameter->SetLength(Index == 0 ? 0 : 10);
    return parameter;
  }
  void ProcedureFound(TCVLExprToken* Token) override { Calls.push_back("Found " + U8(Token->GetName())); }
  void UseDatabase(TCVLExprToken* Token) override {
    Calls.push_back("Use " + (Token != nullptr ? U8(Token->GetName()) : std::string("-")));
  }
  void UnlockDatabase(TCVLExprToken* Token) override {
    Calls.push_back("Unlock " + (Token != nullptr ? U8(Token->GetName()) : std::string("-")));
  }
  void ExpandAllInsertColumns(TCVLExprToken* TableToken, TCVLExprToken* ColumnListToken) override {
    const std::vector<TCatalogColumn>* columns = FCatalog.FindTable(TableToken->GetName());
    if (columns == nullptr) return;
    for (const TCatalogColumn& column : *columns) {
      auto reference = std::make_unique<TCVLExprToken>();
      reference->SetTokenType(ttCOLUMNREF);
      reference->SetName(column.Name);
      reference->SetSourceToken(TableToken);
      reference->SetDataType(column.Type.DataType);
      reference->SetLength(column.Type.Length);
      ColumnListToken->AddArgument(reference.release());
    }
  }

  /// The calls of the contract on procedures and databases, in order.
  std::vector<std::string> Calls;

  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override {
    if (ReferenceType == ttPROCREF) {
      if (!SameString(Token->GetName(), u"p2"))
        ExpressionError(u"The procedure " + Token->GetName() + u" does not exist", Token->GetLine(),
                        Token->GetCol());
      return;
    }
    if (ReferenceType == ttFUNCREF) {
      Token->SetDataType(kTypeInteger);
      return;
    }
    if (ReferenceType != ttROWCOLUMNREF) {
      TCatalogExpr::BindReference(Token, ReferenceType);
      return;
    }
    for (const TCatalogColumn& column : *FCatalog.FindTable(u"t"))
      if (SameString(column.Name, Token->GetName())) Token->SetDataType(column.Type.DataType);
  }

 private:
  bool StartsWith(std::u16string_view Word) const {
    return UpperCaseString(GetExpression()).rfind(Word, 0) == 0;
  }
  /// Texts that begin with no routine's header are SQL statements.
  bool IsStatement() const {
    return !StartsWith(u"FUNCTION") && !StartsWith(u"TRIGGER") && !StartsWith(u"PROCEDURE");
  }

  TFakeCatalog& FCatalog;
  int32_t FTriggerOperation;
};

}  // namespace cvl::test
