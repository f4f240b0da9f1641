/*
 * Each call emits one quadratic curve piece from the stored anchor to the newest midpoint, then
 * advances both stored samples, so raw samples must arrive in stroke order.
 */
#include "ink/StrokeSmoother.h"

#include <cmath>

namespace tavlo {

std::vector<Sample> StrokeSmoother::add(const Sample &raw)
{
    const Sample p = previous;
    const Sample a = anchor;
    const double mx = (raw.x + p.x) * 0.5;
    const double my = (raw.y + p.y) * 0.5;

    const double d1 = std::hypot(p.x - a.x, p.y - a.y);
    const double d2 = std::hypot(mx - p.x, my - p.y);
    // The two control legs bound the curve's length: legs of 4 and 5 give 5 steps.
    int n = int(std::ceil((d2 + d1) * 0.5));
    // Coincident samples give 0, yet the midpoint must still be emitted.
    if (n < 2)
        n = 1;

    const double q = raw.pressure * 0.35 + 0.65 * p.pressure;
    const double m = (p.pressure + q) * 0.5;

    std::vector<Sample> out;
    out.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n;
        const double u = 1 - t;
        if (i == n) {
            // Exactly the midpoint, so the next piece starts where this one ended.
            out.push_back(Sample { mx, my, m });
            break;
        }
        out.push_back(Sample { u * u * a.x + 2 * t * u * p.x + t * t * mx,
                               u * u * a.y + 2 * t * u * p.y + t * t * my,
                               a.pressure + (m - a.pressure) * t });
    }
    // Keeping q, not the raw pressure, makes the filter recursive: 0.4 then 1.0 stores 0.61.
    previous = Sample { raw.x, raw.y, q };
    anchor = Sample { mx, my, m };
    return out;
}

} // namespace tavlo
