/*
 * Decodes images to a bounded size for drawing, with a memory budget shared by the threads that
 * use one session. decode() hands over to shrink(), which first tries to parse the bytes as a
 * plain PNG, inflates the whole stream into a budgeted buffer, then unfilters and averages the
 * rows in one pass. Wherever that path meets something it does not take, control goes to
 * decodeImageForDisplay(), which starts again from the original bytes. Buffers and whole-bitmap
 * decodes are counted in m_allocated under m_mutex, and threads short of room wait on m_freed.
 */
#include "platform/ImageShrink.h"

#include "base/FreshMemory.h"
#include "platform/AreaAverage.h"
#include "platform/DeflateWalker.h"
#include "platform/ImageFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace tavlo {

namespace {

// Each byte is widened before it is shifted, since a first byte of 0x80 or more would not fit a
// signed int once moved up by 24. The bytes 00 00 01 2C give 300.
std::uint32_t bigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
            | std::uint32_t(p[3]);
}

// A PNG whose pixels are its rows as stored: what the whole-inflate path reads.
struct PlainPng {
    int width = 0;
    int height = 0;
    int depth = 0; // 8 or 16
    int channels = 0; // grey, grey and alpha, RGB, RGBA
    // The stored pointers lead into the caller's QByteArray, so that array must stay alive and
    // unchanged while this is used.
    std::vector<std::pair<const unsigned char *, std::size_t>> data;
    std::size_t dataBytes = 0;

    // Without the filter byte that precedes each stored row. Whole bytes per channel are assumed,
    // which holds because plainPng() accepts depths 8 and 16 only.
    std::size_t rowBytes() const
    {
        return std::size_t(width) * std::size_t(channels) * std::size_t(depth / 8);
    }
};

// Only what every decoder reads alike: the header, the data and the end with right
// checksums, ancillary chunks that do not change the pixels, 8 or 16 bits per channel, no
// palette, no colour key, no interlacing. Anything else is left to the row-by-row reader,
// which decides as the full decode would.
std::optional<PlainPng> plainPng(const QByteArray &bytes, qint64 pixelLimit)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    PlainPng png;
    // The walk starts behind the eight-byte signature, which is not checked here: callers come
    // only once formatOf() has said "png".
    std::size_t at = 8;
    bool sawHeader = false;
    for (;;) {
        // A chunk takes twelve bytes besides its data: length, type and checksum, four each.
        // Together with the length test below this keeps `at` from passing `size`, so the unsigned
        // subtraction cannot wrap on later rounds.
        if (size - at < 12)
            return std::nullopt;
        const std::uint32_t length = bigEndian32(data + at);
        if (length > 0x7fffffffu || size - at - 12 < length)
            return std::nullopt;
        const unsigned char *type = data + at + 4;
        const unsigned char *body = type + 4;
        // The checksum covers the type and the data but not the length field, hence length + 4. It
        // follows the data directly, at body + length.
        if (libdeflate_crc32(0, type, length + 4) != bigEndian32(body + length))
            return std::nullopt;
        at += 12 + std::size_t(length);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (sawHeader || length != 13)
                return std::nullopt;
            sawHeader = true;
            const std::uint32_t width = bigEndian32(body);
            const std::uint32_t height = bigEndian32(body + 4);
            png.depth = body[8];
            switch (body[9]) {
            case 0:
                png.channels = 1;
                break;
            case 2:
                png.channels = 3;
                break;
            case 4:
                png.channels = 2;
                break;
            case 6:
                png.channels = 4;
                break;
            default:
                return std::nullopt;
            }
            // The remaining header bytes are the compression, filter and interlace methods. The
            // side limits make the casts to int below lossless, and the product is taken in 64
            // bits before it is compared.
            if ((png.depth != 8 && png.depth != 16) || body[10] != 0 || body[11] != 0
                || body[12] != 0 || width == 0 || height == 0 || width > 1'000'000
                || height > 1'000'000 || qint64(width) * qint64(height) > pixelLimit)
                return std::nullopt;
            png.width = int(width);
            png.height = int(height);
        } else if (!sawHeader) {
            return std::nullopt;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Data chunks must follow each other directly: the next body lies twelve bytes past
            // the end of the last one (its checksum, then a length and a type). A body at 41 with
            // 100 bytes must be followed by one at 153.
            if (!png.data.empty() && png.data.back().first + png.data.back().second + 12 != body)
                return std::nullopt;
            png.data.emplace_back(body, length);
            png.dataBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (png.data.empty() || length != 0)
                return std::nullopt;
            // Bit 0x20 of the first type letter is clear for a capital, which marks a critical
            // chunk. tRNS begins with a small letter and so needs naming, as it does change the
            // pixels.
            return png;
        } else if ((type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0) {
            return std::nullopt; // a critical chunk (a palette), or a colour key
        }
    }
}

