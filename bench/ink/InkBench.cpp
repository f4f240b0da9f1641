/*
 * Times ink drawing inside this process and sets it beside Qt doing the same work: rebuilding a
 * whole layer, adding samples to a stroke in progress, and rendering and encoding an export. One
 * benchmark measures error instead of speed, comparing alpha values with a densely sampled
 * reference. The rebuild and export benchmarks share one board, built on first use, and the random
 * strokes made here come from fixed seeds, so runs are comparable. Results leave through benchmark
 * counters, with processor use added by the `ProcessCpu` object that most of them create just
 * before their loop.
 */
#include "InkFixtures.h"
#include "Reference.h"
#include "ink/BoardPng.h"
#include "ink/InkRaster.h"
#include "ink/Renderer.h"
#include "platform/PngWriter.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>

using namespace tavlo;

namespace {

using bench::ProcessCpu;

// Built on the first call and kept for the rest of the run. Callers fetch it before their timed
// loop, so the cost of building it stays out of the results.
const Board &rebuildBoard()
{
    static const Board board = inktest::busyBoard(1000, 200, 4096);
    return board;
}

// The layer rebuild of the canvas: every stroke of a busy 4096 × 4096 board.
void BM_RebuildRasterizer(benchmark::State &state)
{
    const Board &board = rebuildBoard();
    QImage layer(4096, 4096, QImage::Format_ARGB32_Premultiplied);
    const ProcessCpu cpu;
    for (auto _ : state) {
        // Strokes blend with what is already in the layer, so each pass has to start empty. The
        // clearing is part of the measured time.
        layer.fill(Qt::transparent);
        rasterizeInks(board.strokes, false, layer, QTransform());
        benchmark::DoNotOptimize(layer.constBits());
    }
    cpu.report(state);
}
// Wall time decides how long to repeat, because the library's default CPU time covers the main
// thread only and would miss work done on others.
BENCHMARK(BM_RebuildRasterizer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The baseline: one QPainterPath of all stamps per stroke, filled by Qt's raster engine.
// Only the first 50 strokes, so the run stays short; scale the time by 20 to compare.
void BM_RebuildQtPathBaseline50(benchmark::State &state)
{
    const Board &board = rebuildBoard();
    QImage layer(4096, 4096, QImage::Format_ARGB32_Premultiplied);
    const ProcessCpu cpu;
    for (auto _ : state) {
        layer.fill(Qt::transparent);
        // Created inside the loop so that it finishes with each pass, before the layer is filled
        // again.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (std::size_t i = 0; i < 50; ++i) {
            const Ink &ink = board.strokes[i];
            // Composition mode and opacity belong to one stroke. Without the save and restore, a
            // pen stroke after an eraser would erase too.
            painter.save();
            if (ink.tool == Tool::Eraser)
                painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            // Opacity applies to the single filled path, so stamps overlapping within one stroke
            // do not darken each other.
            if (ink.tool == Tool::Highlighter)
                painter.setOpacity(0.28);
            painter.setBrush(Renderer::fillColor(ink, false));
            painter.drawPath(Renderer::makePath(ink));
            painter.restore();
        }
    }
    cpu.report(state);
}
BENCHMARK(BM_RebuildQtPathBaseline50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Mean absolute alpha error (in 1/255) against the stamps sampled 16 × 16 per pixel, for
// the rasterizer and for Qt's path fill, over pixels either one touches.
void BM_Accuracy(benchmark::State &state)
{
    const Tool tool = Tool(state.range(0));
    std::mt19937 random(11);
    double oursSum = 0, qtSum = 0, sweptSum = 0;
    int count = 0;
    // The sums and the random generator carry on across iterations, so the fixed single iteration
    // is what keeps the measured strokes the same from run to run.
    for (auto _ : state) {
        for (double width : { 3.0, 8.0, 16.0 }) {
            const Ink ink = inktest::randomStroke(random, tool, width, 60, 60, 60, 2.0, 120);
            const QSize size(120, 120);
            const bool eraser = tool == Tool::Eraser;
            const double opacity = tool == Tool::Highlighter ? 0.28 : 1.0;
            QImage ours(size, QImage::Format_ARGB32_Premultiplied);
            // An eraser only takes alpha away, so it needs an opaque start; on a transparent image
            // it would leave nothing to measure.
            ours.fill(eraser ? QColor(0, 0, 0) : QColor(Qt::transparent));
            QImage qt = ours;
            rasterizeInk(ink, false, ours, QTransform());
            {
                // The inner scope ends the painter before the pixels are read back.
                QPainter painter(&qt);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                if (eraser)
                    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                painter.setOpacity(opacity);
                painter.setBrush(QColor(0, 0, 0));
                painter.drawPath(Renderer::makePath(ink));
            }
            const std::vector<float> coverage = inktest::referenceCoverage(ink, QTransform(), size);
            const std::vector<float> swept = inktest::referenceCoverage(ink, QTransform(), size, 8);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    // Expected alpha: a pixel half covered by a highlighter gives 0.5 × 0.28 × 255
                    // = 35.7, rounded to 36.
                    const int want = int(std::lround(coverage[std::size_t(y * size.width() + x)]
                                                     * opacity * 255));
                    int a = qAlpha(ours.pixel(x, y)), b = qAlpha(qt.pixel(x, y));
                    if (eraser) {
                        // Turns the alpha left into the alpha removed, which is what coverage
                        // describes: 191 left becomes 64 removed.
                        a = 255 - a;
                        b = 255 - b;
                    }
                    // Empty background would dilute the mean. A pixel that only the reference
                    // covers still counts, so missed ink shows up as error.
                    if (want == 0 && a == 0 && b == 0)
                        continue;
                    oursSum += std::abs(a - want);
                    sweptSum += std::abs(a
                                         - int(std::lround(swept[std::size_t(y * size.width() + x)]
                                                           * opacity * 255)));
                    qtSum += std::abs(b - want);
                    ++count;
                }
            }
        }
    }
    state.counters["rasterizer_err"] = oursSum / std::max(count, 1);
    state.counters["qt_path_err"] = qtSum / std::max(count, 1);
    // Against the shape swept between samples (eight times denser stamps): what the
    // rasterizer's antialiasing alone adds.
    state.counters["rasterizer_vs_swept_err"] = sweptSum / std::max(count, 1);
}
// Runs once for each integer from Pen to Eraser, so a tool placed after Eraser in the enum would
// not be measured.
BENCHMARK(BM_Accuracy)
        ->DenseRange(int(Tool::Pen), int(Tool::Eraser))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

