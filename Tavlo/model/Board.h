#pragma once

#include "model/BoardImage.h"
#include "model/InkList.h"

#include <QSizeF>

#include <optional>
#include <vector>

namespace tavlo {

// The document. Optional fields keep "absent" apart from "default" because the file
// format does: an absent `dark` is written as nothing, a false one as false.
struct Board {
    int version = 1;
    InkList strokes;
    bool grid = false;
    std::optional<bool> dark;
    std::optional<std::vector<BoardImage>> images;
    std::optional<double> canvasWidth;
    std::optional<double> canvasHeight;

    bool isDark() const { return dark.value_or(false); }
    // Absent and empty behave the same everywhere but in the stored form.
    const std::vector<BoardImage> &imageList() const
    {
        static const std::vector<BoardImage> none;
        return images ? *images : none;
    }
    bool hasContent() const { return !strokes.empty() || !imageList().empty(); }

    friend bool operator==(const Board &, const Board &) = default;
};

inline constexpr double fallbackCanvasWidth = 2400;
inline constexpr double fallbackCanvasHeight = 1600;

// canvasWidth or else 2400, canvasHeight or else 1600; the two fall back independently.
inline QSizeF effectiveCanvasSize(const Board &board)
{
    return QSizeF(board.canvasWidth.value_or(fallbackCanvasWidth),
                  board.canvasHeight.value_or(fallbackCanvasHeight));
}

// A fresh start and New Board: 4096 by 4096 stored explicitly, grid on.
inline Board defaultBoard()
{
    Board board;
    board.grid = true;
    board.canvasWidth = 4096;
    board.canvasHeight = 4096;
    return board;
}

} // namespace tavlo
