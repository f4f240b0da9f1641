// The largest legal board of images: 100 images of 5600 × 5600 16-bit RGBA, all zero, each
// PNG about 243 KB, a 32.5 MB file within every limit. What it costs to check, to open, to
// draw on and to undo on it, and the peak memory of the process.
//
// The board is generated once per run into a temporary folder (set TAVLO_EXTREME_BOARD to
// a path to keep it there, for trying `tavlo check` or the window by hand).
#include "canvas/Canvas.h"
#include "canvas/ScrollHost.h"
#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "ink/ExportFormat.h"
#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/Dialogs.h"
#include "platform/ImageCodec.h"
#include "studio/Studio.h"
#include "support/BenchMain.h"
#include "support/ProcessCpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace tavlo;

namespace {

constexpr int imageSide = 5600;
constexpr int imageCount = 100;

void appendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
            ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
void flushNothing(png_structp) { }

// One all-zero 16-bit RGBA PNG, compressed as hard as zlib goes.
QByteArray zeroPng16()
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, imageSide, imageSide, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const std::vector<png_byte> row(std::size_t(imageSide) * 8, 0);
    for (int y = 0; y < imageSide; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct ExtremeBoard {
    QTemporaryDir dir;
    QString path;
    QByteArray png;
};

// Images 400 points square in a 10 × 10 grid over the default 4096² canvas.
const ExtremeBoard &extremeBoard()
{
    static const ExtremeBoard *board = [] {
        auto *made = new ExtremeBoard;
        made->png = zeroPng16();
        const QByteArray base64 = toBase64(made->png);
        QByteArray json =
                R"({"version":1,"strokes":[],"grid":true,"canvasWidth":4096,"canvasHeight":4096)"
                R"(,"images":[)";
        for (int i = 0; i < imageCount; ++i) {
            json += QStringLiteral(R"(%1{"id":"%2","png":")")
                            .arg(i ? QStringLiteral(",") : QString())
                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                            .toUtf8();
            json += base64;
            json += QStringLiteral(R"(","x":%1,"y":%2,"width":400,"height":400})")
                            .arg(8 + (i % 10) * 408)
                            .arg(8 + (i / 10) * 408)
                            .toUtf8();
        }
        json += "]}";
        const char *keep = std::getenv("TAVLO_EXTREME_BOARD");
        made->path = keep ? QString::fromLocal8Bit(keep)
                          : made->dir.filePath(QStringLiteral("extreme.tavlo"));
        QFile file(made->path);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
            std::abort();
        std::fprintf(stderr, "extreme board: %s, %lld bytes, each PNG %lld bytes\n",
                     qPrintable(made->path), qlonglong(json.size()), qlonglong(made->png.size()));
        return made;
    }();
    return *board;
}

double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Forgets the peak so far: what VmHWM shows next is the peak of what follows.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest time the event loop went without turning while it is watched: the worst
// freeze a user saw.
struct StallWatch {
    StallWatch()
    {
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout,
                         [this] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        tick.start();
    }
    qint64 stop()
    {
        tick.stop();
        return longest = std::max(longest, sinceTick.elapsed());
    }
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};

// The answers a person gives to an export: the file below; the clipboard only counts.
struct ScriptedDialogs : Dialogs {
    QString exportPath;
    qint64 clipboardBytes = 0;
    int failures = 0;
    std::optional<QString> savePanel(const QString &, const QString &, const QString &) override
    {
        return exportPath;
    }
    std::optional<QString> openPanel(const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int question(const QString &, const QString &, const QStringList &) override { return -1; }
    std::optional<std::pair<QString, QString>> canvasSize(const QString &, const QString &,
                                                          const QString &, const QString &) override
    {
        return std::nullopt;
    }
    void errorAlert(const QString &) override { ++failures; }
    void beep() override { ++failures; }
    void setClipboardImage(const QByteArray &png, const QByteArray &svg) override
    {
        clipboardBytes = png.size() + svg.size();
    }
    const QMimeData *clipboard() override { return nullptr; }
};

// The shown 1920 × 1080 window of the application, on an empty recovery folder.
struct Window {
    Window()
    {
        studio = std::make_unique<Studio>(dir.filePath(QStringLiteral("Recovery.tavlo")));
        dialogs.exportPath = dir.filePath(QStringLiteral("extreme.png"));
        studio->setDialogs(&dialogs);
        host = std::make_unique<ScrollHost>(studio.get());
        host->resize(1920, 1080);
        host->show();
        QApplication::processEvents();
        canvas = host->canvas();
        canvas->repaint();
    }
    void mouse(QEvent::Type type, QPointF boardPoint)
    {
        const QPointF pos = canvas->boardToWidget().map(boardPoint);
        QMouseEvent event(type, pos, canvas->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        event.setTimestamp(++clock);
        QApplication::sendEvent(canvas, &event);
    }
    // Opens the board and waits until every image in view has its bitmap; the longest
    // time the event loop went without turning meanwhile is the worst freeze a user saw.
    void open(benchmark::State &state)
    {
        QElapsedTimer started;
        started.start();
        StallWatch watch;
        studio->openFile(extremeBoard().path);
        while (studio->job() != Job::None)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double openMs = double(started.nsecsElapsed()) / 1e6;
        canvas->repaint();
        while (!canvas->imageBitmaps().isIdle()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            canvas->repaint();
        }
        state.counters["open_ms"] = openMs;
        state.counters["images_shown_ms"] = double(started.nsecsElapsed()) / 1e6;
        state.counters["longest_stall_ms"] = double(watch.stop());
        if (studio->board().imageList().size() != std::size_t(imageCount))
            state.SkipWithError("the board did not open");
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<Studio> studio;
    std::unique_ptr<ScrollHost> host;
    Canvas *canvas = nullptr;
    ulong clock = 1;
};

// `tavlo check`'s work: read, parse, and check every image.
void BM_CheckExtremeBoard(benchmark::State &state)
{
    const QString path = extremeBoard().path;
    bench::ProcessCpu cpu;
    for (auto _ : state) {
        const Result<Board> board = readBoardFile(path, firstImageFault);
        if (!board.ok())
            state.SkipWithError("the board was refused");
    }
    cpu.report(state);
    state.counters["peak_rss_mb"] = peakResidentMiB();
}
BENCHMARK(BM_CheckExtremeBoard)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check as it was: every image decoded in full into a fresh bitmap. Ten images, one
// thread; times 100 / 2 cores is the whole board.
void BM_BaselineFullDecodeOfTenImages(benchmark::State &state)
{
    const QByteArray png = extremeBoard().png;
    bench::ProcessCpu cpu;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            benchmark::DoNotOptimize(decodeImage(png).isNull());
    }
    cpu.report(state);
}
BENCHMARK(BM_BaselineFullDecodeOfTenImages)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

// Open in the window at zoom 1, then (per iteration) one pointer event of a stroke drawn
// over the images, with the repaint it causes.
void BM_PointerEventOnExtremeBoard(benchmark::State &state)
{
    Window window;
    window.open(state);
    int step = 0;
    const auto point = [&step] { return QPointF(100 + (step % 1500), 300 + 0.5 * (step % 300)); };
    window.mouse(QEvent::MouseButtonPress, point());
    for (auto _ : state) {
        ++step;
        window.mouse(QEvent::MouseMove, point());
        window.canvas->repaint();
    }
    window.mouse(QEvent::MouseButtonRelease, point());
    state.counters["peak_rss_mb"] = peakResidentMiB();
}
BENCHMARK(BM_PointerEventOnExtremeBoard)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

// Undo of a stroke on the opened board, with the full repaint of the view.
void BM_UndoOnExtremeBoard(benchmark::State &state)
{
    Window window;
    window.open(state);
    for (auto _ : state) {
        state.PauseTiming();
        window.mouse(QEvent::MouseButtonPress, QPointF(300, 300));
        for (int i = 1; i < 40; ++i)
            window.mouse(QEvent::MouseMove, QPointF(300 + 10 * i, 300 + 5 * i));
        window.mouse(QEvent::MouseButtonRelease, QPointF(700, 500));
        window.canvas->repaint();
        state.ResumeTiming();
        window.studio->undo();
        window.canvas->repaint();
    }
    state.counters["peak_rss_mb"] = peakResidentMiB();
}
BENCHMARK(BM_UndoOnExtremeBoard)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Export PNG and Copy on the opened board, from the command to the file written or the
// clipboard filled: the longest the main thread went without turning its event loop, the
// whole time, and the peak resident memory meanwhile. The baseline does the same work on the
// main thread, as both commands did before they moved to a helper thread.
enum class Command { ExportPng, Copy };
enum class Where { MainThread, Helper };

void BM_CommandOnExtremeBoard(benchmark::State &state)
{
    const auto command = Command(state.range(0));
    const auto where = Where(state.range(1));
    Window window;
    window.open(state);
    bench::ProcessCpu cpu;
    qint64 longestStall = 0;
    for (auto _ : state) {
        QFile::remove(window.dialogs.exportPath);
        resetPeakResident();
        StallWatch watch;
        if (where == Where::Helper) {
            if (command == Command::ExportPng)
                window.studio->exportPNG();
            else
                window.studio->copyImage();
            while (window.studio->job() != Job::None)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            const Board &board = window.studio->board();
            if (command == Command::ExportPng) {
                const Result<QByteArray> png = renderExport(board, ExportFormat::Png);
                if (!png || !writeFileAtomically(window.dialogs.exportPath, png.value()))
                    ++window.dialogs.failures;
            } else {
                const std::optional<QByteArray> png = renderPNG(board);
                const Result<QByteArray> svg = renderSVG(board);
                if (!png || !svg)
                    ++window.dialogs.failures;
                else
                    window.dialogs.setClipboardImage(*png, svg.value());
            }
        }
        longestStall = std::max(longestStall, watch.stop());
    }
    cpu.report(state);
    state.counters["longest_stall_ms"] = double(longestStall);
    state.counters["peak_rss_mb"] = peakResidentMiB();
    const bool done = command == Command::ExportPng ? QFile::exists(window.dialogs.exportPath)
                                                    : window.dialogs.clipboardBytes > 0;
    if (window.dialogs.failures > 0 || !done)
        state.SkipWithError("the command failed");
}
BENCHMARK(BM_CommandOnExtremeBoard)
        ->ArgNames({ "copy", "helper" })
        ->Args({ int(Command::ExportPng), int(Where::MainThread) })
        ->Args({ int(Command::ExportPng), int(Where::Helper) })
        ->Args({ int(Command::Copy), int(Where::MainThread) })
        ->Args({ int(Command::Copy), int(Where::Helper) })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
