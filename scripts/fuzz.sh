#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs them for a bounded time.
#
#   bash scripts/fuzz.sh [TARGET...] [SECONDS]
#
# TARGET is one of the fuzzers below (default: all of them); SECONDS is the
# whole run's time (default 90), shared among the targets by their weights,
# at least 1 s each. A bare number is SECONDS, so `fuzz.sh 60` runs every
# target within 60 s.
#
#   parse        the SQL parser and text builder (seeds fuzz/corpus, weight 5)
#   param        parameter lists with type information and output values
#   value        a typed value's saved form and flat field buffer
#   values       value lists and index keys
#   stringslist  strings lists
#   catalog      catalog bodies (weight 1)
#   configobjects  an object list's merging load (weight 1)
#   configfile   the configuration and catalog file, header and body (weight 1)
#   logfile      the log file's ring of event records (weight 1)
#   inflate      the compression manager's inflate and deflate (weight 1)
#   cursorrow    a cursor row's stream form (weight 1)
#   config       configuration bodies (weight 1)
#   indexpage    an index page of a table's index file (weight 1)
#   rowfile      a row file: header, slots, free list, verify and repair (weight 1)
#   redojournal  the redo journal of a database folder (weight 1)
#   tableimage   a table file's backup image, restored (weight 1)
#   blobfile     a BLOB file: header, block chains, verify and repair, every chain read (weight 1)
#   publishfile  a published-update file: header, records, verify and repair, the log walked (weight 1)
#   indexfile    an index file: header blocks, pages, free list, verify, repair, walks (weight 1)
#   storefile    the header of a backup or update file as a store listing and a restore read it (weight 1)
#   updatestream the items and records of an update stream, each record taken apart (weight 1)
#   textimport   a text import file, delimited or markup, then exported and imported again (weight 1)
#   cursorstream a cursor stream loaded into a table, then saved and loaded again (weight 1)
#   zip          a zip archive: its entries checked as extraction checks them, each read whole (weight 1)
#   commsframe   a client/server frame as it arrives on a connection: header, body, inflate, decipher (weight 1)
#   storereply   a reply to a remote store's request read by the client: chunk, size, count, listing (weight 1)
#   stmtreply    a reply to a remote statement's, procedure's or script's request read by the client (weight 1)
#   cursorbatch  a cursor reply as a remote cursor reads it: cursor state, row batch, each row (weight 1)
#   sltscript    a logic-test script read into records (weight 1)
#   exportcsv    the export files people.csv and families.csv read into import records (weight 1)
#   prefs        the preferences record files, read and written back (weight 1)
#
# The loader fuzzers (all but parse, weight 1 each) start from the seeds in
# fuzz/seeds/<target>/ and run with -malloc_limit_mb=256: a loader that asks
# for a block of 256 MB or more fails. Fails (non-zero) when a fuzzer finds a
# crash, a sanitizer error, a leak, a timeout, an allocation beyond the limit
# or a failed check. The input that failed is written to
# build/fuzz/artifacts/ (the loaders': build/fuzz/artifacts/<target>/); keep
# it as a regression case in tests/sql/fuzz_regressions/ (parse),
# tests/config/fuzz_regressions/<target>/ (catalog, configobjects, config),
# tests/storage/fuzz_regressions/<target>/ (configfile, logfile, inflate,
# cursorrow), tests/tables/fuzz_regressions/<target>/ (indexpage, rowfile,
# redojournal, tableimage, blobfile, publishfile,
# indexfile, updatestream), tests/local/fuzz_regressions/<target>/
# (storefile), tests/cursors/fuzz_regressions/<target>/ (textimport, cursorstream),
# tests/app/uikit/fuzz_regressions/<target>/ (zip),
# tests/app/core/fuzz_regressions/<target>/ (exportcsv, prefs),
# tests/client_server/fuzz_regressions/<target>/ (commsframe, storereply, stmtreply, cursorbatch) or
# tests/foundation/fuzz_regressions/<target>/ (the others), whose tests run
# every file there. Inputs the fuzzers find interesting are kept in
# build/fuzz/corpus (parse) and build/fuzz/corpus_<target> for the next run.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A weight=([parse]=5 [param]=1 [value]=1 [values]=1 [stringslist]=1 [catalog]=1 [configobjects]=1
  [configfile]=1 [logfile]=1 [inflate]=1 [cursorrow]=1 [config]=1 [indexpage]=1 [rowfile]=1 [redojournal]=1
  [tableimage]=1 [blobfile]=1 [publishfile]=1 [indexfile]=1 [storefile]=1 [updatestream]=1 [textimport]=1 [cursorstream]=1 [zip]=1 [commsframe]=1
  [storereply]=1 [stmtreply]=1 [cursorbatch]=1 [sltscript]=1 [exportcsv]=1 [prefs]=1)
all=(parse param value values stringslist catalog configobjects configfile logfile inflate cursorrow config indexpage
  rowfile redojournal tableimage blobfile publishfile indexfile storefile updatestream textimport cursorstream zip
  commsframe storereply stmtreply cursorbatch sltscript exportcsv prefs)

