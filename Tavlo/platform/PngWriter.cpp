#include "platform/PngWriter.h"

#include "base/Workers.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace tavlo {

namespace {

// Rows are compressed in blocks of about this many filtered bytes, each its own deflate
// stream, so that blocks compress on every core at once. The split depends only on the
// image's width, never on the machine, so the same image always gives the same bytes.
constexpr std::size_t blockBytes = std::size_t(4) << 20;

// One row of premultiplied 0xAARRGGBB words to the PNG row: the SUB filter type, then
// straight R, G, B, A with each byte minus the byte of the pixel to its left.
void filterRow(const QRgb *in, unsigned char *out, int width)
{
    out[0] = 1;
    unsigned char *o = out + 1;
    unsigned pr = 0, pg = 0, pb = 0, pa = 0;
    int x = 0;
#if defined(__SSE2__)
    // Four opaque pixels at a time (paper and ink are opaque almost everywhere): red and
    // blue swap places, then each byte loses the byte four places before it.
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    const __m128i redBlue = _mm_set1_epi32(0x00ff00ff);
    __m128i previous = _mm_setzero_si128(); // the pixel before the group, in its last lane
    for (; x + 4 <= width; x += 4, o += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque)) != 0xffff)
            break;
        const __m128i swapped = _mm_or_si128(
                _mm_andnot_si128(redBlue, p),
                _mm_or_si128(_mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x00ff0000)), 16),
                             _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x000000ff)), 16)));
        const __m128i before =
                _mm_or_si128(_mm_slli_si128(swapped, 4), _mm_srli_si128(previous, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_sub_epi8(swapped, before));
        previous = swapped;
    }
    if (x > 0) {
        const QRgb last = in[x - 1];
        pr = qRed(last);
        pg = qGreen(last);
        pb = qBlue(last);
        pa = 255;
    }
#endif
    for (; x < width; ++x, o += 4) {
        const QRgb p = in[x];
        const unsigned a = qAlpha(p);
        unsigned r, g, b;
        if (a == 255) {
            r = qRed(p);
            g = qGreen(p);
            b = qBlue(p);
        } else if (a == 0) {
            r = g = b = 0;
        } else {
            r = (qRed(p) * 255u + a / 2) / a;
            g = (qGreen(p) * 255u + a / 2) / a;
            b = (qBlue(p) * 255u + a / 2) / a;
        }
        o[0] = static_cast<unsigned char>(r - pr);
        o[1] = static_cast<unsigned char>(g - pg);
        o[2] = static_cast<unsigned char>(b - pb);
        o[3] = static_cast<unsigned char>(a - pa);
        pr = r;
        pg = g;
        pb = b;
        pa = a;
    }
}

// The source's rows, taken once on the calling thread so that no helper calls into the QImage.
struct Pixels {
    const uchar *bits;
    qsizetype bytesPerLine;
    int width;
    const QRgb *row(int y) const { return reinterpret_cast<const QRgb *>(bits + y * bytesPerLine); }
};

struct Block {
    int top = 0;
    int bottom = 0; // exclusive
    std::vector<unsigned char> data;
    uLong adler = 0;
    uLong length = 0; // filtered bytes in
    bool ok = false;
};

// Runs deflate until it has taken all input (and, for a flush, written everything),
// growing the output as needed.
bool pump(z_stream &z, std::vector<unsigned char> &out, int flush)
{
    for (;;) {
        if (z.avail_out == 0) {
            const std::size_t used = out.size();
            out.resize(used + used / 2 + 4096);
            z.next_out = out.data() + used;
            z.avail_out = uInt(out.size() - used);
        }
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_END)
            return true;
        if (status != Z_OK && status != Z_BUF_ERROR)
            return false;
        if (flush == Z_NO_FLUSH && z.avail_in == 0)
            return true;
        // A flush is complete once deflate returns with output space left.
        if (flush == Z_SYNC_FLUSH && z.avail_out != 0)
            return true;
    }
}

