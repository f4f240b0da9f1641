#!/usr/bin/env bash
# Sets up what is missing, builds and opens the drawing window.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_TESTS=OFF -DTAVLO_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tavlo
exec build/Tavlo/interface/tavlo "$@"
