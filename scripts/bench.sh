#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks (not part of CI).
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=MD5.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
cvl_install_packages cmake ninja-build g++ libgtest-dev ccache zlib1g-dev libbenchmark-dev libssl-dev libsqlite3-dev

cmake --preset release
cmake --build --preset release
build/release/bench/cvl_bench "$@"
