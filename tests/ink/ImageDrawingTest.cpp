#include "ink/BoardPng.h"
#include "ink/Renderer.h"
#include "platform/ImageCodec.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QPainter>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

using namespace tavlo;
using tavlo::test::encoded;

namespace {

// A smooth picture under noise; translucent from left to right when `alpha`.
QImage picture(QSize size, QImage::Format format, bool alpha, unsigned seed)
{
    QImage image(size, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-25, 25);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const auto level = [&](int v) { return std::clamp(v + noise(random), 0, 255); };
            image.setPixel(x, y,
                           qRgba(level(x * 255 / size.width()), level(y * 255 / size.height()),
                                 level(128), alpha ? 40 + 200 * x / size.width() : 255));
        }
    }
    return image.convertToFormat(format);
}

Board boardOf(QSizeF canvas, std::vector<BoardImage> images)
{
    Board board;
    board.canvasWidth = canvas.width();
    board.canvasHeight = canvas.height();
    board.images = std::move(images);
    return board;
}

// The board as it was drawn before images were decoded at their drawn size: every image
// decoded in full and scaled by the painter.
QImage drawnInFull(const Board &board)
{
    const QSizeF size = effectiveCanvasSize(board);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Renderer::paper(board, painter);
    for (const BoardImage &placed : board.imageList()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(placed.x, placed.y, placed.width, placed.height),
                          decodeImage(placed.png));
    }
    return image;
}

// The mean of each `factor` × `factor` block of premultiplied pixels.
QImage blockAverage(const QImage &image, int factor)
{
    QImage out(image.width() / factor, image.height() / factor,
               QImage::Format_ARGB32_Premultiplied);
    for (int ty = 0; ty < out.height(); ++ty) {
        for (int tx = 0; tx < out.width(); ++tx) {
            int sum[4] = {};
            for (int y = ty * factor; y < (ty + 1) * factor; ++y) {
                for (int x = tx * factor; x < (tx + 1) * factor; ++x) {
                    const QRgb p = image.pixel(x, y);
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                    sum[3] += qAlpha(p);
                }
            }
            const int n = factor * factor;
            out.setPixel(tx, ty,
                         qRgba((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n,
                               (sum[3] + n / 2) / n));
        }
    }
    return out;
}

// The mean absolute difference of each channel, in 1/255.
std::array<double, 4> channelDifference(const QImage &a, const QImage &b, QRect area)
{
    std::array<double, 4> total {};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total[0] += std::abs(qRed(p) - qRed(q));
            total[1] += std::abs(qGreen(p) - qGreen(q));
            total[2] += std::abs(qBlue(p) - qBlue(q));
            total[3] += std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    for (double &channel : total)
        channel /= double(area.width()) * area.height();
    return total;
}

BoardImage placed(const QByteArray &png, QRectF rect)
{
    return { QUuid::createUuid(), png, rect.x(), rect.y(), rect.width(), rect.height() };
}

} // namespace

// An image drawn at or above its own size looks as it did when every image was decoded in
// full: 16-bit and 8-bit, translucent and opaque, PNG and JPEG, at fractional places.
TEST(ImageDrawing, AtOrAboveTheirOwnSizeAsBefore)
{
    const QByteArray wide = encoded(picture(QSize(90, 70), QImage::Format_RGBA64, true, 1), "png");
    const QByteArray plain =
            encoded(picture(QSize(40, 30), QImage::Format_RGB888, false, 2), "png");
    const QByteArray clear = encoded(picture(QSize(50, 50), QImage::Format_ARGB32, true, 3), "png");
    const QByteArray jpeg = encoded(picture(QSize(64, 48), QImage::Format_RGB32, false, 4), "jpeg");
    const Board board = boardOf(
            QSizeF(600, 400),
            { placed(wide, QRectF(10.5, 20.25, 90, 70)), placed(plain, QRectF(150, 30, 100, 75.5)),
              placed(clear, QRectF(300.3, 10, 50, 130)), placed(jpeg, QRectF(20, 200, 64, 48)),
              placed(wide, QRectF(100, 100, 400, 280)) });
    const std::optional<QImage> rendered = renderBoardImage(board);
    ASSERT_TRUE(rendered);
    const std::array<double, 4> difference =
            channelDifference(*rendered, drawnInFull(board), rendered->rect());
    for (const double channel : difference)
        EXPECT_LE(channel, 1.0);
}

