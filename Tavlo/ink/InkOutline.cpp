/*
 * Breaks a stroke into discs and convex polygons in board points and hands them to a sink.
 * traceInk picks the pieces by nib: stamps for the chisel, discs and bridges for round nibs, hulls
 * for the rest. Each piece passes through Tracer, which drops what misses the visible area and
 * gives polygons one turning direction. Between pieces the walk asks the sink whether it is full.
 */
#include "ink/InkOutline.h"

#include "ink/NibHull.h"
#include "ink/Renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tavlo {

namespace {

// Builds the nib with a default Affine and passes its shapes on without mapping them, filtered and
// oriented.
class Tracer
{
public:
    Tracer(const Ink &ink, OutlineSink &sink, const VisibleArea &visible)
        : m_nib(ink, raster::Affine {}), m_sink(sink), m_visible(visible)
    { }

    void disc(const Sample &s, double radius)
    {
        if (radius > 0 && s.x + radius >= m_visible.left && s.x - radius <= m_visible.right
            && s.y + radius >= m_visible.top && s.y - radius <= m_visible.bottom)
            m_sink.disc({ s.x, s.y }, radius);
    }
    void polygon(const std::vector<raster::Point> &points)
    {
        const std::size_t n = points.size();
        if (n < 3)
            return;
        double left = points[0].x, right = left, top = points[0].y, bottom = top;
        for (const raster::Point &p : points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        // The negated test also drops a polygon whose bounds are NaN.
        if (!(right >= m_visible.left && left <= m_visible.right && bottom >= m_visible.top
              && top <= m_visible.bottom))
            return;
        // Shoelace sum, twice the signed area: (0,0), (1,0), (1,1), (0,1) gives 2, and the reverse
        // order gives -2. The sign alone decides the direction below; a zero sum has nothing to
        // fill.
        double area = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const raster::Point &p = points[i], &q = points[(i + 1) % n];
            area += p.x * q.y - q.x * p.y;
        }
        if (!(area != 0))
            return;
        // The buffer is reused for the next polygon, so the span given to the sink holds good only
        // during the call.
        m_points.clear();
        if (area > 0) {
            for (const raster::Point &p : points)
                m_points.push_back({ p.x, p.y });
        } else {
            for (std::size_t i = n; i-- > 0;)
                m_points.push_back({ points[i].x, points[i].y });
        }
        m_sink.polygon(m_points);
    }
    raster::NibHull &nib() { return m_nib; }

private:
    raster::NibHull m_nib;
    OutlineSink &m_sink;
    VisibleArea m_visible;
    std::vector<OutlinePoint> m_points;
};

// The stamps j of [1, steps] of the segment a→b whose centres lie within `area`: the
// segment clipped to the rectangle (Liang–Barsky), in stamp indices.
std::pair<int, int> stampsWithin(const Sample &a, const Sample &b, int steps,
                                 const VisibleArea &area)
{
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // p is how fast the segment moves towards the outside of an edge, q the distance left to it.
    // Negative p means entering, which raises t0; positive p means leaving, which lowers t1. With
    // p zero the segment runs parallel and is inside or outside as a whole.
    const auto clip = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double r = q / p;
        if (p < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        return t0 <= t1;
    };
    if (!clip(-dx, a.x - area.left) || !clip(dx, area.right - a.x) || !clip(-dy, a.y - area.top)
        || !clip(dy, area.bottom - a.y))
        return { 1, 0 };
    // One stamp of slack on each side covers the rounding of t to whole stamps.
    const int first = std::max(1, int(std::floor(t0 * steps)) - 1);
    // For x from 0 to 100 in 250 steps and an area from 40 to 60, t runs from 0.4 to 0.6, so the
    // stamps are 99 to 151.
    const int last = std::min(steps, int(std::ceil(t1 * steps)) + 1);
    return { first, last };
}

} // namespace

void traceInk(const Ink &ink, OutlineSink &sink, const VisibleArea &visible)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty() || !(ink.width > 0))
        return;
    Tracer tracer(ink, sink, visible);
    raster::NibHull &nib = tracer.nib();
    const auto radius = [&](const Sample &s) { return 0.5 * Renderer::nibWidth(s, ink); };

    if (ink.tool == Tool::Chisel) {
        tracer.polygon(nib.hull(samples[0], samples[0]));
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const Sample &a = samples[i - 1], &b = samples[i];
            const int steps = Renderer::stampCount(a, b, ink);
            // A stamp reaches at most its half diagonal beyond its centre.
            const double reach = nib.reachX() + nib.reachY();
            // stampsWithin tests centres, so the area grows by the reach to keep stamps that only
            // overlap its edge.
            const auto [first, last] =
                    stampsWithin(a, b, steps,
                                 { visible.left - reach, visible.top - reach, visible.right + reach,
                                   visible.bottom + reach });
            for (int j = first; j <= last && !sink.full(); ++j) {
                const Sample s = Renderer::segmentStamp(a, b, j, steps);
                tracer.polygon(nib.hull(s, s));
            }
        }
        return;
    }
    // Each step adds the bridge and the disc at its far end; the near disc came with the step
    // before.
    if (nib.round()) {
        tracer.disc(samples[0], radius(samples[0]));
        for (std::size_t i = 1; i < samples.size() && !sink.full(); ++i) {
            tracer.polygon(nib.bridge(samples[i - 1], samples[i]));
            tracer.disc(samples[i], radius(samples[i]));
        }
        return;
    }
    // A single sample has no pair for the loop below, so its nib is drawn alone.
    if (samples.size() == 1) {
        tracer.polygon(nib.hull(samples[0], samples[0]));
        return;
    }
    for (std::size_t i = 1; i < samples.size() && !sink.full(); ++i)
        tracer.polygon(nib.hull(samples[i - 1], samples[i]));
}

} // namespace tavlo
