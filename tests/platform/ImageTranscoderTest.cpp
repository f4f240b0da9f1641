/*
 * Builds small test images in memory and checks how reencodeAsPng turns them into PNG and what it
 * refuses. Sources come from Qt's writer or, for kinds Qt does not write, straight from libpng,
 * and all are W by H pixels. The parameterised test re-encodes each source, decodes both versions
 * and compares them pixel by pixel. The remaining tests damage a good PNG, by cutting it, flipping
 * bits or splicing in chunks with false lengths, and expect an empty result. The spliced chunks
 * also go to isDecodableImage and imageHeaderSize, which have to give the same verdict.
 */
#include "platform/ImageCodec.h"

#include <QBuffer>
#include <QImageWriter>

#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <functional>
#include <vector>

using namespace tavlo;

namespace {

// Taller than the transcoder's row ring, with an odd width, so bands wrap around it.
constexpr int W = 37;
constexpr int H = 300;

// A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the bytes written so far are still returned.
QByteArray qtEncoded(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// The io pointer is the QByteArray that writeWithLibpng registers, so libpng's output grows it
// piece by piece.
void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
            ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
// Needed although it does nothing: given a null flush function, libpng falls back to its own,
// which takes the io pointer for a FILE.
void noFlush(png_structp) { }

// The rows stay owned by the caller, so this function holds only raw pointers and a longjmp out of
// libpng skips no destructor here.
bool writeWithLibpng(QByteArray &out, int colorType, int depth, int interlace,
                     std::vector<png_bytep> &rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero;
    // the structs are freed and the caller's EXPECT sees false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, noFlush);
    png_set_IHDR(png, info, W, H, depth, colorType, interlace, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Takes the whole image at once, so libpng runs the seven Adam7 passes itself when interlacing
    // is on.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// PNG kinds Qt does not write: gray with alpha, 16-bit RGBA, interlaced. Samples vary with
// x and y in every channel.
QByteArray libpngImage(int colorType, int depth, int interlace = PNG_INTERLACE_NONE)
{
    const int channels = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
            : colorType == PNG_COLOR_TYPE_RGB                   ? 3
                                                                : 4;
    const int bytesPerSample = depth / 8;
    // One block holds the samples and `rows` only points into it, so it must keep its size once
    // the first row pointer is taken.
    std::vector<png_byte> pixels(std::size_t(W * H * channels * bytesPerSample));
    std::vector<png_bytep> rows;
    for (int y = 0; y < H; ++y) {
        png_bytep row = pixels.data() + std::size_t(y * W * channels * bytesPerSample);
        rows.push_back(row);
        for (int x = 0; x < W; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Multiplying by 37 spreads 16-bit samples over both bytes. At x=1, y=0, c=0 the
                // value is 977 * 37 = 36149, or 0x8D35, and the inner loop stores 0x8D then 0x35,
                // as PNG wants the high byte first. With 8 bits only the low byte of the sum is
                // kept.
                const unsigned value = (x * 977 + y * 131 + c * 4099) * (depth == 16 ? 37 : 1);
                for (int b = 0; b < bytesPerSample; ++b)
                    row[((x * channels + c) * bytesPerSample) + b] =
                            png_byte(value >> (8 * (bytesPerSample - 1 - b)));
            }
        }
    }
    QByteArray out;
    EXPECT_TRUE(writeWithLibpng(out, colorType, depth, interlace, rows));
    return out;
}

// Each channel follows its own formula, so swapped channels or shifted rows show up: pixel (10,
// 20) is red 60, green 20, blue 200, alpha 90. Converting to a format without alpha, such as
// RGB32, leaves the picture opaque, which is how the opaque sources are made.
QImage gradient(QImage::Format format)
{
    QImage image(W, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgba(x * 6, y % 256, (x * y) % 256, (x * 7 + y) % 256));
    if (format == QImage::Format_Indexed8)
        return image.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
    return image.convertToFormat(format);
}

// Offset 25 is the colour type in the header chunk: 8 bytes of signature, 4 of length, 4 of type,
// 4 each of width and height, 1 of bit depth. Data too short to reach it gives -1, which matches
// no colour type.
int colorTypeOf(const QByteArray &png)
{
    return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1;
}

struct Source {
    const char *name;
    // A function rather than ready bytes, so that encoding happens inside the running test, where
    // a failed EXPECT is counted against it.
    std::function<QByteArray()> make;
    // The interlaced and jpeg rows expect RGBA although their sources have no alpha.
    int storedColorType; // RGB when nothing is transparent, else RGBA
    int tolerance; // 16-bit samples may round either way when made 8-bit
};

// googletest finds this by argument-dependent lookup and prints the name instead of a byte dump of
// the struct.
void PrintTo(const Source &source, std::ostream *out)
{
    *out << source.name;
}

class Transcoding : public testing::TestWithParam<Source>
{ };

// Against Qt's own decoder as the oracle: the re-encoded PNG shows the same straight-alpha
// pixels as the source, whichever path (pipelined or general) took it.
TEST_P(Transcoding, keepsEveryPixel)
{
    const QByteArray source = GetParam().make();
    const std::optional<ReencodedImage> result = reencodeAsPng(source);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size, QSize(W, H));
    EXPECT_TRUE(result->png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(colorTypeOf(result->png), GetParam().storedColorType);

    // Both sides become 8-bit straight alpha, so one tolerance fits every source kind.
    // Premultiplied pixels would lose colour detail where alpha is low and hide differences.
    const QImage expected = decodeImage(source).convertToFormat(QImage::Format_ARGB32);
    const QImage actual = decodeImage(result->png).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    // Keeping only the largest difference gives one failure per image instead of one per pixel.
    // Colour counts even where alpha is 0.
    int worst = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                               std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e)) });
        }
    }
    EXPECT_LE(worst, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
        ImageTranscoder, Transcoding,
        testing::Values(
                Source { "rgb", [] { return qtEncoded(gradient(QImage::Format_RGB32)); },
                         PNG_COLOR_TYPE_RGB, 0 },
                Source { "rgbaSemiTransparent",
                         [] { return qtEncoded(gradient(QImage::Format_ARGB32)); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 0 },
                Source { "palette",
                         [] {
                             // Going through RGB32 first drops the alpha, so this palette is
                             // opaque; the next source converts directly and keeps transparent
                             // entries.
                             return qtEncoded(gradient(QImage::Format_RGB32)
                                                      .convertToFormat(QImage::Format_Indexed8));
                         },
                         PNG_COLOR_TYPE_RGB, 0 },
                Source { "paletteWithTransparency",
                         [] { return qtEncoded(gradient(QImage::Format_Indexed8)); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 0 },
                Source { "gray", [] { return qtEncoded(gradient(QImage::Format_Grayscale8)); },
                         PNG_COLOR_TYPE_RGB, 0 },
                Source { "grayAlpha", [] { return libpngImage(PNG_COLOR_TYPE_GRAY_ALPHA, 8); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 0 },
                Source { "rgba16", [] { return libpngImage(PNG_COLOR_TYPE_RGB_ALPHA, 16); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 1 },
                Source { "interlaced",
                         [] { return libpngImage(PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 0 },
                Source { "jpeg", [] { return qtEncoded(gradient(QImage::Format_RGB32), "jpeg"); },
                         PNG_COLOR_TYPE_RGB_ALPHA, 0 }),
        [](const testing::TestParamInfo<Source> &row) { return row.param.name; });

TEST(ImageTranscoder, refusesWhatDoesNotDecodeWithinTheLimit)
{
    const QByteArray png = qtEncoded(gradient(QImage::Format_RGB32));
    // The limit is inclusive: 37 * 300 is 11100 pixels, which passes at 11100 and is refused at
    // 11099.
    EXPECT_TRUE(reencodeAsPng(png, qint64(W) * H));
    EXPECT_FALSE(reencodeAsPng(png, qint64(W) * H - 1));
    // Cut inside the pixel data: the decoding thread fails part-way through.
    EXPECT_FALSE(reencodeAsPng(png.left(png.size() / 2)));
    // Signature and header chunk take 8 + 25 = 33 bytes, so 40 leaves a whole header and 7 bytes
    // of the next chunk.
    EXPECT_FALSE(reencodeAsPng(png.left(40)));
    // A right signature with no header chunk behind it; the length 17 counts 16 characters and the
    // literal's closing zero.
    EXPECT_FALSE(reencodeAsPng(QByteArray("\x89PNG\r\n\x1a\n garbage", 17)));
    EXPECT_FALSE(reencodeAsPng(QByteArray()));

    QByteArray badCrc = png;
    const qsizetype idat = badCrc.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    // `idat` points at the chunk's type, so offset 10 is the seventh byte of its data. The stored
    // checksum stays as it was and no longer matches.
    badCrc[idat + 10] = char(badCrc[idat + 10] ^ 0x55);
    EXPECT_FALSE(reencodeAsPng(badCrc));
}

// A chunk whose length field says `claimed` while `body` follows, with a right checksum.
QByteArray chunkClaiming(const char *type, quint32 claimed, const QByteArray &body)
{
    QByteArray out(4, '\0');
    qToBigEndian(claimed, out.data());
    // The checksum covers type and body but not the length, so a false length still comes with a
    // matching checksum.
    const QByteArray typed = QByteArray(type, 4) + body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()),
                               uInt(typed.size()))),
                 crc.data());
    return out + typed + crc;
}

// A pasted PNG of a few hundred bytes whose chunk claims far more than the data holds is
// refused without the decoder allocating and waiting for what the length promises (the
// full decode took 24 s and 1.5 GB for a text chunk claiming 1.5 GB). Honest chunks of
// every kind still go through.
TEST(ImageTranscoder, refusesChunksClaimingMoreThanTheData)
{
    const QByteArray good = qtEncoded(gradient(QImage::Format_RGB32));
    // Steps back over the 4-byte length field, so that a chunk put between `head` and `rest` sits
    // on a chunk boundary.
    const qsizetype dataAt = good.indexOf("IDAT") - 4;
    ASSERT_GT(dataAt, 8);
    const QByteArray head = good.left(dataAt); // signature, header and anything before the data
    const QByteArray rest = good.mid(dataAt);
    // The explicit length keeps the zero between keyword and text: 7 + 1 + 5 = 13 bytes.
    const QByteArray text("Comment\0hello", 13);
    const quint32 huge = 1'500'000'000;
    const quint32 underLibpngsOwnLimit = 7'000'000;

    struct Row {
        const char *name;
        QByteArray bytes;
        bool decodes;
    };
    // The last row replaces the real data chunk: rest.mid(8, 40) skips its length and type and
    // keeps 40 bytes of the genuine compressed data.
    const Row rows[] = {
        { "honest text before the data",
          head + chunkClaiming("tEXt", quint32(text.size()), text) + rest, true },
        { "honest private chunk", head + chunkClaiming("prVt", 3, "abc") + rest, true },
        { "text claiming 1.5 GB", head + chunkClaiming("tEXt", huge, text) + rest, false },
        { "text claiming 7 MB", head + chunkClaiming("tEXt", underLibpngsOwnLimit, text) + rest,
          false },
        { "private chunk claiming 1.5 GB", head + chunkClaiming("prVt", huge, text) + rest, false },
        { "data claiming 1.5 GB", head + chunkClaiming("IDAT", huge, rest.mid(8, 40)), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ReencodedImage> image = reencodeAsPng(row.bytes);
        EXPECT_EQ(image.has_value(), row.decodes);
        if (image) {
            EXPECT_EQ(image->size, QSize(W, H));
        }
        EXPECT_EQ(isDecodableImage(row.bytes), row.decodes);
        // The header chunk in `head` is intact, yet asking only for the size must also fail when a
        // later chunk claims too much.
        EXPECT_EQ(imageHeaderSize(row.bytes).has_value(), row.decodes);
    }
}

} // namespace
