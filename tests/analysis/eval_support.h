// What the evaluator tests share: an evaluator whose column values come
// from a table the test fills (standing for the current row, as the local
// evaluator reads it), and a fixture that compiles a text with the fake
// session of analysis_support.h and evaluates it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cvleval.h"
#include "analysis_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlvalue.h"

namespace cvl::test {

/// An evaluator whose column references read Row (a missing name is NULL)
/// at every evaluation, and which counts what it was asked.
class TTestEvaluator : public TCVLExprEvaluator {
 public:
  TTestEvaluator() : TCVLExprEvaluator(kCharacterSetUnicode) {}

  /// Column values by upper-case name, as text converted to the column's type.
  std::map<std::u16string, std::optional<std::u16string>> Row;
  /// Dynamic parameter values by token, bound at every evaluation.
  std::map<const TCVLExprToken*, std::optional<std::u16string>> Params;
  /// Literal conversions of constants (value objects made for them).
  int32_t ConstantsConverted = 0;
  /// Constants visited by the walk.
  int32_t ConstantVisits = 0;
  int32_t ValuesFreed = 0;

  void GetValue(TCVLExprToken* Token) override {
    const bool fresh = Token->GetValue() == nullptr;
    TCVLExprEvaluator::GetValue(Token);
    if (Token->GetTokenType() == ttCONST) {
      ++ConstantVisits;
      if (fresh) ++ConstantsConverted;
    }
    std::optional<std::u16string> text;
    if (Token->GetTokenType() == ttCOLUMNREF) {
      const auto found = Row.find(UpperCaseString(Token->GetName()));
      if (found != Row.end()) text = found->second;
    } else if (Token->GetTokenType() == ttDYNPARAMREF) {
      const auto found = Params.find(Token);
      if (found != Params.end()) text = found->second;
    } else {
      return;
    }
    TCVLValue& value = *Token->GetValue();
    if (text)
      value.SetAsString(*text);
    else
      value.SetAsNull(true);
  }

  void FreeValue(TCVLExprToken* Token) override {
    if (Token->GetValue() != nullptr) ++ValuesFreed;
    TCVLExprEvaluator::FreeValue(Token);
  }
};

/// The outcome of one evaluation: the error code (0 when none) and the
/// result's text ("NULL" for NULL) and data type.
struct TEvalResult {
  int32_t Code = 0;
  std::u16string Text;
  int32_t DataType = 0;
  std::u16string Message;
};

/// A session, an evaluator and the expression being evaluated.
class TEvalFixture {
 public:
  TFakeSession Session;
  TTestEvaluator Evaluator;
  std::unique_ptr<TTestExpr> Expr;

  /// Compiles Text (a failure fails the test) and returns its tree.
  TCVLExprToken* Compile(const std::u16string& Text) {
    Expr = std::make_unique<TTestExpr>(Session, Text);
    const TCompileError error = CompileError(*Expr);
    EXPECT_EQ(error.Code, 0) << U8(error.Message);
    return Expr->GetTokens();
  }

  /// Evaluates Tree once more (initialised already) and reports the result.
  TEvalResult Evaluate(TCVLExprToken* Tree) {
    TEvalResult result;
    try {
      Evaluator.Evaluate(Tree);
      const TCVLValue& value = *Tree->GetValue();
      result.Text = value.GetNull() ? u"NULL" : value.GetAsString();
      result.DataType = value.GetDataType();
    } catch (const ECVLException& e) {
      result.Code = e.GetErrorCode();
      result.Message = e.GetErrorMsg();
    }
    return result;
  }

  /// Compiles, initialises, evaluates once and resets.
  TEvalResult Run(const std::u16string& Text) {
    TCVLExprToken* tree = Compile(Text);
    if (tree == nullptr) return {-1, u"no tree", 0, {}};
    Evaluator.Initialize(tree);
    TEvalResult result = Evaluate(tree);
    Evaluator.Reset(tree);
    return result;
  }
};

/// A test over a TEvalFixture that checks tables of texts and their results.
class TEvalTest : public ::testing::Test {
 protected:
  struct TCase {
    const char16_t* Text;
    const char16_t* Expected;  // the result's text, "NULL" for NULL
  };

  /// Each text evaluates without error to its expected text.
  void Check(const std::vector<TCase>& Cases) {
    for (const TCase& c : Cases) {
      SCOPED_TRACE(U8(c.Text));
      const TEvalResult r = f.Run(c.Text);
      EXPECT_EQ(r.Code, 0) << U8(r.Message);
      EXPECT_EQ(U8(r.Text), U8(c.Expected));
    }
  }

  TEvalFixture f;
};

}  // namespace cvl::test
