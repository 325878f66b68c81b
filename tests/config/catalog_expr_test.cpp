/*
 * Checks expressions, statements and routine bodies against a test catalog: the names they bind
 * to, the token trees they produce and the wording of their errors. A test fills the Sales catalog
 * of a TCatalogConfig, ties an expression to its owner and catalog, often through Bound, and then
 * parses or compiles it. Parse hands the caller an unbound tree, while a compiled statement gives
 * its bound tree through GetTokens. Catalog and text have to be set before either call. A column
 * expression without a catalog binds to the column list of its owner instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog_support.h"
#include "foundation/cvlcollation.h"
#include "sql/cvlexprslots.h"

namespace cvl::test {
namespace {

// A column Total of table Orders(Qty, Price) in the Sales catalog.
struct TOrders {
  // Config must stay the first member: the two references below are initialised in order of
  // declaration and point into the catalog it holds.
  TCatalogConfig Config;
  TCVLBaseTable& Orders = AddTable(Config.Sales(), u"Orders", {u"Qty", u"Price"});
  TCVLColumn& Total = Orders.GetColumns().AddColumn(u"Total", kTypeInteger);
};

template <typename TExpr>
std::unique_ptr<TExpr> Bound(TCVLConfigObject* Owner, TCVLCatalogRoot* Catalog, const std::u16string& Text) {
  // Nothing is compiled here, so errors in Text surface in the caller's Compile. The owner may be
  // null for kinds that stand on their own, such as a statement or a script.
  auto expr = std::make_unique<TExpr>(Owner);
  expr->SetCatalog(Catalog);
  expr->SetExpression(Text);
  return expr;
}

TEST(CatalogExpr, EachKindNamesItselfInCompilationErrors) {
  TOrders db;
  TCVLCatalog& catalog = db.Config.Sales();
  TCVLProcedure& procedure =
      AddRoutine<TCVLProcedure>(catalog, catalog.GetDefaultSchema().GetProcedures(), u"P");
  struct TCase {
    std::unique_ptr<TCVLCatalogExpr> Expr;
    std::u16string TypeName;
  };
  // Each text is broken for its own kind. Where there is an owner, its name is part of the
  // expected type name, as in P procedure.
  TCase cases[] = {
      {Bound<TCVLCatalogExpr>(nullptr, &catalog, u"1 +"), u"expression"},
      {Bound<TCVLCatalogStatement>(nullptr, &catalog, u"SELECT FROM"), u"statement"},
      {Bound<TCVLComputedColumnExpr>(&db.Total, &catalog, u"Qty * "), u"Total computed column expression"},
      {Bound<TCVLGeneratedColumnExpr>(&db.Total, &catalog, u"Qty * "), u"Total generated column expression"},
      {Bound<TCVLDefaultColumnExpr>(&db.Total, &catalog, u"1 +"), u"Total column default expression"},
      {Bound<TCVLColumnExpr>(&db.Total, &catalog, u"1 +"), u"Total column expression"},
      {Bound<TCVLProcedureRoutine>(&procedure, &catalog, u"PROCEDURE P() BEGIN SELEC; END"), u"P procedure"},
      {Bound<TCVLScriptRoutine>(nullptr, &catalog, u"SCRIPT BEGIN SELEC; END"), u"script"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(U8(c.TypeName));
    EXPECT_EQ(c.Expr->GetTypeName(), c.TypeName);
    const ECVLException error = CatchCVL([&] { c.Expr->Compile(); });
    EXPECT_EQ(error.GetErrorCode(), 700);
    // Searching backwards from position 0 with a result of 0 tests for a prefix. The column number
    // and the reason that follow differ between the cases and are left unchecked.
    EXPECT_EQ(
        error.GetErrorMsg().rfind(u"An error was found in the " + c.TypeName + u" at line 1 and column", 0),
        0u)
        << U8(error.GetErrorMsg());
  }
}

TEST(CatalogExpr, RoutinesOfVersionsBefore204ConvertTheNamesOfDynamicSQL) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  TCVLProcedure& procedure =
      AddRoutine<TCVLProcedure>(catalog, catalog.GetDefaultSchema().GetProcedures(), u"P");
  struct TCase {
    int64_t Version;
    bool Converted;
  };
  // A raw Currency value has four decimal places, so 20300 is version 2.03 and 20400 is 2.04. The
  // middle case pins the boundary: 2.04 itself no longer converts.
  for (const TCase c : {TCase{20300, true}, TCase{20400, false}, TCase{20500, false}}) {
    SCOPED_TRACE(c.Version);
    TCVLProcedureRoutine body(&procedure);
    body.SetCatalog(&catalog);
    body.SetExpression(u"PROCEDURE P() BEGIN START TRANSACTION ON TABLES Orders; END");
    // Set after the text: a change of the body renews the routine version.
    procedure.SetRoutineVersion(Currency::FromRaw(c.Version));
    EXPECT_EQ(body.GetParseOptions().Contains(poConvertDynamic), c.Converted);
    EXPECT_TRUE(body.GetParseOptions().Contains(poAllowCursorReturn));
    TCVLTokenTreePtr tree = body.Parse();
    ASSERT_NE(tree, nullptr);
    bool constant = false, reference = false;
    // Held in a std::function because the lambda calls itself. It has to visit arguments as well
    // as left and right tokens, since Orders may hang on any of them.
    std::function<void(const TCVLExprToken*)> walk = [&](const TCVLExprToken* token) {
      if (token == nullptr) return;
      if (token->GetTokenType() == ttCONST && token->GetTokenConstant() == u"Orders") constant = true;
      if (token->GetName() == u"Orders") reference = true;
      for (int32_t i = 0; i < token->GetNumArguments(); ++i) walk(token->GetArgumentTokens(i));
      walk(token->GetLeftToken());
      walk(token->GetRightToken());
    };
    walk(tree.get());
    // Converted, the table name becomes a constant holding its text; otherwise it remains a name.
    // Exactly one of the two forms may occur in the tree.
    EXPECT_EQ(constant, c.Converted);
    EXPECT_EQ(reference, !c.Converted);
  }
  TCVLFunction& function = AddRoutine<TCVLFunction>(catalog, catalog.GetDefaultSchema().GetFunctions(), u"F");
  TCVLFunctionRoutine functionBody(&function);
  // The procedure bodies above have this option and a function's body must not.
  EXPECT_FALSE(functionBody.GetParseOptions().Contains(poAllowCursorReturn));
  EXPECT_EQ(functionBody.GetTypeName(), u"F function");
}

TEST(CatalogExpr, ColumnsFunctionsAndCollationsBindAndMissingNamesFailAtTheirPosition) {
  TOrders db;
  TCVLCatalog& catalog = db.Config.Sales();
  // Set before the statement is compiled, because the bound column token has to pick the
  // description up.
  db.Orders.GetColumns().FindColumn(u"Price")->SetDescription(u"unit price");
  TCVLFunction& tax = AddRoutine<TCVLFunction>(catalog, catalog.GetDefaultSchema().GetFunctions(), u"Tax");
  tax.GetResultParam().SetDataType(kTypeDecimal);
  tax.GetResultParam().SetScale(2);
  tax.GetParams().AddParam(u"Amount", kTypeInteger);

  auto statement =
      Bound<TCVLCatalogStatement>(nullptr, &catalog, u"SELECT Price AS P FROM Orders ORDER BY 1 COLLATE DEU");
  statement->Compile();
  const TCVLExprToken* query = statement->GetTokens();
  // The path goes from the select list to its first item, Price AS P, and from there to the column
  // token inside it.
  const TCVLExprToken* price =
      query->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0)->GetArgumentTokens(0);
  EXPECT_EQ(price->GetPosition(), 2);  // __RowID, Qty, Price
  EXPECT_EQ(price->GetCorrelationDescription(), u"unit price");
  // Functions bind through the contract: the call takes the result's type.
  TCVLExprToken call;
  // The token is built by hand to call the binding directly. TAX also shows that the function is
  // found whatever the letter case.
  call.SetTokenType(ttFUNCREF);
  call.SetName(u"TAX");
  statement->BindReference(&call, ttFUNCREF);
  EXPECT_EQ(call.GetDataType(), kTypeDecimal);
  EXPECT_EQ(call.GetScale(), 2);
  TCVLExprToken collation;
  collation.SetTokenType(ttCOLLATIONREF);
  collation.SetName(u"DEU_CI");
  statement->BindReference(&collation, ttCOLLATIONREF);
  int32_t identifier = collation.GetCollation();
  // The flags are cleared on a copy, so that the plain identifier can be compared while the token
  // still reports that it ignores case.
  ClearLocaleFlags(identifier);
  EXPECT_EQ(identifier, 1033);
  EXPECT_TRUE(collation.GetIgnoreCase());
  TCVLTokenTreePtr param = statement->GetFunctionParamToken(u"tax", 0);
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->GetDataType(), kTypeInteger);
  // Tax has one parameter, so index 1 gives null instead of raising. Asking for a procedure of
  // that name gives null too, as functions and procedures are looked up apart.
  EXPECT_EQ(statement->GetFunctionParamToken(u"tax", 1), nullptr);
  EXPECT_EQ(statement->GetProcedureParamToken(u"tax", 0), nullptr);
  TCVLExprToken missing;
  missing.SetTokenType(ttFUNCREF);
  missing.SetName(u"Nope");
  // The error must report the position stored in the token, so values are chosen that could not
  // come from the statement's own text.
  missing.SetLine(3);
  missing.SetCol(9);
  const ECVLException positioned = CatchCVL([&] { statement->BindReference(&missing, ttFUNCREF); });
  EXPECT_EQ(
      positioned.GetErrorMsg(),
      u"An error was found in the statement at line 3 and column 9 (The function Nope does not exist in the "
      u"schema Default)");

  struct TCase {
    std::u16string Text, Message;
  };
  const TCase failures[] = {
      {u"SELECT Missing FROM Orders", u"(The column Missing does not exist in the table Orders)"},
      {u"SELECT * FROM Nowhere", u"(The table or view Nowhere does not exist in the schema Default)"},
      {u"SELECT Qty FROM Orders ORDER BY 1 COLLATE XYZ", u"(The collation XYZ does not exist)"},
  };
  for (const TCase& c : failures) {
    SCOPED_TRACE(U8(c.Text));
    auto failing = Bound<TCVLCatalogStatement>(nullptr, &catalog, c.Text);
    const ECVLException error = CatchCVL([&] { failing->Compile(); });
    EXPECT_EQ(error.GetErrorCode(), 700);
    EXPECT_NE(error.GetErrorMsg().find(c.Message), std::u16string::npos) << U8(error.GetErrorMsg());
    // A failed compilation must not leave the statement marked as compiled.
    EXPECT_FALSE(failing->GetCompiled());
  }
}

TEST(CatalogExpr, StarExpandsTheVisibleColumnsOfEachTableInFromOrder) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  AddTable(catalog, u"a", {u"x", u"y"});
  AddTable(catalog, u"b", {u"z"});
  struct TCase {
    std::u16string Text;
    std::vector<std::u16string> Columns;
  };
  // The second case lists b before a and gets z first, so the order comes from FROM and not from
  // the order in which the tables were added.
  const TCase cases[] = {
      {u"SELECT * FROM a, b", {u"x", u"y", u"z"}},
      {u"SELECT * FROM b AS q, a", {u"z", u"x", u"y"}},
      {u"SELECT q.* FROM b AS q, a", {u"z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    auto statement = Bound<TCVLCatalogStatement>(nullptr, &catalog, c.Text);
    statement->Compile();
    const TCVLExprToken* list = statement->GetTokens()->GetArgumentTokens(kQuerySelectList);
    std::vector<std::u16string> names;
    // Hidden entries can be part of the expanded list and are left out of the comparison.
    for (int32_t i = 0; i < list->GetNumArguments(); ++i)
      if (!list->GetArgumentTokens(i)->GetHidden())
        names.push_back(list->GetArgumentTokens(i)->GetCorrelationName());
    EXPECT_EQ(names, c.Columns);
  }
  // Declared before insertColumns and so destroyed after it, because the expanded columns keep a
  // pointer to this token as their source.
  TCVLExprToken table;
  TCVLTokenTreePtr insertColumns(new TCVLExprToken());  // frees the columns it receives
  table.SetTokenType(ttTABLEREF);
  table.SetName(u"a");
  auto statement = Bound<TCVLCatalogStatement>(nullptr, &catalog, u"");
  statement->ExpandAllInsertColumns(&table, insertColumns.get());
  ASSERT_EQ(insertColumns->GetNumArguments(), 2);
  EXPECT_EQ(insertColumns->GetArgumentTokens(1)->GetName(), u"y");
  // Positions count the hidden row identifier as 0, which puts x at 1 and y at 2.
  EXPECT_EQ(insertColumns->GetArgumentTokens(1)->GetPosition(), 2);
  EXPECT_EQ(insertColumns->GetArgumentTokens(1)->GetSourceToken(), &table);
}

TEST(CatalogExpr, ANameInAnotherDatabaseIsReadUnderThatCatalogsReadAndReleased) {
  TCatalogConfig config;
  TCVLCatalog& archive = config.AddDatabase(u"Archive");
  AddTable(archive, u"Old", {u"v"});
  auto statement = Bound<TCVLCatalogStatement>(nullptr, &config.Sales(), u"");
  TCVLExprToken other, own;
  other.SetDatabaseName(u"archive");
  own.SetDatabaseName(u"Sales");
  // The statement already works in Sales, so this token opens nothing. Only the one naming Archive
  // starts a read, whatever its letter case.
  statement->BeginReadTokenCatalog(&other);
  statement->BeginReadTokenCatalog(&own);
  EXPECT_TRUE(other.GetDatabaseOpen());
  EXPECT_FALSE(own.GetDatabaseOpen());
  EXPECT_EQ(statement->GetCatalogForToken(&other), &archive);
  statement->EndReadTokenCatalog(&other);
  // Ending twice must be harmless: the log below holds a single end, and none at all for the
  // statement's own catalog.
  statement->EndReadTokenCatalog(&other);
  statement->EndReadTokenCatalog(&own);
  EXPECT_EQ(config.Reads, (std::vector<std::string>{"begin Archive", "end Archive"}));

  // USE switches the catalog until the unlock pass or a reset.
  TCVLExprToken use;
  use.SetName(u"Archive");
  statement->UseDatabase(&use);
  EXPECT_EQ(statement->GetCatalog(), &archive);
  statement->ResetCatalog();  // as the unlock pass does
  statement->UnlockDatabase(&use);
  statement->UseDatabase(nullptr);
  EXPECT_EQ(statement->GetCatalog(), &config.Sales());
  // The earlier pair of entries plus the two that come from using and unlocking Archive make four.
  // The null token adds none and leaves the catalog as it is.
  EXPECT_EQ(config.Reads.size(), 4u);

  TCVLExprToken unknown;
  unknown.SetName(u"Nowhere");
  unknown.SetLine(2);
  unknown.SetCol(5);
  EXPECT_EQ(
      CatchCVL([&] { statement->UseDatabase(&unknown); }).GetErrorMsg(),
      u"An error was found in the statement at line 2 and column 5 (The database Nowhere does not exist)");
}

TEST(CatalogExpr, QueriesAreClassifiedFromTheirTrees) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  AddTable(catalog, u"t", {u"a", u"b"});
  AddTable(catalog, u"u", {u"a"});
  struct TCase {
    std::u16string Text;
    bool SingleRow, Merged, Distinct, NoTable, Grouped, Ordered;
  };
  // The two unions differ only in ALL, which turns the distinct result off. Likewise COUNT(*)
  // alone yields a single row, while with GROUP BY the result counts as grouped.
  const TCase cases[] = {
      {u"SELECT COUNT(*) FROM t", true, false, false, false, false, false},
      {u"SELECT a FROM t UNION SELECT a FROM u", false, true, true, false, false, false},
      {u"SELECT a FROM t UNION ALL SELECT a FROM u", false, true, false, false, false, false},
      {u"SELECT 1", false, false, false, true, false, false},
      {u"SELECT DISTINCT a FROM t ORDER BY a", false, false, true, false, false, true},
      {u"SELECT a, COUNT(*) FROM t GROUP BY a", false, false, false, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    // Every query is classified from the bare parse tree and again from the compiled one, since
    // the answer must not depend on names being bound.
    for (const bool validated : {false, true}) {
      auto statement = Bound<TCVLCatalogStatement>(nullptr, &catalog, c.Text);
      // Lives outside the branch because query points into this tree until the end of the round.
      TCVLTokenTreePtr parsed;
      const TCVLExprToken* query;
      if (validated) {
        statement->Compile();
        query = statement->GetTokens();
      } else {
        parsed = statement->Parse();
        query = parsed.get();
      }
      EXPECT_EQ(catalog.ReturnsSingleRowResult(query), c.SingleRow) << validated;
      EXPECT_EQ(catalog.ReturnsMergedResult(query), c.Merged) << validated;
      EXPECT_EQ(catalog.ReturnsDistinctResult(query), c.Distinct) << validated;
      EXPECT_EQ(catalog.ReturnsNoTableResult(query), c.NoTable) << validated;
      EXPECT_EQ(catalog.ReturnsGroupedResult(query), c.Grouped) << validated;
      EXPECT_EQ(catalog.ReturnsOrderedResult(query), c.Ordered) << validated;
      EXPECT_FALSE(catalog.ReturnsMergedInputResult(query));
      // The queries of a union are chained through this argument. The first one reports the merged
      // result, and the one that follows counts as its input.
      const TCVLExprToken* next = query->GetArgumentTokens(kQueryNext);
      if (next != nullptr) {
        EXPECT_TRUE(catalog.ReturnsMergedInputResult(next));
      }
    }
  }
}

TEST(CatalogExpr, RenamingARoutineRewritesItsNameAndKeepsTheText) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  TCVLProcedure& procedure =
      AddRoutine<TCVLProcedure>(catalog, catalog.GetDefaultSchema().GetProcedures(), u"P");
  struct TCase {
    std::u16string Text, NewName, Renamed;
  };
  // A quoted name stays quoted, and Q 1 gains quotes because of its space. The blank before the
  // parentheses comes from the rewriting; the rest of the text is kept.
  const TCase cases[] = {
      {u"PROCEDURE P() BEGIN END", u"Q", u"PROCEDURE Q () BEGIN END"},
      {u"PROCEDURE \"P\"() BEGIN END", u"Q", u"PROCEDURE \"Q\" () BEGIN END"},
      {u"PROCEDURE P() BEGIN END", u"Q 1", u"PROCEDURE \"Q 1\" () BEGIN END"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCVLProcedureRoutine body(&procedure);
    body.SetCatalog(&catalog);
    body.SetExpression(c.Text);
    // Cleared after the text is set, so that a modified catalog afterwards can only be the work of
    // Rename.
    catalog.SetModified(false);
    body.Rename(c.NewName);
    EXPECT_EQ(body.GetExpression(), c.Renamed);
    EXPECT_TRUE(catalog.GetModified());
    EXPECT_NO_THROW(body.Parse());
  }
}

TEST(CatalogExpr, AColumnExpressionWithoutACatalogBindsToItsOwnColumnList) {
  TCatalogConfig config;
  // The list has no table behind it, so the parser, validater and builder are handed to it
  // directly.
  TCVLColumns columns(&config, nullptr);
  columns.SetParser(&config.Parser);
  columns.SetValidater(&config.Validater);
  columns.SetBuilder(&config.Builder);
  columns.AddColumn(u"Qty", kTypeInteger).SetOriginPosition(7);
  columns.AddColumn(u"Price", kTypeInteger);
  TCVLColumn& total = columns.AddColumn(u"Total", kTypeInteger);

  TCVLComputedColumnExpr computed(&total);
  computed.SetExpression(u"Qty * Price");
  computed.Compile();
  const TCVLExprToken* tree = computed.GetTokens();
  // Qty was given the origin position 7 and reports that. Price has none and reports its place in
  // the list, 1, counted from 0.
  EXPECT_EQ(tree->GetLeftToken()->GetPosition(), 7);
  EXPECT_EQ(tree->GetRightToken()->GetPosition(), 1);
  EXPECT_EQ(computed.DefaultSchemaName(nullptr), u"Default");
  EXPECT_TRUE(computed.IsRemoteColumn());
  EXPECT_EQ(computed.Build(nullptr, false, false, false), u"\"Qty\" * \"Price\"");

  // The same object is given new text and compiled again. With no table to name, the message ends
  // after the column.
  computed.SetExpression(u"Missing + 1");
  EXPECT_NE(CatchCVL([&] { computed.Compile(); }).GetErrorMsg().find(u"(The column Missing does not exist)"),
            std::u16string::npos);
  computed.SetExpression(u"'text'");
  EXPECT_EQ(CatchCVL([&] { computed.Compile(); }).GetErrorCode(), 700);  // must yield the column's type

  TCVLDefaultColumnExpr defaultExpr(&total);
  defaultExpr.SetExpression(u"1 + 1");
  defaultExpr.Compile();
  // Unlike the computed expression above, a compiled default expression offers no tree here.
  EXPECT_EQ(defaultExpr.GetTokens(), nullptr);
}

}  // namespace
}  // namespace cvl::test
