#pragma once

// The box filter both shrinking decoders use (ImageShrink.cpp and ImageCodecDisplay.cpp), so
// an image comes out the same whichever of them reads it.

#include <QImage>
#include <QSize>

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavlo::area {

// The premultiplied sums of the first whole groups of four of `count` RGBA pixels (8 bits a
// channel, or 16 of which the high byte counts), four pixels at a time: a 5600-pixel row of
// a 16-bit image went through the one-pixel loop at a third of the speed of inflating it.
// Returns how many pixels it summed. Rounds as the one-pixel loop does: the nearest
// integer to v × a / 255, as (t + t / 256) / 256 with t = v × a + 128 gives it exactly.
template <int Bytes> int sumRgba(const unsigned char *p, int count, std::uint32_t total[4])
{
    const int groups = count / 4;
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    // Alpha itself is multiplied by 255, which the division takes back exactly.
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i alphaAsIs = _mm_and_si128(alphaLanes, _mm_set1_epi16(255));
    const __m128i half = _mm_set1_epi16(128);
    __m128i sumA = zero, sumB = zero;
    for (int i = 0; i < groups; ++i, p += 4 * 4 * Bytes) {
        __m128i front, back; // two pixels each, channels as 16-bit lanes
        if constexpr (Bytes == 1) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            front = _mm_unpacklo_epi8(four, zero);
            back = _mm_unpackhi_epi8(four, zero);
        } else {
            // Big-endian samples: the high byte is the low byte of each little-endian lane.
            front = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lowBytes);
            back = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                                 lowBytes);
        }
        const auto premultiply = [&](__m128i v) {
            __m128i alpha = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
            alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
            alpha = _mm_or_si128(_mm_andnot_si128(alphaLanes, alpha), alphaAsIs);
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, alpha), half);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const __m128i both = _mm_add_epi16(premultiply(front), premultiply(back));
        sumA = _mm_add_epi32(sumA, _mm_unpacklo_epi16(both, zero));
        sumB = _mm_add_epi32(sumB, _mm_unpackhi_epi16(both, zero));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), _mm_add_epi32(sumA, sumB));
    for (int c = 0; c < 4; ++c)
        total[c] = lanes[c];
    return groups * 4;
}

// One stored pixel (grey, grey and alpha, RGB or RGBA; 8 bits, or the high byte of 16),
// premultiplied, added to `total`.
template <int Channels, int Bytes> void addPixel(const unsigned char *p, std::uint32_t total[4])
{
    const std::uint32_t v0 = p[0];
    const std::uint32_t v1 = Channels >= 3 ? p[Bytes] : v0;
    const std::uint32_t v2 = Channels >= 3 ? p[2 * Bytes] : v0;
    if constexpr (Channels == 2 || Channels == 4) {
        const std::uint32_t va = p[(Channels - 1) * Bytes];
        if (va == 0)
            return;
        total[0] += (v0 * va + 127) / 255;
        total[1] += (v1 * va + 127) / 255;
        total[2] += (v2 * va + 127) / 255;
        total[3] += va;
    } else {
        total[0] += v0;
        total[1] += v1;
        total[2] += v2;
        total[3] += 255;
    }
}

// Averages source rows into the target bitmap as they arrive: each target pixel is the
// rounded mean of the premultiplied source pixels under it, each weighted by how much of it
// the target pixel covers. Target pixel (c, r) covers source [c·W/w, (c+1)·W/w) ×
// [r·H/h, (r+1)·H/h); in units of 1/w of a source column and 1/h of a source row every
// overlap is a whole number, so the weights are exact, every target pixel's add up to W × H,
// and at whole-number factors this is the plain mean of k × l pixels. The largest sum,
// 255 × W × H with W × H within the pixel limit, fits 64 bits.
class Averager
{
public:
    Averager(QSize source, QSize target)
        : m_source(source), m_image(target, QImage::Format_ARGB32_Premultiplied),
          m_columns(std::size_t(target.width())), m_row(std::size_t(target.width()) * 4),
          m_sums(std::size_t(target.width()) * 4), m_next(std::size_t(target.width()) * 4)
    {
        const qint64 sw = source.width(), tw = target.width();
        for (qint64 c = 0; c < tw; ++c) {
            const qint64 a = c * sw, b = (c + 1) * sw; // in 1/tw of a source column
            Column &column = m_columns[std::size_t(c)];
            column.fullBegin = int((a + tw - 1) / tw);
            column.fullEnd = int(b / tw);
            if (a % tw != 0)
                column.leftWeight = std::uint32_t(std::min(b, (a / tw + 1) * tw) - a);
            if (b % tw != 0)
                column.rightWeight = std::uint32_t(b % tw);
        }
    }

