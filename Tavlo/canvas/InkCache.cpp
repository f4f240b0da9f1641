#include "canvas/InkCache.h"

#include "ink/InkRaster.h"

#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavlo {

namespace {

// The tiles a device rectangle meets, as an inclusive range of tile keys.
QRect tileRange(const QRect &deviceRect)
{
    const int size = InkCache::tileSize;
    auto floorDiv = [size](int v) { return v >= 0 ? v / size : -((-v + size - 1) / size); };
    return QRect(QPoint(floorDiv(deviceRect.left()), floorDiv(deviceRect.top())),
                 QPoint(floorDiv(deviceRect.right()), floorDiv(deviceRect.bottom())));
}

// Copies `rect` (in the coordinates of `from`'s origin) between two premultiplied images.
void copyPixels(const QImage &from, QPoint fromOrigin, QImage &to, QPoint toOrigin,
                const QRect &rect)
{
    const QRect inFrom = rect.translated(-fromOrigin).intersected(from.rect());
    const QRect area = inFrom.translated(fromOrigin).translated(-toOrigin).intersected(to.rect());
    if (area.isEmpty())
        return;
    const QPoint source = area.topLeft() + toOrigin - fromOrigin;
    const qsizetype bytes = qsizetype(area.width()) * 4;
    for (int row = 0; row < area.height(); ++row) {
        const uchar *src = from.constScanLine(source.y() + row) + qsizetype(source.x()) * 4;
        uchar *dst = to.scanLine(area.top() + row) + qsizetype(area.left()) * 4;
        std::memcpy(dst, src, size_t(bytes));
    }
}

} // namespace

// Same stroke: copies of one ink share their samples, so identity of the buffer and equal
// settings mean the same stroke without comparing samples.
bool sameInk(const Ink &a, const Ink &b)
{
    return a.samples == b.samples && a.tool == b.tool && a.color == b.color
            && a.width == b.width && a.angle == b.angle;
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
    m_strokes.clear();
    m_scale = scale;
    ++m_generation;
}

QRect InkCache::deviceBoardRect(QSizeF boardSize) const
{
    return QRect(0, 0, int(std::ceil(boardSize.width() * m_scale)),
                 int(std::ceil(boardSize.height() * m_scale)));
}

void InkCache::ensure(const QRect &deviceRect, QSizeF boardSize, const InkList &strokes,
                      bool dark)
{
    const QRect wanted = deviceRect.intersected(deviceBoardRect(boardSize));
    if (wanted.isEmpty())
        return;
    const QRect range = tileRange(wanted);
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
            missingArea |= tileRect(key);
        }
    }
    if (missing.empty())
        return;
    if (m_tiles.isEmpty()) {
        m_strokes = strokes;
        m_dark = dark;
    }

    // One region for every missing tile: each stroke is rasterized once, and the
    // rasterizer splits a large region into bands over the cores.
    QImage region(missingArea.size(), QImage::Format_ARGB32_Premultiplied);
    region.fill(Qt::transparent);
    const QTransform boardToRegion = QTransform::fromScale(m_scale, m_scale)
            * QTransform::fromTranslate(-missingArea.left(), -missingArea.top());
    rasterizeInks(strokes, dark, region, boardToRegion);

    for (const QPoint &key : missing) {
        Tile tile;
        tile.image = QImage(tileSize, tileSize, QImage::Format_ARGB32_Premultiplied);
        tile.image.fill(Qt::transparent);
        copyPixels(region, missingArea.topLeft(), tile.image, tileRect(key).topLeft(),
                   tileRect(key));
        tile.lastUse = m_clock;
        m_tiles.insert(key, std::move(tile));
    }
    evict(range);
}

void InkCache::copyTo(QImage &target, QPoint targetOrigin, const QRect &deviceRect) const
{
    const QRect range = tileRange(deviceRect);
    for (int ty = range.top(); ty <= range.bottom(); ++ty) {
        for (int tx = range.left(); tx <= range.right(); ++tx) {
            const QPoint key(tx, ty);
            auto found = m_tiles.constFind(key);
            if (found == m_tiles.constEnd())
                continue;
            copyPixels(found->image, tileRect(key).topLeft(), target, targetOrigin,
                       tileRect(key).intersected(deviceRect));
        }
    }
}

void InkCache::patch(const ActiveStroke &stroke, const InkList &strokes)
{
    m_strokes = strokes;
    const QRect bounds = stroke.deviceBounds();
    if (bounds.isEmpty())
        return;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect rect = tileRect(it.key()).intersected(bounds);
        if (!rect.isEmpty())
            stroke.apply(it->image, tileRect(it.key()).topLeft(), rect);
    }
}

void InkCache::patch(const InkList &strokes, bool dark)
{
    m_strokes = strokes;
    if (strokes.empty())
        return;
    const Ink &ink = strokes.back();
    const QTransform boardToDevice = QTransform::fromScale(m_scale, m_scale);
    const QRect bounds = deviceBounds(ink, boardToDevice);
    if (bounds.isEmpty())
        return;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect tile = tileRect(it.key());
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
        m_strokes = strokes;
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
        m_strokes = strokes;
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
        area |= tileRect(it.key()).intersected(deviceRect);
    if (area.isEmpty())
        return;
    QImage region(area.size(), QImage::Format_ARGB32_Premultiplied);
    region.fill(Qt::transparent);
    rasterizeInks(m_strokes, m_dark, region,
                  QTransform::fromScale(m_scale, m_scale)
                          * QTransform::fromTranslate(-area.left(), -area.top()));
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        const QRect part = tileRect(it.key()).intersected(area);
        if (!part.isEmpty())
            copyPixels(region, area.topLeft(), it->image, tileRect(it.key()).topLeft(), part);
    }
}

qint64 InkCache::memoryBytes() const
{
    return qint64(m_tiles.size()) * tileSize * tileSize * 4;
}

void InkCache::evict(const QRect &keep)
{
    if (memoryBytes() <= m_budget)
        return;
    std::vector<std::pair<std::uint64_t, QPoint>> candidates;
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        if (!keep.contains(it.key()))
            candidates.emplace_back(it->lastUse, it.key());
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &candidate : candidates) {
        if (memoryBytes() <= m_budget)
            break;
        m_tiles.remove(candidate.second);
    }
}

} // namespace tavlo
