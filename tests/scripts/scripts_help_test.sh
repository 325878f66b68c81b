#!/usr/bin/env bash
# Every script of scripts/ answers --help with its usage on standard output
# and exits 0, before it installs, builds or checks anything.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
failures=0
for script in "$repo"/scripts/*.sh "$repo"/scripts/*.py; do
  name="${script#"$repo"/}"
  case "$script" in
    *.py) run=(python3 "$script") ;;
    *) run=(bash "$script") ;;
  esac
  out="$(cd / && timeout 20 "${run[@]}" --help 2>/dev/null)"
  rc=$?
  if [[ $rc -ne 0 || "$out" != usage:* ]]; then
    echo "FAIL $name --help: exit $rc, output: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done
((failures == 0))
