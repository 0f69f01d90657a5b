#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 (every layer and the programs, so
# the tree also stays clang-clean) and runs each for a few seconds over its
# seed corpus: fuzz/corpus/NAME and, where the tests keep samples of the same
# input, that folder of tests/data. CORVID_FUZZ_SECONDS sets the seconds per
# target (default 5). A failing input is kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds="${CORVID_FUZZ_SECONDS:-5}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
# Line tables are all a fuzzer's report needs of the debug information, and
# take a fraction of the full information's compile time.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
      -DCORVID_FUZZ=ON -DCORVID_TESTS=OFF -DCORVID_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

declare -A samples=([mime]=tests/data/mime [autoconfig_document]=tests/data/autoconfig [mbox_split]=tests/data/import)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"
failed=()
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  [ -n "${samples[$name]:-}" ] && seeds+=("${samples[$name]}")
  # New inputs go to a scratch folder (the first one named), never into the tree.
  mkdir -p "$work/$name"
  if "$target" -max_total_time="$seconds" -max_len=65536 -timeout=30 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$name-" "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs, no fault"
  else
    tail -n 60 "$work/$name.log"
    echo "fuzz $name: FAILED (input kept under $artifacts)"
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
