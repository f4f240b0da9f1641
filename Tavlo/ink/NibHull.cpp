#include "ink/NibHull.h"

#include "ink/Renderer.h"

#include <algorithm>
#include <numbers>

namespace tavlo::raster {

// Sub-scanlines per pixel row. Only edges that run nearly along a row feel the vertical
// sampling, and they are a smaller share of a thick stroke's pixels, so thick strokes afford
// fewer sub-scanlines for the same mean error; four keep the steps along shallow edges
// invisible.
int NibHull::subRowsFor(double deviceThickness)
{
    if (deviceThickness <= 3)
        return 16;
    if (deviceThickness <= 8)
        return 8;
    return 4;
}

NibHull::NibHull(const Ink &ink, const Affine &affine) : m_ink(ink), m_affine(affine)
{
    const double ax = std::abs(affine.sx), ay = std::abs(affine.sy);
    const double w = std::max(ink.width, 0.0);
    std::vector<Point> unit;
    double heightFactor = 0;
    if (ink.tool == Tool::Chisel)
        heightFactor = Renderer::chiselNibHeight;
    else if (ink.tool == Tool::Highlighter)
        heightFactor = Renderer::highlighterNibHeight;

    if (heightFactor == 0) {
        m_thickness = w * std::max(ax, ay);
        m_subRows = subRowsFor(m_thickness);
        // The polygon strays from the circle by a small fraction of the vertical sampling
        // step; the vertices sit between the inscribed and the circumscribed polygon so
        // the area matches.
        const double tolerance = 0.25 / m_subRows;
        const double r = 0.5 * m_thickness;
        int n = 12;
        if (r > tolerance)
            n = int(std::ceil(std::numbers::pi / std::acos(std::max(0.0, 1 - tolerance / r))));
        n = std::clamp(n, 12, 720);
        const double grow = 0.5 * (1 + 1 / std::cos(std::numbers::pi / n));
        for (int i = 0; i < n; ++i) {
            const double t = 2 * std::numbers::pi * i / n;
            unit.push_back({ 0.5 * grow * std::cos(t) * ax, 0.5 * grow * std::sin(t) * ay });
        }
        m_reachX = 0.5 * grow * w * ax;
        m_reachY = 0.5 * grow * w * ay;
        m_round = ax == ay;
        m_radiusScale = 0.5 * ax;
    } else {
        const double radians = ink.angle * std::numbers::pi / 180;
        const double c = std::cos(radians), s = std::sin(radians);
        const double hw = 0.5, hh = 0.5 * heightFactor;
        const double corners[4][2] = { { -hw, -hh }, { hw, -hh }, { hw, hh }, { -hw, hh } };
        for (const auto &corner : corners) {
            unit.push_back({ affine.sx * (corner[0] * c - corner[1] * s),
                             affine.sy * (corner[0] * s + corner[1] * c) });
        }
        const double halfDiagonal = 0.5 * w * std::sqrt(1 + heightFactor * heightFactor);
        m_reachX = halfDiagonal * ax;
        m_reachY = halfDiagonal * ay;
        m_thickness = w * heightFactor * std::max(ax, ay);
        // The highlighter lays its coverage at 0.28, which scales any sampling error down by
        // as much: it is sampled as a nib that much thicker would be.
        m_subRows = subRowsFor(ink.tool == Tool::Highlighter
                                       ? m_thickness / Renderer::highlighterOpacity
                                       : m_thickness);
        // Vertical sampling errs only where an edge runs nearly along a row. A nib turned so
        // that every edge is at least 30 degrees off the rows gets half the sub-scanlines.
        bool steep = true;
        for (std::size_t i = 0; i < unit.size(); ++i) {
            const Point &p = unit[i], &q = unit[(i + 1) % unit.size()];
            steep = steep && std::abs(q.y - p.y) >= 0.5 * std::hypot(q.x - p.x, q.y - p.y);
        }
        if (steep)
            m_subRows = std::max(4, m_subRows / 2);
    }

    // Counter-clockwise in the usual orientation, so (dy, -dx) of an edge points outwards.
    double area = 0;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const Point &p = unit[i], &q = unit[(i + 1) % unit.size()];
        area += p.x * q.y - q.x * p.y;
    }
    if (area < 0)
        std::reverse(unit.begin(), unit.end());
    const std::size_t n = unit.size();
    m_unit.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point &prev = unit[(i + n - 1) % n], &here = unit[i], &next = unit[(i + 1) % n];
        Vertex &v = m_unit[i];
        v.u = here;
        v.normalBefore = { here.y - prev.y, prev.x - here.x };
        v.normalAfter = { next.y - here.y, here.x - next.x };
        v.dotBefore = v.normalBefore.x * here.x + v.normalBefore.y * here.y;
        v.dotAfter = v.normalAfter.x * here.x + v.normalAfter.y * here.y;
    }
    m_hull.reserve(n + 2);
    if (n <= 2 * maxSideLines)
        prepareStampLines();
}

