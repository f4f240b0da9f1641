#pragma once

#include "model/InkList.h"

#include <QImage>
#include <QRect>
#include <QTransform>

#include <memory>
#include <span>

namespace tavlo {

// The coverage rasterizer for ink.
//
// A stroke's shape is the union of its nibs. Filling it as one path of thousands of
// overlapping stamps is slow and its antialiasing sums the overlaps instead of uniting
// them, so strokes are drawn here instead: each pair of consecutive samples contributes
// the convex hull of its two end nibs (exactly the shape swept by a nib whose centre and
// size move linearly; the chisel, whose thin nib leaves visible notches between its
// stamps, contributes each stamp instead), the pieces of a stroke are united per
// sub-scanline, and the union's exact horizontal coverage, sampled on 4 to 16 sub-scanlines
// per pixel row, is composited by tool:
//   - pen and chisel: the fill colour over the destination;
//   - highlighter: the fill colour at 0.28 × coverage, once for the whole stroke, so the
//     stroke is uniformly translucent while two strokes darken where they cross;
//   - eraser: destination × (1 − coverage) on every channel.
//
// Targets are QImage of Format_ARGB32_Premultiplied (others are refused: nothing drawn).
// `boardToImage` maps board points to the target's pixel coordinates; it may scale and
// translate only (zoom, scroll, tile origin); a rotation or shear draws nothing. Only pixels
// inside `clip` ∩ the image are touched (a null clip means the whole image). None of
// these functions keeps state between calls.
//
// Where a round or highlighter nib is thinner than the 0.4-point stamp spacing (widths below
// about two points), the swept shape is continuous while the stamps of the path would leave
// gaps.

// Draws one stroke. `dark` turns black ink white.
void rasterizeInk(const Ink &ink, bool dark, QImage &target, const QTransform &boardToImage,
                  const QRect &clip = QRect());

// Draws strokes in list order into `target`, which is the ink layer itself (the eraser
// clears it). Large areas are split into bands drawn on every core; each band walks the
// strokes whose device bounds meet it. Used to rebuild a cached layer or tile.
void rasterizeInks(const InkList &inks, bool dark, QImage &target, const QTransform &boardToImage,
                   const QRect &clip = QRect());
void rasterizeInks(std::span<const Ink> inks, bool dark, QImage &target,
                   const QTransform &boardToImage, const QRect &clip = QRect());

// Draws the strokes (and `active`, if given, last) as one group over `target`: they are
// rendered into a band-sized transparent layer that is composited source-over, so the
// eraser clears only ink and never what the target already holds (paper, images).
void compositeInkLayer(const InkList &inks, const Ink *active, bool dark, QImage &target,
                       const QTransform &boardToImage, const QRect &clip = QRect());

// The device rectangle (pixels) a stroke can touch under the transform: bounds() of the
// ink mapped and rounded outwards. Empty without samples.
QRect deviceBounds(const Ink &ink, const QTransform &boardToImage);

// A stroke in progress, in the device space of the transform given at creation (for the
// canvas: the ink layer's pixels at the current zoom).
//
// Appending a sample adds only the new segment's hull (or stamps) to the stroke's coverage
// (kept as united intervals per sub-scanline), so its cost depends on the segment, not on
// the stroke's length. The stroke is never composited per stamp: apply() lays the whole
// stroke's coverage over the pixels given, so a highlighter in progress is as uniform as a
// finished one. If the transform changes (zoom), build a new ActiveStroke and append the
// samples again.
class ActiveStroke
{
public:
    // `ink` supplies tool, colour, width and angle; its samples are appended as if by
    // append(). `dark` turns black ink white.
    ActiveStroke(const Ink &ink, bool dark, const QTransform &boardToDevice);
    ~ActiveStroke();
    ActiveStroke(const ActiveStroke &) = delete;
    ActiveStroke &operator=(const ActiveStroke &) = delete;

    // Adds one sample (the first one stamps a single nib; each later one the hull from
    // the previous sample). Returns the device rectangle whose pixels changed; empty when
    // nothing could change.
    QRect append(const Sample &sample);
    // Every device pixel the stroke covers so far.
    QRect deviceBounds() const;
    int sampleCount() const;

    // Composites the stroke's coverage by tool (colour over, highlighter at 0.28,
    // eraser clearing) onto `target`, whose pixel (0, 0) is device point `targetOrigin`,
    // for the pixels of `deviceRect` (device coordinates) that lie in the target.
    // Used both to show the stroke over a copy of the cached ink and, once finished, to
    // draw it into the cache tiles from its own coverage.
    void apply(QImage &target, const QPoint &targetOrigin, const QRect &deviceRect) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace tavlo
