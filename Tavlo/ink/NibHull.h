#pragma once

#include "model/Ink.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo::raster {

// A point in device pixels.
struct Point {
    double x;
    double y;
};

// Board → device for transforms that only scale and translate.
struct Affine {
    double sx = 1, sy = 1, dx = 0, dy = 0;

    Point map(double x, double y) const { return { sx * x + dx, sy * y + dy }; }
    static bool from(const QTransform &t, Affine &out)
    {
        if (t.type() > QTransform::TxScale)
            return false;
        out = { t.m11(), t.m22(), t.dx(), t.dy() };
        return std::isfinite(out.sx) && std::isfinite(out.sy) && std::isfinite(out.dx)
                && std::isfinite(out.dy) && out.sx != 0 && out.sy != 0;
    }
};

// Sub-scanlines [k0, k1) of a scan.
struct SubRange {
    int k0 = 0;
    int k1 = 0;
};

// The device-space outline of a stroke's nibs, and the convex hull of two of them: the exact
// shape a nib sweeps while its centre and size move linearly between two samples.
//
// Every nib of a stroke is the same convex polygon U (a fine polygon for circles, the turned
// rectangle otherwise) scaled by the nib width and moved to the sample. For two such
// homothets the hull's extreme point in any direction n is the extreme vertex of whichever
// nib reaches further along n, and which one that is changes sign at most once inside a
// vertex's normal cone; so the hull is read off vertex by vertex, without sorting.
class NibHull
{
public:
    NibHull(const Ink &ink, const Affine &affine);

    // The hull of the nibs at a and b (pass the same sample twice for one nib). The result
    // is a convex polygon in cyclic order; it is valid until the next call.
    const std::vector<Point> &hull(const Sample &a, const Sample &b);
    // Half the largest extent of any nib of the ink, in device pixels, on each axis: a
    // sample's nib lies within its device centre ± this.
    double reachX() const { return m_reachX; }
    double reachY() const { return m_reachY; }
    // The nib's thickness across the stroke, in device pixels, at full width.
    double deviceThickness() const { return m_thickness; }
    // Sub-scanlines per pixel row to sample this stroke with.
    int subRows() const { return m_subRows; }
    static int subRowsFor(double deviceThickness);

    // The nib of one sample alone, as scanConvexInto() would scan hull(s, s). Only for a
    // nib of at most two edges a side (the rectangles; nothing otherwise): every stamp of
    // the stroke is the same polygon scaled and moved, so its edges keep their slopes, and
    // on any sub-scanline its left side is the rightmost of its left edges' lines and its
    // right side the leftmost of its right edges': no walk along the outline per stamp.
    SubRange scanStamp(const Sample &s, int kBegin, int kEnd, std::vector<float> &first,
                       std::vector<float> &second) const;

    // Round nibs under an equal scale on both axes are exact circles here: a segment's hull
    // is then the disc of each end and the quadrilateral between their common tangents, so
    // a circle is scanned from its equation instead of as a polygon of many short edges.
    bool round() const { return m_round; }
    // The disc of one sample, as scanStamp() scans a stamp.
    SubRange scanDisc(const Sample &s, int kBegin, int kEnd, std::vector<float> &first,
                      std::vector<float> &second) const;
    // The quadrilateral between the discs of a and b along their outer tangents; empty when
    // one disc holds the other. Valid until the next call.
    const std::vector<Point> &bridge(const Sample &a, const Sample &b);

private:
    struct Vertex {
        Point u; // vertex of U (nib width 1)
        Point normalBefore; // outward normal of the edge ending here
        Point normalAfter; // outward normal of the edge starting here
        double dotBefore = 0; // normalBefore · u
        double dotAfter = 0; // normalAfter · u
    };

    // One side's edge as a line x = centre.x + slope (y − centre.y) + width × offset.
    struct Line {
        double slope = 0;
        double offset = 0;
    };
    static constexpr int maxSideLines = 2;
    void prepareStampLines();

    const Ink &m_ink;
    Affine m_affine;
    Line m_left[maxSideLines], m_right[maxSideLines];
    bool m_stampLines = false;
    bool m_round = false;
    double m_radiusScale = 0; // device radius per unit of nib width
    double m_unitTop = 0, m_unitBottom = 0;
    double m_reachX = 0, m_reachY = 0, m_thickness = 0;
    int m_subRows = 4;
    std::vector<Vertex> m_unit;
    std::vector<Point> m_hull;
};

