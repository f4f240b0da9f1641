#pragma once

#include "canvas/ImageBitmaps.h"
#include "canvas/InkCache.h"
#include "canvas/PaperCache.h"
#include "ink/InkRaster.h"
#include "model/Ink.h"

#include <QImage>
#include <QTransform>

#include <functional>
#include <memory>

class QPainter;

namespace tavlo {

class Studio;

// Where the board is shown: the widget's board transform (scroll offset snapped to device
// pixels), its size in logical pixels and its device pixel ratio.
struct PaintTarget {
    QTransform boardToWidget;
    QSize widgetSize;
    double devicePixelRatio = 1;
    double magnification = 1;
    double deviceScale() const { return magnification * devicePixelRatio; }
};

// Draws the board: paper, images and ink composed in device pixels, from caches that follow
// the board, with the stroke in progress laid over the cached ink.
//
// The stroke in progress and the ink tiles share one device space, so a finished stroke is
// laid into the tiles from its own coverage instead of being drawn again.
class CanvasPainter
{
public:
    // `target` tells where the board is shown now.
    CanvasPainter(const Studio &studio, std::function<PaintTarget()> target);

    // Paints the widget rectangle `dirty`; false when it shows no part of the board.
    bool paint(QPainter &painter, const QRect &dirty);

    // ---- The stroke in progress
    // Starts the live stroke over from `inkSoFar` (its samples are laid at once). When the
    // tiles are at another scale they are dropped first, so both share the new one: true
    // then, and the whole view must be drawn again.
    bool startLiveStroke(const Ink &inkSoFar);
    void extendLiveStroke(const Sample &sample);
    void endLiveStroke();
    bool hasLiveStroke() const { return m_live != nullptr; }

    // ---- The ink cache
    // The last stroke of the board was just appended: laid into the tiles from the live
    // stroke's coverage when it is the live stroke being committed, else drawn from the board.
    void cacheAppended(bool fromLiveStroke);
    // Starts the tiles over at the current scale.
    void resetInkCache();
    // Keeps the tiles that still match the board (undo and redo of one stroke touch only
    // that stroke's tiles); starts over when nothing matches or the scale changed.
    void dropInkCache();

    // Whether memory ran out for what a paint since the last call needed: the picture
    // itself, or the bitmap of an image (which is then left out, as a damaged one is).
    bool takeMemoryShortage();

    const InkCache &inkCache() const { return m_inkCache; }
    ImageBitmaps &imageBitmaps() { return m_imageBitmaps; }

private:
    QImage &frameFor(QSize pixels, const PaintTarget &target);
    void drawImages(QImage &frame, const QRect &device, double scale, const QRectF &boardDirty);
    void composeInk(QImage &frame, const QRect &device);
    // The device pixels of the board at the target's scale that `widgetRect` shows, and the
    // offset from widget device pixels to board device pixels.
    QRect deviceRectOf(const QRect &widgetRect, const PaintTarget &target,
                       QPoint &deviceOffset) const;
    QRectF boardRect() const;

    const Studio &m_studio;
    std::function<PaintTarget()> m_target;
    InkCache m_inkCache;
    PaperCache m_paperCache;
    ImageBitmaps m_imageBitmaps;
    QImage m_frame;
    QImage m_smallFrame;
    std::unique_ptr<ActiveStroke> m_live;
    bool m_memoryShort = false;
};

} // namespace tavlo
