// A filter predicate evaluated once per row with fresh values: the engine's
// evaluator over a validated tree beside SQLite stepping a prepared SELECT
// of the same predicate with the four values bound.
//
// Engine: the predicate a * 2 + b > 10 AND c LIKE 'x%' AND d BETWEEN 1 AND
// 100 over four columns is compiled once; each row writes the four column
// values into the columns' value objects (as the local evaluator binds a
// row) and evaluates the tree. SQLite: SELECT ?1*2+?2 > 10 AND ?3 LIKE 'x%'
// AND ?4 BETWEEN 1 AND 100, with bind, step, read and reset per row. Both
// take their values from the same tables, prepared before the clock runs,
// and both count the rows for which the predicate holds, which must agree.
//
// Like for like: no files, no cache. The layer is not alike, hence the
// names: ours times the expression alone, SQLite a whole statement step
// (binding four parameters, running its statement program, reading the
// result and resetting), as it offers no lower public layer for an
// expression.
//
// The counter "bytes_per_row" is what operator new was asked for per row
// after a first row (replaced for this program below); the target is 0.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/cvleval.h"
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexprparser.h"

// ---- Counting what operator new is asked for ----
//
// The replacements pair malloc with free; the compiler, seeing the default
// pairing, would warn about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> gAllocatedBytes{0};
}  // namespace

void* operator new(size_t Size) {
  gAllocatedBytes.fetch_add(Size, std::memory_order_relaxed);
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t Size) {
  return operator new(Size);
}
void operator delete(void* P) noexcept {
  std::free(P);
}
void operator delete[](void* P) noexcept {
  std::free(P);
}
void operator delete(void* P, size_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, size_t) noexcept {
  std::free(P);
}

namespace {

constexpr int64_t kRows = 1000000;
constexpr size_t kTableSize = 4096;  // distinct rows of values, cycled

// The values of the rows: integers around the predicate's edges and texts
// of which about half start with x.
struct TRows {
  std::vector<int32_t> A, B, D;
  std::vector<std::u16string> C;
  std::vector<std::string> C8;
};

const TRows& Rows() {
  static const TRows rows = [] {
    TRows r;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 8) % 1000);
    };
    const char* words[] = {"x", "xylophone", "box", "xenon", "", "alpha", "x%", "ray"};
    for (size_t i = 0; i < kTableSize; ++i) {
      r.A.push_back(next() % 12 - 2);
      r.B.push_back(next() % 10 - 3);
      r.D.push_back(next() % 130 - 10);
      const std::string word = words[static_cast<size_t>(next()) % 8];
      r.C8.push_back(word);
      r.C.push_back(cvl::UTF8ToUTF16(word));
    }
    return r;
  }();
  return rows;
}

// Times kRows rows per iteration: RowMatches(i) evaluates the predicate
// over row i of the tables and says whether it holds. Reports the rows
// that matched and the bytes asked of operator new per row.
template <typename TRowMatches>
void TimeRows(benchmark::State& State, TRowMatches&& RowMatches) {
  int64_t matches = 0;
  uint64_t bytes = 0;
  for (auto _ : State) {
    matches = 0;
    const uint64_t before = gAllocatedBytes.load(std::memory_order_relaxed);
    for (int64_t row = 0; row < kRows; ++row)
      if (RowMatches(static_cast<size_t>(row) % kTableSize)) ++matches;
    bytes = gAllocatedBytes.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(matches);
  }
  State.SetItemsProcessed(State.iterations() * kRows);
  State.counters["matches"] = static_cast<double>(matches);
  State.counters["bytes_per_row"] = static_cast<double>(bytes) / kRows;
}

// ---- The engine side ----

// Four columns bound by name; parse and validation as a session runs them.
class TBenchExpr : public cvl::TCVLCompiledExpr {
 public:
  TBenchExpr(cvl::TCVLExprParser& Parser, cvl::TCVLExprValidater& Validater)
      : FParser(Parser), FValidater(Validater) {
    FTable.SetTokenType(cvl::ttTABLEREF);
    FTable.SetName(u"T");
  }
  ~TBenchExpr() override { Clear(); }

