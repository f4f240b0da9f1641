#pragma once

#include "base/Error.h"
#include "model/Board.h"

#include <QByteArray>

namespace tavlo {

// The board as a one-page PDF: one unit per board point, the page the canvas size. It draws
// what renderSVG() draws (see BoardSvg.h); erasers are form XObjects drawn into luminosity
// soft masks over just the strokes they meet, and images are embedded at full resolution as
// compressed RGB with a soft mask for transparency.
Result<QByteArray> renderPDF(const Board &board);

} // namespace tavlo
