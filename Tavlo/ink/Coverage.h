#pragma once

#include <QRgb>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo::raster {

// A covered run of one sub-scanline, in device x.
struct Span {
    float a;
    float b;
};

// How a stroke's coverage changes the destination (premultiplied ARGB32).
struct Paint {
    bool clear = false; // eraser: destination × (1 − alpha)
    QRgb color = 0xff000000; // opaque colour laid over the destination otherwise
    float opacity = 1; // multiplies the coverage (0.28 for the highlighter)
};

inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    // x × a / 255 for every byte of x at once, rounded as the raster engines do.
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

inline void paintPixel(QRgb &dst, float coverage, const Paint &paint)
{
    const int alpha = int(std::min(coverage, 1.0f) * paint.opacity * 255 + 0.5f);
    if (alpha <= 0)
        return;
    if (paint.clear) {
        dst = alpha >= 255 ? 0 : byteMul(dst, std::uint32_t(255 - alpha));
        return;
    }
    if (alpha >= 255) {
        dst = paint.color;
        return;
    }
    dst = byteMul(paint.color, std::uint32_t(alpha)) + byteMul(dst, std::uint32_t(255 - alpha));
}

// Exact horizontal coverage of one pixel row, summed from the united spans of its
// sub-scanlines: each span adds its length within each pixel, weighted by 1 / S.
class RowAccumulator
{
public:
    // Pixels [x0, x1) are accumulated; spans are clamped to them.
    void reset(int x0, int x1)
    {
        m_x0 = x0;
        m_x1 = x1;
        const std::size_t size = std::size_t(x1 - x0 + 2);
        if (m_delta.size() < size) {
            m_delta.assign(size, 0);
            m_cell.assign(size, 0);
        }
        m_ranges.clear();
        m_hint = 0;
    }

    void add(float a, float b, float weight)
    {
        a = std::max(a, float(m_x0));
        b = std::min(b, float(m_x1));
        if (!(b > a))
            return;
        // Both ends lie within [m_x0, m_x1] now: floor by truncation, stepped down below zero.
        int ia = int(a);
        ia -= float(ia) > a;
        int ib = int(b);
        ib -= float(ib) > b;
        ib = std::min(ib, m_x1);
        const std::size_t ra = std::size_t(ia - m_x0), rb = std::size_t(ib - m_x0);
        m_delta[ra] += weight;
        m_delta[rb] -= weight;
        m_cell[ra] -= (a - float(ia)) * weight;
        m_cell[rb] += (b - float(ib)) * weight;
        // Most spans of a row fall into the range the previous one touched.
        Range *r = m_ranges.empty() ? nullptr : &m_ranges[m_hint];
        if (!r || ia > r->hi + 1 || ib < r->lo - 1) {
            r = nullptr;
            for (std::size_t i = 0; i < m_ranges.size(); ++i) {
                if (ia <= m_ranges[i].hi + 1 && ib >= m_ranges[i].lo - 1) {
                    r = &m_ranges[i];
                    m_hint = i;
                    break;
                }
            }
            if (!r) {
                m_hint = m_ranges.size();
                m_ranges.push_back({ ia, ib });
                return;
            }
        }
        r->lo = std::min(r->lo, ia);
        r->hi = std::max(r->hi, ib);
    }

    bool empty() const { return m_ranges.empty(); }

