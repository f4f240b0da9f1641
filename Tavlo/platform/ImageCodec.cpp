#include "platform/ImageCodec.h"

#include "model/Workers.h"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <csetjmp>
#include <cstring>

namespace tavlo {

namespace {

// The format is decided here from the signature rather than by asking every installed
// plugin: a plugin that merely guesses (TGA, SVG and others) never gets to parse board data.
QByteArray formatOf(const QByteArray &bytes)
{
    const auto startsWith = [&bytes](const char *magic, qsizetype length, qsizetype at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, magic, std::size_t(length)) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8))
        return QByteArrayLiteral("png");
    if (startsWith("\xff\xd8\xff", 3))
        return QByteArrayLiteral("jpeg");
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6))
        return QByteArrayLiteral("gif");
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        return QByteArrayLiteral("tiff");
    if (startsWith("BM", 2))
        return QByteArrayLiteral("bmp");
    if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8))
        return QByteArrayLiteral("webp");
    return {};
}

// Room for the widest pixel Qt decodes into (four 32-bit float channels), so every image
// within the pixel limit is allowed, 16-bit PNGs included.
int allocationLimitMiB(qint64 pixelLimit)
{
    const qint64 bytes = pixelLimit * 16;
    return int(std::min<qint64>(bytes / (1024 * 1024) + 1, 1 << 30));
}

// Returns the header size of an image within the limit, with `reader` positioned to read
// it; nothing when the data is not an image we read or claims too many pixels.
std::optional<QSize> prepare(QImageReader &reader, const QByteArray &format, qint64 pixelLimit)
{
    if (format.isEmpty())
        return std::nullopt;
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (qint64(size.width()) * qint64(size.height()) > pixelLimit)
        return std::nullopt;
    reader.setAllocationLimit(allocationLimitMiB(pixelLimit));
    return size;
}

struct PngSource {
    const QByteArray *bytes;
    qsizetype offset = 0;
    bool readingEnd = false; // past the image data
};

void readPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    const qsizetype left = source->bytes->size() - source->offset;
    // The full decode takes a file that lacks the end chunk's checksum (some writers
    // leave it out), so the streamed check must too.
    if (source->readingEnd && length == 4 && left < 4) {
        static constexpr png_byte endChecksum[4] = { 0xae, 0x42, 0x60, 0x82 };
        std::memcpy(data, endChecksum, 4);
        source->offset = source->bytes->size();
        return;
    }
    if (qsizetype(length) > left)
        png_error(png, "truncated");
    std::memcpy(data, source->bytes->constData() + source->offset, length);
    source->offset += qsizetype(length);
}

void ignorePngWarning(png_structp, png_const_charp) { }
void stopPng(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

class PngReadStruct
{
public:
    PngReadStruct()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopPng, ignorePngWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngReadStruct() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReadStruct(const PngReadStruct &) = delete;
    PngReadStruct &operator=(const PngReadStruct &) = delete;
    bool ok() const { return m_png && m_info; }
    // A chunk that claims more bytes than the whole image has is refused before libpng
    // allocates (and clears) a buffer for it: a 1 KB image claiming a 1.5 GB text chunk
    // would otherwise cost seconds and gigabytes, only to fail at the end of the data.
    void readFrom(PngSource &source)
    {
        png_set_read_fn(m_png, &source, readPngBytes);
        png_set_chunk_malloc_max(m_png, png_alloc_size_t(source.bytes->size()) + 1);
    }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

std::vector<png_byte> &pngRow()
{
    thread_local std::vector<png_byte> row;
    return row;
}

// Runs every row of a PNG through the same inflate and unfiltering the full decode does,
// into one row buffer per thread that is kept between images: a 5600 × 5600 16-bit image
// costs 45 KB here instead of a fresh 250 MB bitmap. The rows are read as stored, since the
// conversions to display pixels cannot fail on data that decodes.
bool streamRows(const QByteArray &bytes, qint64 pixelLimit)
{
    std::vector<png_byte> &row = pngRow();
    PngReadStruct reader;
    if (!reader.ok())
        return false;
    png_structp png = reader.png();
    png_infop info = reader.info();
    PngSource source { &bytes };
    reader.readFrom(source);
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || qint64(width) * qint64(height) > pixelLimit)
        return false;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    }
    source.readingEnd = true;
    png_read_end(png, nullptr);
    return true;
}

