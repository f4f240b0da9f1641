#pragma once

#include "base/Error.h"
#include "model/Board.h"

#include <QByteArray>

namespace tavlo {

// The board as an SVG document: one user unit per board point, the view box and the page
// (in points) the canvas size. Paper and grid are shapes; each stroke is one path, the union
// of its nibs as the PNG export draws them; erasers mask only the earlier strokes they meet,
// within those strokes' bounds, never paper or images; images are embedded as PNG at full
// resolution, stretched to their rectangles. Fails only for a canvas that is no page or a board too
// complex to write. An image that does not decode is left out.
Result<QByteArray> renderSVG(const Board &board);

// The same, for a board whose every image a render has just drawn: they are known to decode,
// so none is checked again.
Result<QByteArray> renderSVGOfDrawnBoard(const Board &board);

} // namespace tavlo