// Level 1 with run-length matching: the filtered rows of a drawing are mostly runs of zero
// bytes, which this finds several times faster than the default settings and no larger.
// Every block but the last ends byte-aligned without a final block, so the streams join
// into one.
void compressBlock(const Pixels &image, Block &block, bool last)
{
    const std::size_t rowBytes = std::size_t(image.width) * 4 + 1;
    std::vector<unsigned char> row(rowBytes);
    z_stream z {};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return;
    block.length = uLong(rowBytes) * uLong(block.bottom - block.top);
    // Drawings compress tenfold or more; the output grows if this guess is short.
    block.data.resize(std::size_t(block.length / 8) + 4096);
    z.next_out = block.data.data();
    z.avail_out = uInt(block.data.size());
    block.adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (int y = block.top; ok && y < block.bottom; ++y) {
        filterRow(image.row(y), row.data(), image.width);
        block.adler = adler32(block.adler, row.data(), uInt(rowBytes));
        z.next_in = row.data();
        z.avail_in = uInt(rowBytes);
        ok = pump(z, block.data, Z_NO_FLUSH);
    }
    ok = ok && pump(z, block.data, last ? Z_FINISH : Z_SYNC_FLUSH);
    block.data.resize(block.data.size() - z.avail_out);
    block.data.shrink_to_fit();
    deflateEnd(&z);
    block.ok = ok;
}

void appendUint32(QByteArray &out, quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

// A chunk whose data is the concatenation of `parts`.
void appendChunk(QByteArray &out, const char *type,
                 std::initializer_list<std::pair<const unsigned char *, std::size_t>> parts)
{
    std::size_t length = 0;
    for (const auto &part : parts)
        length += part.second;
    appendUint32(out, quint32(length));
    out.append(type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    for (const auto &part : parts) {
        out.append(reinterpret_cast<const char *>(part.first), qsizetype(part.second));
        crc = crc32(crc, part.first, uInt(part.second));
    }
    appendUint32(out, quint32(crc));
}

} // namespace

std::optional<QByteArray> encodePng(const QImage &source)
{
    if (source.isNull())
        return std::nullopt;
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
            ? source
            : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;

    const std::size_t rowBytes = std::size_t(image.width()) * 4 + 1;
    const int rowsPerBlock = int(std::clamp<std::size_t>(blockBytes / rowBytes, 1, 1 << 20));
    std::vector<Block> blocks(std::size_t((image.height() + rowsPerBlock - 1) / rowsPerBlock));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].top = int(i) * rowsPerBlock;
        blocks[i].bottom = std::min(image.height(), blocks[i].top + rowsPerBlock);
    }

    const Pixels pixels { image.constBits(), image.bytesPerLine(), image.width() };
    forEachInParallel(blocks.size(), [&](std::size_t i) {
        compressBlock(pixels, blocks[i], i + 1 == blocks.size());
    });

    std::size_t total = 64;
    uLong adler = adler32(0, nullptr, 0);
    for (const Block &block : blocks) {
        if (!block.ok)
            return std::nullopt;
        total += block.data.size() + 12;
        adler = adler32_combine(adler, block.adler, z_off_t(block.length));
    }
    if (total > std::size_t(std::numeric_limits<qsizetype>::max() / 2))
        return std::nullopt;

    QByteArray out;
    out.reserve(qsizetype(total));
    out.append("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    const auto put = [](unsigned char *p, quint32 v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    };
    put(header, quint32(image.width()));
    put(header + 4, quint32(image.height()));
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // not interlaced
    appendChunk(out, "IHDR", { { header, sizeof header } });
    // The zlib header (deflate, 32 KB window, fastest level, check bits) opens the first
    // block's chunk; the checksum of every filtered byte closes the last one.
    static const unsigned char zlibHeader[2] = { 0x78, 0x01 };
    unsigned char trailer[4];
    put(trailer, quint32(adler));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block &block = blocks[i];
        const bool first = i == 0, last = i + 1 == blocks.size();
        appendChunk(out, "IDAT",
                    { { zlibHeader, first ? 2u : 0u },
                      { block.data.data(), block.data.size() },
                      { trailer, last ? 4u : 0u } });
    }
    appendChunk(out, "IEND", {});
    return out;
}

} // namespace tavlo
