#!/usr/bin/env bash
# Builds Corvid Mail and runs the window program corvidmail with the default
# data folder; arguments are passed on to it. With --cli as the first
# argument it runs the companion corvidmail-cli instead, with the arguments
# after it.
set -euo pipefail
cd "$(dirname "$0")/.."

program=corvidmail
if [ "${1:-}" = "--cli" ]; then
  program=corvidmail-cli
  shift
fi

bash scripts/install-deps.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_TESTS=OFF -DCORVID_BENCH=OFF >&2
cmake --build build/release -j "$(nproc)" >&2
exec "build/release/src/$program" "$@"
