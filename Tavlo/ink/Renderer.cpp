/*
 * Turns a board into pixels through a QPainter: paper with its dot grid first, then images, then
 * ink. Ink takes one of two routes. Where the painter writes into a premultiplied ARGB image under
 * a plain scale and shift, the coverage rasterizer draws into that image directly; otherwise the
 * nib stamps are gathered into a path and filled. Both routes take their nib size from the same
 * width function, so a change there alters both. A whole board keeps its ink in a separate layer,
 * because the eraser would otherwise clear the paper and images below.
 */
#include "ink/Renderer.h"

#include "base/Workers.h"
#include "ink/Coverage.h"
#include "ink/InkRaster.h"
#include "ink/RenderStop.h"
#include "platform/ImageCodec.h"
#include "platform/ImageShrink.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <new>

namespace tavlo::Renderer {

// The width is linear in pressure, and pressure is interpolated linearly between samples, so a
// nib's size also changes linearly along a segment. NibHull relies on that when it takes the hull
// of two end nibs as the swept shape.
double nibWidth(const Sample &sample, const Ink &ink)
{
    if (ink.tool == Tool::Highlighter || ink.tool == Tool::Eraser)
        return ink.width;
    return ink.width * (pressureBase + pressureGain * sample.pressure);
}

// The lower bound keeps thin strokes from needing huge numbers of stamps and gives stampCount() a
// usable divisor even at zero width.
double stampSpacing(const Ink &ink)
{
    return std::max(spacingFactor * ink.width, minimumSpacing);
}

// Counts the stamps after a's own, with b's included. At a spacing of 0.4, samples 1.0 apart give
// ceil(2.5) = 3 stamps. Coincident samples still give one, and so does a NaN distance, since the
// test is written to fail for it.
int stampCount(const Sample &a, const Sample &b, const Ink &ink)
{
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    const double c = std::ceil(d / stampSpacing(ink));
    // Samples are clamped to the canvas, so the count is bounded; the guard only keeps a
    // corrupt value from overflowing the conversion.
    if (!(c >= 2))
        return 1;
    return int(std::min(c, 1e8));
}

void stamp(const Sample &sample, const Ink &ink, QPainterPath &into)
{
    const double w = nibWidth(sample, ink);
    double h = 0;
    switch (ink.tool) {
    case Tool::Chisel:
        h = chiselNibHeight * w;
        break;
    case Tool::Highlighter:
        h = highlighterNibHeight * w;
        break;
    // Every tool without a rectangular nib, the eraser included, stamps a circle; the angle has no
    // effect on it.
    default:
        into.addEllipse(QRectF(sample.x - 0.5 * w, sample.y - 0.5 * w, w, w));
        return;
    }
    // Qt applies the last added operation first, so the rectangle is turned about its own centre
    // at the origin and only then moved to the sample. Swapping the two calls would swing it
    // around the board's origin.
    QTransform t;
    t.translate(sample.x, sample.y);
    t.rotate(ink.angle);
    into.addPolygon(t.map(QPolygonF(QRectF(-0.5 * w, -0.5 * h, w, h))));
    into.closeSubpath();
}

Sample segmentStamp(const Sample &a, const Sample &b, int i, int steps)
{
    // The last stamp is b itself rather than an interpolated value, so rounding can't shift the
    // joint with the next segment. Before that, step 1 of 4 between pressures 0.2 and 0.6 gives
    // 0.3.
    if (i >= steps)
        return b;
    const double t = double(i) / steps;
    return Sample { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                    a.pressure + (b.pressure - a.pressure) * t };
}

void segment(const Sample &a, const Sample &b, const Ink &ink, QPainterPath &into)
{
    const int steps = stampCount(a, b, ink);
    // Starts at 1 because a's nib is already in the path, either as the end of the previous
    // segment or as the first stamp laid by makePath().
    for (int i = 1; i <= steps; ++i)
        stamp(segmentStamp(a, b, i, steps), ink, into);
}

QPainterPath makePath(const Ink &ink)
{
    QPainterPath path;
    // Neighbouring stamps overlap heavily; the winding rule unites them, where the odd-even
    // default would leave holes in the overlaps.
    path.setFillRule(Qt::WindingFill);
    const SampleVector &samples = ink.sampleList();
    if (samples.empty())
        return path;
    stamp(samples.front(), ink, path);
    for (std::size_t i = 1; i < samples.size(); ++i)
        segment(samples[i - 1], samples[i], ink, path);
    return path;
}

QRectF bounds(const Ink &ink)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty())
        return QRectF();
    double minX = samples.front().x, maxX = minX;
    double minY = samples.front().y, maxY = minY;
    for (const Sample &s : samples) {
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    // A nib is centred on its sample, so the margin is added on all four sides. The extra 1 in the
    // size below gives a single sample or a perfectly straight stroke an extent of its own before
    // the margin.
    const double m = ink.width + boundsMargin;
    return QRectF(minX, minY, maxX - minX + 1, maxY - minY + 1).adjusted(-m, -m, m, m);
}

