#!/usr/bin/env bash
# Runs the differential SQL test (tests/slt/differential_test.cpp) long:
# random tables and queries run through the engine and through SQLite, the
# results compared. The suite runs 200 queries from seed 1.
#
#   bash scripts/differential.sh [--queries N] [--seed S] [--all-shapes] [--release]
#
#   --queries N    queries in all (default 5000; 60 per seed, each seed a
#                  fresh database with its own tables and views)
#   --seed S       the first seed (default 1)
#   --all-shapes   also the shapes the suite leaves out (their faults are
#                  being mended elsewhere)
#   --release      the optimised build (fast) instead of the sanitizers'
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's parallel jobs.
set -euo pipefail
usage() {
  echo "usage: bash scripts/differential.sh [--queries N] [--seed S] [--all-shapes] [--release]"
  sed -n '2,4p;7,14p' "$0" | sed 's/^# \{0,1\}//'
}
queries=5000
seed=1
all=0
preset=sanitize
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --queries) queries="${2:?}"; shift 2 ;;
    --seed) seed="${2:?}"; shift 2 ;;
    --all-shapes) all=1; shift ;;
    --release) preset=release; shift ;;
    *) usage >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
if [[ "$preset" == release ]]; then bash scripts/install_deps.sh test bench; else bash scripts/install_deps.sh test; fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target cvl_slt_tests
CVL_DIFF_QUERIES="$queries" CVL_DIFF_SEED="$seed" CVL_DIFF_ALL_SHAPES="$all" \
  "build/$preset/tests/slt/cvl_slt_tests" --gtest_filter='Differential.*'
