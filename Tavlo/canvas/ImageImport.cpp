#include "canvas/ImageImport.h"

#include "model/BoardLimits.h"
#include "platform/ImageCodec.h"
#include "platform/PngWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <numeric>

namespace tavlo {

namespace {

// Source data is held to the limit of the stored image: anything larger could not be kept.
const qint64 sourceByteLimit = maxImageBytes;
const double placementMaxWidth = 900;
const double placementMaxHeight = 700;

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

qint64 megabytes(qint64 bytes)
{
    return bytes / 1'000'000;
}

ImportedImage tooLarge()
{
    return { {},
             {},
             QStringLiteral("Image is too large (%1 MB maximum)").arg(megabytes(maxImageBytes)),
             false };
}

// Nothing that could be an image at all.
ImportedImage nothing()
{
    return { {}, {}, QStringLiteral("Clipboard does not contain an image"), true };
}

// An image, but one that cannot be kept.
ImportedImage unusable()
{
    return { {},
             {},
             QStringLiteral("Image is invalid or exceeds %1 megapixels")
                     .arg(imagePixelLimit / 1'000'000),
             true };
}

ImportedImage boardFull()
{
    return { {},
             {},
             QStringLiteral("Board image limit reached (%1 images / %2 MB)")
                     .arg(maxImageCount)
                     .arg(megabytes(maxImageBytesPerBoard)),
             false };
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

// The bytes of an image file, or why they cannot be used.
std::optional<ImportedImage> readImageFile(const QString &path, QByteArray &source)
{
    QFile file(path);
    const QFileInfo info(file);
    // Opening a named pipe would wait for a writer, with the window frozen.
    if (info.exists() && !info.isFile())
        return nothing();
    if (info.exists() && info.size() > sourceByteLimit)
        return tooLarge();
    if (!file.open(QIODevice::ReadOnly))
        return nothing();
    source = file.read(sourceByteLimit + 1);
    if (source.size() > sourceByteLimit)
        return tooLarge();
    if (!imageHeaderSize(source))
        return nothing();
    return std::nullopt;
}

// The clipboard's bytes (PNG, then TIFF) or, offered in no byte form, its image object.
std::optional<ImportedImage> readImageData(const QMimeData *data, QByteArray &source,
                                           QImage &bitmap)
{
    const QString type = data && data->hasFormat(pngType) ? pngType
            : data && data->hasFormat(tiffType)           ? tiffType
                                                          : QString();
    const QByteArray bytes = type.isEmpty() ? QByteArray() : data->data(type);
    if (bytes.size() > sourceByteLimit)
        return tooLarge();
    if (!bytes.isEmpty() && imageHeaderSize(bytes)) {
        source = bytes;
        return std::nullopt;
    }
    if (!data || !data->hasImage())
        return nothing();
    bitmap = qvariant_cast<QImage>(data->imageData());
    // The platform offers an image object only by decoding the data it holds; a null one
    // means that data was broken, so there never was an image.
    if (bitmap.isNull())
        return nothing();
    if (qint64(bitmap.width()) * bitmap.height() > imagePixelLimit)
        return unusable();
    return std::nullopt;
}

} // namespace

QStringList imageFilePaths(const QMimeData *data)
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

bool holdsImage(const QMimeData *data)
{
    if (!data)
        return false;
    return !imageFilePaths(data).isEmpty() || data->hasFormat(pngType) || data->hasFormat(tiffType);
}

ImportedImage importImage(const QMimeData *data, const std::vector<BoardImage> &onBoard)
{
    // Every size limit is checked before anything is decoded. A source given as bytes is
    // decoded and re-encoded in one pass; only an image object the clipboard offers in no
    // byte form is held as a bitmap.
    QByteArray source;
    QImage bitmap;
    const QStringList imageFiles = imageFilePaths(data);
    std::optional<ImportedImage> refused;
    if (!imageFiles.isEmpty())
        refused = readImageFile(imageFiles.first(), source);
    else if (!localFiles(data).isEmpty())
        // Files, none of them an image: whatever comes with them (a file icon) is not the
        // user's picture.
        refused = nothing();
    else
        refused = readImageData(data, source, bitmap);
    if (refused)
        return *refused;

    std::optional<ReencodedImage> encoded;
    if (!source.isEmpty()) {
        encoded = reencodeAsPng(source);
        // A readable header is not yet an image: data broken further on never made one.
        // Only an image over the pixel limit, or one whose encoding failed, is "invalid".
        if (!encoded) {
            const std::optional<QSize> size = imageHeaderSize(source);
            const bool overLimit = size && qint64(size->width()) * size->height() > imagePixelLimit;
            if (!overLimit && !isDecodableImage(source))
                return nothing();
        }
    } else if (std::optional<QByteArray> bytes = encodePng(bitmap)) {
        encoded = ReencodedImage { bitmap.size(), *bytes };
    }
    if (!encoded)
        return unusable();
    if (encoded->png.size() > sourceByteLimit)
        return tooLarge();

    const qint64 bytesOnBoard = std::accumulate(
            onBoard.begin(), onBoard.end(), qint64(0),
            [](qint64 sum, const BoardImage &image) { return sum + image.png.size(); });
    if (qint64(onBoard.size()) >= maxImageCount
        || bytesOnBoard + encoded->png.size() > maxImageBytesPerBoard)
        return boardFull();
    return { encoded->png, encoded->size, {}, false };
}

QRectF placeImage(QSize pixels, QSizeF canvas, QPointF centre)
{
    // Bitmaps have no point size here: one pixel is one point.
    const double iw = pixels.width();
    const double ih = pixels.height();
    const double cw = canvas.width();
    const double ch = canvas.height();
    const double scale = std::min({ std::min(cw, placementMaxWidth) / std::max(1.0, iw),
                                    std::min(ch, placementMaxHeight) / std::max(1.0, ih), 1.0 });
    const double w = std::max(1.0, iw * scale);
    const double h = std::max(1.0, ih * scale);
    return QRectF(std::min(std::max(0.0, centre.x() - w / 2), std::max(0.0, cw - w)),
                  std::min(std::max(0.0, centre.y() - h / 2), std::max(0.0, ch - h)), w, h);
}

} // namespace tavlo
