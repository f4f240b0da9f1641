#pragma once

#include <QRgb>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tavlo::raster {

// A covered run of one sub-scanline, in device x.
struct Span {
    float a;
    float b;
};

// How a stroke's coverage changes the destination (premultiplied ARGB32).
struct Paint {
    bool clear = false;      // eraser: destination × (1 − alpha)
    QRgb color = 0xff000000; // opaque colour laid over the destination otherwise
    float opacity = 1;       // multiplies the coverage (0.28 for the highlighter)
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
        m_min = x1;
        m_max = x0 - 1;
    }

    void add(float a, float b, float weight)
    {
        a = std::max(a, float(m_x0));
        b = std::min(b, float(m_x1));
        if (!(b > a))
            return;
        const int ia = int(std::floor(a));
        const int ib = std::min(int(std::floor(b)), m_x1);
        const std::size_t ra = std::size_t(ia - m_x0), rb = std::size_t(ib - m_x0);
        m_delta[ra] += weight;
        m_delta[rb] -= weight;
        m_cell[ra] -= (a - float(ia)) * weight;
        m_cell[rb] += (b - float(ib)) * weight;
        m_min = std::min(m_min, ia);
        m_max = std::max(m_max, ib);
    }

    bool empty() const { return m_max < m_min; }

    // Paints the row's coverage into `row` (pixel x at row[x - rowOrigin]) and clears the
    // accumulator for the next row.
    void resolve(QRgb *row, int rowOrigin, const Paint &paint)
    {
        if (empty())
            return;
        float sum = 0;
        for (int x = m_min; x <= m_max; ++x) {
            const std::size_t i = std::size_t(x - m_x0);
            sum += m_delta[i];
            const float coverage = sum + m_cell[i];
            m_delta[i] = 0;
            m_cell[i] = 0;
            if (x < m_x1 && coverage > 0.5f / 255)
                paintPixel(row[x - rowOrigin], coverage, paint);
        }
        m_min = m_x1;
        m_max = m_x0 - 1;
    }

private:
    int m_x0 = 0, m_x1 = 0, m_min = 0, m_max = -1;
    std::vector<float> m_delta, m_cell;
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
        m_last.assign(std::size_t(std::max(0, kEnd - kBegin)), Span { 1, 0 });
        m_aside.clear();
    }

    [[gnu::always_inline]] void add(int k, float a, float b)
    {
        Span &last = m_last[std::size_t(k - m_k0)];
        if (last.a > last.b) {
            last = { a, b };
        } else if (a <= last.b && b >= last.a) {
            last.a = std::min(last.a, a);
            last.b = std::max(last.b, b);
        } else {
            m_aside.push_back({ k, last });
            last = { a, b };
        }
    }

    // Calls out(k, a, b) with the disjoint united spans of every sub-scanline, rows in
    // increasing order and spans left to right.
    template <typename Out>
    void forEachUnion(Out &&out)
    {
        std::sort(m_aside.begin(), m_aside.end(), [](const Aside &p, const Aside &q) {
            return p.k < q.k || (p.k == q.k && p.span.a < q.span.a);
        });
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_last.size(); ++i) {
            const int k = m_k0 + int(i);
            Span last = m_last[i];
            const bool hasLast = last.a <= last.b;
            if (next >= m_aside.size() || m_aside[next].k != k) {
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
            for (; next < m_aside.size() && m_aside[next].k == k; ++next) {
                if (!lastTaken && last.a < m_aside[next].span.a) {
                    take(last);
                    lastTaken = true;
                }
                take(m_aside[next].span);
            }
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
    int m_k0 = 0;
    std::vector<Span> m_last;
    std::vector<Aside> m_aside;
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

    template <typename Out>
    void forEachIn(int k, float x0, float x1, Out &&out) const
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
