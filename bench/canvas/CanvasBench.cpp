// The drawing window's costs: one pointer event while drawing (with the repaint of what it
// touched), the redraw after an undo on a big board, one step of an image drag, and the ink
// cache's memory.
#include "InkFixtures.h"
#include "canvas/Canvas.h"
#include "canvas/ScrollHost.h"
#include "model/BoardFormat.h"
#include "studio/Studio.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

using namespace tavlo;

namespace {

// A shown 1920 × 1080 board view on a Studio whose recovery file lives in a temporary folder.
struct Window {
    explicit Window(const std::optional<Board> &board = std::nullopt)
    {
        const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
        if (board) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(encodeBoard(*board).value());
        }
        studio = std::make_unique<Studio>(path);
        host = std::make_unique<ScrollHost>(studio.get());
        host->resize(1920, 1080);
        host->show();
        QApplication::processEvents();
        canvas = host->canvas();
        canvas->repaint();
    }
    ~Window()
    {
        host.reset();
        studio.reset();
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

    QTemporaryDir dir;
    std::unique_ptr<Studio> studio;
    std::unique_ptr<ScrollHost> host;
    Canvas *canvas = nullptr;
    ulong clock = 1;
};

// A path that winds through the visible area in rows, two points per step, so every event
// adds about one smoothed sample and its repaint is on screen.
QPointF pathPoint(int step)
{
    const int perRow = 850;
    const int row = step / perRow;
    const int column = step % perRow;
    const double x = 100 + 2.0 * ((row % 2) ? perRow - column : column);
    const double y = 80 + std::fmod(row * 7.0, 900.0) + 3 * std::sin(step * 0.05);
    return QPointF(x, y);
}

// One pointer event in the middle of a stroke that already has `range(0)` samples,
// including the repaint of the rectangle it invalidated.
void BM_PointerEventWhileDrawing(benchmark::State &state)
{
    Window window;
    const int before = int(state.range(0));
    int step = 0;
    window.mouse(QEvent::MouseButtonPress, pathPoint(step++));
    while (window.canvas->activeInk() && step < before)
        window.mouse(QEvent::MouseMove, pathPoint(step++));
    QApplication::processEvents();
    for (auto _ : state) {
        window.mouse(QEvent::MouseMove, pathPoint(step++));
        QApplication::processEvents(); // paints the touched rectangle
    }
    window.mouse(QEvent::MouseButtonRelease, pathPoint(step));
    state.counters["samples"] = double(window.studio->board().strokes.back().sampleCount());
}
BENCHMARK(BM_PointerEventWhileDrawing)
        ->Arg(100)
        ->Arg(20000)
        ->Iterations(400)
        ->Unit(benchmark::kMillisecond);

// 10,000 strokes of 200 samples, spread over the 4096 × 4096 board.
Board bigBoard()
{
    Board board = defaultBoard();
    QRandomGenerator random(7);
    for (int i = 0; i < 10000; ++i) {
        Ink ink;
        ink.tool = i % 10 == 9 ? Tool::Highlighter : Tool::Pen;
        ink.width = ink.tool == Tool::Highlighter ? 20 : 4;
        ink.color = { random.generateDouble(), random.generateDouble(), random.generateDouble(),
                      1 };
        SampleVector samples;
        double x = 100 + random.bounded(3800.0), y = 100 + random.bounded(3800.0);
        double angle = random.bounded(6.28);
        for (int s = 0; s < 200; ++s) {
            angle += random.bounded(0.4) - 0.2;
            x = std::clamp(x + 2 * std::cos(angle), 0.0, 4096.0);
            y = std::clamp(y + 2 * std::sin(angle), 0.0, 4096.0);
            samples.push_back({ x, y, 0.5 + random.bounded(0.5) });
        }
        ink.setSamples(std::move(samples));
        board.strokes.push_back(std::move(ink));
    }
    return board;
}

// Undo on the big board, then the full redraw of the 1920 × 1080 view (cache rebuilt).
void BM_RedrawAfterUndo(benchmark::State &state)
{
    static const Board board = bigBoard();
    Window window(board);
    if (state.range(0) == 1) {
        window.studio->setZoom(clampZoom(*window.canvas->fitZoom()));
    } else {
        window.studio->setZoom(1);
        window.host->scrollToOrigin({ 1000, 1500 });
    }
    window.canvas->repaint();
    for (auto _ : state) {
        window.studio->undo();
        window.canvas->repaint();
        state.PauseTiming();
        window.studio->redo();
        window.canvas->repaint();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 1 ? "zoom to fit" : "zoom 1");
    state.counters["zoom"] = window.host->magnification();
}
BENCHMARK(BM_RedrawAfterUndo)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// One step of an image drag on the big board at zoom 1, with the repaint it asks for: only
// where the image was and is (0), or the whole view as well, as before a change named its
// area (1). The ink cache stays; the cost is the composition of what is repainted.
void BM_ImageDragStep(benchmark::State &state)
{
    static const Board board = bigBoard();
    Window window(board);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    window.studio->addImage(BoardImage { QUuid::createUuid(), png, 600, 400, 400, 300 });
    window.studio->select(Tool::Select);
    window.canvas->repaint();
    const bool wholeView = state.range(0) == 1;
    window.mouse(QEvent::MouseButtonPress, QPointF(800, 550));
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        window.mouse(QEvent::MouseMove, QPointF(800 + (++step % 2) * 12, 550));
        if (wholeView)
            window.canvas->update();
        QApplication::processEvents(); // paints what the step invalidated
    }
    window.mouse(QEvent::MouseButtonRelease, QPointF(800, 550));
    state.SetLabel(wholeView ? "whole view" : "image area");
}
BENCHMARK(BM_ImageDragStep)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// The cache's memory after visiting the whole of an 8192 × 8192 board at zoom 4, row by row.
void BM_CacheMemoryHugeBoardZoom4(benchmark::State &state)
{
    Board board;
    board.grid = true;
    board.canvasWidth = 8192;
    board.canvasHeight = 8192;
    Window window(board);
    window.studio->setZoom(4);
    QApplication::processEvents();
    qint64 peak = 0;
    for (auto _ : state) {
        for (double y = 0; y < 8192; y += 270) {
            for (double x = 0; x < 8192; x += 480) {
                window.host->scrollToOrigin({ x, y });
                window.canvas->repaint();
                peak = std::max(peak, window.canvas->inkCache().memoryBytes());
            }
        }
    }
    state.counters["peakMB"] = double(peak) / (1 << 20);
    state.counters["tiles"] = window.canvas->inkCache().tileCount();
}
BENCHMARK(BM_CacheMemoryHugeBoardZoom4)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in megabytes (VmRSS: resident now, VmHWM: the peak).
double statusMegabytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ':', 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1;
}