// One pointer event of a stroke in progress: append a sample, then composite the changed
// rectangle over a copy of the cached pixels. Measured after `range(0)` samples, on a
// stroke that keeps crossing its own rows.
void BM_ActiveAppend(benchmark::State &state)
{
    const int already = int(state.range(0));
    std::mt19937 random(5);
    // The extra 3000 samples match the fixed 3000 iterations below, each of which takes one. Raise
    // both together, since the index is not checked.
    const Ink path = inktest::randomStroke(random, Tool::Highlighter, 16, 500, 500, already + 3000,
                                           2.0, 1000);
    Ink ink = path;
    ink.samples.reset();
    ActiveStroke active(ink, false, QTransform());
    const SampleVector &samples = path.sampleList();
    // Fed before timing starts, so the loop sees only the cost of an event on a stroke already
    // this long.
    for (int i = 0; i < already; ++i)
        active.append(samples[std::size_t(i)]);
    QImage cache(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    cache.fill(QColor(20, 40, 60, 255));
    QImage shown = cache;
    std::size_t next = std::size_t(already);
    for (auto _ : state) {
        const QRect changed = active.append(samples[next++]);
        active.apply(shown, QPoint(0, 0), changed);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
// The short and the long start show whether the cost of one event grows with the length of the
// stroke.
BENCHMARK(BM_ActiveAppend)->Arg(100)->Arg(20000)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Export of the busy board: render and encode, against Qt's PNG writer at its defaults on
// the same image.
void BM_ExportRenderAndEncode(benchmark::State &state)
{
    const Board &board = rebuildBoard();
    qint64 size = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        const std::optional<QByteArray> png = renderPNG(board);
        // A failed export shows up as 0 bytes in the counter and does not stop the run.
        size = png ? png->size() : 0;
    }
    state.counters["bytes"] = double(size);
    cpu.report(state);
}
BENCHMARK(BM_ExportRenderAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The drawing half of the export; what the full export takes beyond this is mostly encoding.
void BM_ExportRenderOnly(benchmark::State &state)
{
    const Board &board = rebuildBoard();
    const ProcessCpu cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(renderBoardImage(board));
    cpu.report(state);
}
BENCHMARK(BM_ExportRenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_EncodeOurs(benchmark::State &state)
{
    // Rendered once before the loop, so only the encoding is timed.
    const QImage image = *renderBoardImage(rebuildBoard());
    qint64 size = 0;
    const ProcessCpu cpu;
    for (auto _ : state)
        size = encodePng(image)->size();
    state.counters["bytes"] = double(size);
    cpu.report(state);
}
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_EncodeQtDefault(benchmark::State &state)
{
    const QImage image = *renderBoardImage(rebuildBoard());
    qint64 size = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        QByteArray bytes;
        // A new buffer each pass, so the size is that of one file. Compare it with the `bytes` of
        // `BM_EncodeOurs`: a faster encoder may pay with a larger file.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        size = bytes.size();
    }
    state.counters["bytes"] = double(size);
    cpu.report(state);
}
BENCHMARK(BM_EncodeQtDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
