#!/usr/bin/env bash
# Builds the whole system with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test suite. Installs the Debian packages it needs when they
# are missing (run as root on a fresh Debian 12 machine). The build is the
# ci-sanitize preset (build/ci-sanitize): the sanitize preset compiled in
# unity batches, with line tables only for the sanitizers' reports.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/test.sh   (installs what it needs, builds the sanitize preset, runs every test)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh test

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset ci-sanitize
cmake --build --preset ci-sanitize
ctest --preset ci-sanitize
