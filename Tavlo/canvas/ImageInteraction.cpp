/*
 * Turns presses, drags and releases in board points into the selection, move and resize of one
 * image. A press remembers the image's rectangle and the pressed point; each drag works out a new
 * rectangle from that start, not from the previous drag, and gives it to the Studio at once. The
 * release compares the end with the start, records one edit and clears the gesture. The selection
 * is kept as an id and looked up on the board at each use, so it can outlast its image.
 */
#include "canvas/ImageInteraction.h"

#include "studio/Studio.h"

#include <QPainter>

namespace tavlo {

namespace {

// Twice the drawn size: a press counts up to 12 points from the corner along each axis, while the
// drawn square reaches 6.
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

ImageInteraction::ImageInteraction(Studio &studio, std::function<void()> changed)
    : m_studio(studio), m_changed(std::move(changed))
{ }

const BoardImage *ImageInteraction::selectedImage() const
{
    if (!m_selectedID)
        return nullptr;
    for (const BoardImage &image : m_studio.board().imageList()) {
        if (image.id == *m_selectedID)
            return &image;
    }
    return nullptr;
}

void ImageInteraction::select(const QUuid &id)
{
    m_selectedID = id;
    m_changed();
}

void ImageInteraction::clearSelection()
{
    m_selectedID.reset();
    m_changed();
}

bool ImageInteraction::isOnHandle(QPointF p) const
{
    const BoardImage *image = selectedImage();
    return image && squareAround(rectOf(*image).bottomRight(), handleHitSize).contains(p);
}

void ImageInteraction::begin(QPointF p)
{
    // The handle wins over every hit test, even where it overhangs another image.
    if (isOnHandle(p)) {
        m_startRect = rectOf(*selectedImage());
        m_startPoint = p;
        m_resizing = true;
        return;
    }
    const auto &images = m_studio.board().imageList();
    m_selectedID.reset();
    // Searched from the back of the list, so where images overlap the later one is taken.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        if (rectOf(*it).contains(p)) {
            m_selectedID = it->id;
            break;
        }
    }
    const BoardImage *selected = selectedImage();
    // A press on empty board leaves no start rectangle, which makes the following drag and finish
    // do nothing.
    m_startRect = selected ? std::optional<QRectF>(rectOf(*selected)) : std::nullopt;
    m_startPoint = p;
    m_resizing = false;
    m_changed();
}

void ImageInteraction::drag(QPointF p)
{
    if (!m_selectedID || !m_startRect || !m_startPoint)
        return;
    const QRectF start = *m_startRect;
    const QSizeF canvas = effectiveCanvasSize(m_studio.board());
    double x = start.x(), y = start.y(), w = start.width(), h = start.height();
    if (m_resizing) {
        const double aspect = start.width() / std::max(start.height(), 1.0);
        // The widest the image can get from its fixed top left corner. On a 1000 × 800 canvas, a
        // 200 × 100 image at (600, 500) has aspect 2 and room min(300 * 2, 400) = 400.
        const double room = std::max(
                1.0, std::min((canvas.height() - start.y()) * aspect, canvas.width() - start.x()));
        const double wanted = std::max(p.x() - start.x(), (p.y() - start.y()) * aspect);
        // The minimum gives way when the room is under 40, so the image still ends at the canvas
        // edge.
        w = std::min(std::max(wanted, std::min(room, minimumResizeWidth)), room);
        h = w / aspect;
    } else {
        x = start.x() + p.x() - m_startPoint->x();
        y = start.y() + p.y() - m_startPoint->y();
    }
    // An image wider than the canvas is held at 0.
    x = std::min(std::max(x, 0.0), std::max(canvas.width() - w, 0.0));
    y = std::min(std::max(y, 0.0), std::max(canvas.height() - h, 0.0));
    // The Studio's change names the image's old and new place; only they are drawn again.
    m_studio.updateImage(*m_selectedID, QRectF(x, y, w, h));
}

void ImageInteraction::finish()
{
    if (m_startRect) {
        if (const BoardImage *image = selectedImage()) {
            const QRectF now = rectOf(*image);
            if (now != *m_startRect) {
                // The drags have already moved the image, so this only records the step from start
                // to end.
                m_studio.recordEdit(edit::MoveImage { image->id, *m_startRect, now });
                m_changed();
            }
        }
    }
    m_startRect.reset();
    m_startPoint.reset();
    m_resizing = false;
}

bool ImageInteraction::nudge(double dx, double dy)
{
    if (m_studio.tool() != Tool::Select || !selectedImage())
        return false;
    // A nudge that changes nothing still returns true: the key belongs to the selection.
    if (m_studio.nudgeImage(*m_selectedID, dx, dy))
        m_changed();
    return true;
}

void ImageInteraction::deleteSelection()
{
    if (!selectedImage())
        return;
    if (m_studio.removeImage(*m_selectedID)) {
        m_selectedID.reset();
        m_changed();
    }
}

void ImageInteraction::drawSelection(QPainter &painter) const
{
    if (m_studio.tool() != Tool::Select)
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
    // The 2-wide pen is centred on this line, so the frame covers 1 to 3 points outside the image.
    painter.drawRect(rect.adjusted(-2, -2, 2, 2));
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::white);
    painter.drawRect(squareAround(rect.bottomRight(), handleDrawnSize));
    painter.restore();
}

} // namespace tavlo
