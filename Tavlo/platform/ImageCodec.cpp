#include "platform/ImageCodec.h"
#include "platform/PngReading.h"

#include "base/Workers.h"

#include <QBuffer>
#include <QImageReader>

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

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
        return pngChunkLengthsFit(bytes) ? QByteArrayLiteral("png") : QByteArray();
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
        refuseChunksLongerThanData(m_png, std::size_t(source.bytes->size()));
        // The full decode inflates with the largest window whatever the zlib header
        // declares, so a stream reaching further back than its header says still decodes.
        png_set_option(m_png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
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
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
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

// libdeflate takes a few streams zlib refuses: code tables declaring more than 286 length
// or 30 distance symbols, and the unused symbols 286, 287, 30 and 31 (as a length of 258
// and far distances). Walking the stream's codes without making output finds those; a
// stream it has any doubt about is left to the row-by-row check.
class DeflateWalker
{
public:
    DeflateWalker(const unsigned char *data, std::size_t size) : m_data(data), m_size(size) { }

    bool usesOnlyWhatZlibTakes()
    {
        bool last = false;
        while (!last) {
            last = bits(1) == 1;
            const int type = bits(2);
            if (m_bad)
                return false;
            if (type == 0) {
                if (!skipStored())
                    return false;
            } else if (type == 1) {
                if (!walkFixed())
                    return false;
            } else if (type == 2) {
                if (!walkDynamic())
                    return false;
            } else {
                return false;
            }
        }
        return !m_bad;
    }

private:
    struct Code {
        std::array<std::uint16_t, 16> count {};
        std::array<std::uint16_t, 288> symbol {};
    };

    int bits(int need)
    {
        std::uint32_t value = m_buffer;
        while (m_count < need) {
            if (m_at == m_size) {
                m_bad = true;
                return 0;
            }
            value |= std::uint32_t(m_data[m_at++]) << m_count;
            m_count += 8;
        }
        m_buffer = value >> need;
        m_count -= need;
        return int(value & ((1u << need) - 1));
    }

    // Only complete codes: an incomplete one is legal in rare cases, which the fallback settles.
    static bool build(Code &code, const std::uint8_t *lengths, int n)
    {
        code.count.fill(0);
        for (int s = 0; s < n; ++s)
            ++code.count[lengths[s]];
        if (code.count[0] == n)
            return false;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = left * 2 - code.count[len];
            if (left < 0)
                return false;
        }
        if (left != 0)
            return false;
        std::array<std::uint16_t, 16> offset {};
        for (int len = 1; len < 15; ++len)
            offset[len + 1] = std::uint16_t(offset[len] + code.count[len]);
        for (int s = 0; s < n; ++s) {
            if (lengths[s] != 0)
                code.symbol[offset[lengths[s]]++] = std::uint16_t(s);
        }
        return true;
    }

    int decode(const Code &code)
    {
        int value = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len < 16; ++len) {
            value |= bits(1);
            if (m_bad)
                return -1;
            const int count = code.count[len];
            if (value - count < first)
                return code.symbol[index + (value - first)];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return -1;
    }

    bool skipStored()
    {
        m_buffer = 0;
        m_count = 0;
        if (m_size - m_at < 4)
            return false;
        const unsigned length = m_data[m_at] | unsigned(m_data[m_at + 1]) << 8;
        const unsigned complement = m_data[m_at + 2] | unsigned(m_data[m_at + 3]) << 8;
        m_at += 4;
        if (length != (~complement & 0xffffu) || m_size - m_at < length)
            return false;
        m_at += length;
        return true;
    }

    bool walkCodes(const Code &lengths, const Code &distances)
    {
        static constexpr std::uint8_t lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
        static constexpr std::uint8_t distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
        for (;;) {
            const int symbol = decode(lengths);
            if (symbol < 0 || symbol > 285)
                return false;
            if (symbol == 256)
                return true;
            if (symbol < 256)
                continue;
            bits(lengthExtra[symbol - 257]);
            const int distance = decode(distances);
            if (distance < 0 || distance > 29)
                return false;
            bits(distanceExtra[distance]);
            if (m_bad)
                return false;
        }
    }

    bool walkFixed()
    {
        std::array<std::uint8_t, 288> lengths {};
        for (int s = 0; s < 288; ++s)
            lengths[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::array<std::uint8_t, 32> distances {};
        distances.fill(5);
        Code lengthCode;
        Code distanceCode;
        build(lengthCode, lengths.data(), 288);
        build(distanceCode, distances.data(), 32);
        return walkCodes(lengthCode, distanceCode);
    }

    bool walkDynamic()
    {
        static constexpr std::uint8_t order[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
        const int lengthCount = bits(5) + 257;
        const int distanceCount = bits(5) + 1;
        const int codeCount = bits(4) + 4;
        if (m_bad || lengthCount > 286 || distanceCount > 30)
            return false;
        std::array<std::uint8_t, 19> codeLengths {};
        for (int i = 0; i < codeCount; ++i)
            codeLengths[order[i]] = std::uint8_t(bits(3));
        Code lengthsCode;
        if (m_bad || !build(lengthsCode, codeLengths.data(), 19))
            return false;
        std::array<std::uint8_t, 316> lengths {};
        int at = 0;
        while (at < lengthCount + distanceCount) {
            const int symbol = decode(lengthsCode);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                lengths[std::size_t(at++)] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (at == 0)
                    return false;
                repeated = lengths[std::size_t(at - 1)];
                times = 3 + bits(2);
            } else if (symbol == 17) {
                times = 3 + bits(3);
            } else {
                times = 11 + bits(7);
            }
            if (m_bad || at + times > lengthCount + distanceCount)
                return false;
            while (times-- > 0)
                lengths[std::size_t(at++)] = repeated;
        }
        if (lengths[256] == 0)
            return false;
        Code lengthCode;
        Code distanceCode;
        if (!build(lengthCode, lengths.data(), lengthCount)
            || !build(distanceCode, lengths.data() + lengthCount, distanceCount))
            return false;
        return walkCodes(lengthCode, distanceCode);
    }

    const unsigned char *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
    bool m_bad = false;
};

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
            case 0: channels = 1; break;
            case 2: channels = 3; break;
            case 4: channels = 2; break;
            case 6: channels = 4; break;
            default: return false; // a palette, or not a colour type at all
            }
            const bool depthFits = colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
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
            if (!sawHeader || (!idat.empty() && idat.back().first + idat.back().second + 12 != body))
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
        static constexpr int start[7][2] = { { 0, 0 }, { 4, 0 }, { 0, 4 }, { 2, 0 }, { 0, 2 }, { 1, 0 }, { 0, 1 } };
        static constexpr int step[7][2] = { { 8, 8 }, { 8, 8 }, { 4, 8 }, { 4, 4 }, { 2, 4 }, { 2, 2 }, { 1, 2 } };
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t w = (std::uint64_t(width) + step[p][0] - 1 - start[p][0]) / step[p][0];
            const std::uint64_t h = (std::uint64_t(height) + step[p][1] - 1 - start[p][1]) / step[p][1];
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
    if (libdeflate_zlib_decompress_ex(inflater, stream, idatBytes, out, std::size_t(expected) + 1, &used, &made)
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
    void operator()(libdeflate_decompressor *inflater) const { libdeflate_free_decompressor(inflater); }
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
    return ImageCheckWorker().isDecodable(bytes, pixelLimit);
}

std::optional<std::size_t> firstUndecodableImage(const std::vector<QByteArray> &images,
                                                 const ImageCheckProgress &progress, qint64 pixelLimit)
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

} // namespace tavlo
