#pragma once

#include <cstddef>

namespace tavlo {

// Longest text writeNumber() gives: "-2.2250738585072014e-308".
inline constexpr std::size_t maxNumberLength = 24;

// The shortest text that reads back as `value`, character for character what
// std::to_chars(first, last, value) writes: the board files written so far must not
// change. A stroke's numbers are most of a board's text, and many are short decimals
// (quarter points, pressures in hundredths, whole widths and colours): those are written
// here several times faster than the general conversion, every other number by it.
// Needs maxNumberLength bytes of room at `out` (it may store past the text's end within
// them); returns the end of the text.
char *writeNumber(double value, char *out);

} // namespace tavlo
