/*
 * Lets a user select, move, resize, nudge and delete the board's images, and draws the selection
 * frame. The selection is held as an id and looked up in the board when needed. A gesture runs
 * begin, drag, finish: begin stores the start rectangle and point, each drag works out the new
 * rectangle from them, and finish records one edit from start to end and clears them.
 */
#include "canvas/Canvas.h"

#include "canvas/ScrollHost.h"
#include "studio/Studio.h"

#include <QPainter>

namespace tavlo {

namespace {

// Larger than the drawn handle, so a press up to 12 units from the corner grabs it, though the
// square shows only 6.
const double handleHitSize = 24;
const double handleDrawnSize = 12;
const double minimumResizeWidth = 40;
const QColor accent = QColor::fromRgbF(0.086f, 0.773f, 0.812f);

QRectF rectOf(const BoardImage &image)
{
    return QRectF(image.x, image.y, image.width, image.height);
}

QRectF squareAround(QPointF centre, double size)
{
    return QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size);
}

} // namespace

// Null means either no selection or an id that is no longer on the board. The pointer leads into
// the board's own list, so do not hold it across a change to that list.
const BoardImage *Canvas::selectedImage() const
{
    if (!m_selectedImageID)
        return nullptr;
    for (const BoardImage &image : m_studio->board().imageList()) {
        if (image.id == *m_selectedImageID)
            return &image;
    }
    return nullptr;
}

void Canvas::clearSelection()
{
    m_selectedImageID.reset();
    update();
}

void Canvas::beginImageInteraction(QPointF p)
{
    if (const BoardImage *image = selectedImage()) {
        // The handle wins over every hit test, even where it overhangs another image.
        const QRectF rect = rectOf(*image);
        if (squareAround(rect.bottomRight(), handleHitSize).contains(p)) {
            m_imageStartRect = rect;
            m_imageStartPoint = p;
            m_resizingImage = true;
            return;
        }
    }
    const auto &images = m_studio->board().imageList();
    m_selectedImageID.reset();
    // Backwards, because images are painted in list order: the last hit is the one on top.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        if (rectOf(*it).contains(p)) {
            m_selectedImageID = it->id;
            break;
        }
    }
    const BoardImage *selected = selectedImage();
    m_imageStartRect = selected ? std::optional<QRectF>(rectOf(*selected)) : std::nullopt;
    m_imageStartPoint = p;
    m_resizingImage = false;
    update();
}

void Canvas::dragImage(QPointF p)
{
    if (!m_selectedImageID || !m_imageStartRect || !m_imageStartPoint)
        return;
    const QRectF start = *m_imageStartRect;
    const QSizeF canvas = effectiveCanvasSize(m_studio->board());
    double x = start.x(), y = start.y(), w = start.width(), h = start.height();
    if (m_resizingImage) {
        const double aspect = start.width() / std::max(start.height(), 1.0);
        // The widest the image can get with its top left corner fixed and its aspect kept. A 200 ×
        // 100 image at (100, 100) on a 1000 × 400 canvas has aspect 2 and room min(300 * 2, 900) =
        // 600, so it stops at 600 × 300.
        const double room = std::max(1.0, std::min((canvas.height() - start.y()) * aspect,
                                                   canvas.width() - start.x()));
        const double wanted = std::max(p.x() - start.x(), (p.y() - start.y()) * aspect);
        // Where room is under the minimum width, room wins.
        w = std::min(std::max(wanted, std::min(room, minimumResizeWidth)), room);
        h = w / aspect;
    } else {
        x = start.x() + p.x() - m_imageStartPoint->x();
        y = start.y() + p.y() - m_imageStartPoint->y();
    }
    // The inner max gives an image wider than the canvas x = 0, not a negative bound.
    x = std::min(std::max(x, 0.0), std::max(canvas.width() - w, 0.0));
    y = std::min(std::max(y, 0.0), std::max(canvas.height() - h, 0.0));
    m_studio->updateImage(*m_selectedImageID, QRectF(x, y, w, h));
    update();
}

void Canvas::finishImageInteraction()
{
    if (m_imageStartRect) {
        if (const BoardImage *image = selectedImage()) {
            const QRectF now = rectOf(*image);
            // A click without movement records no edit.
            if (now != *m_imageStartRect) {
                m_studio->recordEdit(edit::MoveImage { image->id, *m_imageStartRect, now });
                update();
            }
        }
    }
    m_imageStartRect.reset();
    m_imageStartPoint.reset();
    m_resizingImage = false;
}

bool Canvas::nudgeSelection(double dx, double dy)
{
    if (m_studio->tool() != Tool::Select || !selectedImage())
        return false;
    if (m_studio->nudgeImage(*m_selectedImageID, dx, dy))
        update();
    // True even if nudgeImage changed nothing: it tells that an image was there to nudge.
    return true;
}

void Canvas::deleteSelection()
{
    if (!selectedImage())
        return;
    if (m_studio->removeImage(*m_selectedImageID)) {
        m_selectedImageID.reset();
        update();
    }
}

void Canvas::drawSelection(QPainter &painter) const
{
    if (m_studio->tool() != Tool::Select)
        return;
    const BoardImage *image = selectedImage();
    if (!image)
        return;
    const QRectF rect = rectOf(*image);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen frame(accent, 2);
    frame.setDashPattern({ 7.0 / 2, 4.0 / 2 }); // Qt's dash lengths are in line widths
    frame.setDashOffset(0);
    frame.setCapStyle(Qt::FlatCap);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // Outset by 2, the 2-wide pen stays clear of the image's edge.
    painter.drawRect(rect.adjusted(-2, -2, 2, 2));
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::white);
    painter.drawRect(squareAround(rect.bottomRight(), handleDrawnSize));
    painter.restore();
}

QPointF Canvas::visibleCentre() const
{
    if (m_host)
        return m_view.visibleRect().center();
    return boardRect().center();
}

} // namespace tavlo
