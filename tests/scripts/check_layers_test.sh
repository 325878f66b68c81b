#!/usr/bin/env bash
# Tests scripts/check_layers.sh on small planted trees: each case adds one
# file to a clean tree and expects the check to pass or to name the file.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A clean tree: sql builds on foundation, each with a test.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{scripts,foundation/internal,sql,tests/foundation,tests/sql,tests/support}
  cp "$repo/scripts/layers.txt" "$work/tree/scripts/"
  local t="$work/tree"
  printf '#pragma once\n' >"$t/foundation/a.h"
  printf '#pragma once\n' >"$t/foundation/internal/secret.h"
  printf '#include "foundation/internal/secret.h"\n#include "foundation/a.h"\n' >"$t/foundation/a.cpp"
  printf '#include <string>\n#include "foundation/a.h"\n' >"$t/sql/b.h"
  printf '#include "foundation/internal/secret.h"\n' >"$t/tests/foundation/a_test.cpp"
  printf '#include "sql/b.h"\n#include "tests/support/s.h"\n' >"$t/tests/sql/b_test.cpp"
  printf '#pragma once\n' >"$t/tests/support/s.h"
}

failures=0
total=0
# expect NAME pass|fail FILE CONTENT: plant FILE (relative) with CONTENT.
expect() {
  local name="$1" want="$2" file="$3" content="$4" out rc
  total=$((total + 1))
  make_tree
  if [[ -n "$file" ]]; then
    mkdir -p "$(dirname "$work/tree/$file")"
    printf '%b' "$content" >"$work/tree/$file"
  fi
  out="$(bash "$check" "$work/tree" 2>&1)"
  rc=$?
  if [[ "$want" == pass && $rc -ne 0 ]]; then
    echo "FAIL $name: expected a clean check, got ($rc): $out"
    failures=$((failures + 1))
  elif [[ "$want" == fail && ($rc -ne 1 || "$out" != *"$file"*) ]]; then
    echo "FAIL $name: expected exit 1 naming $file, got ($rc): $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "clean tree" pass "" ""
expect "downward include" pass "sql/c.cpp" '#include "foundation/a.h"\n'
expect "upward include" fail "foundation/up.cpp" '#include <vector>\n#include "sql/b.h"\n'
expect "upward include from a test" fail "tests/foundation/up_test.cpp" '#include "sql/b.h"\n'
expect "skipping a layer upward" fail "sql/far.h" '#  include "config/x.h"\n'
expect "internal header of another area" fail "sql/peek.cpp" '#include "foundation/internal/secret.h"\n'
expect "internal header from another area's test" fail "tests/sql/peek_test.cpp" \
  '#include "foundation/internal/secret.h"\n'
expect "unknown engine folder" fail "engine/x.cpp" '#include "foundation/a.h"\n'
expect "bench may include any public header" pass "bench/b.cpp" '#include "sql/b.h"\n'
# A nested area is an area of its own: components/framework builds on
# foundation only, and components builds on it.
expect "nested area includes below it" pass "components/framework/f.h" '#include "foundation/a.h"\n'
expect "nested area includes its parent" fail "components/framework/up.cpp" '#include "components/c.h"\n'
expect "nested area's test includes sql" fail "tests/components/framework/up_test.cpp" '#include "sql/b.h"\n'
expect "parent area includes the nested area" pass "components/c.cpp" '#include "components/framework/f.h"\n'
expect "lower area includes the nested area" fail "sql/up.cpp" '#include "components/framework/f.h"\n'

# The repository itself is clean.
total=$((total + 1))
if bash "$check" "$repo" >/dev/null; then echo "ok   repository"; else
  echo "FAIL repository: $(bash "$check" "$repo")"
  failures=$((failures + 1))
fi

echo "$((total - failures)) passed, $failures failed"
((failures == 0))