// Two colours count as black: pure black, and a dark blue near (0.12, 0.16, 0.23). For the latter,
// 0.121 passes as a red value and 0.125 does not. Fewer than three channels is never black.
bool isBlack(std::span<const double> color)
{
    if (color.size() < 3)
        return false;
    const double r = color[0], g = color[1], b = color[2];
    if (std::abs(r) < 1e-5 && std::abs(g) < 1e-5 && std::abs(b) < 1e-5)
        return true;
    return std::abs(r - 0.12) < 0.002 && std::abs(g - 0.16) < 0.002 && std::abs(b - 0.23) < 0.002;
}

// The result is opaque for every tool; a highlighter's translucency is applied later, when the
// shape is laid down. The stored ink colour is not changed, so the same stroke can be drawn for
// light and dark boards.
QColor fillColor(const Ink &ink, bool dark)
{
    if (dark && isBlack(ink.color))
        return QColor(255, 255, 255);
    const auto channel = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(ink.color[0])), float(channel(ink.color[1])),
                            float(channel(ink.color[2])), 1.0f);
}

namespace {

// The image a painter writes straight into, when the rasterizer may draw there instead.
QImage *rasterTarget(QPainter &painter)
{
    // The device type has to be checked before the cast below. Composition mode and opacity are
    // not examined here; stroke() and stampDots() test those themselves.
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (painter.deviceTransform().type() > QTransform::TxScale)
        return nullptr;
    return image;
}

QRect deviceClip(QPainter &painter, const QImage &image)
{
    QRect clip = image.rect();
    // The clip is reported in the painter's logical coordinates, so it is mapped to device pixels
    // and rounded outwards to keep partly covered edge pixels. A clip of another shape counts as
    // its bounding rectangle.
    if (painter.hasClipping())
        clip &= painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect();
    return clip;
}

// A given path stands in for makePath(ink) and saves building it again; null builds it here. The
// painter's state is restored on return.
void fillVector(const Ink &ink, bool dark, QPainter &painter, const QPainterPath *path)
{
    const QPainterPath made = path ? QPainterPath() : makePath(ink);
    const QPainterPath &shape = path ? *path : made;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (ink.tool == Tool::Eraser) {
        // This mode removes the destination in proportion to the source's alpha, so the brush only
        // has to be opaque; its black never shows.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setBrush(QColor(0, 0, 0));
    } else {
        painter.setBrush(fillColor(ink, dark));
        // Multiplies the caller's opacity instead of replacing it. The stroke is filled as one
        // path, so its own overlaps don't darken.
        if (ink.tool == Tool::Highlighter)
            painter.setOpacity(painter.opacity() * highlighterOpacity);
    }
    QPainterPath winding = shape;
    winding.setFillRule(Qt::WindingFill);
    painter.drawPath(winding);
    painter.restore();
}

// Where every dot lands on the same fraction of a pixel (a whole-pixel shift into an
// image, nothing clipped), the dots are one antialiased stamp, drawn once and laid over
// the paper with the same source-over arithmetic the painter uses: tens of thousands of
// ellipse fills on a large board cost as much as all its ink.
bool stampDots(QPainter &painter, const QColor &color, int x0, int xEnd, int y0, int yEnd,
               int pitch)
{
    QImage *image = rasterTarget(painter);
    const QTransform t = painter.deviceTransform();
    // Each condition guards the shortcut of writing pixels without the painter. Returning false
    // here leaves the target untouched, and paper() then draws the dots as ellipses.
    if (!image || painter.hasClipping() || t.type() > QTransform::TxTranslate
        || t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy()) || std::abs(t.dx()) > 1e6
        || std::abs(t.dy()) > 1e6
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.opacity() < 1.0)
        return false;
    // The dot is drawn at (2, 2) in a 6 × 6 stamp, leaving room around it for antialiased edge
    // pixels. The margin is subtracted again when the offsets are stored.
    constexpr int margin = 2, side = 6;
    QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
    if (stamp.isNull())
        return false;
    stamp.fill(Qt::transparent);
    {
        QPainter dot(&stamp);
        dot.setPen(Qt::NoPen);
        dot.setBrush(color);
        dot.setRenderHint(QPainter::Antialiasing, true);
        dot.drawEllipse(QRectF(margin, margin, gridDotSize, gridDotSize));
    }
    struct Texel {
        int dx, dy;
        QRgb value;
    };
    std::vector<Texel> texels;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            if (const QRgb v = stamp.pixel(i, j); v != 0)
                texels.push_back({ i - margin, j - margin, v });
        }
    }
    const int ox = int(t.dx()), oy = int(t.dy());
    const int width = image->width(), height = image->height();
    uchar *bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (int y = y0; y < yEnd; y += pitch) {
        for (int x = x0; x < xEnd; x += pitch) {
            for (const Texel &texel : texels) {
                // A dot at x = 40 with a shift of -10 and stamp column 3 lands on pixel 40 - 10 +
                // 1 = 31. Dots at the image's border can fall partly outside, so every pixel is
                // tested before it is written.
                const int px = x + ox + texel.dx, py = y + oy + texel.dy;
                if (px < 0 || py < 0 || px >= width || py >= height)
                    continue;
                QRgb &d = reinterpret_cast<QRgb *>(bits + py * stride)[px];
                const std::uint32_t alpha = qAlpha(texel.value);
                // Source-over on premultiplied pixels: the texel plus what its alpha lets through.
                // A channel of 100 at alpha 128 over 255 becomes 100 + 127 = 227.
                d = alpha == 255 ? texel.value : texel.value + raster::byteMul(d, 255 - alpha);
            }
        }
    }
    return true;
}

} // namespace