// An image drawn smaller is the area average of its pixels: on whole-pixel places and
// factors, each drawn pixel is the mean of a block of the image's own.
TEST(ImageDrawing, SmallerIsTheAreaAverage)
{
    const QImage source = picture(QSize(800, 600), QImage::Format_ARGB32, true, 5);
    const QByteArray png = encoded(source, "png");
    const Board board = boardOf(QSizeF(512, 512), { placed(png, QRectF(8, 16, 100, 75)) });
    const std::optional<QImage> rendered = renderBoardImage(board);
    ASSERT_TRUE(rendered);
    QImage expected(512, 512, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.drawImage(
                QPoint(8, 16),
                blockAverage(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), 8));
    }
    for (const double channel : channelDifference(*rendered, expected, QRect(8, 16, 100, 75)))
        EXPECT_LE(channel, 0.5);

    // A thumbnail a quarter of the board's size is the board's area average too.
    std::vector<BoardImage> images;
    for (int i = 0; i < 6; ++i)
        images.push_back(placed(png, QRectF(20 + i * 160, 40 + (i % 2) * 300, 160, 120)));
    Board many = boardOf(QSizeF(1024, 768), images);
    const std::optional<QImage> thumbnail = renderThumbnail(many, 256);
    const std::optional<QImage> full = renderBoardImage(many);
    ASSERT_TRUE(thumbnail && full);
    ASSERT_EQ(thumbnail->size(), QSize(256, 192));
    for (const double channel :
         channelDifference(*thumbnail, blockAverage(*full, 4), thumbnail->rect()))
        EXPECT_LE(channel, 1.0);
}

// An image that cannot show is never read: its bytes lie in memory that may not be touched,
// so reading even their first byte ends the process. Off the canvas on every side, and off
// a thumbnail's canvas, the board draws as it does without that image.
TEST(ImageDrawing, OffTheCanvasIsNotRead)
{
    // A forked copy of a process whose image scaling ran on Qt's thread pool waits for ever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void *untouchable = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(untouchable, MAP_FAILED);
    const QByteArray unreadable =
            QByteArray::fromRawData(static_cast<const char *>(untouchable), qsizetype(page));
    const BoardImage shown { QUuid::createUuid(),
                             encoded(picture(QSize(64, 48), QImage::Format_RGB32, false, 3), "png"),
                             20,
                             20,
                             128,
                             96 };
    const Board without = boardOf(QSizeF(600, 500), { shown });
    const std::optional<QImage> expected = renderBoardImage(without);
    const std::optional<QImage> expectedThumbnail = renderThumbnail(without, 64);
    ASSERT_TRUE(expected && expectedThumbnail);
    for (const QRectF place : { QRectF(601, 10, 50, 50), QRectF(-80.5, 10, 80, 50),
                                QRectF(10, 500.5, 50, 50), QRectF(10, -3000, 4000, 2999) }) {
        const Board board = boardOf(QSizeF(600, 500),
                                    { shown,
                                      BoardImage { QUuid::createUuid(), unreadable, place.x(),
                                                   place.y(), place.width(), place.height() } });
        EXPECT_EXIT(
                {
                    std::size_t undecoded = 0;
                    const std::optional<QImage> image = renderBoardImage(board, &undecoded);
                    const std::optional<QImage> thumbnail = renderThumbnail(board, 64);
                    std::exit(image == expected && thumbnail == expectedThumbnail && undecoded == 1
                                      ? 0
                                      : 1);
                },
                testing::ExitedWithCode(0), "")
                << place.x() << "," << place.y();
    }
    munmap(untouchable, page);
}
