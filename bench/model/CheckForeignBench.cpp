// `tavlo check` of large boards written by another program's JSON writer (Python's json
// module, full-precision doubles), against Python's json.load of the same file. Whole
// processes both: wall time is the benchmark's time, CPU time (user and system, every
// thread) and peak memory are counters.
//
// Boards: "dump" (json.dump defaults, 6,000 strokes of 200 samples, no images, 101 MB),
// "compact" (no spaces, sorted keys, so the images come before the strokes; 40 images;
// 139 MB) and "indent" (two-space indent, sample keys in another order; 4,000 strokes and
// 20 images, so that it stays under the 160 MB limit: 128 MB) and "tight" (no spaces, keys
// in the written order, pressures with three decimals; 6,000 strokes, no images, 77 MB: the
// samples start as this program writes them, but the coordinates are longer).
#include "support/BenchMain.h"
#include "support/ChildBench.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

using namespace tavlo::bench;

namespace {

const char *const styles[] = { "dump", "compact", "indent", "tight" };

const std::string &boardFile(int style)
{
    static QTemporaryDir dir;
    static std::map<int, std::string> files;
    auto found = files.find(style);
    if (found == files.end()) {
        const std::string path =
                dir.filePath(QString::fromLatin1(styles[style])).toStdString() + ".tavlo";
        const char *const strokes[] = { "6000", "6000", "4000", "6000" };
        const char *const images[] = { "0", "40", "20", "0" };
        if (!runChild({ "python3", TAVLO_SOURCE_DIR "/bench/model/foreign_board.py", path,
                        styles[style], strokes[style], "200", images[style] })
                     .ok)
            std::abort();
        found = files.emplace(style, path).first;
    }
    return found->second;
}

void measure(benchmark::State &state, const std::vector<std::string> &command)
{
    measureChild(state, command);
    state.SetLabel(styles[state.range(0)]);
}

void BM_TavloCheck(benchmark::State &state)
{
    measure(state, { TAVLO_BINARY, "check", boardFile(int(state.range(0))) });
}

void BM_PythonJsonLoad(benchmark::State &state)
{
    measure(state,
            { "python3", "-c", "import json,sys; json.load(open(sys.argv[1]))",
              boardFile(int(state.range(0))) });
}

} // namespace

BENCHMARK(BM_TavloCheck)
        ->DenseRange(0, 3)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonJsonLoad)
        ->DenseRange(0, 3)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return tavlo::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
