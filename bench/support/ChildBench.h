#pragma once

#include "support/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavlo::bench {

// Times `command` as a whole process once per iteration (for UseManualTime): its wall time,
// with its CPU time (`cpu_ms`, mean) and peak resident memory (`peak_mb`, largest) beside.
inline void measureChild(benchmark::State &state, const std::vector<std::string> &command)
{
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(command);
        if (!run.ok) {
            state.SkipWithError("the command failed");
            return;
        }
        state.SetIterationTime(run.wallMs / 1000);
        cpu += run.cpuMs;
        peak = std::max(peak, run.peakKb);
    }
    state.counters["cpu_ms"] =
            cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["peak_mb"] = double(peak) / 1024;
}

} // namespace tavlo::bench
