// Image import at the largest size a board takes: a 32-megapixel PNG pasted onto the canvas
// (size checks, decode, PNG re-encode, placement and the undoable edit), beside what the same
// image costs through Qt alone (QImage load, then the default PNG save).
#include "canvas/Canvas.h"
#include "canvas/ScrollHost.h"
#include "platform/ImageCodec.h"
#include "platform/PngWriter.h"
#include "studio/Studio.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QApplication>
#include <QBuffer>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace tavlo;

namespace {

using bench::ProcessCpu;

// 8000 × 4000 = exactly the pixel limit. A picture rather than noise: gradients, shapes and
// lines, so the source PNG stays well under the 25 MB import limit as a real one would.
const QByteArray &sourcePng()
{
    static const QByteArray png = [] {
        QImage image(8000, 4000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 8000, 4000);
        sky.setColorAt(0, QColor(40, 90, 160));
        sky.setColorAt(1, QColor(250, 220, 170));
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        QRandomGenerator random(7);
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromRgb(random.generate() | 0xff000000u));
            painter.setPen(QPen(QColor(20, 20, 20), 1 + random.bounded(12)));
            painter.drawEllipse(QRectF(random.bounded(8000), random.bounded(4000),
                                       40 + random.bounded(900), 40 + random.bounded(700)));
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

void BM_ImportPaste32MP(benchmark::State &state)
{
    QTemporaryDir dir;
    Studio studio(dir.filePath(QStringLiteral("Recovery.tavlo")));
    ScrollHost host(&studio);
    host.resize(1280, 800);
    host.show();
    QApplication::processEvents();
    Canvas *canvas = host.canvas();

    QMimeData clipboard;
    clipboard.setData(QStringLiteral("image/png"), sourcePng());
    qint64 stored = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        if (!canvas->insertImage(&clipboard)) {
            state.SkipWithError("import refused");
            break;
        }
        state.PauseTiming();
        stored = studio.board().imageList().back().png.size();
        studio.undo(); // keeps the board under its image limits
        state.ResumeTiming();
    }
    cpu.report(state);
    state.counters["source_MB"] = double(sourcePng().size()) / 1e6;
    state.counters["stored_MB"] = double(stored) / 1e6;
}
BENCHMARK(BM_ImportPaste32MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The general path for sources other than non-interlaced PNG (a whole-bitmap decode, then the
// export's PNG writer), half by half: what a PNG import cost before it was pipelined.
void BM_DecodeOnly32MP(benchmark::State &state)
{
    const QByteArray &source = sourcePng();
    const ProcessCpu cpu;
    for (auto _ : state) {
        QImage image = decodeImage(source);
        benchmark::DoNotOptimize(image.constBits());
    }
    cpu.report(state);
}
BENCHMARK(BM_DecodeOnly32MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_EncodeOnly32MP(benchmark::State &state)
{
    const QImage image = decodeImage(sourcePng());
    const ProcessCpu cpu;
    for (auto _ : state) {
        std::optional<QByteArray> png = encodePng(image);
        benchmark::DoNotOptimize(png->data());
    }
    cpu.report(state);
}
BENCHMARK(BM_EncodeOnly32MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_QtLoadAndSave32MP(benchmark::State &state)
{
    const QByteArray &source = sourcePng();
    qint64 stored = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        QImage image;
        image.loadFromData(source, "PNG");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        stored = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    cpu.report(state);
    state.counters["stored_MB"] = double(stored) / 1e6;
}
BENCHMARK(BM_QtLoadAndSave32MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
