#!/usr/bin/env bash
# Tests scripts/check_units.py on small planted trees: each case adds files to
# a clean tree and expects the check to pass, or to fail naming the units of
# the circle.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check_units.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A clean tree: foundation/b builds on foundation/a.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{scripts,foundation}
  cp "$repo/scripts/layers.txt" "$work/tree/scripts/"
  local t="$work/tree/foundation"
  printf '#pragma once\nclass TA {};\n' >"$t/a.h"
  printf '#include "foundation/a.h"\n' >"$t/a.cpp"
  printf '#pragma once\n#include "foundation/a.h"\nclass TB {};\n' >"$t/b.h"
  printf '#include "foundation/b.h"\n' >"$t/b.cpp"
}

failures=0
total=0
# expect NAME pass|fail WORDS FILE CONTENT [FILE CONTENT]...: plants the files
# (relative to the tree); a failure must name every unit of WORDS.
expect() {
  local name="$1" want="$2" words="$3" out rc w
  shift 3
  total=$((total + 1))
  make_tree
  while (($#)); do
    printf '%b' "$2" >"$work/tree/$1"
    shift 2
  done
  out="$(python3 "$check" "$work/tree" 2>&1)"
  rc=$?
  if [[ "$want" == pass && $rc -ne 0 ]]; then
    echo "FAIL $name: expected a clean check, got ($rc): $out"
    failures=$((failures + 1))
    return
  fi
  if [[ "$want" == fail ]]; then
    for w in $words; do
      if [[ $rc -ne 1 || "$out" != *"circle of units in foundation:"*"foundation/$w"* ]]; then
        echo "FAIL $name: expected exit 1 naming foundation/$w, got ($rc): $out"
        failures=$((failures + 1))
        return
      fi
    done
  fi
  echo "ok   $name"
}

expect "clean tree" pass "" foundation/c.h '#pragma once\n'
expect "source includes a higher header" fail "a b" foundation/a.cpp '#include "foundation/b.h"\n'
expect "header includes a higher header" fail "a b" foundation/a.h '#pragma once\n#include "foundation/b.h"\n'
expect "a source named by topic is its header's unit" fail "a b" \
  foundation/a_extra.cpp '#include "foundation/b.h"\n'
expect "a source without a header of its name belongs to the class it defines" fail "a b" \
  foundation/extra.cpp '#include "foundation/a.h"\n#include "foundation/b.h"\nvoid TA::f() {}\n'
expect "a circle through three units" fail "a b c" \
  foundation/c.h '#pragma once\n#include "foundation/b.h"\n' foundation/a.cpp '#include "foundation/c.h"\n'

# The repository itself has no circle.
total=$((total + 1))
if out="$(python3 "$check" "$repo")"; then echo "ok   repository"; else
  echo "FAIL repository: $out"
  failures=$((failures + 1))
fi

echo "$((total - failures)) passed, $failures failed"
((failures == 0))
