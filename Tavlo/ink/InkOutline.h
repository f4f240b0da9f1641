#pragma once

#include "model/Ink.h"

#include <span>

namespace tavlo {

// A point of a stroke's outline, in board points.
struct OutlinePoint {
    double x;
    double y;
};

// Receives a stroke's shape piece by piece. The pieces overlap; filled together with the
// non-zero rule they are the stroke, because every piece turns the same way: a disc runs
// with increasing angle (from +x towards +y) and every polygon has a positive shoelace area
// in board coordinates.
class OutlineSink
{
public:
    virtual ~OutlineSink() = default;
    virtual void disc(OutlinePoint centre, double radius) = 0;
    // A convex polygon of at least three vertices.
    virtual void polygon(std::span<const OutlinePoint> vertices) = 0;
    // True once the sink wants no more pieces (its output hit a limit); the walk ends.
    virtual bool full() const { return false; }
};

// Walks the stroke's shape as the coverage rasterizer fills it: round nibs as a disc per
// sample and the tangent quadrilateral between consecutive discs, the chisel as its separate
// stamps, the highlighter as the hull of each pair of consecutive nibs. Vector exports draw
// these pieces, so their strokes are the shapes of the PNG export.
//
// Pieces wholly outside `visible` (board points; the page) are left out: a canvas made
// smaller keeps the ink beyond its edge, and a chisel stroke between two far samples would
// otherwise make a stamp every 0.4 points along the whole way.
struct VisibleArea {
    double left, top, right, bottom;
};
void traceInk(const Ink &ink, OutlineSink &sink, const VisibleArea &visible);

} // namespace tavlo
