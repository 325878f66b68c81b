#!/usr/bin/env bash
# cmake_build.sh ARGS...: `cmake --build ARGS` with CMAKE_BUILD_PARALLEL_LEVEL
# jobs. When CVL_WIDEN_WHEN names a file (CI sets it for the builds that run
# beside the suite), the build is stopped and started again with one job a
# core as soon as that file exists: the suite beside it has ended and its
# cores are free. Ninja keeps what was built; only the compiles under way when
# it stops are done again.
set -uo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: bash scripts/cmake_build.sh ARGS...   (cmake --build ARGS; CVL_WIDEN_WHEN=FILE widens it once FILE exists)"
  exit 0
fi
if [[ -z "${CVL_WIDEN_WHEN:-}" || -e "${CVL_WIDEN_WHEN:-}" ]]; then
  [[ -n "${CVL_WIDEN_WHEN:-}" ]] && export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
  exec cmake --build "$@"
fi

cmake --build "$@" &
build=$!
while kill -0 "$build" 2>/dev/null; do
  if [[ -e "$CVL_WIDEN_WHEN" ]]; then
    echo "cmake_build: the cores beside are free; the build goes on with $(nproc) jobs"
    # Ninja passes the interrupt to the compiles it runs and stops.
    until pkill -INT -P "$build" -x ninja || ! kill -0 "$build" 2>/dev/null; do sleep 1; done
    wait "$build"
    export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
    exec cmake --build "$@"
  fi
  sleep 5
done
wait "$build"