// The predictor of the Paeth filter, without branches.
int paeth(int a, int b, int c)
{
    // With the estimate a + b - c, its distance to a is |b - c|, to b is |a - c| and to c is |p +
    // q|. Strict comparisons settle ties in the order a, b, c, as the PNG format demands. For a =
    // 10, b = 20, c = 12 the distances are 8, 2 and 6, so 20 is returned.
    const int p = b - c;
    const int q = a - c;
    int best = std::abs(p);
    int predicted = a;
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    predicted = pb < best ? b : predicted;
    best = pb < best ? pb : best;
    return pc < best ? c : predicted;
}

// Undoes a row's filter in place; `previous` is the row above as unfiltered, or null.
bool unfilter(unsigned char *row, const unsigned char *previous, std::size_t length, int filter,
              std::size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        // The first pixel has no left neighbour and stays as stored. Going upwards matters: row[i
        // - bpp] must already be unfiltered when it is added.
        for (std::size_t i = bpp; i < length; ++i)
            row[i] = (unsigned char)(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (previous) {
            for (std::size_t i = 0; i < length; ++i)
                row[i] = (unsigned char)(row[i] + previous[i]);
        }
        return true;
    case 3:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = previous ? previous[i] : 0;
            // The sum is halved as an int, before it is cut to a byte: 200 and 101 give 150, where
            // a sum wrapped to 8 bits would give 22.
            row[i] = (unsigned char)(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = previous ? previous[i] : 0;
            const int upLeft = previous && i >= bpp ? previous[i - bpp] : 0;
            row[i] = (unsigned char)(row[i] + paeth(left, up, upLeft));
        }
        return true;
    default:
        return false;
    }
}

using Averager = area::Averager;
using RowAdder = void (Averager::*)(int, const unsigned char *);

// Picks the addRow instance once per image, by channels and bytes per channel, so the row loop
// need not choose again.
RowAdder rowAdder(const PlainPng &png)
{
    const bool wide = png.depth == 16;
    switch (png.channels) {
    case 1:
        return wide ? &Averager::addRow<1, 2> : &Averager::addRow<1, 1>;
    case 2:
        return wide ? &Averager::addRow<2, 2> : &Averager::addRow<2, 1>;
    case 3:
        return wide ? &Averager::addRow<3, 2> : &Averager::addRow<3, 1>;
    default:
        return wide ? &Averager::addRow<4, 2> : &Averager::addRow<4, 1>;
    }
}

struct InflaterDeleter {
    void operator()(libdeflate_decompressor *inflater) const
    {
        libdeflate_free_decompressor(inflater);
    }
};

// A static inside a function is initialised on first use, safely across threads. It is atomic
// because sessions may be constructed while another thread sets it.
std::atomic<std::size_t> &defaultBudget()
{
    static std::atomic<std::size_t> budget { ImageShrinkSession::defaultBudgetBytes };
    return budget;
}

} // namespace

// The budget is read once and then fixed, so a later setBudgetForProcess() leaves this session as
// it is.
ImageShrinkSession::ImageShrinkSession() : m_budget(defaultBudget().load()) { }

ImageShrinkSession::~ImageShrinkSession() = default;

void ImageShrinkSession::setBudgetForProcess(std::size_t bytes)
{
    defaultBudget() = bytes;
}

