#include "InkFixtures.h"
#include "ink/BoardPdf.h"
#include "ink/BoardSvg.h"
#include "ink/InkOutline.h"
#include "ink/Renderer.h"
#include "model/BoardFormat.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>

using namespace tavlo;

namespace {

using bench::ProcessCpu;

// The 1,000-stroke benchmark board and its file, the yardstick of the vector sizes.
const Board &board()
{
    static const Board b = inktest::busyBoard(1000, 200, 4096);
    return b;
}
// The same board with its erasers left out: what other renderers take for the ink alone.
const Board &boardWithoutErasers()
{
    static const Board b = [] {
        Board copy = board();
        copy.strokes.clear();
        for (const Ink &ink : board().strokes) {
            if (ink.tool != Tool::Eraser)
                copy.strokes.push_back(ink);
        }
        return copy;
    }();
    return b;
}
const QByteArray &boardFile()
{
    static const QByteArray bytes = encodeBoard(board()).value();
    return bytes;
}

template <Result<QByteArray> (*render)(const Board &), const char *maskMark>
void BM_Vector(benchmark::State &state)
{
    const ProcessCpu cpu;
    QByteArray last;
    for (auto _ : state) {
        const Result<QByteArray> bytes = render(board());
        if (!bytes.ok()) {
            state.SkipWithError("export failed");
            return;
        }
        last = bytes.value();
    }
    cpu.report(state);
    const qsizetype size = last.size();
    state.counters["bytes"] = double(size);
    state.counters["masks"] = double(last.count(maskMark));
    state.counters["board_bytes"] = double(boardFile().size());
    state.counters["size_ratio"] = double(size) / double(boardFile().size());
}
// How each format marks a mask, for counting them.
constexpr char svgMask[] = "<mask";
constexpr char pdfMask[] = "/S /Luminosity";
// Targets: the SVG at most 3× the board file, written in at most 1 s; the PDF at most 2×.
BENCHMARK(BM_Vector<renderSVG, svgMask>)->Name("BM_ExportSvg")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Vector<renderPDF, pdfMask>)->Name("BM_ExportPdf")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The baseline for the PDF: Qt's own PDF writer filling the same pieces, one path per stroke
// (no eraser masks: it has no luminosity soft mask to express them with).
class PathSink : public OutlineSink
{
public:
    QPainterPath path;
    void disc(OutlinePoint c, double r) override { path.addEllipse(QPointF(c.x, c.y), r, r); }
    void polygon(std::span<const OutlinePoint> vertices) override
    {
        path.moveTo(vertices[0].x, vertices[0].y);
        for (std::size_t i = 1; i < vertices.size(); ++i)
            path.lineTo(vertices[i].x, vertices[i].y);
        path.closeSubpath();
    }
};

void BM_ExportPdfQtBaseline(benchmark::State &state)
{
    const ProcessCpu cpu;
    qsizetype size = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(4096, 4096), QPageSize::Point));
            writer.setPageMargins(QMarginsF());
            QPainter painter(&writer);
            painter.setPen(Qt::NoPen);
            for (const Ink &ink : board().strokes) {
                if (ink.tool == Tool::Eraser)
                    continue;
                PathSink sink;
                sink.path.setFillRule(Qt::WindingFill);
                traceInk(ink, sink, { 0, 0, 4096, 4096 });
                painter.setOpacity(ink.tool == Tool::Highlighter ? 0.28 : 1.0);
                painter.setBrush(Renderer::fillColor(ink, false));
                painter.drawPath(sink.path);
            }
        }
        size = buffer.size();
    }
    cpu.report(state);
    state.counters["bytes"] = double(size);
    state.counters["size_ratio"] = double(size) / double(boardFile().size());
}
BENCHMARK(BM_ExportPdfQtBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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
    // The child's own CPU time: on a loaded machine the wall time mostly measures the others.
    const auto childCpu = [] {
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const double before = childCpu();
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(TAVLO_BINARY), args);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("tavlo failed");
            return;
        }
    }
    state.counters["child_cpu_ms"] = (childCpu() - before)
            / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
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

// Reading and checking the same file: the part of the thumbnail's time that is start-up and
// reading, not drawing.
void BM_CheckProcessBaseline(benchmark::State &state)
{
    runTool(state, { QStringLiteral("check"), QStringLiteral("BOARD") });
}
BENCHMARK(BM_CheckProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Other programs drawing our files of the board at one pixel per point, whole process: what
// a user waits for in a viewer. Once each; they take seconds.
template <Result<QByteArray> (*render)(const Board &)>
void runViewer(benchmark::State &state, const Board &drawn, const char *program,
               const QStringList &arguments, const char *suffix)
{
    const Result<QByteArray> bytes = render(drawn);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.") + QLatin1String(suffix));
    QFile file(path);
    if (!bytes.ok() || !file.open(QIODevice::WriteOnly)
        || file.write(bytes.value()) != bytes.value().size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    file.close();
    QStringList args = arguments;
    args.replaceInStrings(QStringLiteral("FILE"), path);
    args.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
    const auto childUsage = [] {
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage;
    };
    const auto cpuMs = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
                + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double before = cpuMs(childUsage());
    for (auto _ : state) {
        QProcess process;
        process.start(QLatin1String(program), args);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("the renderer failed or is not installed");
            return;
        }
    }
    const rusage after = childUsage();
    state.counters["child_cpu_ms"] = (cpuMs(after) - before)
            / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The largest of all children so far: run alone (--benchmark_filter) for its own figure.
    state.counters["children_peak_mb"] = double(after.ru_maxrss) / 1024.0;
}
const QStringList rsvgArguments { QStringLiteral("-w"), QStringLiteral("4096"),
                                  QStringLiteral("-h"), QStringLiteral("4096"),
                                  QStringLiteral("-o"), QStringLiteral("OUT.png"),
                                  QStringLiteral("FILE") };
const QStringList pdftoppmArguments { QStringLiteral("-png"), QStringLiteral("-r"),
                                      QStringLiteral("72"), QStringLiteral("-singlefile"),
                                      QStringLiteral("FILE"), QStringLiteral("OUT") };
void BM_RsvgConvertProcess(benchmark::State &state)
{
    runViewer<renderSVG>(state, board(), "rsvg-convert", rsvgArguments, "svg");
}
BENCHMARK(BM_RsvgConvertProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_RsvgConvertProcessNoErasersBaseline(benchmark::State &state)
{
    runViewer<renderSVG>(state, boardWithoutErasers(), "rsvg-convert", rsvgArguments, "svg");
}
BENCHMARK(BM_RsvgConvertProcessNoErasersBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_PdftoppmProcess(benchmark::State &state)
{
    runViewer<renderPDF>(state, board(), "pdftoppm", pdftoppmArguments, "pdf");
}
BENCHMARK(BM_PdftoppmProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_PdftoppmProcessNoErasersBaseline(benchmark::State &state)
{
    runViewer<renderPDF>(state, boardWithoutErasers(), "pdftoppm", pdftoppmArguments, "pdf");
}
BENCHMARK(BM_PdftoppmProcessNoErasersBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