usage() {
  echo "usage: bash scripts/fuzz.sh [TARGET...] [SECONDS]   (TARGET: ${all[*]}; SECONDS: a whole number, at least 1)"
}

seconds=90
targets=()
for arg in "$@"; do
  if [[ "$arg" == -h || "$arg" == --help ]]; then
    usage
    exit 0
  elif [[ "$arg" =~ ^[0-9]+$ ]]; then
    seconds="$arg"
  elif [[ -n "${weight[$arg]+x}" ]]; then
    targets+=("$arg")
  else
    usage >&2
    exit 2
  fi
done
((seconds >= 1)) || { usage >&2; exit 2; }
((${#targets[@]})) || targets=("${all[@]}")

bash scripts/install_deps.sh fuzz

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCVL_UNITY=ON \
  -DCVL_LINKER=lld \
  -DCVL_BUILD_TESTS=OFF \
  -DCVL_SANITIZE=ON \
  -DCVL_BUILD_FUZZ=ON
bash scripts/cmake_build.sh "$build" --target "${targets[@]/%/_fuzzer}"

if [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

total_weight=0
for target in "${targets[@]}"; do total_weight=$((total_weight + weight[$target])); done

# New inputs go to the first directory; the seeds are only read. The random
# seed is fixed (CVL_FUZZ_SEED, default 1) so that a CI run can be repeated;
# set another to explore further.
status=0
failures=()
for target in "${targets[@]}"; do
  share=$((seconds * weight[$target] / total_weight))
  ((share >= 1)) || share=1
  if [[ "$target" == parse ]]; then
    corpus="$build/corpus"
    artifacts="$build/artifacts/"
    regressions=tests/sql/fuzz_regressions/
    options=(-rss_limit_mb=2048 -dict=fuzz/sql.dict fuzz/corpus)
  else
    corpus="$build/corpus_$target"
    artifacts="$build/artifacts/$target/"
    regressions="tests/foundation/fuzz_regressions/$target/"
    if [[ "$target" == catalog || "$target" == configobjects || "$target" == config ]]; then
      regressions="tests/config/fuzz_regressions/$target/"
    fi
    if [[ "$target" == configfile || "$target" == logfile || "$target" == inflate || "$target" == cursorrow ]]; then
      regressions="tests/storage/fuzz_regressions/$target/"
    fi
    if [[ "$target" == indexpage || "$target" == rowfile || "$target" == redojournal || "$target" == tableimage ||
      "$target" == blobfile || "$target" == publishfile || "$target" == indexfile || "$target" == updatestream ]]; then
      regressions="tests/tables/fuzz_regressions/$target/"
    fi
    if [[ "$target" == storefile ]]; then
      regressions="tests/local/fuzz_regressions/$target/"
    fi
    if [[ "$target" == textimport || "$target" == cursorstream ]]; then
      regressions="tests/cursors/fuzz_regressions/$target/"
    fi
    if [[ "$target" == zip ]]; then
      regressions="tests/app/uikit/fuzz_regressions/$target/"
    fi
    if [[ "$target" == exportcsv || "$target" == prefs ]]; then
      regressions="tests/app/core/fuzz_regressions/$target/"
    fi
    if [[ "$target" == commsframe || "$target" == storereply || "$target" == stmtreply ||
      "$target" == cursorbatch ]]; then
      regressions="tests/client_server/fuzz_regressions/$target/"
    fi
    options=(-rss_limit_mb=2048 -malloc_limit_mb=256 "fuzz/seeds/$target")
  fi
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz.sh: $target for ${share} s"
  code=0
  "$build/fuzz/${target}_fuzzer" \
    -max_total_time="$share" \
    -seed="${CVL_FUZZ_SEED:-1}" \
    -max_len=4096 \
    -timeout=10 \
    -artifact_prefix="$artifacts" \
    -print_final_stats=1 \
    "$corpus" "${options[@]}" || code=$?
  if ((code != 0)); then
    status=$code
    failures+=("$target")
    echo "fuzz.sh: the $target fuzzer failed (exit $code); the failing input is in $artifacts." >&2
    echo "fuzz.sh: reproduce it with: $build/fuzz/${target}_fuzzer <file>; once fixed, keep it in $regressions." >&2
  fi
done

# A failure scrolls far up in a long log: name it again at the end, with the
# input that failed (as hex, so it can be kept) and the fuzzer's report of it.
for target in "${failures[@]}"; do
  artifacts="$build/artifacts/$target/"
  [[ "$target" == parse ]] && artifacts="$build/artifacts/"
  for input in "$artifacts"*; do
    [[ -f "$input" ]] || continue
    echo "fuzz.sh: $target failed on $input:"
    od -An -tx1 -v "$input" | head -64
    "$build/fuzz/${target}_fuzzer" "$input" 2>&1 | grep -v '^INFO:' | head -60 || true
  done
done
((${#failures[@]} == 0)) || echo "fuzz.sh: failed: ${failures[*]}" >&2
exit "$status"
