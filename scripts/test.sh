#!/usr/bin/env bash
# Installs what the tests need, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (unit and live-server tests);
# without arguments it then builds the libFuzzer targets with clang 14 and runs
# each for a few seconds over its seeds (scripts/fuzz.sh). Arguments go to
# ctest (for example -L unit) and skip the fuzz step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-test-servers

build=build/asan
# ccache (when installed) keys objects by paths relative to the checkout, so a
# run right after a session reuses that session's objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
# Line tables (-g1) give the sanitizers' reports their files, lines and
# functions at much less compile time than full debug information; configure
# the folder with CMAKE_CXX_FLAGS_DEBUG=-g to see variables in a debugger.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DCORVID_SANITIZE=ON -DCORVID_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Most tests wait on servers, child programs and X rather than compute, so
# even a machine of two cores runs four at a time.
jobs=$(nproc)
if [ "$jobs" -lt 4 ]; then jobs=4; fi
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=$?

# A full run also builds the fuzz targets with clang and runs each briefly.
if [ "$#" -eq 0 ]; then
  bash scripts/fuzz.sh || status=1
fi
exit "$status"
