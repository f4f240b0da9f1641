#pragma once

#include "base/Error.h"
#include "ink/InkOutline.h"
#include "model/Board.h"
#include "model/InkList.h"

#include <QByteArray>
#include <QColor>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tavlo::vector {

// What a vector export writes besides the ink: the page, the paper and the grid lattice.
// Both writers take these from here so the SVG and the PDF show the same board.
struct Page {
    double width = 0;
    double height = 0;
    bool dark = false;
    QColor paper;
    // Grid dots (each the disc inscribed in a 1.5-point square whose top-left corner is the
    // lattice point): `columns` × `rows` of them from (first, first), `pitch` apart. No dots
    // when the grid is off.
    int columns = 0;
    int rows = 0;
    double first = 0;
    double pitch = 0;
    double dotSize = 0;
    QColor dot;

    VisibleArea visible() const { return { 0, 0, width, height }; }
};

// Nothing when the canvas size is not a drawable page.
std::optional<Page> pageOf(const Board &board);

// A run of eraser strokes that follows ink: together they mask every stroke before them.
// Erasers before the first ink erase nothing and belong to no run.
struct EraserRun {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<EraserRun> eraserRuns(const InkList &strokes);

// A vector file may not grow past this: a hostile board (a chisel stroke between two far
// samples makes one stamp per 0.4 points) must end in an error, not in memory exhaustion.
inline constexpr qsizetype maxVectorBytes = 768 * 1024 * 1024;
Error tooComplexError(const char *format);

// Board coordinates are written in hundredths of a point: far below what any renderer
// shows, and short. Differences of rounded values never drift along a path.
inline std::int64_t hundredths(double v)
{
    if (!(std::abs(v) < 1e12))
        return v > 0 ? std::int64_t(1e14) : v < 0 ? std::int64_t(-1e14) : 0;
    return std::llround(v * 100);
}

// Writes n / 100 with the fewest characters ("12", "-3.5", ".25"). `leadingZero` keeps
// the zero before a point, which PDF readers expect.
inline void appendHundredths(QByteArray &out, std::int64_t n, bool leadingZero = false)
{
    char buffer[32];
    char *p = buffer;
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    const std::int64_t whole = n / 100, fraction = n % 100;
    if (whole != 0 || fraction == 0 || leadingZero)
        p = std::to_chars(p, buffer + sizeof buffer, whole).ptr;
    if (fraction != 0) {
        *p++ = '.';
        *p++ = char('0' + fraction / 10);
        if (fraction % 10 != 0)
            *p++ = char('0' + fraction % 10);
    }
    out.append(buffer, p - buffer);
}

inline void appendNumber(QByteArray &out, double v, bool leadingZero = false)
{
    appendHundredths(out, hundredths(v), leadingZero);
}

} // namespace tavlo::vector
