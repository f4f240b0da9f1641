#include "platform/AreaAverage.h"
#include "platform/ImageCodec.h"
#include "platform/ImageFormat.h"
#include "platform/PngReading.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace tavlo {

namespace {

QSize boundedSize(QSize source, QSize bound)
{
    return QSize(std::clamp(bound.width(), 1, source.width()),
                 std::clamp(bound.height(), 1, source.height()));
}

// The stored values as 8-bit straight RGBA, as the full decode shows them.
bool readDisplayHeader(png_structp png, png_infop info, qint64 pixelLimit)
{
    const bool read = readRowByRowHeader(png, info, pixelLimit, [](png_structp rows) {
        png_set_expand(rows);
        png_set_strip_16(rows);
        png_set_gray_to_rgb(rows);
        png_set_add_alpha(rows, 0xff, PNG_FILLER_AFTER);
    });
    return read && png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4;
}

bool readDisplayRows(png_structp png, PngSource &source, std::vector<png_byte> &row,
                     area::Averager &shrinker, int height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        shrinker.addRow<4, 1>(y, row.data());
    }
    source.readingEnd = true;
    png_read_end(png, nullptr);
    return true;
}

// Nothing when this path does not take the PNG; the caller then takes the general one,
// which also settles whether damaged data shows at all.
std::optional<DisplayBitmap> streamedForDisplay(const QByteArray &bytes, QSize bound,
                                                qint64 pixelLimit)
{
    const DisplayBitmap outOfMemory { QImage(), true };
    PngReadStruct reader;
    if (!reader.ok())
        return outOfMemory;
    PngSource source { &bytes };
    reader.readFrom(source);
    if (!readDisplayHeader(reader.png(), reader.info(), pixelLimit)) {
        if (reader.ranOutOfMemory())
            return outOfMemory;
        return std::nullopt;
    }
    const QSize size(int(png_get_image_width(reader.png(), reader.info())),
                     int(png_get_image_height(reader.png(), reader.info())));
    area::Averager shrinker(size, boundedSize(size, bound));
    // The bitmap is never larger than the pixel limit allows: only memory can refuse it.
    if (!shrinker.ok())
        return outOfMemory;
    std::vector<png_byte> row(png_get_rowbytes(reader.png(), reader.info()));
    if (!readDisplayRows(reader.png(), source, row, shrinker, size.height())) {
        if (reader.ranOutOfMemory())
            return outOfMemory;
        return std::nullopt;
    }
    return DisplayBitmap { shrinker.finish() };
}

// The decoders give no reason when they fail. Data whose header reads and is within the
// limit, yet does not decode while a bitmap of its size cannot even be set aside, failed for
// want of memory; with the room there, the data is at fault. Eight bytes a pixel is the
// widest bitmap those decoders make of it (16 bits a channel); the room is only reserved,
// never touched, so asking costs next to nothing.
bool roomForFullDecodeIsMissing(const QByteArray &bytes, qint64 pixelLimit)
{
    const std::optional<QSize> size = imageHeaderSize(bytes);
    if (!size || size->isEmpty() || qint64(size->width()) * size->height() > pixelLimit)
        return false;
    return QImage(*size, QImage::Format_RGBA64).isNull();
}

DisplayBitmap decodeForDisplay(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    if (formatOf(bytes) == "png") {
        if (std::optional<DisplayBitmap> shown = streamedForDisplay(bytes, bound, pixelLimit))
            return *shown;
    }
    QImage image = decodeImage(bytes, pixelLimit);
    if (image.isNull())
        return DisplayBitmap { QImage(), roomForFullDecodeIsMissing(bytes, pixelLimit) };
    // Converted before it is scaled, so at most the full bitmap and its 8-bit copy are held
    // at once (scaled first, a 16-bit bitmap's scaled copy could be as large as itself).
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize target = boundedSize(image.size(), bound);
    if (!image.isNull() && target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A decoded image that cannot be converted or scaled had too little memory for it.
    return DisplayBitmap { image, image.isNull() };
}

} // namespace

DisplayBitmap decodeImageForDisplay(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    try {
        return decodeForDisplay(bytes, bound, pixelLimit);
    } catch (const std::bad_alloc &) {
        return DisplayBitmap { QImage(), true };
    }
}

} // namespace tavlo
