#include "canvas/Canvas.h"

#include "canvas/ScrollHost.h"
#include "canvas/Tiles.h"
#include "studio/Studio.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tavlo {

// ---------------------------------------------------------------------------------------
// The live raster of the stroke in progress

void Canvas::restartActiveRaster()
{
    if (!m_active) {
        m_activeRaster.reset();
        return;
    }
    // The live stroke and the tiles share one device space, so a finished stroke can be
    // laid into the tiles from its own coverage.
    if (m_inkCache.scale() != deviceScale())
        dropInkCache();
    Ink ink = *m_active;
    ink.setSamples(m_activeSamples);
    m_activeRaster = std::make_unique<ActiveStroke>(
            ink, m_studio->board().isDark(),
            QTransform::fromScale(m_inkCache.scale(), m_inkCache.scale()));
}

void Canvas::addToActive(const Sample &point)
{
    m_activeSamples.push_back(point);
    if (m_activeRaster)
        m_activeRaster->append(point);
}

void Canvas::cacheFinished(const Ink &ink)
{
    const Board &board = m_studio->board();
    if (m_activeRaster && m_activeRaster->sampleCount() == int(ink.sampleCount()))
        m_inkCache.patch(*m_activeRaster, board.strokes);
    else
        m_inkCache.patch(board.strokes, board.isDark());
}

void Canvas::resetInkCache()
{
    m_inkCache.reset(deviceScale());
    if (m_active)
        restartActiveRaster();
    update();
}

void Canvas::dropInkCache()
{
    // Undo and redo of a stroke touch only that stroke's tiles; everything else starts over.
    const Board &board = m_studio->board();
    if (m_inkCache.scale() != deviceScale() || !m_inkCache.follow(board.strokes, board.isDark()))
        m_inkCache.reset(deviceScale());
    if (m_active)
        restartActiveRaster();
    update();
}

void Canvas::scheduleInkRefresh()
{
    m_pendingInkRefresh.start();
}

// ---------------------------------------------------------------------------------------
// Drawing

void Canvas::paintEvent(QPaintEvent *event)
{
    // A move to a screen with another pixel ratio shows up here at the latest.
    deviceScaleMayHaveChanged();
    QPainter painter(this);
    if (!painter.isActive())
        return;
    const QRect dirty = event->rect();
    const Board &board = m_studio->board();
    painter.fillRect(dirty, ScrollHost::backgroundColor(board.isDark()));

    const QTransform toWidget = boardToWidget();
    const QRectF canvas = boardRect();
    const QRectF boardDirty = toWidget.inverted().mapRect(QRectF(dirty)).intersected(canvas);
    if (boardDirty.isEmpty())
        return;

    // Paper, images and ink are composed in one picture of device pixels and shown with
    // one copy: a full repaint of a 1920 × 1080 view costs a few milliseconds, not a
    // blend of three full-size layers.
    const double scale = deviceScale();
    QPoint deviceOffset;
    const QRect device = deviceRectOf(dirty, scale, deviceOffset);
    if (!device.isEmpty()) {
        QImage &frame = frameFor(device.size());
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
        const double dpr = devicePixelRatioF();
        frame.setDevicePixelRatio(dpr);
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(device.topLeft() - deviceOffset) / dpr, frame);
        painter.restore();
        // The kept frame is composed in device pixels: a ratio left on it would make the next
        // paint's painters scale everything they lay on it (ink at twice its place on HiDPI).
        frame.setDevicePixelRatio(1);
    }

    painter.setTransform(toWidget);
    drawSelection(painter);
}

QRect Canvas::deviceRectOf(const QRect &widgetRect, double scale, QPoint &deviceOffset) const
{
    // The board's origin sits on a whole device pixel (boardToWidget snaps the scroll
    // offset), so cached device pixels land 1:1 on the screen.
    const double dpr = devicePixelRatioF();
    const QPointF offset = boardToWidget().map(QPointF(0, 0)) * dpr;
    deviceOffset = QPoint(int(std::lround(-offset.x())), int(std::lround(-offset.y())));
    const QRect widgetDevice =
            QRectF(QPointF(widgetRect.topLeft()) * dpr, QSizeF(widgetRect.size()) * dpr)
                    .toAlignedRect();
    return widgetDevice.translated(deviceOffset)
            .intersected(tiles::boardPixels(effectiveCanvasSize(m_studio->board()), scale));
}

QImage &Canvas::frameFor(QSize pixels)
{
    // The full view is repainted often (undo, panning, the scroll bars' fade) at the same
    // size; keeping its buffer saves touching megabytes of fresh memory each time. Small
    // repaints, such as the pointer's while drawing, use a buffer of their own.
    const QSize widgetDevice = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // Returned by reference: a second handle on the buffer would make the first write copy it.
    if (pixels.width() < widgetDevice.width() / 2 || pixels.height() < widgetDevice.height() / 2) {
        m_smallFrame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        return m_smallFrame;
    }
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    return m_frame;
}

void Canvas::drawImages(QImage &frame, const QRect &device, double scale, const QRectF &boardDirty)
{
    const std::vector<BoardImage> &list = m_studio->board().imageList();
    m_imageBitmaps.trim(list);
    std::optional<QPainter> painter;
    for (const BoardImage &image : list) {
        const QRectF rect(image.x, image.y, image.width, image.height);
        if (!rect.intersects(boardDirty))
            continue;
        const QSize shown(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale)));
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

void Canvas::composeInk(QImage &frame, const QRect &device)
{
    const Board &board = m_studio->board();
    m_inkCache.ensure(device, effectiveCanvasSize(board), board.strokes, board.isDark());
    if (!m_activeRaster) {
        m_inkCache.blendOnto(frame, device.topLeft(), device);
        return;
    }
    // The stroke in progress may be an eraser, which clears ink but never the paper and
    // images beneath: it is applied to a layer of the ink alone.
    QImage ink(device.size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    m_inkCache.copyTo(ink, device.topLeft(), device);
    m_activeRaster->apply(ink, device.topLeft(), device);
    QPainter(&frame).drawImage(0, 0, ink);
}

} // namespace tavlo
