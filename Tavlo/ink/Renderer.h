#pragma once

#include "model/Board.h"
#include "model/Ink.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace tavlo {

// The single place that decides what ink, paper, the dot grid and placed images look like.
// Stateless: every routine draws whatever it is given, in board space (one unit per point,
// origin top-left, y down) on a painter whose transform may scale and translate (zoom,
// scroll, tile offsets).
namespace Renderer {

// Pen and chisel nibs scale between a quarter of the width (pressure 0) and the full width.
inline constexpr double pressureBase = 0.25;
inline constexpr double pressureGain = 0.75;
inline constexpr double chiselNibHeight = 0.22; // times the nib width
inline constexpr double highlighterNibHeight = 0.48; // times the nib width
inline constexpr double spacingFactor = 0.025; // times the nominal ink width
inline constexpr double minimumSpacing = 0.4;
inline constexpr double highlighterOpacity = 0.28;
inline constexpr double gridPitch = 24;
inline constexpr double gridFirstDot = 12;
inline constexpr double gridDotSize = 1.5;
inline constexpr double gridGreyLight = 0.0;
inline constexpr double gridGreyDark = 0.4;
inline constexpr double boundsMargin = 4; // added to the ink width on every side

// The nib width of one sample: width scaled by pressure for pen and chisel, the full width
// for highlighter and eraser.
double nibWidth(const Sample &sample, const Ink &ink);
// The distance between stamps along a segment: the larger of 0.025 × width and 0.4.
double stampSpacing(const Ink &ink);
// The number of stamps `segment` adds from a to b (at least one).
int stampCount(const Sample &a, const Sample &b, const Ink &ink);
// Where `segment` puts its stamp i of `steps` (1 ≤ i ≤ steps): position and pressure
// interpolated linearly, and b itself for the last one.
Sample segmentStamp(const Sample &a, const Sample &b, int i, int steps);

// Adds one nib for the sample: a circle of the nib width for pen, eraser and any other
// tool; for chisel and highlighter a rectangle of the nib width by 0.22 (0.48) of it,
// centred on the sample and turned clockwise on screen by the ink's angle in degrees.
void stamp(const Sample &sample, const Ink &ink, QPainterPath &into);
// Adds the stamps from a (exclusive) to b (inclusive), evenly spaced with linearly
// interpolated position and pressure; two samples at the same place give one stamp at b.
void segment(const Sample &a, const Sample &b, const Ink &ink, QPainterPath &into);
// Every stamp of the ink (the first sample, then each consecutive pair by `segment`), with
// the winding fill rule so overlapping stamps fill as one shape. Empty without samples.
// Building the same path sample by sample with stamp() and segment() gives the same path.
QPainterPath makePath(const Ink &ink);

// The rectangle to repaint for the ink: the sample extent plus one point, grown by
// width + 4 on every side. Null when the ink has no samples.
QRectF bounds(const Ink &ink);

// Pure black (within 1e-5 per component) or the dark blue-grey (0.12, 0.16, 0.23) within
// 0.002 per component; false for fewer than three components.
bool isBlack(std::span<const double> color);
// The opaque colour the ink is filled with: its red, green and blue (its alpha is never
// used), except that black ink on a dark board is drawn white.
QColor fillColor(const Ink &ink, bool dark);

// Fills the ink's shape: the eraser clears what it covers, the highlighter is uniformly
// translucent at 0.28 over the whole stroke, other tools are opaque.
//
// When the painter draws into a QImage of Format_ARGB32_Premultiplied, with a transform
// that only scales and translates, normal composition and full opacity, the stroke is drawn
// by the coverage rasterizer (InkRaster.h) straight into the image, limited to the bounding
// rectangle of the painter's clip; `path` is then not needed, since the ink's samples
// define the same shape. Otherwise the shape (`path`, or makePath() of the ink) is filled
// with the painter. The painter's state is unchanged afterwards.
//
// The eraser clears the painter's destination: draw strokes into an ink layer of their own.
void stroke(const Ink &ink, bool dark, QPainter &painter, const QPainterPath *path = nullptr);

// Paper (white, or black on a dark board) within `rect` intersected with the canvas (the
// whole canvas when absent), then the grid dots of every lattice point whose row and
// column meet that area. Dots sit at 12 + 24 i on both axes, whatever area is redrawn,
// and are not clipped to `rect`: the caller's own clipping decides.
void paper(const Board &board, QPainter &painter, const std::optional<QRectF> &rect = std::nullopt);

// The images in list order (later on top), each stretched upright into its rectangle with
// smooth scaling. Images that do not decode are skipped silently. Decodes on every call, on
// every core, each image at the size it covers on the painter's device: one drawn smaller
// than its own size is averaged down as it is read, one drawn at or above it is decoded in
// full. An image wholly outside the device (or the clip) is not decoded at all. When
// `undecoded` is given, it is set to the number of images not drawn: those that do not
// decode and those never decoded. Memory that runs out for an image that would decode
// throws std::bad_alloc: leaving it out would draw a wrong picture.
void images(const std::vector<BoardImage> &images, QPainter &painter,
            std::size_t *undecoded = nullptr);

// What images() holds besides its decoders' budget (ImageShrinkSession): the decoded bitmaps
// of one group of images drawn together (an image over this alone), on at most imageThreads
// threads, each with a few megabytes of rows and sums. A board of a hundred images drawn at
// their own size must not hold them all.
inline constexpr qint64 imageBitmapBytes = qint64(128) << 20;
inline constexpr std::size_t imageThreads = 4;

// The whole board: paper and grid over the whole canvas, the images, then every stroke and
// the active one (if any) on an ink layer of their own, so the eraser clears only ink.
// Into a QImage of Format_ARGB32_Premultiplied under a scaling transform the ink layer is
// rendered in bands on all cores without a full-size second bitmap. `undecoded` as for
// images().
void board(const Board &board, const Ink *active, QPainter &painter,
           std::size_t *undecoded = nullptr);

} // namespace Renderer
} // namespace tavlo
