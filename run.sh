#!/usr/bin/env bash
# Sets up what is missing, builds and opens the drawing window.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
# The build folder is the one test.sh uses: only the program is built here, and no option is
# changed, so a later test.sh still builds and finds every test.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tavlo
exec build/Tavlo/interface/tavlo "$@"
