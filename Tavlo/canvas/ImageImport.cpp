#include "canvas/Canvas.h"

#include <QMimeData>

namespace tavlo {

bool Canvas::insertImage(const QMimeData *, std::optional<QPointF>)
{
    return false;
}

QStringList Canvas::imageFilePaths(const QMimeData *)
{
    return {};
}

bool Canvas::holdsImage(const QMimeData *)
{
    return false;
}

void Canvas::dragEnterEvent(QDragEnterEvent *) { }
void Canvas::dragMoveEvent(QDragMoveEvent *) { }
void Canvas::dropEvent(QDropEvent *) { }

} // namespace tavlo
