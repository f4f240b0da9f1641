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

} // namespace tavlo::raster
