#include "ink/InkRaster.h"

#include "ink/Renderer.h"

namespace tavlo {

struct ActiveStroke::Data {
    Ink ink;
    bool dark = false;
    QTransform transform;
    QRect bounds;
    int count = 0;
};

void rasterizeInk(const Ink &, bool, QImage &, const QTransform &, const QRect &) { }
void rasterizeInks(const InkList &, bool, QImage &, const QTransform &, const QRect &) { }
void rasterizeInks(std::span<const Ink>, bool, QImage &, const QTransform &, const QRect &) { }
void compositeInkLayer(const InkList &, const Ink *, bool, QImage &, const QTransform &,
                       const QRect &)
{
}

QRect deviceBounds(const Ink &ink, const QTransform &boardToImage)
{
    const QRectF b = Renderer::bounds(ink);
    if (b.isNull())
        return QRect();
    return boardToImage.mapRect(b).toAlignedRect();
}

ActiveStroke::ActiveStroke(const Ink &ink, bool dark, const QTransform &boardToDevice)
    : d(std::make_unique<Data>())
{
    d->ink = ink;
    d->dark = dark;
    d->transform = boardToDevice;
}

ActiveStroke::~ActiveStroke() = default;

QRect ActiveStroke::append(const Sample &)
{
    ++d->count;
    return QRect();
}

QRect ActiveStroke::deviceBounds() const { return d->bounds; }
int ActiveStroke::sampleCount() const { return d->count; }
void ActiveStroke::apply(QImage &, const QPoint &, const QRect &) const { }

} // namespace tavlo