// Lets events and paints run for `ms` milliseconds, as a user's pauses do.
void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    } while (timer.elapsed() < ms);
}

// The fast zoom-out: 400 % on the 1,000-stroke 4096² board, a second's pause, then 60 steps
// towards 10 % two milliseconds apart (Ctrl + wheel lines, or one pinch of 60 updates), then
// a second at rest. The steps are due by the clock, as a window system delivers them: those
// that come due during a slow paint all wait in the queue for the next turn of the event
// loop. Peak and resting resident memory of the whole process; the window's device pixel
// ratio follows QT_SCALE_FACTOR.
void BM_FastZoomOutMemory(benchmark::State &state)
{
    static const Board board = inktest::busyBoard(1000, 200, 4096);
    const bool pinch = state.range(0) == 1;
    Window window(board);
    const double startMb = statusMegabytes("VmRSS");
    double peakMb = 0, restMb = 0;
    for (auto _ : state) {
        // Resets the peak, so loading the board does not count.
        std::ofstream("/proc/self/clear_refs") << "5";
        window.studio->setZoom(4);
        runEventsFor(1000);
        const QPointF centre(window.canvas->width() / 2.0, window.canvas->height() / 2.0);
        auto gesture = [&](Qt::NativeGestureType type, double value) {
            QApplication::postEvent(
                    window.canvas,
                    new QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 0,
                                            centre, centre, window.canvas->mapToGlobal(centre),
                                            value, QPointF()));
        };
        if (pinch)
            gesture(Qt::BeginNativeGesture, 0);
        QElapsedTimer clock;
        clock.start();
        for (int sent = 0; sent < 60;) {
            for (; sent < 60 && clock.elapsed() >= 2 * sent; ++sent) {
                if (pinch) {
                    gesture(Qt::ZoomNativeGesture, std::exp(-0.1) - 1);
                } else {
                    QApplication::postEvent(
                            window.canvas,
                            new QWheelEvent(centre, window.canvas->mapToGlobal(centre), QPoint(),
                                            QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                                            Qt::NoScrollPhase, false));
                }
            }
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (pinch)
            gesture(Qt::EndNativeGesture, 0);
        runEventsFor(1000);
        peakMb = statusMegabytes("VmHWM");
        restMb = statusMegabytes("VmRSS");
    }
    state.SetLabel(pinch ? "pinch" : "ctrl+wheel");
    state.counters["dpr"] = window.canvas->devicePixelRatioF();
    state.counters["zoom"] = window.host->magnification();
    state.counters["startMB"] = startMb;
    state.counters["peakMB"] = peakMb;
    state.counters["restMB"] = restMb;
    state.counters["cacheMB"] = double(window.canvas->inkCache().memoryBytes()) / (1 << 20);
}
BENCHMARK(BM_FastZoomOutMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
