#!/usr/bin/env bash
# Compiles the libraries and the tests as the optimised build does (Release,
# without the benchmarks) into build/release-check, with -Werror: the
# optimiser reports warnings that the Debug builds never see, so a warning
# there fails the check. Nothing is run here (CI then runs the long
# conformance files in this build). Every target compiles in unity batches,
# which parse the shared headers once a batch; the sources where the
# optimiser's inlining across a batch gives warnings that the
# source-by-source build does not compile on their own
# (cmake/unity_separate_optimised.txt). Installs the Debian packages it
# needs when they are missing. CMAKE_BUILD_PARALLEL_LEVEL limits the build's
# parallel jobs; ccache makes a rerun cheap.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/check_release_warnings.sh   (compiles as the optimised build does; fails on a warning)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh test

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
build=build/release-check
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCVL_BUILD_BENCH=OFF \
  -DCVL_BUILD_TESTS=ON \
  -DCVL_UNITY=ON \
  -DCVL_LINKER=lld \
  -DCVL_WERROR=ON
bash scripts/cmake_build.sh "$build"
