/*
 * Fills ink strokes into premultiplied ARGB images with antialiased coverage. A stroke is cut into
 * convex pieces, each piece into crossings on sub-scanlines, and the union of those spans is
 * summed per pixel row and painted once. Whole lists are drawn in horizontal bands that may run in
 * parallel, each thread with its own scratch buffers. ActiveStroke does the same work
 * incrementally: append stores the spans of new pieces, and apply paints a chosen rectangle from
 * them.
 */
#include "ink/InkRaster.h"

#include "base/Workers.h"
#include "ink/Coverage.h"
#include "ink/NibHull.h"
#include "ink/Renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlo {

using namespace raster;

namespace {

// Rounds towards minus infinity for positive b, so sub-scanlines above row 0 land in the right
// row: -1 / 16 gives -1 and -17 / 16 gives -2, where plain division gives 0 and -1.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

Paint paintFor(const Ink &ink, bool dark)
{
    Paint paint;
    if (ink.tool == Tool::Eraser) {
        paint.clear = true;
        return paint;
    }
    // The colour is forced opaque; a highlighter's translucency travels separately in opacity.
    paint.color = Renderer::fillColor(ink, dark).rgb() | 0xff000000u;
    if (ink.tool == Tool::Highlighter)
        paint.opacity = float(Renderer::highlighterOpacity);
    return paint;
}

// Buffers reused from stroke to stroke. first and second hold the crossings of one piece at a
// time, so they must be moved into rows before the next scan overwrites them.
struct Scratch {
    BatchRows rows;
    RowAccumulator accumulator;
    std::vector<float> first, second;
};

Scratch &threadScratch()
{
    // One set per thread lets bands be drawn in parallel without locks.
    thread_local Scratch scratch;
    return scratch;
}

// A target's pixels, addressed in its own coordinates.
struct Pixels {
    uchar *bits;
    qsizetype bytesPerLine;
    QRgb *row(int y) const { return reinterpret_cast<QRgb *>(bits + y * bytesPerLine); }
};

// The vertical device extent of a stroke, for skipping strokes a band does not meet.
struct Extent {
    // The defaults describe an empty extent. Bands start at row 0 or below, so a bottom of -1
    // makes them skip the stroke.
    double top = 0;
    double bottom = -1;
};

Extent strokeExtent(const Ink &ink, const Affine &affine, double reachY)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty())
        return {};
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const Sample &s : samples) {
        const double y = affine.sy * s.y + affine.dy;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    // The extra pixel on each side keeps rounding from hiding a stroke that just touches a band.
    return { lo - reachY - 1, hi + reachY + 1 };
}

// A chisel nib is a thin rectangle: the shape it sweeps between stamps fills the notches
// its separate stamps leave along the stroke's edges, as deep as the stamp spacing, and
// visibly so. Circles differ from their sweep by slivers, and the highlighter's
// translucency scales its notches down, so those tools keep the one hull per segment.
bool stampsApart(const Ink &ink)
{
    return ink.tool == Tool::Chisel;
}

