#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tavlo::bench {

// The whole main() of a benchmark program: an application of type App (QCoreApplication,
// QGuiApplication or QApplication) around the benchmarks named on the command line.
// `prepare`, when given, sets the application up before any benchmark runs. Drawing goes
// offscreen unless QT_QPA_PLATFORM asks for a real display, so the figures do not depend on
// one being there.
template <typename App>
int runBenchmarks(int argc, char **argv, void (*prepare)(App &app) = nullptr)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    App app(argc, argv);
    if (prepare)
        prepare(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tavlo::bench
