#!/usr/bin/env bash
# Checks every quoted #include of the tree against scripts/layers.txt:
#   - a source in <area>/ or tests/<area>/ includes only its own area and the
#     areas that layers.txt lets <area> include;
#   - a header under <area>/internal/ is included only from <area>/ and
#     tests/<area>/;
#   - a folder of engine code that layers.txt does not know is an error.
# An area may be a sub-folder of another (components/framework): a file
# belongs to the longest area whose folder holds it.
#
#   bash scripts/check_layers.sh [ROOT]      (default: the repository root)
#
# Prints one line per broken include (file:line: text) and exits 1 when there
# is any; exits 0 on a clean tree.
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/check_layers.sh [ROOT]   (the include direction of scripts/layers.txt)"
  exit 0
fi
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
table="$root/scripts/layers.txt"
[[ -f "$table" ]] || { echo "check_layers: $table is missing" >&2; exit 2; }

# One pass: the file list (F lines) and every quoted include (I lines) go
# through one awk program that knows the table. A file belongs to the
# longest area whose folder holds it; tests/<area>/ belongs to <area>, and a
# file under tests/ outside any area (tests/support and the like) may
# include any public header. bench/, fuzz/, scripts/, docs/ and cmake/ are
# not checked.
cd "$root"
files="$(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o -type f \
  \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' |
  awk -F/ '$1 !~ /^build/ && $1 != ".git" && $1 != "scripts" && $1 != "docs" && $1 != "cmake" &&
    $1 != "bench" && $1 != "fuzz"' | LC_ALL=C sort)"
[[ -n "$files" ]] || exit 0
{
  printf '%s\n' "$files" | sed 's/^/F\t/'
  printf '%s\n' "$files" | tr '\n' '\0' |
    xargs -0 grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/I\t\1\t\2\t\3/'
} | awk -F'\t' -v table="$table" '
  BEGIN {
    while ((getline line < table) > 0) {
      n = split(line, w, " ")
      if (n == 0 || w[1] ~ /^#/) continue
      areas[w[1]] = 1
      allowed[w[1]] = " " w[1] " "
      for (i = 2; i <= n; i++) allowed[w[1]] = allowed[w[1]] w[i] " "
    }
  }
  function longest(path,   a, best) {
    best = ""
    for (a in areas)
      if (index(path, a "/") == 1 && length(a) > length(best)) best = a
    return best
  }
  function area_of(rel) {
    if (index(rel, "tests/") == 1) rel = substr(rel, 7)
    return longest(rel)
  }
  $1 == "F" {
    top = $2; sub(/\/.*/, "", top)
    if (area_of($2) == "" && top != "tests") {
      print $2 ": the folder \047" top "\047 is not an area of scripts/layers.txt"
      unknown[$2] = 1; bad = 1
    }
    next
  }
  $1 == "I" && !($2 in unknown) {
    from = area_of($2); to = longest($4)
    if (to == "") next
    if (index($4, to "/internal/") == 1 && from != to) {
      print $2 ":" $3 ": includes \"" $4 "\", internal to " to; bad = 1
    } else if (from != "" && index(allowed[from], " " to " ") == 0) {
      print $2 ":" $3 ": includes \"" $4 "\": " from " may not include " to; bad = 1
    }
  }
  END { exit bad }
'