// Draws one stroke into `pixels` within `clip` (target coordinates).
void drawStroke(const Ink &ink, bool dark, const Affine &affine, const Pixels &pixels,
                const QRect &clip, Scratch &scratch)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty() || clip.isEmpty() || !(ink.width > 0))
        return;
    NibHull nib(ink, affine);
    const int subRows = nib.subRows();
    const double reachX = nib.reachX() + 1, reachY = nib.reachY() + 1;

    double top = std::numeric_limits<double>::infinity(), bottom = -top;
    for (const Sample &s : samples) {
        const double y = affine.sy * s.y + affine.dy;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Limits the work to rows that both the stroke and the clip cover. QRect::bottom() is
    // inclusive, hence the + 1: with 16 sub-rows, a clip of rows 0 to 191 ends at sub-row 3072,
    // exclusive.
    top = std::max(top - reachY, double(clip.top()));
    bottom = std::min(bottom + reachY, double(clip.bottom() + 1));
    if (!(top < bottom))
        return;
    const int kBegin = int(std::floor(top * subRows));
    const int kEnd = int(std::ceil(bottom * subRows));
    if (kBegin >= kEnd)
        return;

    // The same range goes to the scans below, which keeps their rows within what is reset here.
    scratch.rows.reset(kBegin, kEnd);
    // Every piece arrives as its crossings on the sub-scanlines it spans.
    const auto take = [&](const SubRange &range) {
        if (range.k0 < range.k1)
            scratch.rows.addRows(range.k0, range.k1 - range.k0, scratch.first.data(),
                                 scratch.second.data());
    };
    const auto add = [&](const std::vector<Point> &hull) {
        take(scanConvexInto(hull, subRows, kBegin, kEnd, scratch.first, scratch.second));
    };
    const auto addStamp = [&](const Sample &s) {
        take(nib.scanStamp(s, kBegin, kEnd, scratch.first, scratch.second));
    };
    const auto addDisc = [&](const Sample &s) {
        take(nib.scanDisc(s, kBegin, kEnd, scratch.first, scratch.second));
    };
    const double left = clip.left(), right = clip.right() + 1;
    // Compares the segment's bounding box, grown by the nib's reach, with the clip. It may let
    // through a diagonal segment that misses the clip; that costs time but paints nothing wrong.
    const auto meets = [&](const Sample &a, const Sample &b) {
        const Point pa = affine.map(a.x, a.y), pb = affine.map(b.x, b.y);
        return std::max(pa.y, pb.y) + reachY >= top && std::min(pa.y, pb.y) - reachY <= bottom
                && std::max(pa.x, pb.x) + reachX >= left && std::min(pa.x, pb.x) - reachX <= right;
    };
    const bool separate = stampsApart(ink), round = nib.round();
    // The first sample is drawn here for chisel and round nibs, because the loop below adds only
    // what comes after a segment's start. Hull strokes need this only when there is no second
    // sample.
    if (separate) {
        if (meets(samples[0], samples[0]))
            addStamp(samples[0]);
    } else if (round) {
        if (meets(samples[0], samples[0]))
            addDisc(samples[0]);
    } else if (samples.size() == 1) {
        if (meets(samples[0], samples[0]))
            add(nib.hull(samples[0], samples[0]));
    }
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const Sample &a = samples[i - 1], &b = samples[i];
        // Skipping cannot lose the disc or stamp at a that the previous segment should have drawn:
        // if that segment's box misses the clip, so does a's own.
        if (!meets(a, b))
            continue;
        if (round) {
            // The disc of a came with the previous segment (or the first sample).
            add(nib.bridge(a, b));
            addDisc(b);
            continue;
        }
        if (!separate) {
            add(nib.hull(a, b));
            continue;
        }
        const int steps = Renderer::stampCount(a, b, ink);
        // Starts at 1 because the stamp at a was drawn with the previous segment or as the first
        // sample.
        for (int j = 1; j <= steps; ++j)
            addStamp(Renderer::segmentStamp(a, b, j, steps));
    }

    // Painting waits until all pieces are collected. Overlapping pieces are merged into a union
    // first, so a translucent stroke does not darken where it crosses itself.
    const Paint paint = paintFor(ink, dark);
    // Each sub-row adds an equal share, so a pixel covered on all of them sums to 1.
    const float weight = 1.0f / float(subRows);
    RowAccumulator &accumulator = scratch.accumulator;
    accumulator.reset(clip.left(), clip.right() + 1);
    // The smallest int marks that no row has been started. Sub-rows of one pixel row must arrive
    // together, since a change of row resolves the one before.
    int currentRow = std::numeric_limits<int>::min();
    scratch.rows.forEachUnion([&](int k, float a, float b) {
        const int row = floorDiv(k, subRows);
        if (row != currentRow) {
            // The row's first span already tells where its pixels are: fetch them while
            // the sub-scanlines are summed.
            const int x = std::clamp(int(a), clip.left(), clip.right());
            __builtin_prefetch(pixels.row(row) + x, 1);
            if (currentRow != std::numeric_limits<int>::min())
                accumulator.resolve(pixels.row(currentRow), 0, paint);
            currentRow = row;
        }
        accumulator.add(a, b, weight);
    });
    // No later span follows the last row to trigger its resolve, so it is done here.
    if (currentRow != std::numeric_limits<int>::min())
        accumulator.resolve(pixels.row(currentRow), 0, paint);
}

// Checks shared by the drawing entry points. Returns false, and nothing is drawn, for a null
// image, another pixel format, a transform that Affine cannot hold or an empty area.
bool prepare(QImage &target, const QTransform &boardToImage, const QRect &clip, Affine &affine,
             QRect &area)
{
    if (target.format() != QImage::Format_ARGB32_Premultiplied || target.isNull())
        return false;
    if (!Affine::from(boardToImage, affine))
        return false;
    // A null clip stands for the whole target; other clips are cut to it, so later pixel addresses
    // stay inside the image.
    area = clip.isNull() ? target.rect() : clip.intersected(target.rect());
    return !area.isEmpty();
}

