#pragma once

#include "canvas/Tiles.h"
#include "model/InkList.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

namespace tavlo {

class ActiveStroke;

// The finished ink of the board, pre-rendered at device resolution as square tiles.
//
// Device space is board points times `scale` (zoom × device pixel ratio), so ink is sharp
// at every zoom. Only tiles that were painted are built, and the least recently used ones
// are released beyond a fixed budget, so memory stays bounded whatever the board size and
// zoom. Invariant: every tile present shows exactly the board's strokes, in order, for the
// dark setting it was built with; anything that breaks this either patches the tiles (a
// finished stroke) or resets the cache.
class InkCache
{
public:
    static constexpr int tileSize = tiles::size;
    // About 128 MB of tiles; a full 4K viewport needs a quarter of that.
    static constexpr qint64 defaultBudgetBytes = qint64(128) << 20;

    InkCache() = default;

    double scale() const { return m_scale; }
    // Forgets every tile; new tiles are built at `scale`.
    void reset(double scale);
    // How many times the cache was reset (a rebuild follows each reset).
    int generation() const { return m_generation; }

    // The device rectangle of the whole board at the cache's scale.
    QRect deviceBoardRect(QSizeF boardSize) const;

    // Builds the missing tiles that meet `deviceRect` from the board's strokes. All tiles
    // missing at once are rendered as one region, so a stroke crossing many tiles is
    // rasterized once per rebuild, not once per tile.
    void ensure(const QRect &deviceRect, QSizeF boardSize, const InkList &strokes, bool dark);
    // Copies the cached pixels of `deviceRect` into `target`, whose pixel (0, 0) is device
    // point `targetOrigin`. Pixels without a tile are left as they are.
    void copyTo(QImage &target, QPoint targetOrigin, const QRect &deviceRect) const;
    // The same, laid over what `target` already shows (source over).
    void blendOnto(QImage &target, QPoint targetOrigin, const QRect &deviceRect) const;
    // Lays the ink of `deviceRect`, in device pixels at `scale` rather than the cache's own,
    // over `target` (pixel (0, 0) is device point `targetOrigin`): resampled from the tiles
    // present, and drawn afresh from `strokes` where no tile is. Builds and keeps nothing, so
    // a zoom gesture costs at most one view of pixels whatever the scales; building the
    // missing tiles at the old scale instead took gigabytes when zooming out from 400 %.
    void blendScaled(QImage &target, QPoint targetOrigin, const QRect &deviceRect, double scale,
                     const InkList &strokes, bool dark);

    // Draws a just-finished stroke, now the last of `strokes`, into the tiles present
    // from the live stroke's own coverage (no re-rasterizing).
    void patch(const ActiveStroke &stroke, const InkList &strokes);
    // The same for a stroke that has no live coverage (drawn by the rasterizer).
    void patch(const InkList &strokes, bool dark);

    // The board changed in a way the tiles may not show. When the strokes differ from those
    // the tiles show only by one stroke removed from or added to the end (undo and redo of a
    // stroke), at the same dark setting, only the tiles that stroke touches are rebuilt or
    // patched and true is returned; every other tile provably shows the new list already.
    // Otherwise nothing changes and the caller resets the cache.
    bool follow(const InkList &strokes, bool dark);

    int tileCount() const { return int(m_tiles.size()); }
    qint64 memoryBytes() const;
    void setBudgetBytes(qint64 bytes) { m_budget = bytes; }

private:
    struct Tile {
        QImage image;
        std::uint64_t lastUse = 0;
    };
    // Calls work(tile image, tile's device rectangle) for each present tile meeting `deviceRect`.
    template <typename Work> void forTiles(const QRect &deviceRect, Work &&work) const
    {
        const QRect range = tiles::range(deviceRect);
        for (int ty = range.top(); ty <= range.bottom(); ++ty) {
            for (int tx = range.left(); tx <= range.right(); ++tx) {
                const auto found = m_tiles.constFind(QPoint(tx, ty));
                if (found != m_tiles.constEnd())
                    work(found->image, tiles::rectOf(QPoint(tx, ty)));
            }
        }
    }
    void evict(const QRect &keep);
    void redraw(const QRect &deviceRect);
    // Draws into `region` (device rectangle `area` at `scale`) only the strokes whose bounds
    // meet it.
    void rasterizeRegion(const InkList &strokes, bool dark, QImage &region, const QRect &area,
                         double scale);
    void setStrokes(const InkList &strokes);

    // Board-space bounds of a prefix of m_strokes, grown lazily: with 10,000 strokes,
    // walking every sample to find the few meeting a small region costs more than drawing them.
    std::vector<QRectF> m_bounds;

    // What the tiles show; copies share the board's stroke storage.
    InkList m_strokes;
    bool m_dark = false;
    double m_scale = 1;
    int m_generation = 0;
    qint64 m_budget = defaultBudgetBytes;
    std::uint64_t m_clock = 0;
    QHash<QPoint, Tile> m_tiles;
};

} // namespace tavlo
