#pragma once

#include "model/Board.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSizeF>

#include <cstdint>

namespace tavlo {

// The paper and its dot grid, pre-rendered at device resolution as tiles.
//
// At zoom to fit a 4096-point board shows some 29,000 grid dots, and drawing them again
// on every repaint (after each undo, each pointer event's touched rectangle) costs tens of
// milliseconds. The pixels depend only on the canvas size, the paper colour, the grid
// switch and the device scale, so tiles are kept until one of those changes.
class PaperCache
{
public:
    static constexpr qint64 defaultBudgetBytes = qint64(64) << 20;

    // Copies the paper of `deviceRect` (device pixels of the board at `scale`) into
    // `target`, whose pixel (0, 0) is device point `targetOrigin`. Pixels outside the
    // canvas stay transparent, exactly as drawing the paper there directly would leave them.
    void draw(const Board &board, double scale, QImage &target, QPoint targetOrigin,
              const QRect &deviceRect);

    int tileCount() const { return int(m_tiles.size()); }
    qint64 memoryBytes() const;
    void setBudgetBytes(qint64 bytes) { m_budget = bytes; }

private:
    struct Look {
        QSizeF size;
        bool dark = false;
        bool grid = false;
        double scale = 0;
        bool operator==(const Look &) const = default;
    };
    struct Tile {
        QImage image;
        std::uint64_t lastUse = 0;
    };
    QImage render(const Board &board, QPoint key) const;
    void evict(const QRect &keep);

    Look m_look;
    qint64 m_budget = defaultBudgetBytes;
    std::uint64_t m_clock = 0;
    QHash<QPoint, Tile> m_tiles;
};

} // namespace tavlo
