#include "ink/BoardPng.h"

#include "base/FreshMemory.h"
#include "ink/Renderer.h"
#include "platform/PngWriter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

namespace tavlo {

namespace {

struct Mapping {
    char *data;
    std::size_t size;
};

// A transparent image in memory of its own, which takes huge pages: a 4096² export paid a
// trap per 4 KB page of its 64 MB, a third of the whole command's time. Fresh mappings are
// zeroed, which is transparent already.
QImage freshImage(int width, int height)
{
    const qsizetype stride = qsizetype(width) * 4;
    const std::size_t size = std::size_t(stride) * std::size_t(height);
    if (char *data = mapFresh(size)) {
        auto *mapping = new Mapping { data, size };
        return QImage(
                reinterpret_cast<uchar *>(data), width, height, stride,
                QImage::Format_ARGB32_Premultiplied,
                [](void *info) {
                    auto *m = static_cast<Mapping *>(info);
                    unmapFresh(m->data, m->size);
                    delete m;
                },
                mapping);
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

std::optional<QImage> renderBoardImage(const Board &board, std::size_t *undecoded)
{
    const QSizeF size = effectiveCanvasSize(board);
    // Whole pixels, fraction dropped; a board file cannot hold more than 8192 per side,
    // the guard only keeps a corrupt value from overflowing the conversion.
    if (!(size.width() >= 1 && size.height() >= 1) || size.width() > 65536 || size.height() > 65536)
        return std::nullopt;
    const int width = int(std::trunc(size.width()));
    const int height = int(std::trunc(size.height()));
    QImage image = freshImage(width, height);
    if (image.isNull())
        throw std::bad_alloc(); // within the size a board may have, only memory refuses it
    QPainter painter(&image);
    if (!painter.isActive())
        return std::nullopt;
    Renderer::board(board, nullptr, painter, undecoded);
    painter.end();
    return image;
}

std::optional<QImage> renderThumbnail(const Board &board, int size, std::size_t *undecoded)
{
    const QSizeF canvas = effectiveCanvasSize(board);
    if (size < 1 || size > maxThumbnailSize || !(canvas.width() >= 1 && canvas.height() >= 1)
        || canvas.width() > 65536 || canvas.height() > 65536)
        return std::nullopt;
    const double scale = std::min({ 1.0, size / canvas.width(), size / canvas.height() });
    const int width = std::max(1, int(std::lround(canvas.width() * scale)));
    const int height = std::max(1, int(std::lround(canvas.height() * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive())
        return std::nullopt;
    painter.scale(width / canvas.width(), height / canvas.height());
    Renderer::board(board, nullptr, painter, undecoded);
    painter.end();
    return image;
}

std::optional<QByteArray> renderPNG(const Board &board, std::size_t *undecoded)
{
    const std::optional<QImage> image = renderBoardImage(board, undecoded);
    if (!image)
        return std::nullopt;
    return encodePng(*image);
}

} // namespace tavlo
