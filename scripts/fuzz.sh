#!/usr/bin/env bash
# Builds the SQL parser fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for a bounded time,
# starting from the seed statements in fuzz/corpus.
#
#   bash scripts/fuzz.sh [SECONDS]     (default 60)
#
# Fails (non-zero) when the fuzzer finds a crash, a sanitizer error, a leak,
# a timeout or a failed round trip. The input that failed is written to
# build/fuzz/artifacts/; keep it as a regression case by copying it into
# tests/sql/fuzz_regressions/ (fuzz_regression_test runs every file there).
# Inputs the fuzzer finds interesting are kept in build/fuzz/corpus for the
# next run. CMAKE_BUILD_PARALLEL_LEVEL limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]   (a whole number of seconds, at least 1)" >&2
  exit 2
fi

source scripts/packages.sh
cvl_install_packages cmake ninja-build ccache clang-14 libclang-rt-14-dev llvm-14

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCVL_BUILD_TESTS=OFF \
  -DCVL_SANITIZE=ON \
  -DCVL_BUILD_FUZZ=ON
cmake --build "$build" --target parse_fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
if [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# New inputs go to the first directory; the seeds are only read. The random
# seed is fixed (CVL_FUZZ_SEED, default 1) so that a CI run can be repeated;
# set another to explore further.
status=0
"$build/fuzz/parse_fuzzer" \
  -max_total_time="$seconds" \
  -seed="${CVL_FUZZ_SEED:-1}" \
  -max_len=4096 \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -dict=fuzz/sql.dict \
  -artifact_prefix="$build/artifacts/" \
  -print_final_stats=1 \
  "$build/corpus" fuzz/corpus || status=$?
if ((status != 0)); then
  echo "fuzz.sh: the fuzzer failed (exit $status); the failing input is in $build/artifacts/." >&2
  echo "fuzz.sh: reproduce it with: $build/fuzz/parse_fuzzer <file>; once fixed, keep it in tests/sql/fuzz_regressions/." >&2
fi
exit "$status"
