// A small catalog behind the compiled expression's contract, for the tests
// of name binding and query validation: the tables t(a, x, y, z, k),
// u(k, x) and docs(k, body, note), statements parsed with the parser's
// statement entry, names bound by table and column, "*" expanded into the
// columns of the tables, and every catalog read begun and ended recorded.
// Also a compact description of a validated query: its select columns, and
// where its joins and conditions ended up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprparser.h"

namespace cvl::test {

/// One column of a catalog table.
struct TCatalogColumn {
  std::u16string Name;
  TColumnType Type;
};

/// The session's compiling objects and its catalog.
struct TFakeCatalog {
  TCVLExprParser Parser;
  TCVLExprValidater Validater;
  TCVLExprBuilder Builder;
  std::vector<std::pair<std::u16string, std::vector<TCatalogColumn>>> Tables = {
      {u"t",
       {{u"a", {kTypeInteger}},
        {u"x", {kTypeInteger}},
        {u"y", {kTypeChar, kSubTypeNone, 20}},
        {u"z", {kTypeChar, kSubTypeNone, 600}},
        {u"k", {kTypeInteger}}}},
      {u"u", {{u"k", {kTypeInteger}}, {u"x", {kTypeInteger}}}},
      {u"docs", {{u"k", {kTypeInteger}}, {u"body", {kTypeBlob}}, {u"note", {kTypeBlob, kSubTypeCLOB}}}},
  };
  /// Catalog reads begun and not yet ended.
  int32_t OpenReads = 0;

  const std::vector<TCatalogColumn>* FindTable(const std::u16string& Name) const {
    for (const auto& [name, columns] : Tables)
      if (SameString(name, Name)) return &columns;
    return nullptr;
  }
};

/// A statement compiled against the fake catalog.
class TCatalogExpr : public TCVLCompiledExpr {
 public:
  TCatalogExpr(TFakeCatalog& Catalog, const std::u16string& Text) : FCatalog(Catalog) { SetExpression(Text); }
  ~TCatalogExpr() override { Clear(); }

  TCVLTokenTreePtr Parse() override {
    FCatalog.Parser.Initialize(*this);
    return FCatalog.Parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
  }

  void Validate() override {
    TCVLExprValidater& validater = FCatalog.Validater;
    validater.Initialize(*this);
    ValidateOrUnlock(validater, *this);
  }

  void Unlock() override {
    FCatalog.Validater.Initialize(*this);
    FCatalog.Validater.Unlock();
  }

  std::u16string Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                       bool ShowParameterValues) override {
    return BuildText(FCatalog.Builder, Token, Plan, PlanCosts, ShowParameterValues);
  }

  // A read is marked on its token, so that ending it twice (or ending one
  // never begun) does nothing.
  void BeginReadTokenCatalog(TCVLExprToken* Token) override {
    ++FCatalog.OpenReads;
    Token->SetDatabaseOpen(true);
  }
  void EndReadTokenCatalog(TCVLExprToken* Token) override {
    if (!Token->GetDatabaseOpen()) return;
    --FCatalog.OpenReads;
    Token->SetDatabaseOpen(false);
  }

