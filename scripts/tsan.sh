#!/usr/bin/env bash
# Builds the foundation, storage, cursors and client/server test binaries with
# ThreadSanitizer (the ci-tsan preset, in build/ci-tsan: the tsan preset in
# unity batches) and runs the thread, lock
# and connection tests under it: every test whose GoogleTest name holds
# "Thread", "Lock", "Socket", "Comms", "RemoteSession", "SessionWire",
# "RemoteStore", "RemoteCursor", "RemoteStatement", "CursorWire" or "ServerEngine" (the preset's
# filter). A race, a lock-order inversion or a misused mutex fails the run.
# Installs the Debian packages it needs when they are missing.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's parallel jobs.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/tsan.sh   (the thread, lock and connection tests under ThreadSanitizer)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh tsan

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset ci-tsan
bash scripts/cmake_build.sh --preset ci-tsan
ctest --preset ci-tsan