// The caller holds the lock and passes a size no larger than the budget; a larger one would wait
// for ever. Kept buffers count in m_allocated, so dropping them makes room. With a budget of 100,
// 80 allocated and kept buffers of 30 and 20, a request for 40 drops the 20 and then fits exactly.
void ImageShrinkSession::makeRoom(std::unique_lock<std::mutex> &lock, std::size_t size)
{
    while (m_allocated + size > m_budget) {
        if (!m_free.empty()) {
            m_allocated -= m_free.back().size;
            m_free.pop_back();
            continue;
        }
        m_freed.wait(lock);
    }
    m_allocated += size;
}

void ImageShrinkSession::release(std::size_t size)
{
    const std::lock_guard lock(m_mutex);
    m_allocated -= size;
    // Waiters may need different amounts, so all are woken and each tests its own condition again.
    m_freed.notify_all();
}

ImageShrinkSession::Buffer ImageShrinkSession::take(std::size_t size)
{
    std::unique_lock lock(m_mutex);
    if (size > m_budget)
        return {};
    // The first kept buffer that is large enough is taken, and keeps its true size. It is already
    // counted in m_allocated, so nothing is added for it.
    const auto fits = std::find_if(m_free.begin(), m_free.end(),
                                   [size](const Buffer &b) { return b.size >= size; });
    if (fits != m_free.end()) {
        Buffer buffer = std::move(*fits);
        m_free.erase(fits);
        return buffer;
    }
    // The room is counted before the lock is dropped, so other threads cannot claim it while this
    // one allocates. If the allocation fails, release() takes the count back.
    makeRoom(lock, size);
    lock.unlock();
    Buffer buffer { std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]),
                    size };
    if (buffer.bytes) {
        preferHugePages(buffer.bytes.get(), size);
        return buffer;
    }
    release(size);
    return {};
}

void ImageShrinkSession::giveBack(Buffer buffer)
{
    if (!buffer.bytes)
        return;
    const std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(buffer));
    // m_allocated stays unchanged, since the buffer still occupies memory. Waiters are woken
    // because makeRoom() can now drop it.
    m_freed.notify_all();
}

namespace {
// An image that is not a plain PNG: decoded whole unless it is a PNG without interlacing,
// which is read row by row.
std::size_t unplainDecodeBytes(const QByteArray &bytes, const QByteArray &format, qint64 pixelLimit)
{
    // Index 28 is the interlace byte: 8 of signature, 8 of chunk length and type, then the
    // thirteenth byte of the header data.
    if (format == "png" && (bytes.size() <= 28 || bytes[28] == 0))
        return 0;
    const std::optional<QSize> size = imageHeaderSize(bytes);
    if (!size)
        return 0; // decodes to nothing
    // An image of 4000 × 3000 counts 12,000,000 pixels, or 144,000,000 bytes. The pixel count is
    // capped at the limit.
    return std::size_t(std::clamp<qint64>(qint64(size->width()) * size->height(), 0, pixelLimit))
            * ImageShrinkSession::wholeDecodeBytesPerPixel;
}
} // namespace

std::size_t ImageShrinkSession::wholeDecodeBytes(const QByteArray &bytes, qint64 pixelLimit)
{
    const QByteArray format = formatOf(bytes);
    if (format == "png" && plainPng(bytes, pixelLimit))
        return 0; // inflated whole within the budget, or else read row by row
    return unplainDecodeBytes(bytes, format, pixelLimit);
}

DisplayBitmap ImageShrinkSession::decode(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    try {
        return shrink(bytes, bound, pixelLimit);
    } catch (const std::bad_alloc &) {
        return DisplayBitmap { QImage(), true };
    }
}

