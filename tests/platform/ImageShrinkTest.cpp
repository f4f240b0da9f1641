#include "platform/ImageShrink.h"
#include "base/Workers.h"
#include "platform/ImageCodec.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace tavlo;
using tavlo::test::encoded;

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
            ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
void noFlush(png_structp) { }

struct Kind {
    int colourType;
    int depth;
    int filter; // PNG_FILTER_* or PNG_ALL_FILTERS
};

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// A smooth picture under noise, with alpha from opaque to clear where there is alpha.
QByteArray picture(const Kind &kind, int width, int height, unsigned seed = 1,
                   bool interlaced = false)
{
    const int channels = channelsOf(kind.colourType);
    const int bytes = kind.depth / 8;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, noFlush);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kind.filter);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Each pass of an interlaced image takes its pixels from the same whole rows.
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> rows(std::size_t(width * channels * bytes) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        png_byte *row = rows.data() + std::size_t(width * channels * bytes) * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const bool alpha = (channels == 2 || channels == 4) && c == channels - 1;
                const int base = alpha ? 255 * x / width : (x * (c + 1) * 3 + y * 2) % 256;
                const int value = std::clamp(base + noise(random), 0, 255);
                const int wide = value * 257 + (kind.depth == 16 ? int(random() % 200) : 0);
                for (int b = 0; b < bytes; ++b) {
                    row[std::size_t((x * channels + c) * bytes + b)] = png_byte(
                            kind.depth == 16 ? std::min(wide, 65535) >> (8 * (1 - b)) : value);
                }
            }
        }
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y)
            png_write_row(png,
                          rows.data() + std::size_t(width * channels * bytes) * std::size_t(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const Kind kinds[] = {
    { PNG_COLOR_TYPE_GRAY, 8, PNG_FILTER_SUB },
    { PNG_COLOR_TYPE_GRAY, 16, PNG_FILTER_UP },
    { PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_FILTER_AVG },
    { PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_FILTER_PAETH },
    { PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH },
    { PNG_COLOR_TYPE_RGB, 16, PNG_FILTER_AVG },
    { PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_ALL_FILTERS },
    { PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_FILTER_NONE },
};

} // namespace

// The whole-inflate path reads every colour type, depth and filter to the same pixels the
// row-by-row display decode makes, at the image's own size, larger and smaller.
TEST(ImageShrink, AgreesWithTheRowByRowDecode)
{
    ImageShrinkSession session;
    for (const Kind &kind : kinds) {
        const QByteArray png = picture(kind, 173, 91);
        for (const QSize bound :
             { QSize(173, 91), QSize(500, 400), QSize(40, 13), QSize(1, 1), QSize(172, 90) }) {
            const QImage streamed = decodeImageForDisplay(png, bound).image;
            const QImage shrunk = session.decode(png, bound).image;
            ASSERT_FALSE(shrunk.isNull());
            EXPECT_EQ(shrunk, streamed) << kind.colourType << "/" << kind.depth << " at "
                                        << bound.width() << "×" << bound.height();
        }
    }
}

// What the fast path does not take, and damaged data, end as the display decode ends; with
// memory to spare, damaged data is never taken for memory running out.
TEST(ImageShrink, OtherImagesAndDamagedDataAsTheDisplayDecode)
{
    QImage opaque(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
    }
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8);
    const QByteArray png = picture(kinds[6], 64, 48);
    QByteArray badChecksum = png;
    badChecksum[png.size() - 20] = char(badChecksum[png.size() - 20] ^ 0x10);
    const QByteArray inputs[] = {
        encoded(opaque, "jpeg"),
        encoded(indexed, "png"),
        encoded(opaque, "bmp"),
        png.left(png.size() - 30),
        badChecksum,
        QByteArray("not an image"),
        QByteArray(),
    };
    ImageShrinkSession session;
    for (const QByteArray &bytes : inputs) {
        for (const QSize bound : { QSize(64, 48), QSize(10, 7) }) {
            const DisplayBitmap shown = decodeImageForDisplay(bytes, bound);
            EXPECT_EQ(session.decode(bytes, bound), shown);
            EXPECT_FALSE(shown.outOfMemory);
        }
    }
    const DisplayBitmap tooLarge = session.decode(png, QSize(64, 48), 1000);
    EXPECT_TRUE(tooLarge.image.isNull());
    EXPECT_FALSE(tooLarge.outOfMemory);
}

