/*
 * Checks that encoded images are recognised by content, measured from their header and refused
 * when they are of another format, cut short or over the pixel limit. Small images are encoded in
 * memory and handed to the header reader, the full decoder and the yes-or-no check. The last test
 * searches whole lists, where the lowest failing index is the answer.
 */
#include "platform/ImageCodec.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <atomic>

using namespace tavlo;
using tavlo::test::encoded;

namespace {

// One flat colour is enough, since the tests here compare sizes and not pixels.
QImage pattern(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::darkCyan);
    return image;
}

// The smallest GIF: one transparent pixel. Qt writes no GIF, so it is spelled out.
QByteArray onePixelGif()
{
    static const unsigned char gif[] = { 'G',  'I',  'F',  '8',  '9', 'a', 1,   0,    1,
                                         0,    0x80, 0,    0,    0,   0,   0,   0xff, 0xff,
                                         0xff, 0x21, 0xf9, 4,    1,   0,   0,   0,    0,
                                         0x2c, 0,    0,    0,    0,   1,   0,   1,    0,
                                         0,    2,    2,    0x44, 1,   0,   0x3b };
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

// A real JPEG whose frame header claims other dimensions: the 1.4 KB bomb of the kind
// that would otherwise ask for gigabytes.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray bytes = encoded(pattern(16, 16), "jpeg");
    // FF C0 starts a baseline frame header: two marker bytes, two of length and one of precision,
    // then height at offset 5 and width at 7, high byte first. 64250 is 0xFAFA, so both its bytes
    // become 0xFA.
    const qsizetype frame = bytes.indexOf("\xff\xc0");
    EXPECT_GT(frame, 0);
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width);
    return bytes;
}

} // namespace

TEST(ImageCodec, ReadsTheCommonFormatsByContent)
{
    // Most sizes are not square, so swapped sides would show: a 7 × 5 PNG must not come back as 5
    // × 7.
    const struct {
        const char *name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        { "png", encoded(pattern(7, 5), "png"), QSize(7, 5) },
        { "jpeg", encoded(pattern(9, 4), "jpeg"), QSize(9, 4) },
        { "tiff", encoded(pattern(3, 8), "tiff"), QSize(3, 8) },
        { "bmp", encoded(pattern(6, 6), "bmp"), QSize(6, 6) },
        { "webp", encoded(pattern(5, 2), "webp"), QSize(5, 2) },
        { "gif", onePixelGif(), QSize(1, 1) },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(imageHeaderSize(c.bytes), c.size) << c.name;
        const QImage image = decodeImage(c.bytes);
        EXPECT_EQ(image.size(), c.size) << c.name;
        EXPECT_TRUE(isDecodableImage(c.bytes)) << c.name;
    }
}

// Formats outside the list never reach their decoder, even when Qt has one.
TEST(ImageCodec, RefusesOtherFormatsAndNonImages)
{
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    // The cut PNG keeps its signature and whole size header, 33 bytes together, but not its pixel
    // data, so a readable header alone must not count as decodable.
    const QByteArray inputs[] = { QByteArray(),
                                  QByteArray("hello"),
                                  encoded(pattern(4, 4), "ppm"),
                                  encoded(pattern(4, 4), "xpm"),
                                  svg,
                                  encoded(pattern(40, 40), "png").left(60) };
    for (const QByteArray &bytes : inputs) {
        EXPECT_TRUE(decodeImage(bytes).isNull()) << bytes.left(16).toHex().toStdString();
        EXPECT_FALSE(isDecodableImage(bytes));
    }
}

TEST(ImageCodec, PixelLimitIsCheckedFromTheHeader)
{
    const QByteArray png = encoded(pattern(100, 100), "png");
    // The limit is inclusive: 100 × 100 is exactly 10,000 pixels and passes, while one less
    // refuses it.
    EXPECT_FALSE(decodeImage(png, 10'000).isNull());
    EXPECT_TRUE(decodeImage(png, 9'999).isNull());

    // It claims 64250 × 64250, about 4.1 billion pixels, in under 2000 bytes, and must be refused
    // under the default limit.
    const QByteArray bomb = jpegClaiming(64250, 64250);
    EXPECT_LT(bomb.size(), 2000);
    EXPECT_EQ(imageHeaderSize(bomb), QSize(64250, 64250));
    EXPECT_TRUE(decodeImage(bomb).isNull());
}

// The first failure by index, however the threads share the work; a check that is told
// to stop counts what it left unchecked as failed.
TEST(ImageCodec, FirstUndecodableImageIsTheLowestIndex)
{
    const QByteArray good = encoded(pattern(3, 3), "png");
    std::vector<QByteArray> images(9, good);
    EXPECT_EQ(firstUndecodableImage(images), std::nullopt);
    EXPECT_EQ(firstUndecodableImage({}), std::nullopt);
    images[7] = QByteArray("not an image");
    images[8] = QByteArray("nor this");
    EXPECT_EQ(firstUndecodableImage(images), 7u);
    images[2] = QByteArray();
    EXPECT_EQ(firstUndecodableImage(images), 2u);

    std::vector<QByteArray> fine(9, good);
    std::atomic<std::size_t> reported { 0 };
    // Returning false asks the search to stop. Threads may call this at the same time, hence the
    // atomic, and images already under way may still finish, so the count reached is only bounded
    // from below.
    const auto stopAtThree = [&](std::size_t checked, std::size_t total) {
        EXPECT_EQ(total, 9u);
        reported = std::max<std::size_t>(reported, checked);
        return checked < 3;
    };
    const std::optional<std::size_t> stopped = firstUndecodableImage(fine, stopAtThree);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_GE(reported.load(), 3u);
    // All nine images are good, so an index here can only name one left unchecked.
    EXPECT_LT(*stopped, 9u);
}