void NibHull::prepareStampLines()
{
    const int n = int(m_unit.size());
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        if (m_unit[std::size_t(i)].u.y < m_unit[std::size_t(top)].u.y)
            top = i;
        if (m_unit[std::size_t(i)].u.y > m_unit[std::size_t(bottom)].u.y)
            bottom = i;
    }
    m_unitTop = m_unit[std::size_t(top)].u.y;
    m_unitBottom = m_unit[std::size_t(bottom)].u.y;
    const double middle = 0.5 * (m_unitTop + m_unitBottom);
    // Each chain from the top vertex to the bottom one; edges along a row have no line.
    const auto chain = [&](int step, Line *lines, int &count, double &xAtMiddle) {
        count = 0;
        for (int from = top; from != bottom;) {
            const int to = (from + step + n) % n;
            const Point &p = m_unit[std::size_t(from)].u, &q = m_unit[std::size_t(to)].u;
            if (q.y > p.y) {
                if (count == maxSideLines)
                    return false;
                const double slope = (q.x - p.x) / (q.y - p.y);
                lines[count++] = { slope, p.x - slope * p.y };
                if (p.y <= middle && middle <= q.y)
                    xAtMiddle = p.x + slope * (middle - p.y);
            }
            from = to;
        }
        // A side of one edge takes it twice, so every side is the larger (smaller) of two.
        if (count == 1)
            lines[count++] = lines[0];
        return count == maxSideLines;
    };
    Line forward[maxSideLines], backward[maxSideLines];
    int forwardCount = 0, backwardCount = 0;
    double forwardX = 0, backwardX = 0;
    if (!chain(1, forward, forwardCount, forwardX)
        || !chain(-1, backward, backwardCount, backwardX))
        return;
    const bool forwardLeft = forwardX <= backwardX;
    std::copy_n(forwardLeft ? forward : backward, maxSideLines, m_left);
    std::copy_n(forwardLeft ? backward : forward, maxSideLines, m_right);
    m_stampLines = true;
}

