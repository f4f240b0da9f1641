#include "canvas/CanvasPainter.h"

#include "canvas/ScrollHost.h"
#include "canvas/Tiles.h"
#include "studio/Studio.h"

#include <QPainter>

#include <cmath>
#include <new>
#include <utility>

namespace tavlo {

CanvasPainter::CanvasPainter(const Studio &studio, std::function<PaintTarget()> target)
    : m_studio(studio), m_target(std::move(target))
{ }

QRectF CanvasPainter::boardRect() const
{
    return QRectF(QPointF(0, 0), effectiveCanvasSize(m_studio.board()));
}

// ---------------------------------------------------------------------------------------
// The stroke in progress

bool CanvasPainter::startLiveStroke(const Ink &inkSoFar)
{
    const bool rescaled = m_inkCache.scale() != m_target().deviceScale();
    if (rescaled)
        dropInkCache();
    m_live = std::make_unique<ActiveStroke>(
            inkSoFar, m_studio.board().isDark(),
            QTransform::fromScale(m_inkCache.scale(), m_inkCache.scale()));
    return rescaled;
}

void CanvasPainter::extendLiveStroke(const Sample &sample)
{
    if (m_live)
        m_live->append(sample);
}

void CanvasPainter::endLiveStroke()
{
    m_live.reset();
}

// ---------------------------------------------------------------------------------------
// The ink cache

void CanvasPainter::cacheAppended(bool fromLiveStroke)
{
    const Board &board = m_studio.board();
    if (fromLiveStroke && m_live)
        m_inkCache.patch(*m_live, board.strokes);
    else
        m_inkCache.patch(board.strokes, board.isDark());
}

void CanvasPainter::resetInkCache()
{
    m_inkCache.reset(m_target().deviceScale());
}

void CanvasPainter::dropInkCache()
{
    const Board &board = m_studio.board();
    const double scale = m_target().deviceScale();
    if (m_inkCache.scale() != scale || !m_inkCache.follow(board.strokes, board.isDark()))
        m_inkCache.reset(scale);
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CanvasPainter::paint(QPainter &painter, const QRect &dirty)
{
    const PaintTarget target = m_target();
    const Board &board = m_studio.board();
    painter.fillRect(dirty, ScrollHost::backgroundColor(board.isDark()));

    const QRectF boardDirty =
            target.boardToWidget.inverted().mapRect(QRectF(dirty)).intersected(boardRect());
    if (boardDirty.isEmpty())
        return false;

    // Paper, images and ink are composed in one picture of device pixels and shown with
    // one copy: a full repaint of a 1920 × 1080 view costs a few milliseconds, not a
    // blend of three full-size layers.
    const double scale = target.deviceScale();
    QPoint deviceOffset;
    const QRect device = deviceRectOf(dirty, target, deviceOffset);
    if (!device.isEmpty()) {
        QImage &frame = frameFor(device.size(), target);
        // Out of memory there is no picture to compose: the background stands until a
        // later paint finds the memory.
        if (frame.isNull()) {
            m_memoryShort = true;
            return true;
        }
        // So too when memory runs out on the way (tiles, the ink's coverage): the caches
        // keep only what was complete, and a later paint makes the rest.
        try {
            m_paperCache.draw(board, scale, frame, device.topLeft(), device);
            drawImages(frame, device, scale, boardDirty);
            if (m_inkCache.scale() == scale) {
                composeInk(frame, device);
            } else {
                // The zoom changed and the tiles are not rebuilt yet (a gesture is running):
                // show them resampled, and draw afresh only what they do not cover.
                m_inkCache.blendScaled(frame, device.topLeft(), device, scale, board.strokes,
                                       board.isDark());
            }
        } catch (const std::bad_alloc &) {
            m_memoryShort = true;
            return true;
        }
        const double dpr = target.devicePixelRatio;
        frame.setDevicePixelRatio(dpr);
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(device.topLeft() - deviceOffset) / dpr, frame);
        painter.restore();
        // The kept frame is composed in device pixels: a ratio left on it would make the next
        // paint's painters scale everything they lay on it (ink at twice its place on HiDPI).
        frame.setDevicePixelRatio(1);
    }
    return true;
}

bool CanvasPainter::takeMemoryShortage()
{
    const bool bitmaps = m_imageBitmaps.takeMemoryShortage();
    return std::exchange(m_memoryShort, false) || bitmaps;
}

QRect CanvasPainter::deviceRectOf(const QRect &widgetRect, const PaintTarget &target,
                                  QPoint &deviceOffset) const
{
    // The board's origin sits on a whole device pixel (the transform snaps the scroll
    // offset), so cached device pixels land 1:1 on the screen.
    const double dpr = target.devicePixelRatio;
    const QPointF offset = target.boardToWidget.map(QPointF(0, 0)) * dpr;
    deviceOffset = QPoint(int(std::lround(-offset.x())), int(std::lround(-offset.y())));
    const QRect widgetDevice =
            QRectF(QPointF(widgetRect.topLeft()) * dpr, QSizeF(widgetRect.size()) * dpr)
                    .toAlignedRect();
    return widgetDevice.translated(deviceOffset)
            .intersected(tiles::boardPixels(effectiveCanvasSize(m_studio.board()),
                                            target.deviceScale()));
}

QImage &CanvasPainter::frameFor(QSize pixels, const PaintTarget &target)
{
    // The full view is repainted often (undo, panning, the scroll bars' fade) at the same
    // size; keeping its buffer saves touching megabytes of fresh memory each time. Small
    // repaints, such as the pointer's while drawing, use a buffer of their own.
    const QSize widgetDevice = (QSizeF(target.widgetSize) * target.devicePixelRatio).toSize();
    // Returned by reference: a second handle on the buffer would make the first write copy it.
    if (pixels.width() < widgetDevice.width() / 2 || pixels.height() < widgetDevice.height() / 2) {
        m_smallFrame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        return m_smallFrame;
    }
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    return m_frame;
}

void CanvasPainter::drawImages(QImage &frame, const QRect &device, double scale,
                               const QRectF &boardDirty)
{
    const std::vector<BoardImage> &list = m_studio.board().imageList();
    m_imageBitmaps.trim(list);
    std::optional<QPainter> painter;
    for (const BoardImage &image : list) {
        const QRectF rect(image.x, image.y, image.width, image.height);
        if (!rect.intersects(boardDirty))
            continue;
        const QSize shown(int(std::ceil(rect.width() * scale)),
                          int(std::ceil(rect.height() * scale)));
        const QImage bitmap = m_imageBitmaps.bitmap(image, shown);
        if (bitmap.isNull())
            continue;
        if (!painter) {
            painter.emplace(&frame);
            painter->setTransform(QTransform::fromScale(scale, scale)
                                  * QTransform::fromTranslate(-device.left(), -device.top()));
            painter->setClipRect(boardRect());
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        }
        painter->drawImage(rect, bitmap);
    }
}

void CanvasPainter::composeInk(QImage &frame, const QRect &device)
{
    const Board &board = m_studio.board();
    m_inkCache.ensure(device, effectiveCanvasSize(board), board.strokes, board.isDark());
    if (!m_live) {
        m_inkCache.blendOnto(frame, device.topLeft(), device);
        return;
    }
    // The stroke in progress may be an eraser, which clears ink but never the paper and
    // images beneath: it is applied to a layer of the ink alone.
    QImage ink(device.size(), QImage::Format_ARGB32_Premultiplied);
    if (ink.isNull()) {
        m_inkCache.blendOnto(frame, device.topLeft(), device);
        return;
    }
    ink.fill(Qt::transparent);
    m_inkCache.copyTo(ink, device.topLeft(), device);
    m_live->apply(ink, device.topLeft(), device);
    QPainter(&frame).drawImage(0, 0, ink);
}

} // namespace tavlo
