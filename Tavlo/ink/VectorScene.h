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
#include <optional>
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

// A rectangle in board points.
struct Box {
    double left = 0;
    double top = 0;
    double right = -1;
    double bottom = -1;

    bool empty() const { return !(left <= right && top <= bottom); }
    bool meets(const Box &o) const
    {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
};

// Where the erasers act. An eraser removes the ink drawn before it where its shape lies. Other
// renderers pay for every mask with a layer the size of the page, so a mask over all earlier
// ink per eraser run, nested, takes them minutes. Instead the ink is laid out in as few
// layers as the erasers allow, drawn one after the other, each with at most one mask: the
// erasers drawn after its strokes that meet them. A stroke goes on a higher layer than the
// ink it meets and than any layer whose mask holds an eraser drawn before it that it meets
// (ink drawn over an erased place, erased again later); strokes that meet nothing keep
// their order or need none. No mask holds another. This differs from the rasterizer only
// under an anti-aliased eraser edge, where strokes overlap.
struct Layer {
    std::vector<std::size_t> strokes; // in drawing order; no erasers
    Box bounds; // of all its strokes: the mask's region
    std::vector<std::uint32_t> mask; // positions in EraserPlan::erasers; none: no mask
};
struct EraserPlan {
    // The eraser strokes some mask uses, each written once; masks name them by position.
    std::vector<std::size_t> erasers;
    std::vector<Box> eraserBounds;
    std::vector<Layer> layers; // in drawing order
};
// Nothing when the board has more meetings of erasers and ink than a file can hold.
std::optional<EraserPlan> planErasers(const InkList &strokes, const Page &page);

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
