#pragma once

#include "model/BoardImage.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QMimeData;

namespace tavlo {

// What pasted or dropped data gives: a PNG ready to store, or why there is none.
struct ImportedImage {
    QByteArray png; // always PNG, whatever the source format was
    QSize pixels; // its size in pixels
    QString message; // empty when there is an image
    bool beep = false; // an unusable or missing image beeps; a too large one only says so
    bool ok() const { return message.isEmpty(); }
};

// Takes the first usable image of `data` (image files, then PNG, then TIFF, then any image
// object), checks every limit before decoding, and re-encodes it as PNG. `onBoard` are the
// board's images, which the new one must fit beside. Blocks while the image is decoded.
ImportedImage importImage(const QMimeData *data, const std::vector<BoardImage> &onBoard);

// Where an imported image of `pixels` goes: one pixel per point, shrunk to fit a 900 × 700
// box and the canvas, centred at `centre` and pushed inside the canvas.
QRectF placeImage(QSize pixels, QSizeF canvas, QPointF centre);

// The local files of `data` whose names say they are images, in order.
QStringList imageFilePaths(const QMimeData *data);
// Whether a drag of `data` may be dropped: an image file, PNG or TIFF data.
bool holdsImage(const QMimeData *data);

} // namespace tavlo
