#pragma once

#include "model/Ink.h"

#include <QUuid>

#include <optional>

namespace tavlo {

// What the Studio asks of the drawing view, for what only the view holds: the stroke in
// progress and the selection. Everything else, its cached ink included, the view learns from
// Studio::changed(), like every other view. The Studio never owns the view: it keeps the
// link it was given with Studio::setCanvas() and skips every step while there is none.
//
// Lifetime: the view must call studio->setCanvas(nullptr) in its destructor. When the
// implementation is also a QObject the Studio additionally watches it through a QPointer,
// so a forgotten detach cannot leave a dangling link once the QObject part is gone.
class CanvasLink
{
public:
    // Finish a stroke in progress now; the view hands it to Studio::finish(). No-op when
    // nothing is being drawn. The Studio calls it before any operation that reads or
    // replaces the board as a whole (undo, redo, clear, document commands, tool switch).
    virtual void commit() = 0;
    // The image the user selected with the Select tool, if any.
    virtual std::optional<QUuid> selectedImageID() const = 0;
    virtual void clearSelection() = 0;
    // The zoom that fits the whole board into the visible area, or nothing while the view
    // has no size yet.
    virtual std::optional<double> fitZoom() const = 0;

    virtual ~CanvasLink() = default;
};

} // namespace tavlo
