#include "platform/DeflateWalker.h"
#include "platform/ImageCodec.h"
#include "platform/ImageFormat.h"
#include "platform/PngReading.h"

#include "base/Workers.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace tavlo {

namespace {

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

// A scratch buffer for whole-image inflates, kept by one worker across images. All of them
// together stay within one budget, so a check on many cores cannot take gigabytes: a
// worker that finds the budget spent checks its images row by row instead.
class InflateScratch
{
public:
    InflateScratch() = default;
    ~InflateScratch() { release(); }
    InflateScratch(const InflateScratch &) = delete;
    InflateScratch &operator=(const InflateScratch &) = delete;

    // Room for `size` bytes, or null when the budget does not allow it.
    unsigned char *reserve(std::size_t size)
    {
        if (size <= m_size)
            return m_bytes.get();
        release();
        std::size_t used = budgetUsed();
        do {
            if (size > inflateBudgetBytes - used)
                return nullptr;
        } while (!budgetUsed().compare_exchange_weak(used, used + size));
        m_bytes.reset(new (std::nothrow) unsigned char[size]);
        if (!m_bytes) {
            budgetUsed() -= size;
            return nullptr;
        }
        m_size = size;
        return m_bytes.get();
    }

private:
    // Two 5600 × 5600 16-bit RGBA images at once, the largest legal board's.
    static constexpr std::size_t inflateBudgetBytes = std::size_t(576) << 20;

    static std::atomic<std::size_t> &budgetUsed()
    {
        static std::atomic<std::size_t> used { 0 };
        return used;
    }
    void release()
    {
        if (m_bytes)
            budgetUsed() -= m_size;
        m_bytes.reset();
        m_size = 0;
    }

    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_size = 0;
};

std::uint32_t bigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
            | std::uint32_t(p[3]);
}

// One pass of an interlaced image, or the whole of a plain one.
struct PassRows {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::uint64_t rowBytes(std::uint64_t width, int bitsPerPixel)
{
    return (width * std::uint64_t(bitsPerPixel) + 7) / 8;
}

// The fast check proves a PNG good and never refuses one: whatever it is unsure of goes
// to the row-by-row check, which settles it as the full decode would. So it takes only
// the plainest layout (header, data, end, every checksum right, no palette, no other
// chunk) and a zlib stream that inflates to exactly the rows the header implies.
bool provenByWholeInflate(const QByteArray &bytes, qint64 pixelLimit, InflateScratch &scratch,
                          libdeflate_decompressor *inflater)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::size_t at = 8; // past the signature
    std::vector<std::pair<const unsigned char *, std::size_t>> idat;
    std::size_t idatBytes = 0;
    bool sawHeader = false;
    bool sawEnd = false;
    int bitsPerPixel = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    while (!sawEnd) {
        if (size - at < 12)
            return false;
        const std::uint32_t length = bigEndian32(data + at);
        if (length > 0x7fffffffu || size - at - 12 < length)
            return false;
        const unsigned char *type = data + at + 4;
        const unsigned char *body = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != bigEndian32(body + length))
            return false;
        at += 12 + std::size_t(length);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (sawHeader || length != 13)
                return false;
            sawHeader = true;
            width = bigEndian32(body);
            height = bigEndian32(body + 4);
            const int depth = body[8];
            const int colour = body[9];
            int channels = 0;
            switch (colour) {
            case 0:
                channels = 1;
                break;
            case 2:
                channels = 3;
                break;
            case 4:
                channels = 2;
                break;
            case 6:
                channels = 4;
                break;
            default:
                return false; // a palette, or not a colour type at all
            }
            const bool depthFits = colour == 0
                    ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                    : (depth == 8 || depth == 16);
            if (!depthFits || body[10] != 0 || body[11] != 0 || body[12] > 1)
                return false;
            // Within libpng's own default size limit, which the row-by-row check applies.
            if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000
                || qint64(width) * qint64(height) > pixelLimit)
                return false;
            bitsPerPixel = depth * channels;
            interlaced = body[12] == 1;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Data split by another chunk is left to the row-by-row check.
            if (!sawHeader
                || (!idat.empty() && idat.back().first + idat.back().second + 12 != body))
                return false;
            idat.emplace_back(body, length);
            idatBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (idat.empty() || length != 0)
                return false;
            sawEnd = true;
        } else {
            return false;
        }
        if (!sawHeader)
            return false;
    }

    std::vector<PassRows> passes;
    if (!interlaced) {
        passes.push_back({ width, height });
    } else {
        static constexpr int start[7][2] = { { 0, 0 }, { 4, 0 }, { 0, 4 }, { 2, 0 },
                                             { 0, 2 }, { 1, 0 }, { 0, 1 } };
        static constexpr int step[7][2] = { { 8, 8 }, { 8, 8 }, { 4, 8 }, { 4, 4 },
                                            { 2, 4 }, { 2, 2 }, { 1, 2 } };
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t w =
                    (std::uint64_t(width) + step[p][0] - 1 - start[p][0]) / step[p][0];
            const std::uint64_t h =
                    (std::uint64_t(height) + step[p][1] - 1 - start[p][1]) / step[p][1];
            if (w > 0 && h > 0)
                passes.push_back({ w, h });
        }
    }
    std::uint64_t expected = 0;
    for (const PassRows &pass : passes)
        expected += pass.height * (1 + rowBytes(pass.width, bitsPerPixel));

    const unsigned char *stream = idat.front().first;
    std::vector<unsigned char> joined;
    if (idat.size() > 1) {
        joined.reserve(idatBytes);
        for (const auto &[chunk, length] : idat)
            joined.insert(joined.end(), chunk, chunk + length);
        stream = joined.data();
    }
    unsigned char *out = scratch.reserve(std::size_t(expected) + 1);
    if (!out)
        return false;
    std::size_t used = 0;
    std::size_t made = 0;
    // One byte of room past the rows, so a stream with more data than the rows fails.
    if (libdeflate_zlib_decompress_ex(inflater, stream, idatBytes, out, std::size_t(expected) + 1,
                                      &used, &made)
                != LIBDEFLATE_SUCCESS
        || made != expected || used != idatBytes)
        return false;
    if (!DeflateWalker(stream + 2, idatBytes - 2).usesOnlyWhatZlibTakes())
        return false;
    const unsigned char *row = out;
    for (const PassRows &pass : passes) {
        const std::uint64_t stride = 1 + rowBytes(pass.width, bitsPerPixel);
        for (std::uint64_t y = 0; y < pass.height; ++y, row += stride) {
            if (*row > 4)
                return false;
        }
    }
    return true;
}

