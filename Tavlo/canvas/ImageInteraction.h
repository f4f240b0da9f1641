#pragma once

#include "model/BoardImage.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <optional>

class QPainter;

namespace tavlo {

class Studio;

// The Select tool's work on the board's images: a click selects the topmost image under it,
// a drag moves it, the corner handle resizes it keeping its aspect, arrows nudge it and Delete
// removes it. Each move or resize is one undoable edit; selecting records nothing.
class ImageInteraction
{
public:
    // `changed` asks for the view to be drawn again.
    ImageInteraction(Studio &studio, std::function<void()> changed);

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    // The selected image, while the board still has it.
    const BoardImage *selectedImage() const;
    void select(const QUuid &id);
    void clearSelection();

    // Whether a board point is on the selected image's resize handle, which overhangs the
    // image's corner, and so the board's edge when the image is there.
    bool isOnHandle(QPointF boardPoint) const;
    // A press, drag and release of the Select tool, in board points.
    void begin(QPointF boardPoint);
    void drag(QPointF boardPoint);
    void finish();
    // False when the arrows are not the selection's: another tool, or nothing selected.
    bool nudge(double dx, double dy);
    void deleteSelection();

    // The dashed frame and the resize handle, with the Select tool only; `painter` draws in
    // board points.
    void drawSelection(QPainter &painter) const;

private:
    Studio &m_studio;
    std::function<void()> m_changed;
    std::optional<QUuid> m_selectedID;
    std::optional<QRectF> m_startRect;
    std::optional<QPointF> m_startPoint;
    bool m_resizing = false;
};

} // namespace tavlo
