#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format 14 makes of it
# with the repository's .clang-format. Fix with:
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/check_format.sh   (fails when a C++ file is not clang-format 14 clean)"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh format
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
echo "check_format: every C++ file is formatted"