// One session shared by threads decoding at once gives each the bitmap it gives alone,
// whatever its budget: one that fits every image, one under any image's inflate buffer (each
// is read row by row) and one under the whole decode of the interlaced and JPEG images
// (they wait for the session to hold nothing else, and still decode).
TEST(ImageShrink, ThreadsShareOneSessionWithinItsBudget)
{
    std::vector<QByteArray> images;
    for (unsigned i = 0; i < 8; ++i)
        images.push_back(picture(kinds[i % 8], 150 + int(i) * 7, 90, i));
    images.push_back(picture(kinds[6], 160, 100, 11, true));
    images.push_back(picture(kinds[5], 140, 120, 12, true));
    images.push_back(encoded(QImage::fromData(images[4]), "jpeg"));
    for (const std::size_t budget :
         { ImageShrinkSession::defaultBudgetBytes, std::size_t(4096), std::size_t(100'000) }) {
        ImageShrinkSession::setBudgetForProcess(budget);
        ImageShrinkSession session;
        std::vector<QImage> together(images.size());
        forEachInParallel(
                images.size(),
                [&](std::size_t i) {
                    together[i] = session.decode(images[i], QSize(31, 19)).image;
                },
                4);
        for (std::size_t i = 0; i < images.size(); ++i) {
            ASSERT_FALSE(together[i].isNull()) << i << " within " << budget;
            EXPECT_EQ(together[i], decodeImageForDisplay(images[i], QSize(31, 19)).image)
                    << i << " within " << budget;
        }
    }
    ImageShrinkSession::setBudgetForProcess(ImageShrinkSession::defaultBudgetBytes);
}

namespace {

// The exact area average of `source` (straight RGBA) over each target pixel, premultiplied,
// in 1/255 units: every source pixel weighted by the fraction of it the target pixel covers.
std::vector<double> exactAreaAverage(const QImage &source, QSize target)
{
    const double fx = double(source.width()) / target.width();
    const double fy = double(source.height()) / target.height();
    const auto overlap = [](double lo, double hi, int pixel) {
        return std::max(0.0, std::min(hi, pixel + 1.0) - std::max(lo, double(pixel)));
    };
    std::vector<double> out;
    for (int ty = 0; ty < target.height(); ++ty) {
        for (int tx = 0; tx < target.width(); ++tx) {
            const double x0 = tx * fx, x1 = (tx + 1) * fx, y0 = ty * fy, y1 = (ty + 1) * fy;
            double sum[4] = {};
            for (int y = int(y0); y < std::min(source.height(), int(std::ceil(y1))); ++y) {
                for (int x = int(x0); x < std::min(source.width(), int(std::ceil(x1))); ++x) {
                    const double w = overlap(x0, x1, x) * overlap(y0, y1, y);
                    const QRgb p = source.pixel(x, y);
                    const double a = qAlpha(p) / 255.0;
                    sum[0] += w * qRed(p) * a;
                    sum[1] += w * qGreen(p) * a;
                    sum[2] += w * qBlue(p) * a;
                    sum[3] += w * qAlpha(p);
                }
            }
            for (const double s : sum)
                out.push_back(s / (fx * fy));
        }
    }
    return out;
}

} // namespace

// Drawn smaller by any factor, whole or not, an image is its exact area average, up to the
// rounding of the result. Measured on these pictures at these factors, in 1/255 per channel:
// mean 0.10-0.23 and at most 0.92 against the exact average (the premultiplied source
// pixels are rounded too). The filter before, which put each source pixel wholly into the
// target pixel holding its top-left corner, was off by 2.3-31 mean and 16-188 at most (the
// sizes here are never exact multiples); the nearest source pixel is off by 32-75 mean.
TEST(ImageShrink, ShrinksAsTheExactAreaAverage)
{
    constexpr int width = 237, height = 181;
    std::mt19937 random(5);
    QImage noisy(width, height, QImage::Format_ARGB32);
    QImage sharp(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noisy.setPixel(x, y,
                           qRgba(int(random() % 256), int(random() % 256), int(random() % 256),
                                 x < width / 2 ? 255 : int(random() % 256)));
            // One-pixel lines, two-pixel bars and a translucent half, all hard-edged.
            sharp.setPixel(x, y,
                           qRgba((x % 2) * 255, ((x / 2 + y / 3) % 2) * 255, (y % 5 == 0) * 255,
                                 y < height / 2 ? 255 : ((x / 7) % 2) * 200 + 55));
        }
    }
    for (const double factor : { 1.5, 2.0, 2.3, 3.7, 4.0, 7.9 }) {
        const QSize target(int(std::lround(width / factor)), int(std::lround(height / factor)));
        for (const QImage *source : { &noisy, &sharp }) {
            const char *name = source == &noisy ? "noisy" : "sharp";
            ImageShrinkSession session;
            const QImage shrunk = session.decode(encoded(*source, "png"), target).image;
            ASSERT_EQ(shrunk.size(), target);
            const std::vector<double> exact = exactAreaAverage(*source, target);
            double total = 0, worst = 0;
            for (int y = 0; y < target.height(); ++y) {
                for (int x = 0; x < target.width(); ++x) {
                    const QRgb p = reinterpret_cast<const QRgb *>(shrunk.constScanLine(y))[x];
                    const int got[4] = { qRed(p), qGreen(p), qBlue(p), qAlpha(p) };
                    for (int c = 0; c < 4; ++c) {
                        const double error = std::abs(
                                got[c] - exact[std::size_t((y * target.width() + x) * 4 + c)]);
                        total += error;
                        worst = std::max(worst, error);
                    }
                }
            }
            const double mean = total / (4.0 * target.width() * target.height());
            EXPECT_LE(mean, 0.4) << name << " at " << factor;
            EXPECT_LE(worst, 1.25) << name << " at " << factor;
        }
    }
}
