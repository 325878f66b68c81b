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

declare -A allowed=()
while read -r area deps; do
  [[ -z "$area" || "$area" == \#* ]] && continue
  allowed[$area]=" $area $deps "
done <"$table"

# The longest area whose folder holds the path ("" when none).
longest_area() {
  local path="$1" area best=""
  for area in "${!allowed[@]}"; do
    [[ "$path" == "$area"/* && ${#area} -gt ${#best} ]] && best="$area"
  done
  echo "$best"
}

# The area a file belongs to ("" for bench/, fuzz/, tests/support and the
# like, which may include any public header).
area_of() {
  local rel="$1"
  [[ "$rel" == tests/* ]] && rel="${rel#tests/}"
  longest_area "$rel"
}

status=0
report() { echo "$1"; status=1; }

cd "$root"
while IFS= read -r -d '' file; do
  rel="${file#./}"
  top="${rel%%/*}"
  case "$top" in
    build* | .git | scripts | docs | cmake | bench | fuzz) continue ;;
  esac
  from="$(area_of "$rel")"
  if [[ -z "$from" && "$top" != tests ]]; then
    report "$rel: the folder '$top' is not an area of scripts/layers.txt"
    continue
  fi
  while IFS=: read -r line target; do
    to="$(longest_area "$target")"
    [[ -n "$to" ]] || continue
    if [[ "$target" == "$to"/internal/* && "$from" != "$to" ]]; then
      report "$rel:$line: includes \"$target\", internal to $to"
    elif [[ -n "$from" && "${allowed[$from]}" != *" $to "* ]]; then
      report "$rel:$line: includes \"$target\": $from may not include $to"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
exit "$status"
