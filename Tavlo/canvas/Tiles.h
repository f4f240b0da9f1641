#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tavlo::tiles {

inline constexpr int size = 256;

inline QRect rectOf(QPoint key)
{
    return QRect(key * size, QSize(size, size));
}

// The device pixels of a board of `boardSize` points at `scale`; a partly covered last
// column or row counts.
inline QRect boardPixels(QSizeF boardSize, double scale)
{
    return QRect(0, 0, int(std::ceil(boardSize.width() * scale)),
                 int(std::ceil(boardSize.height() * scale)));
}

// The tiles a device rectangle meets, as an inclusive range of tile keys.
inline QRect range(const QRect &deviceRect)
{
    auto floorDiv = [](int v) { return v >= 0 ? v / size : -((-v + size - 1) / size); };
    return QRect(QPoint(floorDiv(deviceRect.left()), floorDiv(deviceRect.top())),
                 QPoint(floorDiv(deviceRect.right()), floorDiv(deviceRect.bottom())));
}

// Copies `rect` (device coordinates) between two premultiplied images whose pixel (0, 0)
// sits at device points `fromOrigin` and `toOrigin`.
inline void copyPixels(const QImage &from, QPoint fromOrigin, QImage &to, QPoint toOrigin,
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

// Drops the least recently used tiles outside `keep` (a range of keys) until the tiles of
// `map` (a QHash<QPoint, T> with a `lastUse` clock in T) fit within `budget` bytes.
template <typename Map> void evictLeastRecent(Map &map, const QRect &keep, qint64 budget)
{
    const auto bytes = [&map] { return qint64(map.size()) * size * size * 4; };
    if (bytes() <= budget)
        return;
    std::vector<std::pair<std::uint64_t, QPoint>> candidates;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!keep.contains(it.key()))
            candidates.emplace_back(it->lastUse, it.key());
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &candidate : candidates) {
        if (bytes() <= budget)
            break;
        map.remove(candidate.second);
    }
}

} // namespace tavlo::tiles
