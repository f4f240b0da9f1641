#include "platform/ImageCodec.h"
#include "platform/ImageFormat.h"
#include "platform/PngReading.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace tavlo {

namespace {

QSize boundedSize(QSize source, QSize bound)
{
    return QSize(std::clamp(bound.width(), 1, source.width()),
                 std::clamp(bound.height(), 1, source.height()));
}

// Sums premultiplied source pixels into the target pixel each falls in, then writes each
// target row once all its source rows are in: a box filter with one row of sums.
class BoxShrinker
{
public:
    BoxShrinker(QSize source, QSize target)
        : m_source(source), m_image(target, QImage::Format_ARGB32_Premultiplied),
          m_sums(std::size_t(target.width()) * 4), m_columnOf(std::size_t(source.width())),
          m_columnCount(std::size_t(target.width()))
    {
        for (int x = 0; x < source.width(); ++x) {
            const int column = int(qint64(x) * target.width() / source.width());
            m_columnOf[std::size_t(x)] = column;
            ++m_columnCount[std::size_t(column)];
        }
    }

    bool ok() const { return !m_image.isNull(); }

    // One source row of straight-alpha RGBA, 8 bits per channel.
    void addRow(int y, const unsigned char *rgba)
    {
        const int targetRow = int(qint64(y) * m_image.height() / m_source.height());
        if (targetRow != m_row)
            flush();
        m_row = targetRow;
        ++m_rows;
        std::uint32_t *sums = m_sums.data();
        for (int x = 0; x < m_source.width(); ++x, rgba += 4) {
            const std::uint32_t a = rgba[3];
            std::uint32_t *sum = sums + 4 * m_columnOf[std::size_t(x)];
            sum[0] += (rgba[0] * a + 127) / 255;
            sum[1] += (rgba[1] * a + 127) / 255;
            sum[2] += (rgba[2] * a + 127) / 255;
            sum[3] += a;
        }
    }

    QImage finish()
    {
        flush();
        return m_image;
    }

private:
    void flush()
    {
        if (m_row < 0 || m_rows == 0)
            return;
        auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(m_row));
        for (int x = 0; x < m_image.width(); ++x) {
            const std::uint32_t count = m_columnCount[std::size_t(x)] * m_rows;
            const std::uint32_t *sum = m_sums.data() + 4 * x;
            const auto average = [count](std::uint32_t total) {
                return int((total + count / 2) / count);
            };
            out[x] = qRgba(average(sum[0]), average(sum[1]), average(sum[2]), average(sum[3]));
        }
        std::fill(m_sums.begin(), m_sums.end(), 0u);
        m_rows = 0;
    }

    QSize m_source;
    QImage m_image;
    std::vector<std::uint32_t> m_sums;
    std::vector<int> m_columnOf;
    std::vector<std::uint32_t> m_columnCount;
    int m_row = -1;
    std::uint32_t m_rows = 0;
};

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
                     BoxShrinker &shrinker, int height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        shrinker.addRow(y, row.data());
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
    BoxShrinker shrinker(size, boundedSize(size, bound));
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
    const QSize target = boundedSize(image.size(), bound);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A decoded image that cannot be scaled or converted had too little memory for it.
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
