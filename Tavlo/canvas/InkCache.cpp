#include "canvas/InkCache.h"

#include "ink/InkRaster.h"
#include "ink/Renderer.h"

#include <QPainter>
#include <QRegion>
#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavlo {

using tiles::copyPixels;

// Same stroke: copies of one ink share their samples, so identity of the buffer and equal
// settings mean the same stroke without comparing samples.
bool sameInk(const Ink &a, const Ink &b)
{
    return a.samples == b.samples && a.tool == b.tool && a.color == b.color && a.width == b.width
            && a.angle == b.angle;
}

bool samePrefix(const InkList &a, const InkList &b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!sameInk(a[i], b[i]))
            return false;
    }
    return true;
}

void InkCache::reset(double scale)
{
    m_tiles.clear();
    setStrokes(InkList());
    m_scale = scale;
    ++m_generation;
}

QRect InkCache::deviceBoardRect(QSizeF boardSize) const
{
    return tiles::boardPixels(boardSize, m_scale);
}

void InkCache::ensure(const QRect &deviceRect, QSizeF boardSize, const InkList &strokes, bool dark)
{
    const QRect wanted = deviceRect.intersected(deviceBoardRect(boardSize));
    if (wanted.isEmpty())
        return;
    const QRect range = tiles::range(wanted);
    ++m_clock;
    std::vector<QPoint> missing;
    QRect missingArea;
    for (int ty = range.top(); ty <= range.bottom(); ++ty) {
        for (int tx = range.left(); tx <= range.right(); ++tx) {
            const QPoint key(tx, ty);
            auto found = m_tiles.find(key);
            if (found != m_tiles.end()) {
                found->lastUse = m_clock;
                continue;
            }
            missing.push_back(key);
            missingArea |= tiles::rectOf(key);
        }
    }
    if (missing.empty())
        return;
    if (m_tiles.isEmpty()) {
        setStrokes(strokes);
        m_dark = dark;
    }

    // One region for every missing tile: each stroke is rasterized once, and the
    // rasterizer splits a large region into bands over the cores.
    // A bitmap that cannot be had (memory ran out) leaves the tiles missing, to be made at
    // a later paint; no painter ever works on a null image.
    QImage region(missingArea.size(), QImage::Format_ARGB32_Premultiplied);
    if (region.isNull())
        return;
    region.fill(Qt::transparent);
    rasterizeRegion(strokes, dark, region, missingArea, m_scale);

    for (const QPoint &key : missing) {
        Tile tile;
        tile.image = QImage(tileSize, tileSize, QImage::Format_ARGB32_Premultiplied);
        if (tile.image.isNull())
            break;
        tile.image.fill(Qt::transparent);
        copyPixels(region, missingArea.topLeft(), tile.image, tiles::rectOf(key).topLeft(),
                   tiles::rectOf(key));
        tile.lastUse = m_clock;
        m_tiles.insert(key, std::move(tile));
    }
    evict(range);
}

void InkCache::copyTo(QImage &target, QPoint targetOrigin, const QRect &deviceRect) const
{
    forTiles(deviceRect, [&](const QImage &tile, const QRect &rect) {
        copyPixels(tile, rect.topLeft(), target, targetOrigin, rect.intersected(deviceRect));
    });
}

void InkCache::blendOnto(QImage &target, QPoint targetOrigin, const QRect &deviceRect) const
{
    // Qt's own source-over of premultiplied pixels is vectorised; a per-pixel loop here
    // costs several times more on a view full of ink.
    if (target.isNull())
        return;
    QPainter painter(&target);
    forTiles(deviceRect, [&](const QImage &tile, const QRect &rect) {
        const QRect part = rect.intersected(deviceRect);
        painter.drawImage(part.topLeft() - targetOrigin, tile, part.translated(-rect.topLeft()));
    });
}

namespace {

// The first pixel at the new scale whose centre lies at or after old device coordinate `v`:
// a pixel belongs to the tile its centre falls in.
int scaledEdge(int v, double ratio)
{
    return int(std::ceil(v * ratio - 0.5));
}

QRect scaledPixels(const QRect &oldRect, double ratio)
{
    return QRect(QPoint(scaledEdge(oldRect.left(), ratio), scaledEdge(oldRect.top(), ratio)),
                 QPoint(scaledEdge(oldRect.left() + oldRect.width(), ratio) - 1,
                        scaledEdge(oldRect.top() + oldRect.height(), ratio) - 1));
}

} // namespace

void InkCache::blendScaled(QImage &target, QPoint targetOrigin, const QRect &deviceRect,
                           double scale, const InkList &strokes, bool dark)
{
    if (deviceRect.isEmpty())
        return;
    const double ratio = scale / m_scale;
    const QRect old =
            QRectF(QPointF(deviceRect.topLeft()) / ratio, QSizeF(deviceRect.size()) / ratio)
                    .toAlignedRect()
                    .adjusted(-1, -1, 1, 1);
    if (target.isNull())
        return;
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRegion covered;
    forTiles(old, [&](const QImage &tile, const QRect &rect) {
        const QRect pixels = scaledPixels(rect, ratio).intersected(deviceRect);
        if (pixels.isEmpty())
            return;
        // Each pixel takes exactly one tile, so resampled edges never lay translucent ink
        // twice, and adjacent tiles leave no pixel between them.
        painter.setClipRect(pixels.translated(-targetOrigin));
        painter.drawImage(QRectF(QPointF(rect.topLeft()) * ratio - QPointF(targetOrigin),
                                 QSizeF(rect.size()) * ratio),
                          tile);
        covered += pixels;
    });
    const QRegion missing = QRegion(deviceRect) - covered;
    if (missing.isEmpty())
        return;
    const QRect area = missing.boundingRect();
    QImage fresh(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (fresh.isNull())
        return;
    fresh.fill(Qt::transparent);
    rasterizeRegion(strokes, dark, fresh, area, scale);
    painter.setClipRegion(missing.translated(-targetOrigin));
    painter.drawImage(area.topLeft() - targetOrigin, fresh);
}

void InkCache::patch(const ActiveStroke &stroke, const InkList &strokes)
{
    setStrokes(strokes);
    const QRect bounds = stroke.deviceBounds();
    if (bounds.isEmpty())
        return;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect rect = tiles::rectOf(it.key()).intersected(bounds);
        if (!rect.isEmpty())
            stroke.apply(it->image, tiles::rectOf(it.key()).topLeft(), rect);
    }
}