  bool ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken) override {
    return ColumnToken->GetTokenType() == ttCOLUMNREF &&
           FindColumn(TableToken, ColumnToken->GetName(), nullptr);
  }

  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override {
    if (ReferenceType == ttTABLEREF) {
      if (Token->GetTokenOperator() != toDERIVED && FCatalog.FindTable(Token->GetName()) == nullptr)
        ExpressionError(u"The table " + Token->GetName() + u" does not exist", Token->GetLine(),
                        Token->GetCol());
      return;
    }
    if (ReferenceType != ttCOLUMNREF) return;
    TColumnType type;
    if (Token->GetSourceToken() == nullptr || !FindColumn(Token->GetSourceToken(), Token->GetName(), &type))
      ExpressionError(u"The column " + Token->GetName() + u" does not exist", Token->GetLine(),
                      Token->GetCol());
    Token->SetDataType(type.DataType);
    Token->SetSubType(type.SubType);
    Token->SetLength(type.Length);
    Token->SetScale(type.Scale);
  }

  void ExpandAllSelectColumns(TCVLExprToken* QueryToken, TCVLExprToken* TableToken,
                              TCVLExprToken* SelectColumnToken, int32_t& Index) override {
    TCVLExprToken* selectList = QueryToken->GetArgumentTokens(2);
    selectList->DeleteArgument(Index);
    TCVLExprToken* freed = SelectColumnToken;
    FreeTokens(freed);
    const TCVLExprToken* from = QueryToken->GetArgumentTokens(6);
    for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
      TCVLExprToken* table = from->GetArgumentTokens(i);
      if (TableToken != nullptr && table != TableToken) continue;
      const std::vector<TCatalogColumn>* columns = FCatalog.FindTable(table->GetName());
      if (columns == nullptr) continue;  // a derived table: the fake expands catalog tables
      for (const TCatalogColumn& column : *columns) {
        auto reference = std::make_unique<TCVLExprToken>();
        reference->SetTokenType(ttCOLUMNREF);
        reference->SetName(column.Name);
        reference->SetSourceToken(table);
        reference->SetDataType(column.Type.DataType);
        reference->SetSubType(column.Type.SubType);
        reference->SetLength(column.Type.Length);
        auto selectColumn = std::make_unique<TCVLExprToken>();
        selectColumn->SetTokenType(ttSELECTCOLUMN);
        selectColumn->AddArgument(reference.release());
        selectList->InsertArgument(Index++, selectColumn.release());
      }
    }
  }

 private:
  // The column Name of a FROM table: a catalog table's, or a derived
  // table's select column.
  bool FindColumn(const TCVLExprToken* Table, const std::u16string& Name, TColumnType* Type) const {
    if (Table->GetTokenOperator() == toDERIVED) {
      const TCVLExprToken* selectList = Table->GetArgumentTokens(0)->GetArgumentTokens(2);
      for (int32_t i = 0; i < selectList->GetNumArguments(); ++i) {
        const TCVLExprToken* column = selectList->GetArgumentTokens(i);
        if (column->GetHidden() || !SameString(column->GetCorrelationName(), Name)) continue;
        if (Type != nullptr) *Type = {column->GetDataType(), column->GetSubType(), column->GetLength()};
        return true;
      }
      return false;
    }
    const std::vector<TCatalogColumn>* columns = FCatalog.FindTable(Table->GetName());
    if (columns == nullptr) return false;
    for (const TCatalogColumn& column : *columns) {
      if (!SameString(column.Name, Name)) continue;
      if (Type != nullptr) *Type = column.Type;
      return true;
    }
    return false;
  }

  TFakeCatalog& FCatalog;
};

/// Compiles Text against the catalog; the message of the error raised, or
/// empty when it compiled.
inline std::u16string CompileMessage(TCatalogExpr& Expr) {
  try {
    Expr.Compile();
  } catch (const ECVLException& e) {
    return e.GetErrorMsg();
  }
  return {};
}

/// The select columns of a query: "name" for a visible column, "[name]" for
/// a hidden one, separated by ", ".
inline std::string SelectColumns(const TCVLExprToken* Query) {
  std::string text;
  const TCVLExprToken* selectList = Query->GetArgumentTokens(2);
  for (int32_t i = 0; i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* column = selectList->GetArgumentTokens(i);
    if (!text.empty()) text += ", ";
    const std::string name = U8(column->GetCorrelationName());
    text += column->GetHidden() ? "[" + name + "]" : name;
  }
  return text;
}

/// Where the FROM list's tables, joins and conditions stand after
/// validation: per table "name {conditions} JOINKIND target ON condition"
/// (names without quotes),
/// tables separated by "; ", then " WHERE condition" when the WHERE list
/// holds one.
inline std::string DescribeFrom(TCatalogExpr& Expr, const TCVLExprToken* Query) {
  // Names are written without their quotes, for reading.
  const auto text = [&Expr](const TCVLExprToken* Token) {
    std::string sql = U8(Expr.Build(Token, false, false, false));
    sql.erase(std::remove(sql.begin(), sql.end(), '"'), sql.end());
    return sql;
  };
  std::string description;
  const TCVLExprToken* from = Query->GetArgumentTokens(6);
  for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
    const TCVLExprToken* table = from->GetArgumentTokens(i);
    if (i > 0) description += "; ";
    description += U8(table->GetCorrelationName().empty() ? table->GetName() : table->GetCorrelationName());
    const TCVLExprToken* conditions = table->GetArgumentTokens(1);
    if (conditions != nullptr && conditions->GetNumArguments() > 0)
      description += " {" + text(conditions->GetArgumentTokens(0)) + "}";
    const TCVLExprToken* joins = table->GetArgumentTokens(2);
    for (int32_t k = 0; joins != nullptr && k < joins->GetNumArguments(); ++k) {
      const TCVLExprToken* join = joins->GetArgumentTokens(k);
      description += " " + TokenOperatorName(join->GetTokenOperator()) + " ";
      const TCVLExprToken* target = join->GetTargetToken();
      description +=
          U8(target->GetCorrelationName().empty() ? target->GetName() : target->GetCorrelationName());
      if (join->GetNumArguments() > 0) description += " ON " + text(join->GetArgumentTokens(0));
    }
  }
  const TCVLExprToken* where = Query->GetNumArguments() > 7 ? Query->GetArgumentTokens(7) : nullptr;
  if (where != nullptr && where->GetNumArguments() > 0)
    description += " WHERE " + text(where->GetArgumentTokens(0));
  return description;
}

}  // namespace cvl::test