    // Paints the row's coverage into `row` (pixel x at row[x - rowOrigin]) and clears the
    // accumulator for the next row.
    void resolve(QRgb *row, int rowOrigin, const Paint &paint)
    {
        if (empty())
            return;
        // Only the pixels between the spans' ends are walked: a stroke that comes back to
        // a row leaves a gap there. Every span lies inside one merged range, so the running
        // sum starts from zero at each.
        if (m_ranges.size() > 1) {
            std::sort(m_ranges.begin(), m_ranges.end(),
                      [](const Range &p, const Range &q) { return p.lo < q.lo; });
            std::size_t out = 0;
            for (std::size_t i = 1; i < m_ranges.size(); ++i) {
                if (m_ranges[i].lo <= m_ranges[out].hi + 1)
                    m_ranges[out].hi = std::max(m_ranges[out].hi, m_ranges[i].hi);
                else
                    m_ranges[++out] = m_ranges[i];
            }
            m_ranges.resize(out + 1);
        }
        for (const Range &r : m_ranges) {
            // A range may end on the cell just past the last pixel, which is cleared only.
            const int last = std::min(r.hi, m_x1 - 1);
            float sum = 0;
            int x = r.lo;
#if defined(__SSE2__)
            sum = resolveGroups(row, rowOrigin, paint, x, last);
#endif
            for (; x <= r.hi; ++x) {
                const std::size_t i = std::size_t(x - m_x0);
                sum += m_delta[i];
                const float coverage = sum + m_cell[i];
                m_delta[i] = 0;
                m_cell[i] = 0;
                if (x <= last && coverage > 0.5f / 255)
                    paintPixel(row[x - rowOrigin], coverage, paint);
            }
        }
        m_ranges.clear();
        m_hint = 0;
    }

private:
    struct Range {
        int lo;
        int hi;
    };

#if defined(__SSE2__)
    // Pixels x to last, four at a time while four remain, exactly as paintPixel() would lay
    // them (a zero alpha leaves a pixel as it was, full alpha replaces it); advances x and
    // returns the running sum of the deltas.
    float resolveGroups(QRgb *row, int rowOrigin, const Paint &paint, int &x, int last)
    {
        const __m128 scale = _mm_set1_ps(paint.opacity), full = _mm_set1_ps(1.0f);
        const __m128 byte = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(255);
        const __m128i round = _mm_set1_epi16(0x80);
        const std::uint32_t source = paint.clear ? 0u : paint.color;
        const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), zero);
        __m128 sum = _mm_setzero_ps();
        for (; x + 3 <= last; x += 4) {
            float *delta = m_delta.data() + (x - m_x0);
            float *cell = m_cell.data() + (x - m_x0);
            // Running sum of the deltas across the four lanes, carried on from the last group.
            __m128 d = _mm_loadu_ps(delta);
            d = _mm_add_ps(d, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(d), 4)));
            d = _mm_add_ps(d, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(d), 8)));
            d = _mm_add_ps(d, sum);
            sum = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128 coverage = _mm_add_ps(d, _mm_loadu_ps(cell));
            _mm_storeu_ps(delta, _mm_setzero_ps());
            _mm_storeu_ps(cell, _mm_setzero_ps());
            const __m128 level = _mm_add_ps(
                    _mm_mul_ps(_mm_mul_ps(_mm_min_ps(coverage, full), scale), byte), half);
            const __m128i alpha = _mm_cvttps_epi32(_mm_max_ps(level, _mm_setzero_ps()));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_castps_si128(_mm_setzero_ps())))
                == 0xffff)
                continue;
            QRgb *out = row + (x - rowOrigin);
            // Inside a stroke all four are fully covered: they become the source itself.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_set1_epi32(int(source)));
                continue;
            }
            // Each pixel's alpha in all four of its 16-bit channel lanes.
            const __m128i alpha16 = _mm_packs_epi32(alpha, alpha);
            const __m128i alphaLo = _mm_unpacklo_epi16(alpha16, alpha16);
            const __m128i a01 = _mm_unpacklo_epi32(alphaLo, alphaLo);
            const __m128i a23 = _mm_unpackhi_epi32(alphaLo, alphaLo);
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
            const auto mul = [&](__m128i v, __m128i a) {
                // v × a / 255 rounded, as byteMul() does it.
                __m128i t = _mm_mullo_epi16(v, a);
                t = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), round);
                return _mm_srli_epi16(t, 8);
            };
            const __m128i lo =
                    _mm_add_epi16(mul(colour, a01),
                                  mul(_mm_unpacklo_epi8(pixels, zero), _mm_sub_epi16(ones, a01)));
            const __m128i hi =
                    _mm_add_epi16(mul(colour, a23),
                                  mul(_mm_unpackhi_epi8(pixels, zero), _mm_sub_epi16(ones, a23)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(lo, hi));
        }
        return _mm_cvtss_f32(sum);
    }
#endif

    int m_x0 = 0, m_x1 = 0;
    std::vector<float> m_delta, m_cell;
    std::vector<Range> m_ranges;
    std::size_t m_hint = 0;
};

