#!/usr/bin/env bash
# Builds the whole system with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test suite. Installs the Debian packages it needs when they
# are missing (run as root on a fresh Debian 12 machine).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
cvl_install_packages cmake ninja-build g++ libgtest-dev ccache zlib1g-dev python3 libssl-dev

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