DisplayBitmap ImageShrinkSession::shrink(const QByteArray &bytes, QSize bound, qint64 pixelLimit)
{
    const QByteArray format = formatOf(bytes);
    const std::optional<PlainPng> png =
            format == "png" ? plainPng(bytes, pixelLimit) : std::nullopt;
    if (!png) {
        // A format decoded whole holds the whole bitmap, and perhaps a converted copy, within
        // the budget.
        const std::size_t whole = std::min(unplainDecodeBytes(bytes, format, pixelLimit), m_budget);
        if (whole != 0) {
            // The lock ends with this block, so other threads can go on during the decode and
            // release() can lock the mutex again.
            std::unique_lock lock(m_mutex);
            makeRoom(lock, whole);
        }
        const struct Release {
            ImageShrinkSession *session;
            std::size_t size;
            ~Release()
            {
                if (size != 0)
                    session->release(size);
            }
        } releaseLater { this, whole };
        return decodeImageForDisplay(bytes, bound, pixelLimit);
    }
    const QSize size(png->width, png->height);
    // Each side is limited on its own, so the proportions are the caller's concern. A 4000 × 3000
    // image with a bound of 200 × 0 becomes 200 × 1.
    const QSize target(std::clamp(bound.width(), 1, size.width()),
                       std::clamp(bound.height(), 1, size.height()));
    const std::size_t stride = png->rowBytes() + 1;
    const std::size_t expected = stride * std::size_t(png->height);

    const auto streamed = [&] { return decodeImageForDisplay(bytes, bound, pixelLimit); };
    const std::unique_ptr<libdeflate_decompressor, InflaterDeleter> inflater(
            libdeflate_alloc_decompressor());
    if (!inflater)
        return streamed();
    // Data in several chunks is joined behind the rows in the same buffer, within the budget.
    const std::size_t joinedBytes = png->data.size() > 1 ? png->dataBytes : 0;
    // The buffer holds the rows, one spare byte, then the joined data. For 100 × 50 in 8-bit RGB
    // the stride is 301 and the rows take 15050 bytes, so joined data starts at 15051.
    Buffer buffer = take(expected + 1 + joinedBytes);
    if (!buffer.bytes)
        return streamed();
    // Hands the buffer back on every way out, including an exception on its way to decode().
    // Declared after `buffer`, it is destroyed first, while the buffer still exists.
    struct Return {
        ImageShrinkSession *session;
        Buffer *buffer;
        ~Return() { session->giveBack(std::move(*buffer)); }
    } giveBackLater { this, &buffer };
    const unsigned char *stream = png->data.front().first;
    if (joinedBytes != 0) {
        unsigned char *joined = buffer.bytes.get() + expected + 1;
        for (const auto &[chunk, length] : png->data) {
            std::memcpy(joined, chunk, length);
            joined += length;
        }
        stream = buffer.bytes.get() + expected + 1;
    }
    // libdeflate takes a few streams zlib refuses; those are left to zlib.
    if (png->dataBytes < 2
        || !DeflateWalker(stream + 2, png->dataBytes - 2).usesOnlyWhatZlibTakes())
        return streamed();

    std::size_t used = 0;
    std::size_t made = 0;
    // Success alone is not enough: the output must fill the rows exactly and the input must be
    // used up. The spare byte lets a stream that is one byte too long show up in `made`.
    if (libdeflate_zlib_decompress_ex(inflater.get(), stream, png->dataBytes, buffer.bytes.get(),
                                      expected + 1, &used, &made)
                != LIBDEFLATE_SUCCESS
        || made != expected || used != png->dataBytes)
        return streamed();

    Averager averager(size, target);
    // Never larger than the pixel limit allows: only memory can refuse it.
    if (!averager.ok())
        return DisplayBitmap { QImage(), true };
    const RowAdder add = rowAdder(*png);
    const std::size_t bpp = std::size_t(png->channels) * std::size_t(png->depth / 8);
    const unsigned char *previous = nullptr;
    unsigned char *row = buffer.bytes.get();
    for (int y = 0; y < png->height; ++y, row += stride) {
        // row[0] is the filter type; an unknown one abandons the rows averaged so far and starts
        // over on the other path. Rows must go from top to bottom, as each may need the one above
        // already unfiltered in the buffer.
        if (!unfilter(row + 1, previous, stride - 1, row[0], bpp))
            return streamed();
        (averager.*add)(y, row + 1);
        previous = row + 1;
    }
    return DisplayBitmap { averager.finish() };
}

} // namespace tavlo
