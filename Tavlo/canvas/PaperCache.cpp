/*
 * Serves the board's paper from device-resolution tiles and paints only those a call lacks. draw()
 * walks the tile range of the requested rectangle, takes each tile from the hash or from render(),
 * copies the overlap into the target and then trims the hash. Every stored tile matches m_look, so
 * a changed look empties the hash before the first lookup.
 */
#include "canvas/PaperCache.h"

#include "canvas/Tiles.h"
#include "ink/Renderer.h"

#include <QPainter>
#include <QTransform>

namespace tavlo {

void PaperCache::draw(const Board &board, double scale, QImage &target, QPoint targetOrigin,
                      const QRect &deviceRect)
{
    const Look look { effectiveCanvasSize(board), board.isDark(), board.grid, scale };
    if (!(look == m_look)) {
        m_tiles.clear();
        m_look = look;
    }
    if (deviceRect.isEmpty())
        return;
    const QRect range = tiles::range(deviceRect);
    ++m_clock;
    for (int ty = range.top(); ty <= range.bottom(); ++ty) {
        for (int tx = range.left(); tx <= range.right(); ++tx) {
            const QPoint key(tx, ty);
            auto found = m_tiles.find(key);
            if (found == m_tiles.end()) {
                QImage tile = render(board, key);
                // Out of memory: no tile now, another try at the next paint.
                if (tile.isNull())
                    continue;
                found = m_tiles.insert(key, Tile { std::move(tile), 0 });
            }
            found->lastUse = m_clock;
            tiles::copyPixels(found->image, tiles::rectOf(key).topLeft(), target, targetOrigin,
                              tiles::rectOf(key).intersected(deviceRect));
        }
    }
    // Trimming waits until the loop is done with its tiles, and the range just drawn is passed as
    // the one to keep.
    evict(range);
}

QImage PaperCache::render(const Board &board, QPoint key) const
{
    const QRect rect = tiles::rectOf(key);
    QImage tile(rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return tile;
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    // Scale first, then shift: at scale 2, board x 300 becomes device 600, pixel 88 of a tile
    // starting at 512. The inverse yields the board area the tile covers.
    const QTransform boardToTile = QTransform::fromScale(m_look.scale, m_look.scale)
            * QTransform::fromTranslate(-rect.left(), -rect.top());
    painter.setTransform(boardToTile);
    Renderer::paper(board, painter, boardToTile.inverted().mapRect(QRectF(tile.rect())));
    return tile;
}

qint64 PaperCache::memoryBytes() const
{
    return qint64(m_tiles.size()) * tiles::size * tiles::size * 4;
}

void PaperCache::evict(const QRect &keep)
{
    tiles::evictLeastRecent(m_tiles, keep, m_budget);
}

} // namespace tavlo
