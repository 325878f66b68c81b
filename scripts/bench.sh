#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks (not part of CI).
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=MD5.
# --sql-rows N sizes the SQL benchmark's table t (100,000 rows by default).
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/bench.sh [--sql-rows N] [BENCHMARK-ARGUMENT...]   (e.g. --benchmark_filter=MD5)"
  exit 0
fi
if [[ "${1:-}" == --sql-rows ]]; then
  export CVL_SQL_BENCH_ROWS="${2:?--sql-rows needs a number}"
  shift 2
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh bench

cmake --preset release
cmake --build --preset release
build/release/bench/cvl_bench "$@"