// The union of one stroke's spans per sub-scanline, for a stroke drawn in one go.
// Consecutive hulls of a stroke overlap on most sub-scanlines, so each row keeps its
// latest span and merges into it; a span that does not touch it (the stroke came back
// to this row) pushes the latest one aside, to be united by sorting at the end.
class BatchRows
{
public:
    void reset(int kBegin, int kEnd)
    {
        m_k0 = kBegin;
        // An empty row holds (+inf, −inf), so min and max start it.
        const std::size_t rows = std::size_t(std::max(0, kEnd - kBegin));
        m_lastA.assign(rows, std::numeric_limits<float>::infinity());
        m_lastB.assign(rows, -std::numeric_limits<float>::infinity());
        m_aside.clear();
    }

    // Adds the spans between first[i] and second[i] (either order; nothing where they are
    // equal) on sub-scanlines k0 + i, for i in [0, count).
    void addRows(int k0, int count, const float *first, const float *second)
    {
        float *lastA = m_lastA.data() + (k0 - m_k0);
        float *lastB = m_lastB.data() + (k0 - m_k0);
        int i = 0;
#if defined(__SSE2__)
        // Four rows at a time while every span meets its row's latest one (or starts it);
        // a group with any miss goes through the exact path below.
        for (; i + 4 <= count; i += 4) {
            const __m128 f = _mm_loadu_ps(first + i), s = _mm_loadu_ps(second + i);
            const __m128 a = _mm_min_ps(f, s), b = _mm_max_ps(f, s);
            const __m128 lastLeft = _mm_loadu_ps(lastA + i), lastRight = _mm_loadu_ps(lastB + i);
            const __m128 real = _mm_cmplt_ps(a, b);
            const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(a, lastRight), _mm_cmplt_ps(b, lastLeft));
            const __m128 miss =
                    _mm_and_ps(_mm_and_ps(apart, _mm_cmple_ps(lastLeft, lastRight)), real);
            if (_mm_movemask_ps(miss) != 0) {
                for (int j = i; j < i + 4; ++j)
                    addOne(k0 + j, first[j], second[j], lastA[j], lastB[j]);
                continue;
            }
            const __m128 left = _mm_min_ps(lastLeft, a), right = _mm_max_ps(lastRight, b);
            _mm_storeu_ps(lastA + i,
                          _mm_or_ps(_mm_and_ps(real, left), _mm_andnot_ps(real, lastLeft)));
            _mm_storeu_ps(lastB + i,
                          _mm_or_ps(_mm_and_ps(real, right), _mm_andnot_ps(real, lastRight)));
        }
#endif
        for (; i < count; ++i)
            addOne(k0 + i, first[i], second[i], lastA[i], lastB[i]);
    }

    // Calls out(k, a, b) with the disjoint united spans of every sub-scanline, rows in
    // increasing order and spans left to right.
    template <typename Out> void forEachUnion(Out &&out)
    {
        sortAside();
        // Plain pointers: `out` writes memory the compiler cannot tell apart from these.
        const float *lastA = m_lastA.data(), *lastB = m_lastB.data();
        const Aside *aside = m_aside.data(), *asideEnd = aside + m_aside.size();
        const int rows = int(m_lastA.size());
        int nextK = aside != asideEnd ? aside->k : std::numeric_limits<int>::max();
        for (int i = 0; i < rows; ++i) {
            const int k = m_k0 + i;
            const Span last { lastA[i], lastB[i] };
            const bool hasLast = last.a <= last.b;
            if (k != nextK) {
                if (hasLast)
                    out(k, last.a, last.b);
                continue;
            }
            // Merge the sorted aside spans with the latest one.
            bool open = false;
            Span run { 0, 0 };
            const auto take = [&](const Span &s) {
                if (open && s.a <= run.b) {
                    run.b = std::max(run.b, s.b);
                } else {
                    if (open)
                        out(k, run.a, run.b);
                    run = s;
                    open = true;
                }
            };
            bool lastTaken = !hasLast;
            for (; aside != asideEnd && aside->k == k; ++aside) {
                if (!lastTaken && last.a < aside->span.a) {
                    take(last);
                    lastTaken = true;
                }
                take(aside->span);
            }
            nextK = aside != asideEnd ? aside->k : std::numeric_limits<int>::max();
            if (!lastTaken)
                take(last);
            if (open)
                out(k, run.a, run.b);
        }
    }

