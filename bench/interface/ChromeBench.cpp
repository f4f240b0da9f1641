// The window chrome must follow one studio field without rebuilding itself: one width-slider
// step, with the whole real window shown, costs the sync of every area plus the repaint of
// what changed (the width text, the slider, the preview card, the presets, the canvas's
// brush cursor). Target: every step under 2 ms.

#include "interface/ContentView.h"
#include "interface/MainWindow.h"
#include "interface/Sidebar.h"
#include "interface/style/Theme.h"
#include "model/Ink.h"
#include "studio/Studio.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace tavlo;

// The real window (canvas, scroll host, menus), or only the chrome around an empty board
// widget, to tell the chrome's share of a step from the canvas's.
struct Window {
    QTemporaryDir dir;
    Studio studio { dir.filePath(QStringLiteral("Recovery.tavlo")) };
    std::unique_ptr<QWidget> window;
    ContentView *content = nullptr;

    explicit Window(bool real)
    {
        if (real) {
            auto *main = new MainWindow(&studio);
            window.reset(main);
            content = main->findChild<ContentView *>();
        } else {
            content = new ContentView(&studio, new QWidget);
            window.reset(content);
            content->resize(1280, 840);
        }
        window->show();
        // The board's overlay scroll bars fade out during the first second after the
        // window appears, and every frame of that fade repaints the board beneath them.
        // That is the window settling, not the cost of a step, so the steps start after it.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~Window() { window.reset(); }

    Sidebar *sidebar() const { return content->sidebar(); }
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Each iteration is one slider step and the event processing that paints it.
template <typename Step> void runSteps(benchmark::State &state, Window &w, Step step)
{
    // Wall time is what a person sees; the thread's CPU time tells a slow step from one
    // the scheduler delayed on a busy machine.
    std::vector<double> times;
    std::vector<double> cpuTimes;
    times.reserve(std::size_t(state.max_iterations));
    cpuTimes.reserve(std::size_t(state.max_iterations));
    int i = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        step(i++);
        QApplication::processEvents();
        const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times.push_back(seconds);
        cpuTimes.push_back(threadCpuSeconds() - cpuStart);
        state.SetIterationTime(seconds);
    }
    if (times.empty())
        return;
    const auto worst = std::max_element(times.begin(), times.end());
    state.counters["worst_ms"] = *worst * 1000;
    state.counters["worst_at"] = double(worst - times.begin());
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100] * 1000;
    state.counters["over_2ms"] =
            double(std::count_if(times.begin(), times.end(), [](double t) { return t >= 0.002; }));
    const auto worstCpu = std::max_element(cpuTimes.begin(), cpuTimes.end());
    state.counters["worst_cpu_ms"] = *worstCpu * 1000;
    state.counters["worst_cpu_at"] = double(worstCpu - cpuTimes.begin());
    (void)w;
}

void BM_WidthSliderStep(benchmark::State &state)
{
    Window w(state.range(0) != 0);
    QSlider *slider = w.sidebar()->widthSlider();
    // Up and down through the whole range: 1 ... 60 ... 1.
    runSteps(state, w, [slider](int i) {
        const int phase = i % 118;
        slider->setValue(phase < 59 ? 2 + phase : 60 - (phase - 58));
    });
}
BENCHMARK(BM_WidthSliderStep)
        ->ArgName("realWindow")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

void BM_FinishedStroke(benchmark::State &state)
{
    Window w(state.range(0) != 0);
    // A finished stroke changes the board and the history: the chrome enables Undo and
    // Clear and marks the board dirty; the canvas draws the stroke into its cache.
    runSteps(state, w, [&w](int i) {
        Ink ink;
        SampleVector samples;
        for (int s = 0; s < 20; ++s)
            samples.push_back({ 100.0 + (i % 40) * 20 + s, 100.0 + (i / 40 % 30) * 20, 1.0 });
        ink.setSamples(std::move(samples));
        w.studio.finish(ink);
    });
}
BENCHMARK(BM_FinishedStroke)
        ->ArgName("realWindow")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv, applyDarkAppearance);
}