namespace detail {

// The sub-scanlines of [kBegin, kEnd) that a shape spanning yTop to yBottom (in sub-scanline
// units, sub-scanline k at exactly k) crosses, with both arrays made long enough for them
// and for three more.
inline SubRange crossedRows(double yTop, double yBottom, int kBegin, int kEnd,
                            std::vector<float> &first, std::vector<float> &second)
{
    if (!(yTop < kEnd) || !(yBottom > kBegin))
        return {};
    const int k0 = yTop > kBegin ? int(std::ceil(yTop)) : kBegin;
    const int kStop = yBottom < kEnd ? int(std::ceil(yBottom)) : kEnd;
    if (k0 >= kStop)
        return {};
    const std::size_t rows = std::size_t(kStop - k0);
    if (first.size() < rows + 3) {
        first.resize(rows + 3);
        second.resize(rows + 3);
    }
    return { k0, kStop };
}

// One y-monotone chain from the top vertex to the bottom one, stepping through the polygon
// by `step`; returns the first sub-scanline it did not reach.
inline int fillChain(const std::vector<Point> &poly, int top, int bottom, int step, double s, int k,
                     int kStop, int k0, float *out)
{
    const int n = int(poly.size());
    int from = top;
    while (k < kStop && from != bottom) {
        int to = from + step;
        if (to == n)
            to = 0;
        else if (to < 0)
            to = n - 1;
        const double y0 = poly[from].y * s - 0.5, y1 = poly[to].y * s - 0.5;
        if (y1 > k) {
            const double slope = y1 > y0 ? (poly[to].x - poly[from].x) / (y1 - y0) : 0;
            const double x = poly[from].x + (k - y0) * slope;
            // Integer k lies below y1 exactly while k < ceil(y1). Here y1 lies between two
            // ints (k and kStop), so it converts safely; truncation, stepped up where it fell
            // short, is the ceiling.
            int kEdge = kStop;
            if (y1 < kStop) {
                kEdge = int(y1);
                kEdge += double(kEdge) < y1;
            }
            // Each crossing from the edge's start, not by accumulation, four at a time. In
            // single precision the offset from the start stays within a thousandth of a
            // pixel over any edge.
            float *o = out + (k - k0);
            const int count = kEdge - k;
            const float xf = float(x), sf = float(slope);
            int i = 0;
#if defined(__SSE2__)
            const __m128 start = _mm_set1_ps(xf), delta = _mm_set1_ps(sf);
            __m128 index = _mm_setr_ps(0, 1, 2, 3);
            // The last group may write up to three crossings past the edge: the next edge
            // overwrites them, and the arrays have room for them past the last row.
            for (; i < count; i += 4) {
                _mm_storeu_ps(o + i, _mm_add_ps(start, _mm_mul_ps(index, delta)));
                index = _mm_add_ps(index, _mm_set1_ps(4));
            }
#endif
            for (; i < count; ++i)
                o[i] = xf + float(i) * sf;
            k = kEdge;
        }
        from = to;
    }
    return k;
}

} // namespace detail

// The extent of a convex polygon (vertices in cyclic order, either way round) on every
// sub-scanline k it crosses in [kBegin, kEnd); sub-scanline k is the line at device
// y = (k + 0.5) / S. The sub-scanlines [k0, k1) returned get their two chain crossings in
// first[k - k0] and second[k - k0], in either order (equal where the polygon only touches
// the sub-scanline). A loop per edge keeps the per sub-scanline work down to one store per
// chain.
inline SubRange scanConvexInto(const std::vector<Point> &poly, int subRows, int kBegin, int kEnd,
                               std::vector<float> &first, std::vector<float> &second)
{
    const int n = int(poly.size());
    if (n < 3)
        return {};
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        if (poly[i].y < poly[top].y)
            top = i;
        if (poly[i].y > poly[bottom].y)
            bottom = i;
    }
    const double s = subRows;
    const SubRange range = detail::crossedRows(poly[top].y * s - 0.5, poly[bottom].y * s - 0.5,
                                               kBegin, kEnd, first, second);
    if (range.k0 >= range.k1)
        return {};
    const int k0 = range.k0, kStop = range.k1;
    const int a = detail::fillChain(poly, top, bottom, 1, s, k0, kStop, k0, first.data());
    const int b = detail::fillChain(poly, top, bottom, -1, s, k0, kStop, k0, second.data());
    return { k0, std::min(a, b) };
}

} // namespace tavlo::raster
