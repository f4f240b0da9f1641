/*
 * Turns image data that is pasted or dropped into an image on the board, selected and ready to
 * move. During a drag the handlers only answer whether a drop would be taken. The drop maps its
 * point to the board and hands over to insertImage(), which asks the Studio for permission again.
 */
#include "canvas/Canvas.h"

#include "canvas/ImageImport.h"
#include "platform/Dialogs.h"
#include "studio/Studio.h"

#include <QDragEnterEvent>
#include <QDropEvent>

namespace tavlo {

bool Canvas::insertImage(const QMimeData *mime, std::optional<QPointF> centre)
{
    // Refused as a whole: no status, no tool switch, no selection.
    if (!m_studio->allows(Input::BoardEdit))
        return false;
    // A stroke still in progress goes onto the board before the image does.
    commit();
    const ImportedImage imported = importImage(mime, m_studio->board().imageList());
    if (!imported.ok()) {
        if (imported.beep) {
            if (Dialogs *dialogs = m_studio->dialogs())
                dialogs->beep();
        }
        m_studio->setInputStatus(imported.message);
        return false;
    }
    const QRectF place = placeImage(imported.pixels, effectiveCanvasSize(m_studio->board()),
                                    centre ? *centre : visibleCentre());
    BoardImage image;
    image.id = QUuid::createUuid();
    image.png = imported.png;
    image.x = place.x();
    image.y = place.y();
    image.width = place.width();
    image.height = place.height();

    m_studio->addImage(image);
    m_studio->select(Tool::Select);
    m_images.select(image.id);
    m_studio->setInputStatus(QStringLiteral("Image added · drag to move, corner handle to resize"));
    return true;
}

void Canvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_studio->allows(Input::BoardEdit) && holdsImage(event->mimeData())) {
        // Always a copy, whatever the source proposes: after a move, the source may delete its
        // original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Canvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_studio->allows(Input::BoardEdit) && holdsImage(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Canvas::dropEvent(QDropEvent *event)
{
    if (!m_studio->allows(Input::BoardEdit) || !holdsImage(event->mimeData())) {
        event->ignore();
        return;
    }
    // At zoom 2 and pixel ratio 1, scrolled to board point (100, 50), a drop at widget point (40,
    // 20) centres on (120, 60).
    const bool added = insertImage(event->mimeData(), widgetToBoard(event->position()));
    event->setDropAction(Qt::CopyAction);
    // The import can still fail after the drag was accepted; the source then learns that nothing
    // was taken.
    event->setAccepted(added);
    if (added) {
        // Delete and the arrows act on the new image at once.
        window()->raise();
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tavlo
