#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [ ! -d fuzz ]; then exit 0; fi
CXX=clang++-14 cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
for target in build-fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    cp -r "fuzz/corpus/${name#fuzz_}/." "$corpus/" 2>/dev/null || true
    echo "Fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 "$corpus" >"build-fuzz/$name.log" 2>&1 \
        || { tail -50 "build-fuzz/$name.log"; exit 1; }
    tail -2 "build-fuzz/$name.log"
    rm -rf "$corpus"
done
