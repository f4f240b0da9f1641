#pragma once

#include "model/Ink.h"

#include <vector>

namespace tavlo {

// Turns raw pointer samples into samples along a chain of quadratic curves through the
// midpoints of the raw polyline, about two points apart, with low-pass filtered pressure.
//
// One smoother lives for one freehand stroke. Build it from the stroke's first raw sample
// (which the caller stamps itself); then feed every accepted raw sample to add(). The
// caller drops raw samples closer than 0.15 points to `previous`, and at the end of the
// stroke appends `previous` itself to draw the tail from `anchor` to the true end point.
struct StrokeSmoother {
    // The last raw sample fed in, position unchanged, pressure smoothed: the control point
    // of the next curve piece.
    Sample previous;
    // Where the last emitted curve piece ended (the midpoint between the two latest raw
    // samples, with the pressure emitted there): the next piece starts here.
    Sample anchor;

    StrokeSmoother() = default;
    explicit StrokeSmoother(const Sample &first) : previous(first), anchor(first) { }

    // Returns at least one sample, in order; the last is the new midpoint. Only finite
    // coordinates may be fed (the canvas clamps samples to the board), which bounds the
    // size of the result by the canvas size.
    std::vector<Sample> add(const Sample &raw);

    friend bool operator==(const StrokeSmoother &, const StrokeSmoother &) = default;
};

} // namespace tavlo