// Tall enough that few strokes are cut by a band edge (their hulls are built once per band
// they meet), short enough that two cores share the work evenly.
constexpr int bandHeight = 192;

// Runs `work(band)` for every band of `area`, on every core when the area is large.
template <typename Work> void forEachBand(const QRect &area, Work &&work)
{
    // Rounds up: a height of 400 gives 3 bands, of 192, 192 and 16 rows.
    const int bands = (area.height() + bandHeight - 1) / bandHeight;
    // Widened before multiplying, as the product of two ints could overflow.
    const qint64 pixels = qint64(area.width()) * area.height();
    const std::size_t workers = pixels < 512 * 512 ? 1 : workerCount();
    forEachInParallel(
            std::size_t(bands),
            [&](std::size_t i) {
                // Bands share no rows, so parallel workers write to separate pixels.
                const int y = area.top() + int(i) * bandHeight;
                work(QRect(area.left(), y, area.width(),
                           std::min(bandHeight, area.bottom() + 1 - y)));
            },
            workers);
}

// The inks as an indexable sequence, whichever container holds them.
template <typename At> struct InkSource {
    std::size_t count;
    At at;
};

template <typename Source>
std::vector<Extent> extents(const Source &source, const Ink *active, const Affine &affine)
{
    // The active stroke, when given, takes the index after the last ink, and so is drawn on top.
    std::vector<Extent> result(source.count + (active ? 1 : 0));
    for (std::size_t i = 0; i < result.size(); ++i) {
        const Ink &ink = i < source.count ? source.at(i) : *active;
        // A stroke without a positive width keeps the empty extent and is skipped by the bands.
        if (!(ink.width > 0))
            continue;
        result[i] = strokeExtent(ink, affine, NibHull(ink, affine).reachY());
    }
    return result;
}

template <typename Source>
void drawInks(const Source &source, bool dark, QImage &target, const QTransform &boardToImage,
              const QRect &clip)
{
    Affine affine;
    QRect area;
    if (!prepare(target, boardToImage, clip, affine, area))
        return;
    const std::vector<Extent> bounds = extents(source, nullptr, affine);
    // QImage::bits() may detach the image, so it is called once here, before the workers start,
    // and they share the pointer.
    const Pixels pixels { target.bits(), target.bytesPerLine() };
    forEachBand(area, [&](const QRect &band) {
        Scratch &scratch = threadScratch();
        // List order is kept within each band, so later strokes cover earlier ones whatever order
        // the bands finish in.
        for (std::size_t i = 0; i < source.count; ++i) {
            if (bounds[i].bottom < band.top() || bounds[i].top > band.bottom() + 1)
                continue;
            drawStroke(source.at(i), dark, affine, pixels, band, scratch);
        }
    });
}

} // namespace

void rasterizeInk(const Ink &ink, bool dark, QImage &target, const QTransform &boardToImage,
                  const QRect &clip)
{
    Affine affine;
    QRect area;
    if (!prepare(target, boardToImage, clip, affine, area))
        return;
    // A single stroke is drawn on the calling thread, with the whole area as its clip.
    drawStroke(ink, dark, affine, Pixels { target.bits(), target.bytesPerLine() }, area,
               threadScratch());
}

void rasterizeInks(const InkList &inks, bool dark, QImage &target, const QTransform &boardToImage,
                   const QRect &clip)
{
    const auto at = [&inks](std::size_t i) -> const Ink & { return inks[i]; };
    drawInks(InkSource<decltype(at)> { inks.size(), at }, dark, target, boardToImage, clip);
}

void rasterizeInks(std::span<const Ink> inks, bool dark, QImage &target,
                   const QTransform &boardToImage, const QRect &clip)
{
    // The span is captured by value, but it is a view: the inks themselves are not copied.
    const auto at = [inks](std::size_t i) -> const Ink & { return inks[i]; };
    drawInks(InkSource<decltype(at)> { inks.size(), at }, dark, target, boardToImage, clip);
}

