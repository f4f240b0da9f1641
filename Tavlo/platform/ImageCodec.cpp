#include "platform/ImageCodec.h"
#include "platform/ImageFormat.h"
#include "platform/PngReading.h"

#include <QBuffer>
#include <QImageReader>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace tavlo {

// The format is decided here from the signature rather than by asking every installed
// plugin: a plugin that merely guesses (TGA, SVG and others) never gets to parse board data.
QByteArray formatOf(const QByteArray &bytes)
{
    const auto startsWith = [&bytes](const char *magic, qsizetype length, qsizetype at = 0) {
        return bytes.size() >= at + length
                && std::memcmp(bytes.constData() + at, magic, std::size_t(length)) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8))
        return pngChunkLengthsFit(bytes) ? QByteArrayLiteral("png") : QByteArray();
    if (startsWith("\xff\xd8\xff", 3))
        return QByteArrayLiteral("jpeg");
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6))
        return QByteArrayLiteral("gif");
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        return QByteArrayLiteral("tiff");
    if (startsWith("BM", 2))
        return QByteArrayLiteral("bmp");
    if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8))
        return QByteArrayLiteral("webp");
    return {};
}

namespace {

// Room for the widest pixel Qt decodes into (four 32-bit float channels), so every image
// within the pixel limit is allowed, 16-bit PNGs included.
int allocationLimitMiB(qint64 pixelLimit)
{
    const qint64 bytes = pixelLimit * 16;
    return int(std::min<qint64>(bytes / (1024 * 1024) + 1, 1 << 30));
}

// Returns the header size of an image within the limit, with `reader` positioned to read
// it; nothing when the data is not an image we read or claims too many pixels.
std::optional<QSize> prepare(QImageReader &reader, const QByteArray &format, qint64 pixelLimit)
{
    if (format.isEmpty())
        return std::nullopt;
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (qint64(size.width()) * qint64(size.height()) > pixelLimit)
        return std::nullopt;
    reader.setAllocationLimit(allocationLimitMiB(pixelLimit));
    return size;
}

} // namespace

namespace {

QtMessageHandler previousHandler = nullptr;

void dropImageWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg && type != QtCriticalMsg && context.category
        && std::strcmp(context.category, "qt.gui.imageio") == 0
        && text.startsWith(QLatin1String("libpng warning:")))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

void quietImageWarnings()
{
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(dropImageWarnings);
        return true;
    }();
    (void)installed;
}

std::optional<QSize> imageHeaderSize(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty())
        return std::nullopt;
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

QImage decodeImage(const QByteArray &bytes, qint64 pixelLimit)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!prepare(reader, formatOf(bytes), pixelLimit))
        return {};
    QImage image = reader.read();
    // A multi-frame format may hold a first frame other than the header's size.
    if (image.isNull() || qint64(image.width()) * qint64(image.height()) > pixelLimit)
        return {};
    return image;
}

} // namespace tavlo