  cvl::TCVLTokenTreePtr Parse() override {
    FParser.Initialize(*this);
    return FParser.ParseExpr({cvl::poAllowParameters});
  }
  void Validate() override {
    FValidater.Initialize(*this);
    FValidater.Validate();
  }
  /// Like a cursor's filter, the expression belongs to the table T.
  std::u16string DefaultTableName(const cvl::TCVLExprToken* /*Token*/) override { return FTable.GetName(); }
  void BindReference(cvl::TCVLExprToken* Token, cvl::TCVLTokenType) override {
    const std::u16string name = cvl::UpperCaseString(Token->GetName());
    if (name == u"C") {
      Token->SetDataType(cvl::kTypeChar);
      Token->SetLength(40);
    } else {
      Token->SetDataType(cvl::kTypeInteger);
    }
    Token->SetSourceToken(&FTable);
  }

 private:
  cvl::TCVLExprParser& FParser;
  cvl::TCVLExprValidater& FValidater;
  cvl::TCVLExprToken FTable;
};

// The evaluator of the session; column values are the row's, written by
// the loop before each evaluation.
class TBenchEvaluator : public cvl::TCVLExprEvaluator {
 public:
  TBenchEvaluator() : cvl::TCVLExprEvaluator(cvl::kCharacterSetUnicode) {}
  std::map<std::u16string, cvl::TCVLValue*> Columns;

  void GetValue(cvl::TCVLExprToken* Token) override {
    if (Token->GetValue() != nullptr) return;
    cvl::TCVLExprEvaluator::GetValue(Token);
    if (Token->GetTokenType() == cvl::ttCOLUMNREF)
      Columns[cvl::UpperCaseString(Token->GetName())] = Token->GetValue();
  }
};

void EnginePredicateExpressionOnly(benchmark::State& State) {
  const TRows& rows = Rows();
  cvl::TCVLExprParser parser;
  cvl::TCVLExprValidater validater;
  TBenchExpr expr(parser, validater);
  expr.SetExpression(u"a * 2 + b > 10 AND c LIKE 'x%' AND d BETWEEN 1 AND 100");
  expr.Compile();
  cvl::TCVLExprToken* tree = expr.GetTokens();
  TBenchEvaluator evaluator;
  evaluator.Initialize(tree);
  evaluator.Evaluate(tree);  // the first row makes the value objects
  cvl::TCVLValue* a = evaluator.Columns.at(u"A");
  cvl::TCVLValue* b = evaluator.Columns.at(u"B");
  cvl::TCVLValue* c = evaluator.Columns.at(u"C");
  cvl::TCVLValue* d = evaluator.Columns.at(u"D");
  TimeRows(State, [&](size_t i) {
    a->SetAsInteger(rows.A[i]);
    b->SetAsInteger(rows.B[i]);
    c->SetAsString(rows.C[i]);
    d->SetAsInteger(rows.D[i]);
    evaluator.Evaluate(tree);
    const cvl::TCVLValue& result = *tree->GetValue();
    return !result.GetNull() && result.GetAsBoolean();
  });
  evaluator.Reset(tree);
}
BENCHMARK(EnginePredicateExpressionOnly)->Unit(benchmark::kMillisecond);

// ---- The SQLite side ----

void SQLitePredicateWholeSelectStep(benchmark::State& State) {
  const TRows& rows = Rows();
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_stmt* stmt = nullptr;
  const char* sql = "SELECT ?1*2+?2 > 10 AND ?3 LIKE 'x%' AND ?4 BETWEEN 1 AND 100";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
  TimeRows(State, [&](size_t i) {
    sqlite3_bind_int(stmt, 1, rows.A[i]);
    sqlite3_bind_int(stmt, 2, rows.B[i]);
    sqlite3_bind_text(stmt, 3, rows.C8[i].data(), static_cast<int>(rows.C8[i].size()), SQLITE_STATIC);
    sqlite3_bind_int(stmt, 4, rows.D[i]);
    if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("step");
    const bool holds = sqlite3_column_type(stmt, 0) != SQLITE_NULL && sqlite3_column_int(stmt, 0) != 0;
    sqlite3_reset(stmt);
    return holds;
  });
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(SQLitePredicateWholeSelectStep)->Unit(benchmark::kMillisecond);

}  // namespace
