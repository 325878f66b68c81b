#!/usr/bin/env bash
# Builds the application (release preset) and starts it. Installs the Debian
# packages it needs when they are missing (run as root on a fresh Debian 12
# machine). The root folder is $EKRV_ROOT, else "QVD 2020" in the user's
# data directory; when it holds no startup database the program offers a
# demo root, and --demo makes one without asking.
#
#   bash scripts/run.sh [--demo]
set -euo pipefail
usage() {
  echo "usage: bash scripts/run.sh [--demo]   (installs what it needs, builds the release preset, starts the program;"
  echo "       --demo: make a demo root without asking when the root holds no startup database)"
}
args=()
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      usage
      exit 0
      ;;
    --demo) args+=("$arg") ;;
    *)
      usage >&2
      exit 2
      ;;
  esac
done
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh test

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# The benchmarks are not needed here (bench.sh turns them on again).
cmake --preset release -DCVL_BUILD_BENCH=OFF
cmake --build --preset release --target qvd2020
exec build/release/app/qvd2020 "${args[@]}"
