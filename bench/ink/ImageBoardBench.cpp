// Boards of large images, each drawn much smaller than its own size: what a thumbnail, a PNG
// export and a copy cost against `tavlo check` of the same board, which inflates every image
// once. The thumbnail and the export run as whole processes of the built program, as a file
// manager and a script run them; Copy's work (the PNG and the SVG of the opened board) runs
// in this process. Peak memory of each process is a counter.
//
// Boards (generated once per run, deterministically, into a temporary folder):
//  0 "zero16": 100 images of 5600 × 5600 16-bit RGBA, all zero, as hard to inflate as any
//    image of that size and 32 MB on disk; 400 points square in a 10 × 10 grid on 4096².
//  1 "photo": as many 8-bit RGB images of 2400 × 1600 (3.8 megapixels) as fit in the image
//    limit of a board: a smooth gradient under noise of ±12, written with the PNG library's
//    own filter choice; 800 × 533 points each, spread over 4096².
// And for the thumbnail's peak memory (BM_ThumbnailPeak), boards made to hold the most while
// a thumbnail is drawn, on the smallest canvas (512²) so that every image is drawn at its
// own size or nearly:
//  2 "whole16": 8 interlaced 16-bit RGBA images of 5656 × 5656, all zero (each decoded
//    whole: 256 MB of pixels and the 8-bit copy), 8192 points square at the origin.
//  3 "strokes16": 8 images of board 0, 8192 points square, and as many one-sample strokes
//    as fill the file to 1 MB under its limit (the most memory a board's text can become).
//  4 "strokeswhole16": the strokes of board 3 and the images of board 2.
// Eight images are enough: the budgets let no more than two be decoded at once.
#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/BoardLimits.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "platform/ImageCodec.h"
#include "support/BenchMain.h"
#include "support/ChildBench.h"
#include "support/ProcessCpu.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tavlo;
using namespace tavlo::bench;

namespace {

const char *const boardNames[] = { "zero16", "photo", "whole16", "strokes16", "strokeswhole16" };

void appendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
            ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
void flushNothing(png_structp) { }

// Rows from `row(y, bytes)`, written by libpng.
template <typename Row>
QByteArray writePng(int width, int height, int depth, int colourType, int channels, int level,
                    bool noFilter, Row &&row, bool interlaced = false)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_compression_level(png, level);
    if (noFilter)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> bytes(std::size_t(width) * std::size_t(channels * depth / 8));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            row(y, bytes);
            png_write_row(png, bytes.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray zeroPng16()
{
    return writePng(5600, 5600, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4, 9, true,
                    [](int, std::vector<png_byte> &) {});
}

QByteArray photoPng(std::mt19937 &random)
{
    constexpr int width = 2400, height = 1600;
    std::uniform_int_distribution<int> noise(-12, 12);
    const int tint = int(random() % 64);
    return writePng(width, height, 8, PNG_COLOR_TYPE_RGB, 3, 6, false,
                    [&](int y, std::vector<png_byte> &bytes) {
                        for (int x = 0; x < width; ++x) {
                            const int base[3] = { 40 + tint + x * 120 / width,
                                                  60 + y * 120 / height,
                                                  200 - (x + y) * 100 / (width + height) };
                            for (int c = 0; c < 3; ++c) {
                                bytes[std::size_t(x * 3 + c)] =
                                        png_byte(std::clamp(base[c] + noise(random), 0, 255));
                            }
                        }
                    });
}

struct ImagePlace {
    QByteArray png;
    double x, y, width, height;
};

QByteArray boardJson(const std::vector<ImagePlace> &images, int canvas = 4096,
                     qint64 strokeBytes = 0)
{
    QByteArray json = R"({"version":1,"strokes":[)";
    const QByteArray stroke = R"({"tool":"Pen","color":[0,0,0,1],"width":1,"angle":0,)"
                              R"("samples":[{"x":9,"y":9,"pressure":1}]})";
    if (strokeBytes > 0) {
        json.reserve(strokeBytes + (qint64(2) << 20));
        json += stroke;
        while (json.size() + stroke.size() + 1 < strokeBytes)
            json += ',' + stroke;
    }
    json += QStringLiteral(R"(],"grid":true,"canvasWidth":%1,"canvasHeight":%1,"images":[)")
                    .arg(canvas)
                    .toUtf8();
    std::mt19937 ids(7);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ImagePlace &image = images[i];
        const QUuid id(ids(), quint16(ids()), quint16(ids()), 0x80, 0x42, 1, 2, 3, 4, 5, uchar(i));
        json += QStringLiteral(R"(%1{"id":"%2","png":")")
                        .arg(i ? QStringLiteral(",") : QString(),
                             id.toString(QUuid::WithoutBraces).toUpper())
                        .toUtf8();
        json += toBase64(image.png);
        json += QStringLiteral(R"(","x":%1,"y":%2,"width":%3,"height":%4})")
                        .arg(image.x)
                        .arg(image.y)
                        .arg(image.width)
                        .arg(image.height)
                        .toUtf8();
    }
    return json + "]}";
}

