#include "InkFixtures.h"
#include "ink/BoardPdf.h"
#include "ink/BoardSvg.h"
#include "model/BoardFormat.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tavlo;

namespace {

using bench::ProcessCpu;

// The 1,000-stroke benchmark board and its file, the yardstick of the vector sizes.
const Board &board()
{
    static const Board b = inktest::busyBoard(1000, 200, 4096);
    return b;
}
const QByteArray &boardFile()
{
    static const QByteArray bytes = encodeBoard(board()).value();
    return bytes;
}

template <Result<QByteArray> (*render)(const Board &)>
void BM_Vector(benchmark::State &state)
{
    const ProcessCpu cpu;
    qsizetype size = 0;
    for (auto _ : state) {
        const Result<QByteArray> bytes = render(board());
        if (!bytes.ok()) {
            state.SkipWithError("export failed");
            return;
        }
        size = bytes.value().size();
    }
    cpu.report(state);
    state.counters["bytes"] = double(size);
    state.counters["board_bytes"] = double(boardFile().size());
    state.counters["size_ratio"] = double(size) / double(boardFile().size());
}
// Targets: the SVG at most 3× the board file, written in at most 1 s; the PDF at most 2×.
BENCHMARK(BM_Vector<renderSVG>)->Name("BM_ExportSvg")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Vector<renderPDF>)->Name("BM_ExportPdf")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The whole thumbnailer process on the board's file, as a file manager runs it: start-up,
// reading, drawing at 256 px and writing. Target: at most 0.3 s. The binary's `export` to
// PNG at full size is the baseline of the same run.
void runTool(benchmark::State &state, const QStringList &arguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.tavlo"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(boardFile()) != boardFile().size()) {
        state.SkipWithError("cannot write the board");
        return;
    }
    file.close();
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("BOARD"), path);
    args.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(TAVLO_BINARY), args);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("tavlo failed");
            return;
        }
    }
}
void BM_ThumbnailProcess(benchmark::State &state)
{
    runTool(state, { QStringLiteral("thumbnail"), QStringLiteral("BOARD"), QStringLiteral("OUT.png") });
}
BENCHMARK(BM_ThumbnailProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ExportPngProcessBaseline(benchmark::State &state)
{
    runTool(state, { QStringLiteral("export"), QStringLiteral("BOARD"), QStringLiteral("OUT.png") });
}
BENCHMARK(BM_ExportPngProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
