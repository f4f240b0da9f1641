#include "InkFixtures.h"
#include "ink/InkRaster.h"
#include "ink/Renderer.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tavlo;

namespace {

const Board &rebuildBoard()
{
    static const Board board = inktest::busyBoard(1000, 200, 4096);
    return board;
}

void BM_RebuildRasterizer(benchmark::State &state)
{
    const Board &board = rebuildBoard();
    QImage layer(4096, 4096, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        layer.fill(Qt::transparent);
        rasterizeInks(board.strokes, false, layer, QTransform());
        benchmark::DoNotOptimize(layer.constBits());
    }
}
BENCHMARK(BM_RebuildRasterizer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
