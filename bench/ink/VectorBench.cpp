#include "InkFixtures.h"
#include "ink/BoardPdf.h"
#include "ink/BoardSvg.h"
#include "ink/InkOutline.h"
#include "ink/Renderer.h"
#include "model/BoardFormat.h"
#include "support/BenchMain.h"
#include "support/ChildProcess.h"
#include "support/ProcessCpu.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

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
BENCHMARK(BM_Vector<renderSVG, svgMask>)
        ->Name("BM_ExportSvg")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
BENCHMARK(BM_Vector<renderPDF, pdfMask>)
        ->Name("BM_ExportPdf")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);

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

// Another program on `input`, written to a file of ours, once per iteration and as a whole
// process: start-up, reading, drawing and writing. FILE and OUT in `arguments` stand for the
// input file and an output path without extension. The children's own CPU time is reported
// too: on a loaded machine the wall time mostly measures the others.
void runProcess(benchmark::State &state, const char *program, QStringList arguments,
                const QByteArray &input, const char *suffix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.") + QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    file.close();
    arguments.replaceInStrings(QStringLiteral("FILE"), path);
    arguments.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
    std::vector<std::string> command { program };
    for (const QString &argument : arguments)
        command.push_back(argument.toStdString());
    double cpuMs = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const bench::ChildRun run = bench::runChild(command);
        if (!run.ok) {
            state.SkipWithError("the program failed or is not installed");
            return;
        }
        cpuMs += run.cpuMs;
        peakKb = std::max(peakKb, run.peakKb);
    }
    const auto runs = std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["child_cpu_ms"] = cpuMs / double(runs);
    state.counters["child_peak_mb"] = double(peakKb) / 1024.0;
}

// The whole thumbnailer process on the board's file, as a file manager runs it: start-up,
// reading, drawing at 256 px and writing. Target: at most 0.3 s. The binary's `export` to
// PNG at full size is the baseline of the same run.
void runTool(benchmark::State &state, const QStringList &arguments)
{
    runProcess(state, TAVLO_BINARY, arguments, boardFile(), "tavlo");
}
void BM_ThumbnailProcess(benchmark::State &state)
{
    runTool(state,
            { QStringLiteral("thumbnail"), QStringLiteral("FILE"), QStringLiteral("OUT.png") });
}
BENCHMARK(BM_ThumbnailProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ExportPngProcessBaseline(benchmark::State &state)
{
    runTool(state, { QStringLiteral("export"), QStringLiteral("FILE"), QStringLiteral("OUT.png") });
}
BENCHMARK(BM_ExportPngProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Reading and checking the same file: the part of the thumbnail's time that is start-up and
// reading, not drawing.
void BM_CheckProcessBaseline(benchmark::State &state)
{
    runTool(state, { QStringLiteral("check"), QStringLiteral("FILE") });
}
BENCHMARK(BM_CheckProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Other programs drawing our files of the board at one pixel per point, whole process: what
// a user waits for in a viewer. Once each; they take seconds.
template <Result<QByteArray> (*render)(const Board &)>
void runViewer(benchmark::State &state, const Board &drawn, const char *program,
               const QStringList &arguments, const char *suffix)
{
    const Result<QByteArray> bytes = render(drawn);
    if (!bytes.ok()) {
        state.SkipWithError("the export failed");
        return;
    }
    runProcess(state, program, arguments, bytes.value(), suffix);
}
const QStringList rsvgArguments { QStringLiteral("-w"),  QStringLiteral("4096"),
                                  QStringLiteral("-h"),  QStringLiteral("4096"),
                                  QStringLiteral("-o"),  QStringLiteral("OUT.png"),
                                  QStringLiteral("FILE") };
const QStringList pdftoppmArguments { QStringLiteral("-png"), QStringLiteral("-r"),
                                      QStringLiteral("72"),   QStringLiteral("-singlefile"),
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
BENCHMARK(BM_RsvgConvertProcessNoErasersBaseline)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
void BM_PdftoppmProcess(benchmark::State &state)
{
    runViewer<renderPDF>(state, board(), "pdftoppm", pdftoppmArguments, "pdf");
}
BENCHMARK(BM_PdftoppmProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_PdftoppmProcessNoErasersBaseline(benchmark::State &state)
{
    runViewer<renderPDF>(state, boardWithoutErasers(), "pdftoppm", pdftoppmArguments, "pdf");
}
BENCHMARK(BM_PdftoppmProcessNoErasersBaseline)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
