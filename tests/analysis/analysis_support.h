// A small stand-in for the session and the catalog that the analysis tests
// compile against: one parser, validater and builder shared by every
// expression (as a session holds them), a few tables of typed columns, and a
// compiled expression whose Parse runs the parser's expression entry and
// whose Validate runs the validater. Names are bound from the column table;
// every contract call is recorded so that a test can see the order of the
// calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl::test {

/// The type of a column of the fake catalog.
struct TColumnType {
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  int32_t Collation = 0;
};

/// What a session holds for compiling, and the catalog it binds against.
struct TFakeSession {
  TFakeSession() {
    Table.SetTokenType(ttTABLEREF);
    Table.SetName(u"Items");
    OtherTable.SetTokenType(ttTABLEREF);
    OtherTable.SetName(u"Orders");
  }

  TCVLExprParser Parser;
  TCVLExprValidater Validater;
  TCVLExprBuilder Builder;
  /// The columns of the table Items (names compare ignoring case).
  std::map<std::u16string, TColumnType> Columns = {
      {u"ACTIVE", {kTypeBoolean}},
      {u"QTY", {kTypeInteger}},
      {u"SMALL", {kTypeSmallInt}},
      {u"PRICE", {kTypeDecimal, 0, 0, 2}},
      {u"CODE", {kTypeChar, kSubTypeFixed, 5, 0, 1033}},
      {u"NOTE", {kTypeChar, kSubTypeNone, 10, 0, 2057}},
      {u"ID", {kTypeChar, kSubTypeGUID, 38}},
      {u"BORN", {kTypeDate}},
  };
  /// The table bound columns point at; OtherTable stands for a second one.
  TCVLExprToken Table;
  TCVLExprToken OtherTable;
  /// Contract calls in order ("Bind QTY", "Found QTY", "Unbind QTY" ...).
  std::vector<std::string> Calls;
};

/// Runs Validater, initialised for Expr already; a failed validation ends the
/// catalog reads it began (Unlock) before the error goes on, as a session
/// does.
inline void ValidateOrUnlock(TCVLExprValidater& Validater, TCVLCompiledExpr& Expr) {
  try {
    Validater.Validate();
  } catch (...) {
    Validater.Initialize(Expr);
    Validater.Unlock();
    throw;
  }
}

/// The builder's text of Token with the options a compiled expression's
/// Build is given.
inline std::u16string BuildText(TCVLExprBuilder& Builder, const TCVLExprToken* Token, bool Plan,
                                bool PlanCosts, bool ShowParameterValues) {
  Builder.ClearExpr();
  Builder.SetIncludePlan(Plan);
  Builder.SetIncludePlanCosts(PlanCosts);
  Builder.SetIncludeParameterValues(ShowParameterValues);
  Builder.BuildExpr(Token);
  return Builder.GetExpressionLiteral();
}

/// A compiled expression of the kind the layers above define.
class TTestExpr : public TCVLCompiledExpr {
 public:
  explicit TTestExpr(TFakeSession& Session, const std::u16string& Text = {}) : FSession(Session) {
    SetExpression(Text);
  }
  ~TTestExpr() override { Clear(); }

  /// The data type (and subtype) Validate asks of the whole expression.
  int32_t RequiredDataType = 0;
  int32_t RequiredSubType = 0;
  /// Validate asks for conditions to be rewritten (as filters do).
  bool TransformBooleans = false;
  /// Parse options of the expression entry.
  TCVLParseOptions Options = {poAllowParameters, poAllowRowValues, poAllowContains};
  /// Runs while a column is bound (to compile another expression then).
  std::function<void(TCVLExprToken&)> OnBind;

  TCVLTokenTreePtr Parse() override {
    FSession.Parser.Initialize(*this);
    return FSession.Parser.ParseExpr(Options);
  }

  void Validate() override {
    TCVLExprValidater& validater = FSession.Validater;
    validater.Initialize(*this);
    validater.SetRequiredDataType(RequiredDataType);
    validater.SetRequiredSubType(RequiredSubType);
    validater.SetTransformBooleans(TransformBooleans);
    ValidateOrUnlock(validater, *this);
  }

  std::u16string Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                       bool ShowParameterValues) override {
    return BuildText(FSession.Builder, Token, Plan, PlanCosts, ShowParameterValues);
  }

  /// Like a cursor's filter, the expression belongs to the table Items.
  std::u16string DefaultTableName(const TCVLExprToken* /*Token*/) override {
    return FSession.Table.GetName();
  }

  void BindReference(TCVLExprToken* Token, TCVLTokenType /*ReferenceType*/) override {
    const std::u16string name = UpperCaseString(Token->GetName());
    FSession.Calls.push_back("Bind " + U8(name));
    const auto found = FSession.Columns.find(name);
    if (found == FSession.Columns.end())
      ExpressionError(u"The column " + Token->GetName() + u" does not exist", Token->GetLine(),
                      Token->GetCol());
    const TColumnType& type = found->second;
    Token->SetDataType(type.DataType);
    Token->SetSubType(type.SubType);
    Token->SetLength(type.Length);
    Token->SetScale(type.Scale);
    Token->SetCollation(type.Collation);
    Token->SetSourceToken(&FSession.Table);
    if (OnBind) OnBind(*Token);
  }

  void UnbindReference(TCVLExprToken* Token) override {
    if (Token->GetTokenType() == ttCOLUMNREF)
      FSession.Calls.push_back("Unbind " + U8(UpperCaseString(Token->GetName())));
  }

  void ColumnFound(TCVLExprToken* Token) override {
    FSession.Calls.push_back("Found " + U8(UpperCaseString(Token->GetName())));
  }

  void ExpressionCompiled() override { FSession.Calls.push_back("Compiled"); }
  void ExpressionDecompiled() override { FSession.Calls.push_back("Decompiled"); }

 private:
  TFakeSession& FSession;
};

/// The outcome of compiling one text: the error raised (code 0 when none).
struct TCompileError {
  int32_t Code = 0;
  std::u16string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

/// Compiles Expr and returns the error it raised, if any.
inline TCompileError CompileError(TTestExpr& Expr) {
  TCompileError error;
  try {
    Expr.Compile();
  } catch (const ECVLException& e) {
    error.Code = e.GetErrorCode();
    error.Message = e.GetErrorMsg();
    error.Line = e.GetErrorLine();
    error.Column = e.GetErrorColumn();
  }
  return error;
}

/// The whole text of error 700 at Line and Column with Detail.
inline std::u16string Error700(int32_t Line, int32_t Column, const std::u16string& Detail) {
  return u"An error was found in the expression at line " + UTF8ToUTF16(std::to_string(Line)) +
         u" and column " + UTF8ToUTF16(std::to_string(Column)) + u" (" + Detail + u")";
}

}  // namespace cvl::test
