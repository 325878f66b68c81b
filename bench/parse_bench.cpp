// SQL statements parsed per second: the engine's statement parser beside
// SQLite's sqlite3_prepare_v2, in two pairings.
//
// Like for like (BM_ParseUtf8 against BM_SQLitePrepareEmptySchema): the text
// arrives as UTF-8 inside the clock, so the engine's side includes the
// conversion to its UTF-16 text; SQLite prepares on an empty schema, where it
// lexes and parses the whole statement and builds its tree, then stops at
// the first table lookup with "no such table" (that error is the expected
// outcome and is checked before the clock runs).
//
// Full prepare, not alike (hence the names; BM_ParsePreconvertedUtf16 against
// BM_SQLiteFullPrepare): the engine parses UTF-16 texts converted before the
// clock runs, while SQLite's prepare also resolves names against a small
// schema and compiles a program.
//
// The statements are written in the subset both dialects read (queries with
// joins, grouping, sub-queries and set operations; INSERT, UPDATE, DELETE).
// Each benchmark first checks every statement, so that no unexpected error
// path is measured.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlutf.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql_corpus.h"

namespace {

using cvl::bench::kSchema;
using cvl::bench::Statements;

// The options a session parses a prepared statement with.
constexpr cvl::TCVLParseOptions kStatementOptions{cvl::poAllowParameters,        cvl::poAllowQueries,
                                                  cvl::poAllowDatabaseQualifier, cvl::poAllowSchemaQualifier,
                                                  cvl::poAllowTableQualifier,    cvl::poAllowInto};

// The engine side: one parser (as a session keeps one) and one text
// expression per statement holding its text.
struct TEngineCorpus {
  cvl::TCVLExprParser Parser;
  std::vector<std::unique_ptr<cvl::TCVLTextExpr>> Exprs;

  TEngineCorpus() {
    for (const std::string& text : Statements()) {
      auto expr = std::make_unique<cvl::TCVLTextExpr>();
      expr->SetExpression(cvl::UTF8ToUTF16(text));
      Exprs.push_back(std::move(expr));
    }
  }

  cvl::TCVLTokenTreePtr Parse(cvl::TCVLTextExpr& Expr) {
    Parser.Initialize(Expr);
    return Parser.ParseStatement(kStatementOptions);
  }

  // Skips the benchmark with the first statement that does not parse.
  bool AllParse(benchmark::State& state) {
    for (size_t i = 0; i < Exprs.size(); ++i) {
      try {
        Parse(*Exprs[i]);
      } catch (const std::exception& e) {
        state.SkipWithError(("statement " + std::to_string(i + 1) + " does not parse: " + e.what()).c_str());
        return false;
      }
    }
    return true;
  }
};

// UTF-8 text in, token tree out (and freed): the conversion to UTF-16 is
// timed. The text expression is reused, as a session reuses its own.
void BM_ParseUtf8(benchmark::State& state) {
  TEngineCorpus corpus;
  if (!corpus.AllParse(state)) return;
  const std::vector<std::string>& statements = Statements();
  cvl::TCVLTextExpr expr;
  for (auto _ : state) {
    for (const std::string& text : statements) {
      expr.SetExpression(cvl::UTF8ToUTF16(text));
      cvl::TCVLTokenTreePtr tree = corpus.Parse(expr);
      benchmark::DoNotOptimize(tree.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(statements.size()));
}
BENCHMARK(BM_ParseUtf8);

// SQLite's side of a pairing: an in-memory database (with Schema, when
// given), every statement prepared once before the clock runs, where the
// first whose outcome Expected refuses skips the benchmark, then every
// statement prepared per iteration.
void SQLitePrepare(benchmark::State& state, const char* Schema,
                   bool (*Expected)(int Result, const std::string& Message)) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      (Schema != nullptr && sqlite3_exec(db, Schema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
    state.SkipWithError(db ? sqlite3_errmsg(db) : "sqlite3_open failed");
    sqlite3_close(db);
    return;
  }
  const std::vector<std::string>& statements = Statements();
  for (size_t i = 0; i < statements.size(); ++i) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, statements[i].c_str(), -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    const std::string message = sqlite3_errmsg(db);
    if (!Expected(rc, message)) {
      state.SkipWithError(("statement " + std::to_string(i + 1) + ": " + message).c_str());
      sqlite3_close(db);
      return;
    }
  }
  for (auto _ : state) {
    for (const std::string& text : statements) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()) + 1, &stmt, nullptr);
      benchmark::DoNotOptimize(stmt);
      sqlite3_finalize(stmt);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(statements.size()));
  sqlite3_close(db);
}

// SQLite on an empty schema: lexing, parsing and building its tree, ending
// at the first table lookup. Every statement must fail there ("no such
// table"), never earlier with a syntax error.
void BM_SQLitePrepareEmptySchema(benchmark::State& state) {
  SQLitePrepare(state, nullptr, [](int Result, const std::string& Message) {
    return Result == SQLITE_ERROR && Message.rfind("no such table", 0) == 0;
  });
}
BENCHMARK(BM_SQLitePrepareEmptySchema);

// UTF-16 texts converted before the clock runs; one text expression per
// statement.
void BM_ParsePreconvertedUtf16(benchmark::State& state) {
  TEngineCorpus corpus;
  if (!corpus.AllParse(state)) return;
  for (auto _ : state) {
    for (const auto& expr : corpus.Exprs) {
      cvl::TCVLTokenTreePtr tree = corpus.Parse(*expr);
      benchmark::DoNotOptimize(tree.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.Exprs.size()));
}
BENCHMARK(BM_ParsePreconvertedUtf16);

// SQLite's full prepare against the schema: parsing, name resolution and
// code generation.
void BM_SQLiteFullPrepare(benchmark::State& state) {
  SQLitePrepare(state, kSchema, [](int Result, const std::string&) { return Result == SQLITE_OK; });
}
BENCHMARK(BM_SQLiteFullPrepare);

}  // namespace