std::vector<ImagePlace> boardImages(int which)
{
    std::vector<ImagePlace> images;
    if (which >= 2) {
        const QByteArray png = which != 3 ? writePng(
                                       5656, 5656, 16, PNG_COLOR_TYPE_RGB_ALPHA, 4, 9, true,
                                       [](int, std::vector<png_byte> &) {}, true)
                                          : zeroPng16();
        for (int i = 0; i < 8; ++i)
            images.push_back({ png, 0, 0, maxImageSide, maxImageSide });
        return images;
    }
    if (which == 0) {
        const QByteArray png = zeroPng16();
        for (int i = 0; i < maxImageCount; ++i)
            images.push_back({ png, 8.0 + (i % 10) * 408, 8.0 + (i / 10) * 408, 400, 400 });
        return images;
    }
    std::mt19937 random(23);
    qint64 total = 0;
    for (int i = 0; i < maxImageCount; ++i) {
        QByteArray png = photoPng(random);
        if (total + png.size() > maxImageBytesPerBoard)
            break;
        total += png.size();
        images.push_back({ std::move(png), 16.0 + (i % 5) * 810, 16.0 + (i / 5) * 545, 800, 533 });
    }
    return images;
}

struct BoardFile {
    std::string path;
    std::size_t images = 0;
};

const BoardFile &boardFile(int which)
{
    static QTemporaryDir dir;
    static std::map<int, BoardFile> files;
    auto found = files.find(which);
    if (found == files.end()) {
        const std::vector<ImagePlace> images = boardImages(which);
        qint64 imageText = 0;
        for (const ImagePlace &image : images)
            imageText += (image.png.size() + 2) / 3 * 4 + 200;
        const QByteArray json = which < 2
                ? boardJson(images)
                : boardJson(images, int(minCanvasSide),
                            which >= 3 ? boardByteLimit - imageText - (qint64(1) << 20) : 0);
        const QString path =
                dir.filePath(QString::fromLatin1(boardNames[which]) + QStringLiteral(".tavlo"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
            std::abort();
        file.close();
        std::fprintf(stderr, "board %s: %zu images, %lld bytes\n", boardNames[which], images.size(),
                     qlonglong(json.size()));
        found = files.emplace(which, BoardFile { path.toStdString(), images.size() }).first;
    }
    return found->second;
}

std::string outputPath(const char *name)
{
    static QTemporaryDir dir;
    return dir.filePath(QString::fromLatin1(name)).toStdString();
}

void measure(benchmark::State &state, const std::vector<std::string> &command)
{
    measureChild(state, command);
    state.SetLabel(boardNames[state.range(0)]);
}

// The baseline of every ratio.
void BM_Check(benchmark::State &state)
{
    measure(state, { TAVLO_BINARY, "check", boardFile(int(state.range(0))).path });
}

void BM_Thumbnail(benchmark::State &state)
{
    measure(state,
            { TAVLO_BINARY, "thumbnail", "-s", "256", boardFile(int(state.range(0))).path,
              outputPath("thumbnail.png") });
}

void BM_ExportPng(benchmark::State &state)
{
    measure(state,
            { TAVLO_BINARY, "export", boardFile(int(state.range(0))).path,
              outputPath("export.png") });
}

// The thumbnailer's peak memory (the `peak_mb` counter) on the boards made to hold the most.
void BM_ThumbnailPeak(benchmark::State &state)
{
    measure(state,
            { TAVLO_BINARY, "thumbnail", "-s", std::to_string(state.range(1)),
              boardFile(int(state.range(0))).path, outputPath("thumbnail.png") });
}

// Copy's work on the opened board: the PNG and the SVG the clipboard gets.
void BM_CopyWork(benchmark::State &state)
{
    const Result<Board> board = readBoardFile(
            QString::fromStdString(boardFile(int(state.range(0))).path), firstImageFault);
    if (!board) {
        state.SkipWithError("the board was refused");
        return;
    }
    ProcessCpu cpu;
    for (auto _ : state) {
        std::size_t undrawn = 0;
        const std::optional<QByteArray> png = renderPNG(board.value(), &undrawn);
        const Result<QByteArray> svg =
                undrawn == 0 ? renderSVGOfDrawnBoard(board.value()) : renderSVG(board.value());
        if (!png || !svg)
            state.SkipWithError("the copy failed");
    }
    cpu.report(state);
    state.SetLabel(boardNames[state.range(0)]);
}

// The images as they were drawn before: each decoded in full, then scaled by the painter, one
// after another. The first ten images of the board only, in this process, into a 256-pixel
// thumbnail (scale 0) or the 4096² export bitmap (scale 1): times the board's image count
// over ten, plus the check, is what the command cost.
void BM_BeforeTenImagesInFull(benchmark::State &state)
{
    const Result<Board> board = readBoardFile(
            QString::fromStdString(boardFile(int(state.range(0))).path), firstImageFault);
    if (!board) {
        state.SkipWithError("the board was refused");
        return;
    }
    const bool thumbnail = state.range(1) == 0;
    const int side = thumbnail ? defaultThumbnailSize : 4096;
    ProcessCpu cpu;
    for (auto _ : state) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(side / 4096.0, side / 4096.0);
        const std::vector<BoardImage> &images = board.value().imageList();
        for (std::size_t i = 0; i < std::min<std::size_t>(10, images.size()); ++i) {
            const BoardImage &placed = images[i];
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(placed.x, placed.y, placed.width, placed.height),
                              decodeImage(placed.png));
        }
    }
    cpu.report(state);
    state.SetLabel(boardNames[state.range(0)]);
}

} // namespace

BENCHMARK(BM_Check)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(
        benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)
        ->DenseRange(0, 1)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPng)
        ->DenseRange(0, 1)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailPeak)
        ->ArgNames({ "board", "size" })
        ->ArgsProduct({ { 0, 2, 3, 4 }, { defaultThumbnailSize, maxThumbnailSize } })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWork)
        ->DenseRange(0, 1)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BeforeTenImagesInFull)
        ->ArgNames({ "board", "export" })
        ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return tavlo::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
