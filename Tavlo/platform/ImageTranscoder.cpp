#include "platform/ImageCodec.h"
#include "platform/PngReading.h"
#include "platform/PngWriter.h"

#include "base/Workers.h"

#include <png.h>
#include <zlib.h>

#include <condition_variable>
#include <csetjmp>
#include <mutex>
#include <thread>
#include <vector>

namespace tavlo {

namespace {

// Rows travel from the decoding thread to the encoding one through a ring this tall, in
// bands, so both work on rows that are still in the cache and only the ring is allocated,
// never the whole bitmap.
constexpr int ringRows = 128;
constexpr int bandRows = 16;

// The rows decoded so far and consumed so far, and whether either side gave up.
struct Ring {
    std::vector<png_byte> rows;
    std::size_t rowBytes = 0;
    int height = 0;
    std::mutex mutex;
    std::condition_variable moved;
    int produced = 0;
    int consumed = 0;
    bool readFailed = false;
    bool writeFailed = false;

    png_bytep row(int y) { return rows.data() + std::size_t(y % ringRows) * rowBytes; }

    // Producer side: room for row `y`? False when the writer gave up.
    bool waitForRoom(int y)
    {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return writeFailed || y - consumed < ringRows; });
        return !writeFailed;
    }
    // Consumer side: row `y` decoded? False when the reader gave up.
    bool waitForRow(int y)
    {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return readFailed || produced > y; });
        return produced > y;
    }
    void publish(int &counter, int value)
    {
        {
            std::lock_guard lock(mutex);
            counter = value;
        }
        moved.notify_all();
    }
    void fail(bool &flag)
    {
        {
            std::lock_guard lock(mutex);
            flag = true;
        }
        moved.notify_all();
    }
};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp) { }

// Any non-interlaced PNG as 8-bit RGB or RGBA with straight alpha, the pixels as stored
// (no gamma applied).
bool readHeader(png_structp png, png_infop info, qint64 pixelLimit, int &channels)
{
    const bool read = readRowByRowHeader(png, info, pixelLimit, [](png_structp rows) {
        png_set_expand(rows);
        png_set_scale_16(rows);
        png_set_gray_to_rgb(rows);
    });
    channels = png_get_channels(png, info);
    return read && png_get_bit_depth(png, info) == 8 && (channels == 3 || channels == 4);
}

// The decoding thread's loop; on a libpng error the ring learns that reading failed.
void readRows(png_structp png, Ring &ring)
{
    if (setjmp(png_jmpbuf(png))) {
        ring.fail(ring.readFailed);
        return;
    }
    for (int y = 0; y < ring.height; ++y) {
        if (!ring.waitForRoom(y))
            return;
        png_read_row(png, ring.row(y), nullptr);
        if ((y + 1) % bandRows == 0 || y + 1 == ring.height)
            ring.publish(ring.produced, y + 1);
    }
}

// Same settings as the board export's writer (level 1, run-length matching, SUB filter):
// fast, and as small as the defaults on pictures with flat areas.
bool writeRows(png_structp png, png_infop info, Ring &ring, int width, int channels)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(ring.height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < ring.height; ++y) {
        if (!ring.waitForRow(y))
            return false;
        png_write_row(png, ring.row(y));
        if ((y + 1) % bandRows == 0 || y + 1 == ring.height)
            ring.publish(ring.consumed, y + 1);
    }
    png_write_end(png, info);
    return true;
}

// Decodes on a second thread while this one encodes. Nothing when the source is not a PNG
// this path takes; `failed` tells a broken PNG from one that only needs the general path.
std::optional<ReencodedImage> pipelined(const QByteArray &bytes, qint64 pixelLimit, bool &failed)
{
    failed = false;
    PngReadStruct reader;
    if (!reader.ok())
        return std::nullopt;
    PngSource source { &bytes };
    reader.readFrom(source);

    int channels = 0;
    if (!readHeader(reader.png(), reader.info(), pixelLimit, channels))
        return std::nullopt;
    const int width = int(png_get_image_width(reader.png(), reader.info()));
    Ring ring;
    ring.height = int(png_get_image_height(reader.png(), reader.info()));
    ring.rowBytes = png_get_rowbytes(reader.png(), reader.info());
    ring.rows.resize(ring.rowBytes * std::size_t(std::min(ring.height, ringRows)));

    std::jthread decoder = tryStartThread([&] { readRows(reader.png(), ring); });
    if (!decoder.joinable())
        return std::nullopt; // no thread to spare: the general path decodes first

    QByteArray out;
    out.reserve(qsizetype(std::min<qint64>(bytes.size() * 2, 64'000'000)));
    bool written = false;
    png_structp writer =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopPng, ignorePngWarning);
    png_infop writeInfo = writer ? png_create_info_struct(writer) : nullptr;
    if (writer && writeInfo) {
        png_set_write_fn(writer, &out, appendBytes, flushNothing);
        written = writeRows(writer, writeInfo, ring, width, channels);
    }
    if (!written)
        ring.fail(ring.writeFailed);
    decoder.join();
    png_destroy_write_struct(&writer, &writeInfo);

    if (!written || ring.readFailed) {
        failed = true;
        return std::nullopt;
    }
    return ReencodedImage { QSize(width, ring.height), out };
}

bool isPng(const QByteArray &bytes)
{
    return bytes.startsWith("\x89PNG\r\n\x1a\n");
}

} // namespace

std::optional<ReencodedImage> reencodeAsPng(const QByteArray &bytes, qint64 pixelLimit)
{
    if (isPng(bytes)) {
        if (!pngChunkLengthsFit(bytes))
            return std::nullopt;
        bool failed = false;
        if (std::optional<ReencodedImage> image = pipelined(bytes, pixelLimit, failed))
            return image;
        if (failed)
            return std::nullopt;
    }
    const QImage bitmap = decodeImage(bytes, pixelLimit);
    if (bitmap.isNull())
        return std::nullopt;
    std::optional<QByteArray> png = encodePng(bitmap);
    if (!png)
        return std::nullopt;
    return ReencodedImage { bitmap.size(), *png };
}

} // namespace tavlo
