#include "canvas/Canvas.h"

#include "model/BoardLimits.h"
#include "platform/Dialogs.h"
#include "platform/ImageCodec.h"
#include "platform/PngWriter.h"
#include "studio/Studio.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <numeric>

namespace tavlo {

namespace {

// Source data is held to the limit of the stored image: anything larger could not be kept.
const qint64 sourceByteLimit = maxImageBytes;
const double placementMaxWidth = 900;
const double placementMaxHeight = 700;

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

QString tooLarge()
{
    return QStringLiteral("Image is too large (25 MB maximum)");
}

QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

// Why an import found nothing: either no image at all, or one that could not be used.
enum class Found { Nothing, Unusable };

} // namespace

QStringList Canvas::imageFilePaths(const QMimeData *data)
{
    static const QMimeDatabase types;
    QStringList images;
    for (const QString &path : localFiles(data)) {
        if (types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
                    .name()
                    .startsWith(QLatin1String("image/")))
            images << path;
    }
    return images;
}

bool Canvas::holdsImage(const QMimeData *data)
{
    if (!data)
        return false;
    return !imageFilePaths(data).isEmpty() || data->hasFormat(pngType) || data->hasFormat(tiffType);
}

bool Canvas::insertImage(const QMimeData *mime, std::optional<QPointF> centre)
{
    commit();

    auto fail = [this](Found found) {
        if (Dialogs *dialogs = m_studio->dialogs())
            dialogs->beep();
        m_studio->setInputStatus(found == Found::Unusable
                                         ? QStringLiteral("Image is invalid or exceeds 32 megapixels")
                                         : QStringLiteral("Clipboard does not contain an image"));
        return false;
    };

    // Every size limit is checked before anything is decoded. A source given as bytes is
    // decoded and re-encoded in one pass; only an image object the clipboard offers in no
    // byte form is held as a bitmap.
    QByteArray source;
    QImage bitmap;
    const QStringList files = localFiles(mime);
    const QStringList imageFiles = imageFilePaths(mime);
    if (!imageFiles.isEmpty()) {
        QFile file(imageFiles.first());
        const QFileInfo info(file);
        // Opening a named pipe would wait for a writer, with the window frozen.
        if (info.exists() && !info.isFile())
            return fail(Found::Nothing);
        if (info.exists() && info.size() > sourceByteLimit) {
            m_studio->setInputStatus(tooLarge());
            return false;
        }
        if (!file.open(QIODevice::ReadOnly))
            return fail(Found::Nothing);
        source = file.read(sourceByteLimit + 1);
        if (source.size() > sourceByteLimit) {
            m_studio->setInputStatus(tooLarge());
            return false;
        }
        if (!imageHeaderSize(source))
            return fail(Found::Nothing);
    } else if (!files.isEmpty()) {
        // Files, none of them an image: whatever comes with them (a file icon) is not the
        // user's picture.
        return fail(Found::Nothing);
    } else {
        const QString type = mime && mime->hasFormat(pngType)    ? pngType
                : mime && mime->hasFormat(tiffType) ? tiffType
                                                    : QString();
        const QByteArray bytes = type.isEmpty() ? QByteArray() : mime->data(type);
        if (bytes.size() > sourceByteLimit) {
            m_studio->setInputStatus(tooLarge());
            return false;
        }
        if (!bytes.isEmpty() && imageHeaderSize(bytes)) {
            source = bytes;
        } else if (mime && mime->hasImage()) {
            bitmap = qvariant_cast<QImage>(mime->imageData());
            // The platform offers an image object only by decoding the data it holds; a null
            // one means that data was broken, so there never was an image.
            if (bitmap.isNull())
                return fail(Found::Nothing);
            if (qint64(bitmap.width()) * bitmap.height() > imagePixelLimit)
                return fail(Found::Unusable);
        } else {
            return fail(Found::Nothing);
        }
    }

    // Stored bytes are always PNG, whatever the source format was.
    std::optional<ReencodedImage> encoded;
    if (!source.isEmpty()) {
        encoded = reencodeAsPng(source);
        // A readable header is not yet an image: data broken further on never made one.
        // Only an image over the pixel limit, or one whose encoding failed, is "invalid".
        if (!encoded) {
            const std::optional<QSize> size = imageHeaderSize(source);
            const bool overLimit = size && qint64(size->width()) * size->height() > imagePixelLimit;
            if (!overLimit && !isDecodableImage(source))
                return fail(Found::Nothing);
        }
    } else if (std::optional<QByteArray> bytes = encodePng(bitmap))
        encoded = ReencodedImage { bitmap.size(), *bytes };
    if (!encoded)
        return fail(Found::Unusable);
    const QByteArray &png = encoded->png;
    if (png.size() > sourceByteLimit) {
        m_studio->setInputStatus(tooLarge());
        return false;
    }

    const std::vector<BoardImage> &images = m_studio->board().imageList();
    const qint64 bytesOnBoard = std::accumulate(
            images.begin(), images.end(), qint64(0),
            [](qint64 sum, const BoardImage &image) { return sum + image.png.size(); });
    if (qint64(images.size()) >= maxImageCount
        || bytesOnBoard + png.size() > maxImageBytesPerBoard) {
        m_studio->setInputStatus(QStringLiteral("Board image limit reached (100 images / 100 MB)"));
        return false;
    }

    // Bitmaps have no point size here: one pixel is one point.
    const double iw = encoded->size.width();
    const double ih = encoded->size.height();
    const QSizeF canvasSize = effectiveCanvasSize(m_studio->board());
    const double cw = canvasSize.width();
    const double ch = canvasSize.height();
    const double scale = std::min({ std::min(cw, placementMaxWidth) / std::max(1.0, iw),
                                    std::min(ch, placementMaxHeight) / std::max(1.0, ih), 1.0 });
    const double w = std::max(1.0, iw * scale);
    const double h = std::max(1.0, ih * scale);
    const QPointF middle = centre ? *centre : visibleCentre();

    BoardImage image;
    image.id = QUuid::createUuid();
    image.png = png;
    image.width = w;
    image.height = h;
    image.x = std::min(std::max(0.0, middle.x() - w / 2), std::max(0.0, cw - w));
    image.y = std::min(std::max(0.0, middle.y() - h / 2), std::max(0.0, ch - h));

    m_studio->addImage(image);
    m_studio->select(Tool::Select);
    m_selectedImageID = image.id;
    m_studio->setInputStatus(QStringLiteral("Image added · drag to move, corner handle to resize"));
    update();
    return true;
}

void Canvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (holdsImage(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Canvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (holdsImage(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Canvas::dropEvent(QDropEvent *event)
{
    if (!holdsImage(event->mimeData())) {
        event->ignore();
        return;
    }
    const bool added = insertImage(event->mimeData(), widgetToBoard(event->position()));
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(added);
    if (added) {
        // Delete and the arrows act on the new image at once.
        window()->raise();
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tavlo
