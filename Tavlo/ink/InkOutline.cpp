#include "ink/InkOutline.h"

#include "ink/NibHull.h"
#include "ink/Renderer.h"

#include <vector>

namespace tavlo {

namespace {

class Tracer
{
public:
    Tracer(const Ink &ink, OutlineSink &sink) : m_nib(ink, raster::Affine {}), m_sink(sink) { }

    void disc(const Sample &s, double radius)
    {
        if (radius > 0)
            m_sink.disc({ s.x, s.y }, radius);
    }
    void polygon(const std::vector<raster::Point> &points)
    {
        const std::size_t n = points.size();
        if (n < 3)
            return;
        double area = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const raster::Point &p = points[i], &q = points[(i + 1) % n];
            area += p.x * q.y - q.x * p.y;
        }
        if (!(area != 0))
            return;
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
    std::vector<OutlinePoint> m_points;
};

} // namespace

void traceInk(const Ink &ink, OutlineSink &sink)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty() || !(ink.width > 0))
        return;
    Tracer tracer(ink, sink);
    raster::NibHull &nib = tracer.nib();
    const auto radius = [&](const Sample &s) { return 0.5 * Renderer::nibWidth(s, ink); };

    if (ink.tool == Tool::Chisel) {
        tracer.polygon(nib.hull(samples[0], samples[0]));
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const Sample &a = samples[i - 1], &b = samples[i];
            const int steps = Renderer::stampCount(a, b, ink);
            for (int j = 1; j <= steps && !sink.full(); ++j) {
                const Sample s = Renderer::segmentStamp(a, b, j, steps);
                tracer.polygon(nib.hull(s, s));
            }
        }
        return;
    }
    if (nib.round()) {
        tracer.disc(samples[0], radius(samples[0]));
        for (std::size_t i = 1; i < samples.size() && !sink.full(); ++i) {
            tracer.polygon(nib.bridge(samples[i - 1], samples[i]));
            tracer.disc(samples[i], radius(samples[i]));
        }
        return;
    }
    if (samples.size() == 1) {
        tracer.polygon(nib.hull(samples[0], samples[0]));
        return;
    }
    for (std::size_t i = 1; i < samples.size() && !sink.full(); ++i)
        tracer.polygon(nib.hull(samples[i - 1], samples[i]));
}

} // namespace tavlo