// Draws one stroke straight onto the target, so an eraser stroke here clears whatever is there,
// unlike in board(). The path is used only by the fallback; the rasterizer works from the samples.
void stroke(const Ink &ink, bool dark, QPainter &painter, const QPainterPath *path)
{
    if (ink.sampleCount() == 0)
        return;
    QImage *image = rasterTarget(painter);
    if (image && painter.compositionMode() == QPainter::CompositionMode_SourceOver
        && painter.opacity() >= 1.0) {
        rasterizeInk(ink, dark, *image, painter.deviceTransform(), deviceClip(painter, *image));
        return;
    }
    fillVector(ink, dark, painter, path);
}

void paper(const Board &board, QPainter &painter, const std::optional<QRectF> &rect)
{
    const QSizeF size = effectiveCanvasSize(board);
    const QRectF canvas(0, 0, size.width(), size.height());
    const QRectF area = rect ? rect->intersected(canvas) : canvas;
    if (area.isNull() || area.isEmpty())
        return;
    const bool dark = board.isDark();

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(area, dark ? QColor(0, 0, 0) : QColor(255, 255, 255));
    if (board.grid) {
        const float grey = float(dark ? gridGreyDark : gridGreyLight);
        painter.setBrush(QColor::fromRgbF(grey, grey, grey, 1.0f));
        painter.setRenderHint(QPainter::Antialiasing, true);
        const int pitch = int(gridPitch);
        const int first = int(gridFirstDot);
        // Finds the last dot at or before the edge, so a dot straddling it is still drawn. For
        // instance, a pitch of 20 and a first dot at 10 turn a low edge of 55 into int(2.25) × 20
        // + 10 = 50. Edges before the first dot give the first dot.
        const auto start = [&](double low) {
            return std::max(first, int((low - first) / pitch) * pitch + first);
        };
        const int x0 = start(area.left());
        const int y0 = start(area.top());
        // The end is exclusive and reaches one pitch past the area, but not past the canvas.
        const int xEnd = int(std::min(std::trunc(area.right()) + pitch, std::trunc(size.width())));
        const int yEnd =
                int(std::min(std::trunc(area.bottom()) + pitch, std::trunc(size.height())));
        if (!stampDots(painter, painter.brush().color(), x0, xEnd, y0, yEnd, pitch)) {
            for (int y = y0; y < yEnd; y += pitch) {
                for (int x = x0; x < xEnd; x += pitch)
                    painter.drawEllipse(QRectF(x, y, gridDotSize, gridDotSize));
            }
        }
    }
    painter.restore();
}

namespace {

// Where an image lands in the painter's device, and the pixel size it is decoded at there.
struct ImageJob {
    // Points into the caller's list, which must stay unchanged while the jobs are in use.
    const BoardImage *image;
    QSize drawn;
};

// Kept fractional because it only serves the overlap test. Without a device it is empty, so no
// image passes.
QRectF visibleDeviceArea(QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    QRectF area(0, 0, device ? device->width() : 0, device ? device->height() : 0);
    if (painter.hasClipping())
        area &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
    return area;
}

} // namespace