// Draws the inks and then the optional active stroke into a transparent layer per band, and blends
// that layer over the target.
void compositeInkLayer(const InkList &inks, const Ink *active, bool dark, QImage &target,
                       const QTransform &boardToImage, const QRect &clip)
{
    Affine affine;
    QRect area;
    if (!prepare(target, boardToImage, clip, affine, area))
        return;
    const auto at = [&inks](std::size_t i) -> const Ink & { return inks[i]; };
    const InkSource<decltype(at)> source { inks.size(), at };
    const std::vector<Extent> bounds = extents(source, active, affine);
    const std::size_t total = bounds.size();
    const Pixels pixels { target.bits(), target.bytesPerLine() };

    forEachBand(area, [&](const QRect &band) {
        Scratch &scratch = threadScratch();
        // The band's own transparent layer, so erasers clear only ink. Not kept between
        // calls: on the main thread it would hold megabytes for the life of the process.
        const std::size_t width = std::size_t(band.width());
        std::vector<QRgb> layer(width * std::size_t(band.height()), 0);
        const Pixels layerPixels { reinterpret_cast<uchar *>(layer.data()),
                                   qsizetype(width * sizeof(QRgb)) };
        // Moves the band's top left corner to the layer's origin: in a band starting at row 192,
        // device row 200 becomes layer row 8. The extents stay in target coordinates, so they are
        // compared with the band, not with localClip.
        const Affine local { affine.sx, affine.sy, affine.dx - band.left(),
                             affine.dy - band.top() };
        const QRect localClip(0, 0, band.width(), band.height());
        bool any = false;
        for (std::size_t i = 0; i < total; ++i) {
            if (bounds[i].bottom < band.top() || bounds[i].top > band.bottom() + 1)
                continue;
            drawStroke(i < inks.size() ? inks[i] : *active, dark, local, layerPixels, localClip,
                       scratch);
            any = true;
        }
        // With no stroke in the band the layer is still transparent and the blend can be skipped.
        if (!any)
            return;
        for (int y = 0; y < band.height(); ++y) {
            const QRgb *src = layer.data() + std::size_t(y) * width;
            QRgb *dst = pixels.row(band.top() + y) + band.left();
            for (std::size_t x = 0; x < width; ++x) {
                const QRgb s = src[x];
                if (s == 0)
                    continue;
                const std::uint32_t alpha = qAlpha(s);
                // Source-over for premultiplied colours. With alpha 128 the target keeps 127/255
                // of its value, so over an opaque pixel alpha comes to 128 + 127 = 255 and no
                // channel carries into the next.
                dst[x] = alpha == 255 ? s : s + byteMul(dst[x], 255 - alpha);
            }
        }
    });
}

QRect deviceBounds(const Ink &ink, const QTransform &boardToImage)
{
    const QRectF b = Renderer::bounds(ink);
    if (b.isNull())
        return QRect();
    // toAlignedRect rounds outwards, so partly covered edge pixels are included.
    return boardToImage.mapRect(b).toAlignedRect();
}

// State of a stroke that is still growing. rows gathers the spans of all samples so far in device
// coordinates, and bounds encloses them. The accumulator is mutable so that the const apply can
// use it, which means that calls of apply on one stroke must not overlap.
struct ActiveStroke::Data {
    Ink ink;
    bool valid = false;
    Affine affine;
    Paint paint;
    int subRows = 16;
    std::unique_ptr<NibHull> nib;
    SpanRows rows;
    QRect bounds;
    Sample last;
    int count = 0;
    mutable RowAccumulator accumulator;
    std::vector<float> first, second;
};

ActiveStroke::ActiveStroke(const Ink &ink, bool dark, const QTransform &boardToDevice)
    : d(std::make_unique<Data>())
{
    d->ink = ink;
    // Only the pen settings are needed from this copy. The samples are read from the argument
    // below and kept as spans.
    d->ink.samples.reset();
    // Without a usable transform or a positive width the stroke stays invalid: append still counts
    // samples, but nothing is drawn.
    d->valid = Affine::from(boardToDevice, d->affine) && ink.width > 0;
    d->paint = paintFor(ink, dark);
    if (d->valid) {
        // Built from the member copy, which lives as long as the nib, rather than from the
        // caller's ink.
        d->nib = std::make_unique<NibHull>(d->ink, d->affine);
        d->subRows = d->nib->subRows();
    }
    for (const Sample &s : ink.sampleList())
        append(s);
}

ActiveStroke::~ActiveStroke() = default;

