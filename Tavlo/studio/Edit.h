#pragma once

#include "model/BoardImage.h"
#include "model/Ink.h"
#include "model/InkList.h"

#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <cstddef>
#include <variant>
#include <vector>

namespace tavlo {

// The eight kinds of undoable change. Payloads are plain values: strokes share their samples
// and images their bytes with the board, so an entry costs a few pointer copies.
namespace edit {

// A stroke appended by finish(). Undo drops the board's last stroke; redo appends the ink.
struct Stroke {
    Ink ink;
};

// Clear Board. Holds everything that was there; undo stores `images` present even when
// the board had none before, redo leaves an empty present list.
struct Clear {
    InkList strokes;
    std::vector<BoardImage> images;
};

// An imported image. Undo removes every image with its id; redo appends it on top.
struct AddImage {
    BoardImage image;
};

// A deleted image and where it stood. Undo reinserts it at min(index, count).
struct RemoveImage {
    BoardImage image;
    std::size_t index = 0;
};

// A nudge, drag or resize of the first image with `id`; rectangles are x, y, width, height.
struct MoveImage {
    QUuid id;
    QRectF before;
    QRectF after;
};

// The canvas size dialog. Undo and redo store both sides present and resize the view.
struct ResizeCanvas {
    QSizeF before;
    QSizeF after;
};

// Dark paper on or off; undo and redo store the value present.
struct Dark {
    bool before = false;
    bool after = false;
};

struct Grid {
    bool before = false;
    bool after = false;
};

} // namespace edit

using Edit = std::variant<edit::Stroke, edit::Clear, edit::AddImage, edit::RemoveImage,
                          edit::MoveImage, edit::ResizeCanvas, edit::Dark, edit::Grid>;

} // namespace tavlo