// Works in batches: decode several images in parallel, draw them in list order, free them, go on.
// This bounds the memory held by bitmaps while later images still cover earlier ones.
void images(const std::vector<BoardImage> &list, QPainter &painter, std::size_t *undecoded)
{
    const QTransform transform = painter.deviceTransform();
    const QRectF visible = visibleDeviceArea(painter);
    std::vector<ImageJob> jobs;
    for (const BoardImage &image : list) {
        const QRectF drawn = transform.mapRect(QRectF(image.x, image.y, image.width, image.height));
        // An image that cannot show is never decoded.
        if (!drawn.intersects(visible))
            continue;
        // The small tolerance absorbs rounding in the transform: a length of 100.0000001 gives 100
        // pixels, not 101. The clamp keeps very thin images at one pixel and the conversion to int
        // in range.
        const auto side = [](double length) {
            return int(std::clamp(std::ceil(length - 1e-6), 1.0, 65536.0));
        };
        jobs.push_back({ &image, QSize(side(drawn.width()), side(drawn.height())) });
    }
    ImageShrinkSession decoder;
    // The stop is thread-local, so the decoding threads would not see this thread's by asking for
    // it; they use this copy.
    const std::stop_token stop = renderStopToken();
    std::vector<QImage> bitmaps;
    std::size_t drawnCount = 0;
    for (std::size_t first = 0; first < jobs.size() && !renderStopRequested();) {
        std::size_t end = first;
        qint64 bytes = 0;
        // Estimates four bytes per pixel, so 1000 × 500 counts as 2,000,000. The product is taken
        // in 64 bits because two sides of 65536 overflow an int.
        const auto bitmapBytes = [&](std::size_t i) {
            const QSize drawn = jobs[i].drawn;
            return std::min(qint64(drawn.width()) * drawn.height(), imagePixelLimit) * 4;
        };
        // The first image is taken without a test, so one larger than the whole budget gets a
        // batch to itself and the loop still advances.
        do {
            bytes += bitmapBytes(end++);
        } while (end < jobs.size() && bytes + bitmapBytes(end) <= imageBitmapBytes);
        // One slot per image, sized before the threads start: each call writes only its own slot
        // and needs no lock.
        bitmaps.assign(end - first, QImage());
        // Each image at the size it is drawn: the decoder averages the pixels each output
        // pixel covers as the rows arrive, and never enlarges, so an image drawn at or above
        // its own size is drawn from its full bitmap, exactly as the painter would draw it.
        forEachInParallel(
                end - first,
                [&](std::size_t i) {
                    if (stop.stop_requested())
                        return;
                    const ImageJob &job = jobs[first + i];
                    DisplayBitmap shown = decoder.decode(job.image->png, job.drawn);
                    // A sound image left out for want of memory would be a wrong picture, not
                    // a damaged image: the whole render gives up instead.
                    if (shown.outOfMemory)
                        throw std::bad_alloc();
                    bitmaps[i] = std::move(shown.image);
                },
                std::min(workerCount(), imageThreads));
        // Drawing stays on this thread, as the painter is shared. Slots left null by a failed or
        // stopped decode are passed over.
        for (std::size_t i = first; i < end && !renderStopRequested(); ++i) {
            const QImage &bitmap = bitmaps[i - first];
            if (bitmap.isNull())
                continue;
            ++drawnCount;
            const BoardImage &image = *jobs[i].image;
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(image.x, image.y, image.width, image.height), bitmap);
            painter.restore();
        }
        bitmaps.clear();
        first = end;
    }
    // Counts everything not drawn, including images outside the visible area: of five, one off
    // screen and one undecodable give 2.
    if (undecoded)
        *undecoded = list.size() - drawnCount;
}

void board(const Board &board, const Ink *active, QPainter &painter, std::size_t *undecoded)
{
    paper(board, painter);
    images(board.imageList(), painter, undecoded);
    const bool dark = board.isDark();

    if (QImage *image = rasterTarget(painter)) {
        compositeInkLayer(board.strokes, active, dark, *image, painter.deviceTransform(),
                          deviceClip(painter, *image));
        return;
    }

    // Any other device or transform: an offscreen layer of the canvas, filled as paths.
    const QSizeF size = effectiveCanvasSize(board);
    // The layer covers only the part of the canvas that falls on the device, in device pixels.
    const QRect layerRect = painter.deviceTransform()
                                    .mapRect(QRectF(0, 0, size.width(), size.height()))
                                    .toAlignedRect()
                                    .intersected(QRect(0, 0, painter.device()->width(),
                                                       painter.device()->height()));
    if (layerRect.isEmpty())
        return;
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        throw std::bad_alloc(); // the ink would be missing from the picture
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        // Strokes are mapped to the device as usual, then shifted so the layer's corner becomes
        // (0, 0). With the layer at (30, 20), device point (35, 20) is layer pixel (5, 0).
        layerPainter.setTransform(painter.deviceTransform()
                                  * QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
        for (const Ink &ink : board.strokes)
            fillVector(ink, dark, layerPainter, nullptr);
        if (active)
            fillVector(*active, dark, layerPainter, nullptr);
    }
    painter.save();
    // The layer already holds device pixels, so the board's transform must not be applied a second
    // time.
    painter.resetTransform();
    painter.drawImage(layerRect.topLeft(), layer);
    painter.restore();
}

} // namespace tavlo::Renderer
