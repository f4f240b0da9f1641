/*
 * Encodes large single-colour images in memory and checks that decoding is bounded by pixel count,
 * not by Qt's memory limit.
 */
#include "platform/ImageCodec.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

QByteArray fastPng(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Favours speed over file size.
    writer.setCompression(1);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

} // namespace

// Qt's default allocation limit (128 MB) refuses a 16-bit RGBA image from about 16.8
// megapixels; ours admits everything within 32 megapixels.
TEST(ImageCodec, DeepImagesWithinTheLimitDecode)
{
    // 4200 * 4100 pixels at 8 bytes each make 137,760,000 bytes, just above 128 MB (134,217,728).
    const QByteArray deep = fastPng(4200, 4100, QImage::Format_RGBA64);
    const QImage image = decodeImage(deep);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4200, 4100));
    EXPECT_EQ(image.depth(), 64);

    const QByteArray atLimit = fastPng(8000, 4000, QImage::Format_Grayscale8);
    EXPECT_TRUE(isDecodableImage(atLimit));
    // One row more: 32,008,000 pixels instead of exactly 32,000,000.
    const QByteArray overLimit = fastPng(8000, 4001, QImage::Format_Grayscale8);
    EXPECT_FALSE(isDecodableImage(overLimit));
}