SubRange NibHull::scanStamp(const Sample &sample, int kBegin, int kEnd, std::vector<float> &first,
                            std::vector<float> &second) const
{
    if (!m_stampLines)
        return {};
    const Point c = m_affine.map(sample.x, sample.y);
    const double w = Renderer::nibWidth(sample, m_ink);
    const double s = m_subRows;
    const SubRange range =
            detail::crossedRows((c.y + w * m_unitTop) * s - 0.5, (c.y + w * m_unitBottom) * s - 0.5,
                                kBegin, kEnd, first, second);
    if (range.k0 >= range.k1)
        return {};
    const int k0 = range.k0, kStop = range.k1;
    const std::size_t rows = std::size_t(kStop - k0);
    // Lines are stepped from the first sub-scanline relative to the stamp's centre, where
    // single precision keeps them within a thousandth of a pixel over any stamp.
    const double y0 = (k0 + 0.5) / s - c.y;
    const auto start = [&](const Line &line) { return float(line.slope * y0 + w * line.offset); };
    const auto step = [&](const Line &line) { return float(line.slope / s); };
    float *a = first.data(), *b = second.data();
    const int count = int(rows);
    const float cx = float(c.x);
    int i = 0;
#if defined(__SSE2__)
    // Up to three sub-scanlines past the end are written; the arrays have room for them.
    const __m128 centre = _mm_set1_ps(cx), index = _mm_setr_ps(0, 1, 2, 3);
    __m128 left0 = _mm_add_ps(_mm_set1_ps(start(m_left[0])),
                              _mm_mul_ps(index, _mm_set1_ps(step(m_left[0]))));
    __m128 left1 = _mm_add_ps(_mm_set1_ps(start(m_left[1])),
                              _mm_mul_ps(index, _mm_set1_ps(step(m_left[1]))));
    __m128 right0 = _mm_add_ps(_mm_set1_ps(start(m_right[0])),
                               _mm_mul_ps(index, _mm_set1_ps(step(m_right[0]))));
    __m128 right1 = _mm_add_ps(_mm_set1_ps(start(m_right[1])),
                               _mm_mul_ps(index, _mm_set1_ps(step(m_right[1]))));
    const __m128 dLeft0 = _mm_set1_ps(4 * step(m_left[0])),
                 dLeft1 = _mm_set1_ps(4 * step(m_left[1]));
    const __m128 dRight0 = _mm_set1_ps(4 * step(m_right[0])),
                 dRight1 = _mm_set1_ps(4 * step(m_right[1]));
    for (; i < count; i += 4) {
        _mm_storeu_ps(a + i, _mm_add_ps(centre, _mm_max_ps(left0, left1)));
        _mm_storeu_ps(b + i, _mm_add_ps(centre, _mm_min_ps(right0, right1)));
        left0 = _mm_add_ps(left0, dLeft0);
        left1 = _mm_add_ps(left1, dLeft1);
        right0 = _mm_add_ps(right0, dRight0);
        right1 = _mm_add_ps(right1, dRight1);
    }
#endif
    for (; i < count; ++i) {
        const float fi = float(i);
        a[i] = cx
                + std::max(start(m_left[0]) + fi * step(m_left[0]),
                           start(m_left[1]) + fi * step(m_left[1]));
        b[i] = cx
                + std::min(start(m_right[0]) + fi * step(m_right[0]),
                           start(m_right[1]) + fi * step(m_right[1]));
    }
    return { k0, kStop };
}

const std::vector<Point> &NibHull::hull(const Sample &a, const Sample &b)
{
    const Point ca = m_affine.map(a.x, a.y), cb = m_affine.map(b.x, b.y);
    const double wa = Renderer::nibWidth(a, m_ink), wb = Renderer::nibWidth(b, m_ink);
    m_hull.clear();
    if (a == b) {
        for (const Vertex &v : m_unit)
            m_hull.push_back({ ca.x + wa * v.u.x, ca.y + wa * v.u.y });
        return m_hull;
    }
    // How much further nib a reaches than nib b along a normal n: n · (ca − cb) + (wa − wb)
    // (n · u). Nib a's vertex belongs to the hull where that is positive somewhere in the
    // vertex's normal cone, nib b's where it is negative.
    const double dx = ca.x - cb.x, dy = ca.y - cb.y, dw = wa - wb;
    for (const Vertex &v : m_unit) {
        const double before = v.normalBefore.x * dx + v.normalBefore.y * dy + dw * v.dotBefore;
        const double after = v.normalAfter.x * dx + v.normalAfter.y * dy + dw * v.dotAfter;
        const Point pa { ca.x + wa * v.u.x, ca.y + wa * v.u.y };
        const Point pb { cb.x + wb * v.u.x, cb.y + wb * v.u.y };
        if (before >= 0) {
            m_hull.push_back(pa);
            if (after < 0)
                m_hull.push_back(pb);
        } else {
            m_hull.push_back(pb);
            if (after >= 0)
                m_hull.push_back(pa);
        }
    }
    return m_hull;
}