    bool ok() const { return !m_image.isNull(); }

    template <int Channels, int Bytes> void addRow(int y, const unsigned char *row)
    {
        const qint64 th = m_image.height(), sh = m_source.height();
        const qint64 top = qint64(y) * th; // the row's extent, in 1/sh of a target row
        const int target = int(top / sh);
        // How much of the row falls in the target row it starts in; the rest in the next.
        const std::uint64_t first = std::uint64_t(std::min(top + th, (target + 1) * sh) - top);
        const std::uint64_t second = std::uint64_t(th) - first;
        if (target != m_target) {
            flush();
            m_target = target;
        }
        constexpr int stride = Channels * Bytes;
        const std::uint32_t fullWeight = std::uint32_t(m_image.width());
        std::uint32_t *out = m_row.data();
        for (const Column &column : m_columns) {
            std::uint32_t full[4] = {}, edge[4] = {};
            int x = column.fullBegin;
            const unsigned char *p = row + std::size_t(x) * stride;
            if constexpr (Channels == 4) {
                const int summed = sumRgba<Bytes>(p, column.fullEnd - x, full);
                x += summed;
                p += std::size_t(summed) * stride;
            }
            for (; x < column.fullEnd; ++x, p += stride)
                addPixel<Channels, Bytes>(p, full);
            for (int k = 0; k < 4; ++k)
                out[k] = full[k] * fullWeight;
            if (column.leftWeight != 0) {
                addPixel<Channels, Bytes>(row + std::size_t(column.fullBegin - 1) * stride, edge);
                for (int k = 0; k < 4; ++k)
                    out[k] += edge[k] * column.leftWeight;
            }
            if (column.rightWeight != 0) {
                std::fill(edge, edge + 4, 0u);
                addPixel<Channels, Bytes>(row + std::size_t(column.fullEnd) * stride, edge);
                for (int k = 0; k < 4; ++k)
                    out[k] += edge[k] * column.rightWeight;
            }
            out += 4;
        }
        for (std::size_t i = 0; i < m_row.size(); ++i)
            m_sums[i] += m_row[i] * first;
        if (second != 0) {
            for (std::size_t i = 0; i < m_row.size(); ++i)
                m_next[i] += m_row[i] * second;
            m_nextUsed = true;
        }
        m_used = true;
    }

    QImage finish()
    {
        flush();
        return m_image;
    }

private:
    struct Column {
        int fullBegin = 0; // the source pixels wholly inside
        int fullEnd = 0;
        std::uint32_t leftWeight = 0; // of pixel fullBegin - 1, when it is partly inside
        std::uint32_t rightWeight = 0; // of pixel fullEnd, when it is partly inside
    };

    void flush()
    {
        if (m_target >= 0 && m_used) {
            auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(m_target));
            const std::uint64_t total =
                    std::uint64_t(m_source.width()) * std::uint64_t(m_source.height());
            const auto average = [total](std::uint64_t sum) {
                return int((sum + total / 2) / total);
            };
            for (int x = 0; x < m_image.width(); ++x) {
                const std::uint64_t *sum = m_sums.data() + 4 * x;
                out[x] = qRgba(average(sum[0]), average(sum[1]), average(sum[2]), average(sum[3]));
            }
        }
        m_sums.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0u);
        m_used = m_nextUsed;
        m_nextUsed = false;
    }

    QSize m_source;
    QImage m_image;
    std::vector<Column> m_columns;
    std::vector<std::uint32_t> m_row; // the current source row, summed per target column
    std::vector<std::uint64_t> m_sums; // the target row being filled
    std::vector<std::uint64_t> m_next; // the part of it that reached the row below
    int m_target = -1;
    bool m_used = false;
    bool m_nextUsed = false;
};

} // namespace tavlo::area