// Adds the pieces that one more sample brings and returns the device rectangle they touch, for
// repainting; it is null when no span was added.
QRect ActiveStroke::append(const Sample &sample)
{
    // The first sample serves as its own predecessor, so a hull stroke starts as a single nib.
    const Sample from = d->count == 0 ? sample : d->last;
    d->last = sample;
    ++d->count;
    if (!d->valid)
        return QRect();
    // The bounds start inside out: the first span sets them, and if none comes x0 stays above x1,
    // which the test below detects.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    const auto addScanned = [&](const SubRange &range) {
        for (int k = range.k0; k < range.k1; ++k) {
            const float first = d->first[std::size_t(k - range.k0)];
            const float second = d->second[std::size_t(k - range.k0)];
            // The two crossings can come in either order; sorting them lets empty spans be
            // dropped.
            const float a = std::min(first, second), b = std::max(first, second);
            if (a < b) {
                d->rows.add(k, a, b);
                x0 = std::min(x0, double(a));
                x1 = std::max(x1, double(b));
                // Sub-rows are turned back into pixels: with 16 per row, k = 35 covers 2.1875 to
                // 2.25.
                y0 = std::min(y0, double(k) / d->subRows);
                y1 = std::max(y1, double(k + 1) / d->subRows);
            }
        }
    };
    // Scans are not clipped here, because the rectangles that apply will ask for are not known
    // yet.
    constexpr int anyRow = std::numeric_limits<int>::max();
    const auto add = [&](const std::vector<Point> &hull) {
        addScanned(scanConvexInto(hull, d->subRows, -anyRow, anyRow, d->first, d->second));
    };
    if (d->nib->round()) {
        if (d->count > 1)
            add(d->nib->bridge(from, sample));
        addScanned(d->nib->scanDisc(sample, -anyRow, anyRow, d->first, d->second));
    } else if (!stampsApart(d->ink)) {
        add(d->nib->hull(from, sample));
    } else if (d->count == 1) {
        addScanned(d->nib->scanStamp(sample, -anyRow, anyRow, d->first, d->second));
    } else {
        const int steps = Renderer::stampCount(from, sample, d->ink);
        for (int j = 1; j <= steps; ++j)
            addScanned(d->nib->scanStamp(Renderer::segmentStamp(from, sample, j, steps), -anyRow,
                                         anyRow, d->first, d->second));
    }
    if (!(x0 <= x1))
        return QRect();
    // This constructor takes inclusive corners, so rounding up leaves a spare pixel at the far
    // edges: x from 2.3 to 5.6 gives columns 2 to 6.
    const QRect changed(QPoint(int(std::floor(x0)), int(std::floor(y0))),
                        QPoint(int(std::ceil(x1)), int(std::ceil(y1))));
    // Uniting with a null rectangle yields the other one, so the first change needs no special
    // case.
    d->bounds |= changed;
    return changed;
}

QRect ActiveStroke::deviceBounds() const
{
    return d->bounds;
}

int ActiveStroke::sampleCount() const
{
    return d->count;
}

// Paints the stored spans within deviceRect. targetOrigin is the device position of the target's
// top left pixel, so a tile can be painted without scanning the stroke again.
void ActiveStroke::apply(QImage &target, const QPoint &targetOrigin, const QRect &deviceRect) const
{
    if (!d->valid || target.isNull() || target.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QRect area =
            deviceRect.intersected(d->bounds).intersected(QRect(targetOrigin, target.size()));
    if (area.isEmpty())
        return;
    const int subRows = d->subRows;
    const float weight = 1.0f / float(subRows);
    const float left = float(area.left()), right = float(area.right() + 1);
    RowAccumulator &accumulator = d->accumulator;
    accumulator.reset(area.left(), area.right() + 1);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Gathers the sub-rows of one pixel row: with 16 per row, y = -1 reads -16 to -1, the same
        // grouping that floorDiv gives.
        for (int sub = 0; sub < subRows; ++sub) {
            d->rows.forEachIn(y * subRows + sub, left, right,
                              [&](float a, float b) { accumulator.add(a, b, weight); });
        }
        // Spans and area are in device coordinates; subtracting the origin gives the line within
        // the target.
        accumulator.resolve(reinterpret_cast<QRgb *>(target.scanLine(y - targetOrigin.y())),
                            targetOrigin.x(), d->paint);
    }
}

} // namespace tavlo
