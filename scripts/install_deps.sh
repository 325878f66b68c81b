#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the other
# scripts need (only those missing; run as root or with sudo). Without a
# group, every group; the scripts of scripts/ each install their own group.
#
#   bash scripts/install_deps.sh [GROUP...]
#
#   test     build and run the tests (test.sh, soak.sh, check_release_warnings.sh), with a
#            font and pdftotext for the UI kit's report tests, SQLite for the
#            differential SQL test, and an X server (Xvfb) with a window manager
#            (openbox) and xprop/xwininfo for the window tests on a real display
#   format   clang-format 14 (check_format.sh)
#   tsan     the ThreadSanitizer runtime (tsan.sh)
#   bench    Google Benchmark and SQLite (bench.sh)
#   fuzz     clang 14 with libFuzzer (fuzz.sh)
# Every group that configures the build brings Qt 6 (Widgets, PrintSupport)
# and libzip: the UI kit's folder needs them to configure.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A group=(
  [test]="cmake ninja-build g++ lld libgtest-dev ccache zlib1g-dev libssl-dev python3 qt6-base-dev libzip-dev fonts-dejavu-core poppler-utils libsqlite3-dev xvfb openbox x11-utils"
  [format]="clang-format-14"
  [tsan]="cmake ninja-build g++ lld libgtest-dev ccache libssl-dev libtsan2 qt6-base-dev libzip-dev"
  [bench]="cmake ninja-build g++ libgtest-dev ccache zlib1g-dev libssl-dev libbenchmark-dev libsqlite3-dev qt6-base-dev libzip-dev"
  [fuzz]="cmake ninja-build lld ccache libssl-dev clang-14 libclang-rt-14-dev llvm-14 qt6-base-dev libzip-dev"
)
order=(test format tsan bench fuzz)

usage() {
  echo "usage: bash scripts/install_deps.sh [GROUP...]   (GROUP: ${order[*]}; none: all)"
}

wanted=()
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      usage
      exit 0
      ;;
    *)
      [[ -n "${group[$arg]+x}" ]] || { usage >&2; exit 2; }
      wanted+=("$arg")
      ;;
  esac
done
((${#wanted[@]})) || wanted=("${order[@]}")

packages=()
for g in "${wanted[@]}"; do
  read -ra words <<<"${group[$g]}"
  packages+=("${words[@]}")
done

source scripts/packages.sh
# shellcheck disable=SC2046 # one word per package, duplicates removed
cvl_install_packages $(printf '%s\n' "${packages[@]}" | sort -u)