SubRange NibHull::scanDisc(const Sample &sample, int kBegin, int kEnd, std::vector<float> &first,
                           std::vector<float> &second) const
{
    const Point c = m_affine.map(sample.x, sample.y);
    const double r = m_radiusScale * Renderer::nibWidth(sample, m_ink);
    const double s = m_subRows;
    if (!(r > 0))
        return {};
    const SubRange range = detail::crossedRows((c.y - r) * s - 0.5, (c.y + r) * s - 0.5, kBegin,
                                               kEnd, first, second);
    if (range.k0 >= range.k1)
        return {};
    const int k0 = range.k0, kStop = range.k1;
    const std::size_t rows = std::size_t(kStop - k0);
    // Heights relative to the centre stay small, so single precision keeps the half chord
    // within a thousandth of a pixel.
    const float dy0 = float((k0 + 0.5) / s - c.y), step = float(1 / s);
    const float rr = float(r * r), cx = float(c.x);
    float *a = first.data(), *b = second.data();
    const int count = int(rows);
    int i = 0;
#if defined(__SSE2__)
    // Up to three sub-scanlines past the end are written; the arrays have room for them.
    const __m128 centre = _mm_set1_ps(cx), radius2 = _mm_set1_ps(rr);
    __m128 dy =
            _mm_add_ps(_mm_set1_ps(dy0), _mm_mul_ps(_mm_setr_ps(0, 1, 2, 3), _mm_set1_ps(step)));
    const __m128 dStep = _mm_set1_ps(4 * step);
    for (; i < count; i += 4) {
        const __m128 half =
                _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(radius2, _mm_mul_ps(dy, dy)), _mm_setzero_ps()));
        _mm_storeu_ps(a + i, _mm_sub_ps(centre, half));
        _mm_storeu_ps(b + i, _mm_add_ps(centre, half));
        dy = _mm_add_ps(dy, dStep);
    }
#endif
    for (; i < count; ++i) {
        const float h = dy0 + float(i) * step;
        const float half = std::sqrt(std::max(rr - h * h, 0.0f));
        a[i] = cx - half;
        b[i] = cx + half;
    }
    return { k0, kStop };
}

const std::vector<Point> &NibHull::bridge(const Sample &a, const Sample &b)
{
    m_hull.clear();
    const Point ca = m_affine.map(a.x, a.y), cb = m_affine.map(b.x, b.y);
    const double ra = m_radiusScale * Renderer::nibWidth(a, m_ink);
    const double rb = m_radiusScale * Renderer::nibWidth(b, m_ink);
    const double dx = cb.x - ca.x, dy = cb.y - ca.y;
    // Device distances are far from overflow; the plain root is several times faster.
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d > std::abs(ra - rb)))
        return m_hull;
    // A common outer tangent touches both discs where their outward normal m meets
    // m · (cb − ca) = ra − rb.
    const double ux = dx / d, uy = dy / d;
    const double along = (ra - rb) / d, across = std::sqrt(std::max(0.0, 1 - along * along));
    const Point m1 { along * ux - across * uy, along * uy + across * ux };
    const Point m2 { along * ux + across * uy, along * uy - across * ux };
    m_hull.push_back({ ca.x + ra * m1.x, ca.y + ra * m1.y });
    m_hull.push_back({ cb.x + rb * m1.x, cb.y + rb * m1.y });
    m_hull.push_back({ cb.x + rb * m2.x, cb.y + rb * m2.y });
    m_hull.push_back({ ca.x + ra * m2.x, ca.y + ra * m2.y });
    return m_hull;
}

} // namespace tavlo::raster
