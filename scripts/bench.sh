#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks (not part of CI).
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=MD5.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/bench.sh [BENCHMARK-ARGUMENT...]   (e.g. --benchmark_filter=MD5)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh bench

cmake --preset release
cmake --build --preset release
build/release/bench/cvl_bench "$@"
