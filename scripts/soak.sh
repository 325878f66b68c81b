#!/usr/bin/env bash
# Runs the long forms of the multi-process reliability tests (CVL_SOAK=1):
# 4 processes x 500 increments of one row inside transactions, 50 rounds
# of two-table commits killed at random moments and 20 of large ones, and 4
# processes committing two-table transactions with one killed every half
# second, 60 kills with and 60 without flushing (each prints its counts).
# The suite runs them short (4 x 100 increments, 8 and 3 rounds, 10 and 6
# kills). Then the server's: 16 clients x 500 transactions through one
# server program, and 20 kills of a server under committing clients (the
# suite: 16 x 10 and one kill). Then the statements killed before each of
# their changes to the disk, every change (the suite tries at most 24 of a
# statement's changes, spread evenly, its first two and last two among
# them). Builds the sanitize preset's local, server and cursors tests.
# Extra arguments go to the test binary.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's parallel jobs.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/soak.sh [GTEST-ARGUMENT...]   (the long multi-process reliability tests)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh test

cmake --preset sanitize
cmake --build --preset sanitize --target cvl_local_tests cvl_server_tests cvl_cursors_tests
CVL_SOAK=1 build/sanitize/tests/local/cvl_local_tests --gtest_filter='Reliability.*' "$@"
CVL_SOAK=1 build/sanitize/tests/server/cvl_server_tests --gtest_filter='ServerReliability.*' "$@"
CVL_SOAK=1 build/sanitize/tests/cursors/cvl_cursors_tests \
  --gtest_filter='Killed*:StatementAtomic.*Killed*:StatementSpill.*Killed*' "$@"
