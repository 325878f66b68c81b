// Name binding: which FROM table a column reference binds to, the
// correlation marks of nested queries, duplicate table names, and the
// numbering and placing of placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/internal/cvltreewalk.h"
#include "catalog_support.h"

namespace cvl::test {
namespace {

// Every token of the tree of a kind, in text order.
std::vector<TCVLExprToken*> TokensOf(TCVLExprToken* Root, TCVLTokenType Type) {
  std::vector<TCVLExprToken*> found;
  analysis::WalkTokens(Root, analysis::TWalkShape::kWholeTree, [&](TCVLExprToken* token) {
    if (token->GetTokenType() == Type) found.push_back(token);
  });
  std::stable_sort(found.begin(), found.end(), [](const TCVLExprToken* a, const TCVLExprToken* b) {
    return a->GetLine() != b->GetLine() ? a->GetLine() < b->GetLine() : a->GetCol() < b->GetCol();
  });
  return found;
}

// "name" or "name AS alias" of the table a column reference is bound to.
std::string TableOf(const TCVLExprToken* Column) {
  const TCVLExprToken* table = Column->GetSourceToken();
  if (table == nullptr) return "-";
  std::string text = U8(table->GetName());
  if (!table->GetCorrelationName().empty()) text += " AS " + U8(table->GetCorrelationName());
  return text;
}

TEST(Binding, AColumnBindsToTheFirstTableThatHoldsItAndAQualifierToItsTable) {
  struct TCase {
    std::u16string Text;
    std::string Table;  // of the first column reference in the text
  };
  const TCase cases[] = {
      // Unqualified: the first table in FROM order that has the column; no
      // ambiguity error.
      {u"SELECT x FROM t, u", "t"},
      {u"SELECT x FROM u, t", "u"},
      {u"SELECT a FROM u, t", "t"},
      // Qualified: a correlation name hides the table name in the first pass.
      {u"SELECT u.x FROM t, u", "u"},
      {u"SELECT b.x FROM t b, u", "t AS b"},
      {u"SELECT t.x FROM u t, t b", "u AS t"},
      // The second pass reaches a table by its name behind its correlation
      // name.
      {u"SELECT t.x FROM t b", "t AS b"},
      // An outer scope's correlation name wins over an inner table name.
      {u"SELECT k FROM u t WHERE EXISTS (SELECT b.x FROM t b WHERE t.k = b.k)", "u AS t"},
      // Inside a nested query its own tables come first, then the outer ones.
      {u"SELECT k FROM t WHERE EXISTS (SELECT x FROM u WHERE a = k)", "t"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    std::vector<TCVLExprToken*> columns = TokensOf(expr.GetTokens(), ttCOLUMNREF);
    if (c.Text.find(u"t.k") != std::u16string::npos) {
      // The qualified reference inside the sub-query.
      const auto qualified = std::find_if(columns.begin(), columns.end(),
                                          [](const TCVLExprToken* t) { return t->GetSourceName() == u"t"; });
      ASSERT_NE(qualified, columns.end());
      EXPECT_EQ(TableOf(*qualified), c.Table);
    } else if (c.Text.find(u"a = k") != std::u16string::npos) {
      // a exists in t only; k of the sub-query is u's.
      const auto a = std::find_if(columns.begin(), columns.end(),
                                  [](const TCVLExprToken* t) { return t->GetName() == u"a"; });
      ASSERT_NE(a, columns.end());
      EXPECT_EQ(TableOf(*a), c.Table);
      EXPECT_EQ(TableOf(*std::next(a)), "u");
    } else {
      ASSERT_FALSE(columns.empty());
      EXPECT_EQ(TableOf(columns.front()), c.Table);
    }
  }
}

TEST(Binding, NamesThatBindToNothingAreRefused) {
  struct TCase {
    std::u16string Text;
    std::u16string Message;
  };
  const TCase cases[] = {
      // A qualifier that names no table in scope.
      {u"SELECT v.x FROM t", u"Expected column name expression but instead found \"v\".\"x\""},
      // A table found, the column not.
      {u"SELECT u.a FROM t, u", u"The column a does not exist"},
      {u"SELECT w FROM t", u"The column w does not exist"},
      // A derived table's own scope ends at its parentheses.
      {u"SELECT d.k FROM t, (SELECT k FROM u WHERE u.x = a) d", u"The column a does not exist"},
      // Two FROM entries with one effective name.
      {u"SELECT b.x FROM t b, u b",
       u"Invalid expression \"u\" AS \"b\" found, duplicate table or table correlation name found"},
      {u"SELECT x FROM t, t",
       u"Invalid expression \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT x FROM t, u t",
       u"Invalid expression \"u\" AS \"t\" found, duplicate table or table correlation name found"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    const std::u16string message = CompileMessage(expr);
    EXPECT_NE(message.find(c.Message), std::u16string::npos) << U8(message);
    EXPECT_FALSE(expr.GetCompiled());
    EXPECT_EQ(catalog.OpenReads, 0);
  }
  // A table named twice with different correlation names is fine.
  TCatalogExpr twice(catalog, u"SELECT b.x, c.x FROM t b, t c");
  EXPECT_EQ(U8(CompileMessage(twice)), "");
}

TEST(Binding, AnUnknownWordOutsideAnyQueryIsReportedAsAMissingVariable) {
  TFakeSession session;
  session.Table.SetName(u"");  // no default table
  TTestExpr expr(session, u"Qty + 1");
  EXPECT_EQ(
      CompileError(expr).Message,
      Error700(1, 1,
               u"Expected array variable name, array variable element name, or variable name expression "
               u"but instead found \"Qty\""));
}

TEST(Binding, ANestedQueryIsCorrelatedOnceANameInItBindsOutside) {
  struct TCase {
    std::u16string Text;
    std::vector<TCVLTokenOperator> Marks;  // of the nested queries, in text order
  };
  const TCase cases[] = {
      {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k)", {toCORRELATED}},
      {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = 1)", {toUNCORRELATED}},
      // Unqualified, found only outside.
      {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = a)", {toCORRELATED}},
      // Two levels out: both queries on the way are correlated.
      {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE EXISTS (SELECT * FROM docs WHERE docs.k = t.a))",
       {toCORRELATED, toCORRELATED}},
      // Only the inner one reaches out, and only one level.
      {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE EXISTS (SELECT * FROM docs WHERE docs.k = u.k))",
       {toUNCORRELATED, toCORRELATED}},
      // A derived table is no nested query and stays unmarked.
      {u"SELECT d.k FROM (SELECT k FROM u) d", {toNONE}},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    std::vector<TCVLExprToken*> queries = TokensOf(expr.GetTokens(), ttQUERY);
    queries.erase(std::remove(queries.begin(), queries.end(), expr.GetTokens()), queries.end());
    ASSERT_EQ(queries.size(), c.Marks.size());
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(queries[i]->GetTokenOperator(), c.Marks[i]) << i;
    EXPECT_EQ(expr.GetTokens()->GetTokenOperator(), toNONE);
  }
}

// Placeholders are named in the order validation meets them (the FROM list
// first) but declared in the order of the text.
TEST(Binding, PlaceholdersAreNamedInValidationOrderAndDeclaredInTextOrder) {
  struct TCase {
    std::u16string Text;
    std::string Names;         // of the placeholders, in text order
    std::string Declarations;  // the outermost query's list, in order
  };
  const TCase cases[] = {
      {u"SELECT (SELECT x FROM u WHERE k = ?) FROM t JOIN u ON u.k = ?", "Parameter2 Parameter1",
       "Parameter2 Parameter1"},
      {u"SELECT (SELECT x FROM u WHERE k = ?) FROM t JOIN u ON u.k = ? WHERE t.a = ? AND t.x = ?",
       "Parameter2 Parameter1 Parameter3 Parameter4", "Parameter2 Parameter1 Parameter3 Parameter4"},
      {u"SELECT a FROM t WHERE a = ? UNION SELECT k FROM u WHERE x = ?", "Parameter1 Parameter2",
       "Parameter1 Parameter2"},
      {u"SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.x = ?) AND a = ?", "Parameter1 Parameter2",
       "Parameter1 Parameter2"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    std::string names;
    for (const TCVLExprToken* ref : TokensOf(expr.GetTokens(), ttDYNPARAMREF)) {
      ASSERT_NE(ref->GetSourceToken(), nullptr);
      names += (names.empty() ? "" : " ") + U8(ref->GetSourceToken()->GetName());
      EXPECT_EQ(ref->GetDataType(), kTypeInteger);
    }
    EXPECT_EQ(names, c.Names);
    std::string declarations;
    const TCVLExprToken* list = expr.GetTokens()->GetArgumentTokens(0);
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
      declarations += (declarations.empty() ? "" : " ") + U8(list->GetArgumentTokens(i)->GetName());
      EXPECT_EQ(list->GetArgumentTokens(i)->GetTokenOperator(), toINPUT);
    }
    EXPECT_EQ(declarations, c.Declarations);
  }
}

}  // namespace
}  // namespace cvl::test