struct InflaterDeleter {
    void operator()(libdeflate_decompressor *inflater) const
    {
        libdeflate_free_decompressor(inflater);
    }
};
using Inflater = std::unique_ptr<libdeflate_decompressor, InflaterDeleter>;

// What one worker of the image check keeps from image to image.
struct ImageCheckWorker {
    InflateScratch scratch;
    Inflater inflater { libdeflate_alloc_decompressor() };

    bool isDecodable(const QByteArray &bytes, qint64 pixelLimit)
    {
        if (formatOf(bytes) != "png")
            return !decodeImage(bytes, pixelLimit).isNull();
        // zlib copies a long run byte by byte, which made the check of a board of large
        // plain images take minutes; a whole-buffer inflate fills it word by word.
        if (inflater && provenByWholeInflate(bytes, pixelLimit, scratch, inflater.get()))
            return true;
        return streamsAsPng(bytes, pixelLimit);
    }
};

} // namespace

bool isDecodableImage(const QByteArray &bytes, qint64 pixelLimit)
{
    return ImageCheckWorker().isDecodable(bytes, pixelLimit);
}

std::optional<std::size_t> firstUndecodableImage(const std::vector<QByteArray> &images,
                                                 const ImageCheckProgress &progress,
                                                 qint64 pixelLimit)
{
    // Every image before the lowest failure found so far is still checked, so the answer
    // does not depend on how the threads happened to share the work.
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> firstFailure { images.size() };
    std::atomic<std::size_t> checked { 0 };
    const auto failAt = [&](std::size_t i) {
        std::size_t known = firstFailure;
        while (i < known && !firstFailure.compare_exchange_weak(known, i)) { }
    };
    // One worker per thread keeps its inflate buffer from image to image.
    auto work = [&] {
        ImageCheckWorker worker;
        for (std::size_t i = next++; i < images.size() && i < firstFailure; i = next++) {
            if (!worker.isDecodable(images[i], pixelLimit))
                failAt(i);
            else if (progress && !progress(++checked, images.size()))
                failAt(next); // the images after those taken so far are never checked
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(workerCount(), images.size()); ++t) {
        std::jthread helper = tryStartThread(work);
        if (!helper.joinable())
            break; // out of threads: the calling thread still does all the work
        helpers.push_back(std::move(helper));
    }
    work();
    helpers.clear(); // joins
    if (firstFailure < images.size())
        return firstFailure.load();
    return std::nullopt;
}

std::vector<bool> decodableImages(const std::vector<QByteArray> &images,
                                  const ImageCheckProgress &progress, qint64 pixelLimit)
{
    // Plain bytes, not std::vector<bool>: threads write their own elements at once.
    std::vector<unsigned char> decodable(images.size(), 0);
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> checked { 0 };
    std::atomic<bool> stopped { false };
    auto work = [&] {
        ImageCheckWorker worker;
        for (std::size_t i = next++; i < images.size() && !stopped; i = next++) {
            decodable[i] = worker.isDecodable(images[i], pixelLimit) ? 1 : 0;
            if (progress && !progress(++checked, images.size()))
                stopped = true;
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(workerCount(), images.size()); ++t) {
        std::jthread helper = tryStartThread(work);
        if (!helper.joinable())
            break;
        helpers.push_back(std::move(helper));
    }
    work();
    helpers.clear(); // joins
    return std::vector<bool>(decodable.begin(), decodable.end());
}

} // namespace tavlo
