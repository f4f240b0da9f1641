#pragma once

#include "model/Board.h"

#include <optional>
#include <string_view>

namespace tavlo {

// Reads a board in the form this program writes it: only known keys, each at most once, no
// escapes, every value within the rules. It reads straight from the text, without the
// strict reader's index of the whole document, and gives up (returns nothing) on anything
// else, invalid boards and broken JSON included, so that the strict reader decides every
// such case. A board it does return is the one the strict reader would have returned.
//
// Image bytes are decoded on a second thread while the strokes are read.
std::optional<Board> readBoardQuickly(std::string_view text);

} // namespace tavlo
