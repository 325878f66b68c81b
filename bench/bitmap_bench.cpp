// Sparse bitmap: setting and scanning 10 million scattered bits.
//
// The bits lie at random gaps of 1 to 20 (about 105 million numbers, some 13
// bits per 256-bit leaf, like a filtered row set). They are set in ascending
// order (how a scan builds a row set) or in random order (how lookups fill
// one), then read back with NextBitSet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cvlbitmap.h"

namespace {

constexpr int32_t kBits = 10'000'000;

const std::vector<int32_t>& ScatteredBits(bool shuffled) {
  static const std::vector<int32_t> ascending = [] {
    std::mt19937 rng(42);
    std::vector<int32_t> bits;
    bits.reserve(kBits);
    int32_t v = 0;
    for (int32_t i = 0; i < kBits; ++i) bits.push_back(v += static_cast<int32_t>(rng() % 20) + 1);
    return bits;
  }();
  static const std::vector<int32_t> random = [] {
    std::vector<int32_t> bits = ascending;
    std::shuffle(bits.begin(), bits.end(), std::mt19937(7));
    return bits;
  }();
  return shuffled ? random : ascending;
}

int32_t Scan(const cvl::TCVLSparseBitmap& bitmap) {
  int32_t found = 0;
  int32_t v = 0;
  while (bitmap.NextBitSet(v)) ++found;
  return found;
}

// Arg 0: bits set in ascending order; 1: in random order.
void BM_SparseSetAndScan(benchmark::State& state) {
  const std::vector<int32_t>& bits = ScatteredBits(state.range(0) != 0);
  for (auto _ : state) {
    auto bitmap = std::make_unique<cvl::TCVLSparseBitmap>(true, false, 0);
    bitmap->SetBitCount(std::numeric_limits<int32_t>::max());
    for (int32_t v : bits) bitmap->SetBit(v);
    const int32_t found = Scan(*bitmap);
    if (found != kBits) state.SkipWithError("scan lost bits");
    benchmark::DoNotOptimize(found);
    state.PauseTiming();  // freeing the tree is not part of the measure
    bitmap.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBits);
}
BENCHMARK(BM_SparseSetAndScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SparseScan(benchmark::State& state) {
  cvl::TCVLSparseBitmap bitmap(true, false, 0);
  bitmap.SetBitCount(std::numeric_limits<int32_t>::max());
  for (int32_t v : ScatteredBits(false)) bitmap.SetBit(v);
  for (auto _ : state) benchmark::DoNotOptimize(Scan(bitmap));
  state.SetItemsProcessed(state.iterations() * kBits);
}
BENCHMARK(BM_SparseScan)->Unit(benchmark::kMillisecond);

}  // namespace
