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

// A caller still reading the text into place may pass `arrival`: the reader then reads only
// text it has been told is there, and waits where it reaches text not yet read, so that
// reading the file and decoding it go on at once. Text that never comes (the file ended
// early) makes the reader give up.
class TextArrival
{
public:
    virtual ~TextArrival() = default;
    // Waits until at least `size` bytes from the start of the text are in place, or until no
    // more will come; returns how many are in place, never fewer than an earlier call did.
    // Called from either thread.
    virtual std::size_t waitFor(std::size_t size) = 0;
};

std::optional<Board> readBoardQuickly(std::string_view text, TextRelease *release = nullptr,
                                      TextArrival *arrival = nullptr);

} // namespace tavlo