bool streamsAsPng(const QByteArray &bytes, qint64 pixelLimit)
{
    const bool ok = streamRows(bytes, pixelLimit);
    if (pngRow().capacity() > (std::size_t(1) << 20))
        std::vector<png_byte>().swap(pngRow()); // an odd, very wide image keeps nothing
    return ok;
}

QSize boundedSize(QSize source, QSize bound)
{
    return QSize(std::clamp(bound.width(), 1, source.width()), std::clamp(bound.height(), 1, source.height()));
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
            const auto average = [count](std::uint32_t total) { return int((total + count / 2) / count); };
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

// Reads the header and sets the transforms to 8-bit straight RGBA, the stored values as
// they are (as the full decode shows them). False for a broken header, too many pixels or
// an interlaced image, whose rows only come whole after the last pass.
bool readDisplayHeader(png_structp png, png_infop info, qint64 pixelLimit)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || qint64(width) * qint64(height) > pixelLimit
        || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4;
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
std::optional<QImage> streamedForDisplay(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    PngReadStruct reader;
    if (!reader.ok())
        return std::nullopt;
    PngSource source { &bytes };
    reader.readFrom(source);
    if (!readDisplayHeader(reader.png(), reader.info(), pixelLimit))
        return std::nullopt;
    const QSize size(int(png_get_image_width(reader.png(), reader.info())),
                     int(png_get_image_height(reader.png(), reader.info())));
    BoxShrinker shrinker(size, boundedSize(size, bound));
    if (!shrinker.ok())
        return std::nullopt;
    std::vector<png_byte> row(png_get_rowbytes(reader.png(), reader.info()));
    if (!readDisplayRows(reader.png(), source, row, shrinker, size.height()))
        return std::nullopt;
    return shrinker.finish();
}

} // namespace

QImage decodeImageForDisplay(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    if (formatOf(bytes) == "png") {
        if (std::optional<QImage> image = streamedForDisplay(bytes, bound, pixelLimit))
            return *image;
    }
    QImage image = decodeImage(bytes, pixelLimit);
    if (image.isNull())
        return {};
    const QSize target = boundedSize(image.size(), bound);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QSize> imageHeaderSize(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty())
        return std::nullopt;
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

QImage decodeImage(const QByteArray &bytes, qint64 pixelLimit)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!prepare(reader, formatOf(bytes), pixelLimit))
        return {};
    QImage image = reader.read();
    // A multi-frame format may hold a first frame other than the header's size.
    if (image.isNull() || qint64(image.width()) * qint64(image.height()) > pixelLimit)
        return {};
    return image;
}

bool isDecodableImage(const QByteArray &bytes, qint64 pixelLimit)
{
    if (formatOf(bytes) == "png")
        return streamsAsPng(bytes, pixelLimit);
    return !decodeImage(bytes, pixelLimit).isNull();
}

std::optional<std::size_t> firstUndecodableImage(const std::vector<QByteArray> &images,
                                                 const ImageCheckProgress &progress, qint64 pixelLimit)
{
    // Every image before the lowest failure found so far is still checked, so the answer
    // does not depend on how the threads happened to share the work.
    std::atomic<std::size_t> firstFailure { images.size() };
    std::atomic<std::size_t> checked { 0 };
    const auto failAt = [&](std::size_t i) {
        std::size_t known = firstFailure;
        while (i < known && !firstFailure.compare_exchange_weak(known, i)) { }
    };
    forEachInParallel(images.size(), [&](std::size_t i) {
        if (i >= firstFailure)
            return;
        if (!isDecodableImage(images[i], pixelLimit))
            failAt(i);
        else if (progress && !progress(++checked, images.size()))
            failAt(i + 1); // the images not yet taken are never checked
    });
    if (firstFailure < images.size())
        return firstFailure.load();
    return std::nullopt;
}

} // namespace tavlo
