#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace tavlo::bench {

// CPU time of the whole process (every thread) per iteration, in milliseconds: on a shared
// machine this compares work done, where wall time mostly measures the other load.
struct ProcessCpu {
    std::clock_t start = std::clock();
    void report(benchmark::State &state) const
    {
        state.counters["process_cpu_ms"] = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC
                / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    }
};

} // namespace tavlo::bench