void InkCache::patch(const InkList &strokes, bool dark)
{
    setStrokes(strokes);
    if (strokes.empty())
        return;
    const Ink &ink = strokes.back();
    const QTransform boardToDevice = QTransform::fromScale(m_scale, m_scale);
    const QRect bounds = deviceBounds(ink, boardToDevice);
    if (bounds.isEmpty())
        return;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect tile = tiles::rectOf(it.key());
        const QRect rect = tile.intersected(bounds);
        if (rect.isEmpty())
            continue;
        rasterizeInk(ink, dark, it->image,
                     boardToDevice * QTransform::fromTranslate(-tile.left(), -tile.top()),
                     rect.translated(-tile.topLeft()));
    }
}

bool InkCache::follow(const InkList &strokes, bool dark)
{
    if (m_tiles.isEmpty()) {
        setStrokes(strokes);
        m_dark = dark;
        return true;
    }
    if (dark != m_dark)
        return false;
    const std::size_t before = m_strokes.size();
    if (strokes.size() == before && samePrefix(strokes, m_strokes, before))
        return true;
    if (strokes.size() + 1 == before && samePrefix(strokes, m_strokes, strokes.size())) {
        const QRect removed =
                deviceBounds(m_strokes.back(), QTransform::fromScale(m_scale, m_scale));
        setStrokes(strokes);
        redraw(removed);
        return true;
    }
    if (strokes.size() == before + 1 && samePrefix(strokes, m_strokes, before)) {
        patch(strokes, dark);
        return true;
    }
    return false;
}

void InkCache::redraw(const QRect &deviceRect)
{
    // Only the pixels the removed stroke could touch change, and only strokes meeting them
    // are drawn again, in one region shared by every tile it crosses.
    QRect area;
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
        area |= tiles::rectOf(it.key()).intersected(deviceRect);
    if (area.isEmpty())
        return;
    QImage region(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (region.isNull()) {
        // Stale tiles would show the board as it was: they go, to be made again.
        m_tiles.clear();
        return;
    }
    region.fill(Qt::transparent);
    rasterizeRegion(m_strokes, m_dark, region, area, m_scale);
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect part = tiles::rectOf(it.key()).intersected(area);
        if (!part.isEmpty())
            copyPixels(region, area.topLeft(), it->image, tiles::rectOf(it.key()).topLeft(), part);
    }
}

void InkCache::setStrokes(const InkList &strokes)
{
    // The bounds stay valid for the part of the old list the new one starts with; callers
    // only ever replace the list by one that adds or removes a stroke at the end, or reset.
    const std::size_t keep = std::min(strokes.size(), m_bounds.size());
    if (strokes.empty() || keep == 0 || !samePrefix(strokes, m_strokes, keep))
        m_bounds.clear();
    else
        m_bounds.resize(keep);
    m_strokes = strokes;
}

void InkCache::rasterizeRegion(const InkList &strokes, bool dark, QImage &region, const QRect &area,
                               double scale)
{
    const QTransform boardToRegion = QTransform::fromScale(scale, scale)
            * QTransform::fromTranslate(-area.left(), -area.top());
    // The tiles' own strokes have their bounds kept; any other list is measured afresh.
    const bool known = strokes.size() == m_strokes.size()
            && (strokes.empty() || sameInk(strokes.back(), m_strokes.back()));
    if (known) {
        m_bounds.reserve(strokes.size());
        for (std::size_t i = m_bounds.size(); i < strokes.size(); ++i)
            m_bounds.push_back(Renderer::bounds(strokes[i]));
    }
    // Bounds are generous (the nib plus a margin), so a stroke left out cannot touch
    // the area; keeping list order keeps erasers exact.
    const QRectF boardArea = QRectF(area).adjusted(-1, -1, 1, 1);
    const QTransform boardToDevice = QTransform::fromScale(scale, scale);
    std::vector<Ink> meeting;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const QRectF b = known ? m_bounds[i] : Renderer::bounds(strokes[i]);
        if (!b.isNull() && boardToDevice.mapRect(b).intersects(boardArea))
            meeting.push_back(strokes[i]);
    }
    rasterizeInks(std::span<const Ink>(meeting), dark, region, boardToRegion);
}

qint64 InkCache::memoryBytes() const
{
    return qint64(m_tiles.size()) * tileSize * tileSize * 4;
}

void InkCache::evict(const QRect &keep)
{
    tiles::evictLeastRecent(m_tiles, keep, m_budget);
}

} // namespace tavlo
