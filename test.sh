#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. In CI (CI=true) the tests also run
# in a build with -Werror and AddressSanitizer+UBSan, the unit tests once more under
# ThreadSanitizer, and the fuzzers run for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh

jobs=$(nproc)
# The tests are asked for by name: the build folder may have been configured without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 600

if [ "${CI:-}" = "true" ]; then
    tools/check-layers.sh
    tools/check-format.sh
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTAVLO_SANITIZE=ON -DTAVLO_WERROR=ON -DTAVLO_TESTS=ON -DTAVLO_BENCH=OFF >/dev/null
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" \
        --timeout 900 -LE slow
    tools/fuzz.sh 60

    # The unit tests again under ThreadSanitizer (the helper threads, the autosave writer and
    # the shared stroke lists). Not the slow or e2e tests: they add time and no new threads.
    tsan_start=$SECONDS
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVLO_TSAN=ON -DTAVLO_WERROR=ON -DTAVLO_TESTS=ON -DTAVLO_BENCH=OFF >/dev/null
    cmake --build build-tsan -j"$jobs"
    # QT_NO_GLIB: Qt's own event loop instead of glib's, whose per-thread allocator hands
    # memory between Qt's pool threads in ways the sanitizer cannot see ordered.
    # die_after_fork=0: tests that run other programs (the renderers, the tavlo binary) start
    # them with QProcess, whose forked child execs at once; the sanitizer otherwise kills that
    # child as soon as the runtime stirs in it, failing the test for no fault of ours.
    QT_NO_GLIB=1 TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tools/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" --timeout 900 -LE 'slow|e2e'
    echo "ThreadSanitizer build and tests: $((SECONDS - tsan_start)) s"
fi