private:
    struct Aside {
        int k;
        Span span;
    };
    [[gnu::always_inline]] void addOne(int k, float first, float second, float &lastA, float &lastB)
    {
        const float a = std::min(first, second), b = std::max(first, second);
        if (!(a < b))
            return;
        if ((a > lastB || b < lastA) && lastA <= lastB) {
            m_aside.push_back({ k, Span { lastA, lastB } });
            lastA = a;
            lastB = b;
        } else {
            lastA = std::min(lastA, a);
            lastB = std::max(lastB, b);
        }
    }

    // By sub-scanline, then left to right. A stroke that keeps coming back to its rows sets
    // many spans aside: they are counted into their sub-scanlines first, so only the few
    // of one sub-scanline are compared.
    void sortAside()
    {
        if (m_aside.size() < 2)
            return;
        m_start.assign(m_lastA.size() + 1, 0);
        for (const Aside &a : m_aside)
            ++m_start[std::size_t(a.k - m_k0) + 1];
        for (std::size_t i = 1; i < m_start.size(); ++i)
            m_start[i] += m_start[i - 1];
        m_sorted.resize(m_aside.size());
        for (const Aside &a : m_aside)
            m_sorted[m_start[std::size_t(a.k - m_k0)]++] = a;
        // Each sub-scanline's spans, by their left ends: m_start[i] now ends bucket i.
        const auto byLeft = [](const Aside &p, const Aside &q) { return p.span.a < q.span.a; };
        std::uint32_t begin = 0;
        for (std::size_t i = 0; i + 1 < m_start.size(); ++i) {
            const std::uint32_t end = m_start[i];
            if (end - begin > 16) {
                std::sort(m_sorted.begin() + begin, m_sorted.begin() + end, byLeft);
            } else {
                for (std::uint32_t j = begin + 1; j < end; ++j) {
                    const Aside item = m_sorted[j];
                    std::uint32_t at = j;
                    for (; at > begin && m_sorted[at - 1].span.a > item.span.a; --at)
                        m_sorted[at] = m_sorted[at - 1];
                    m_sorted[at] = item;
                }
            }
            begin = end;
        }
        m_aside.swap(m_sorted);
    }

    int m_k0 = 0;
    std::vector<float> m_lastA, m_lastB;
    std::vector<Aside> m_aside, m_sorted;
    std::vector<std::uint32_t> m_start;
};

// The union of a stroke in progress per sub-scanline, kept as sorted disjoint spans so
// that any rectangle can be composited again at any time.
class SpanRows
{
public:
    void add(int k, float a, float b)
    {
        std::vector<Span> &row = rowFor(k);
        // Most hulls extend the span the previous hull touched; find the first span that
        // ends at or after a.
        auto first = std::lower_bound(row.begin(), row.end(), a,
                                      [](const Span &s, float value) { return s.b < value; });
        auto last = first;
        while (last != row.end() && last->a <= b)
            ++last;
        if (first == last) {
            row.insert(first, Span { a, b });
            return;
        }
        first->a = std::min(first->a, a);
        first->b = std::max((last - 1)->b, b);
        row.erase(first + 1, last);
    }

    template <typename Out> void forEachIn(int k, float x0, float x1, Out &&out) const
    {
        if (k < m_k0 || k >= m_k0 + int(m_rows.size()))
            return;
        const std::vector<Span> &row = m_rows[std::size_t(k - m_k0)];
        auto it = std::lower_bound(row.begin(), row.end(), x0,
                                   [](const Span &s, float value) { return s.b < value; });
        for (; it != row.end() && it->a < x1; ++it)
            out(it->a, it->b);
    }

private:
    std::vector<Span> &rowFor(int k)
    {
        if (m_rows.empty()) {
            m_k0 = k - 64;
            m_rows.resize(129);
        } else if (k < m_k0) {
            // Grow by at least the current size so that a stroke going up costs amortized
            // constant time per new row.
            const int grow = std::max(m_k0 - k, int(m_rows.size()));
            m_rows.insert(m_rows.begin(), std::size_t(grow), std::vector<Span>());
            m_k0 -= grow;
        } else if (k >= m_k0 + int(m_rows.size())) {
            const int need = k - m_k0 + 1;
            m_rows.resize(std::size_t(std::max(need, 2 * int(m_rows.size()))));
        }
        return m_rows[std::size_t(k - m_k0)];
    }

    int m_k0 = 0;
    std::vector<std::vector<Span>> m_rows;
};

} // namespace tavlo::raster
