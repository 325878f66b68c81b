// Typed values: the cost of building a row of ten contained values (the
// column values a cursor or a sort holds), of writing and reading them, and
// of saving and loading the row. The counters give the bytes a value object
// takes and what GetMemorySize counts for the whole row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"

namespace {

using cvl::TCVLContainedValue;
using cvl::TCVLValue;

// Describes one column together with the function that writes its sample value. Fill is a plain
// function pointer, so a lambda given for it must not capture anything.
struct TColumn {
  int32_t DataType, SubType, Length;
  void (*Fill)(TCVLValue&);
};

// All three benchmarks work on these columns, so adding or changing one makes earlier results
// incomparable.
const TColumn kRow[] = {
    {cvl::kTypeInteger, 0, 0, [](TCVLValue& v) { v.SetAsInteger(42); }},
    {cvl::kTypeBigInt, 0, 0, [](TCVLValue& v) { v.SetAsLargeInt(1LL << 40); }},
    {cvl::kTypeSmallInt, 0, 0, [](TCVLValue& v) { v.SetAsSmallInt(-3); }},
    {cvl::kTypeFloat, 0, 0, [](TCVLValue& v) { v.SetAsDouble(2.5); }},
    {cvl::kTypeDecimal, 0, 0, [](TCVLValue& v) { v.SetAsCurrency(cvl::Currency::FromRaw(123456)); }},
    {cvl::kTypeDate, 0, 0, [](TCVLValue& v) { v.SetAsDate(739000); }},
    {cvl::kTypeTimeStamp, 0, 0, [](TCVLValue& v) { v.SetAsTimeStamp(63850000000000LL); }},
    {cvl::kTypeBoolean, 0, 0, [](TCVLValue& v) { v.SetAsBoolean(true); }},
    {cvl::kTypeChar, 0, 40, [](TCVLValue& v) { v.SetAsString(u"Smith"); }},
    {cvl::kTypeChar, cvl::kSubTypeFixed, 10, [](TCVLValue& v) { v.SetAsString(u"Jones"); }},
};

// A Length of 0 means the length is left as the value object has it; only the two character
// columns set one.
std::unique_ptr<TCVLContainedValue> Typed(const TColumn& Column) {
  auto value = std::make_unique<TCVLContainedValue>(cvl::kCharacterSetUnicode);
  value->SetDataType(Column.DataType);
  value->SetSubType(Column.SubType);
  if (Column.Length != 0) value->SetLength(Column.Length);
  return value;
}

/// An owning list that types its values as the row's columns.
class TRow : public cvl::TCVLValues {
 public:
  TRow() : TCVLValues(cvl::kCharacterSetUnicode) {}
  // The index wraps round the ten columns: index 12 gets the type of column 2, the small integer.
  std::unique_ptr<TCVLValue> CreateValueObject(int32_t Index) override {
    return Typed(kRow[static_cast<size_t>(Index) % std::size(kRow)]);
  }
};

// Appends ten values without clearing, so it expects an empty row.
void FillRow(TRow& Row) {
  for (const TColumn& column : kRow) {
    auto value = Typed(column);
    column.Fill(*value);
    // The list owns its values, hence the release.
    Row.Add(value.release());
  }
}

// The row is created and destroyed inside the loop, so freeing the values is part of the measured
// time, as is the GetMemorySize pass.
void BM_ValueRowBuild(benchmark::State& state) {
  int64_t memory = 0;
  for (auto _ : state) {
    TRow row;
    FillRow(row);
    // Starts again in each iteration, so the counter reports one row and not a sum over all
    // iterations.
    memory = 0;
    for (int32_t i = 0; i < row.GetCount(); ++i) memory += row.GetItem(i)->GetMemorySize();
    benchmark::DoNotOptimize(row.GetItems().data());
  }
  state.counters["value_object_bytes"] = static_cast<double>(sizeof(TCVLContainedValue));
  state.counters["row_memory_bytes"] = static_cast<double>(memory);
}
BENCHMARK(BM_ValueRowBuild);

void BM_ValueWriteRead(benchmark::State& state) {
  TRow row;
  FillRow(row);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < row.GetCount(); ++i) {
      TCVLValue* value = row.GetItem(i);
      // No wrap is needed here: FillRow added exactly one value per column.
      kRow[static_cast<size_t>(i)].Fill(*value);
      // Reading goes through the string form for every type, so the conversion to text is measured
      // too.
      sum += static_cast<int64_t>(value->GetAsString().size());
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ValueWriteRead);

void BM_ValueRowSaveLoad(benchmark::State& state) {
  TRow row;
  FillRow(row);
  // Kept across iterations: after the first one, Load meets a row that already holds values.
  TRow loaded;
  cvl::TCVLMemoryStream stream(cvl::kCharacterSetUnicode);
  for (auto _ : state) {
    // Without this the stream would not start each Save empty, and its final size would not stand
    // for one row.
    stream.SetSize(0);
    row.Save(stream);
    // Save leaves the position behind what it wrote; Load has to start at the beginning.
    stream.SetPosition(0);
    loaded.Load(stream);
  }
  // The size left by the last iteration is one saved row, counted once per iteration although it
  // is both written and read.
  state.SetBytesProcessed(state.iterations() * stream.GetSize());
}
BENCHMARK(BM_ValueRowSaveLoad);

}  // namespace
