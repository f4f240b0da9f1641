#pragma once

#include "model/Board.h"

#include <cstddef>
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
//
// A caller that owns the text may pass `release`: text read to the end is then handed to
// it in whole `granule`-sized, `granule`-aligned pieces as the reading goes on, to be given
// back to the system (the peak of reading a large board is otherwise the whole text plus
// everything decoded from it). Released text must read as zero bytes, which no board
// holds, so a reader that meets released text gives up; the caller must then restore the
// text before reading it again. Called from either thread.
class TextRelease
{
public:
    virtual ~TextRelease() = default;
    virtual std::size_t granule() const = 0;
    virtual void release(const char *from, const char *to) = 0;
};

std::optional<Board> readBoardQuickly(std::string_view text, TextRelease *release = nullptr);

} // namespace tavlo
