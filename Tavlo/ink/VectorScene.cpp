#include "ink/VectorScene.h"

#include "ink/NibHull.h"
#include "ink/Renderer.h"

#include <algorithm>
#include <array>

namespace tavlo::vector {

std::optional<Page> pageOf(const Board &board)
{
    const QSizeF size = effectiveCanvasSize(board);
    if (!(size.width() > 0 && size.height() > 0 && size.width() <= 65536 && size.height() <= 65536))
        return std::nullopt;
    Page page;
    page.width = size.width();
    page.height = size.height();
    page.dark = board.isDark();
    page.paper = page.dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
    page.first = Renderer::gridFirstDot;
    page.pitch = Renderer::gridPitch;
    page.dotSize = Renderer::gridDotSize;
    const float grey = float(page.dark ? Renderer::gridGreyDark : Renderer::gridGreyLight);
    page.dot = QColor::fromRgbF(grey, grey, grey, 1.0f);
    if (board.grid) {
        // The lattice points the whole-canvas paper draws: from 12 while below the canvas
        // size in whole points.
        const auto count = [&](double side) {
            const double end = std::trunc(side);
            return end > page.first ? int(std::ceil((end - page.first) / page.pitch)) : 0;
        };
        page.columns = count(page.width);
        page.rows = count(page.height);
    }
    return page;
}

namespace {

// A stroke's bounds are a coarse test: a long stroke's box holds mostly paper. Its samples
// are also boxed this many at a time, which tells far more often that an eraser misses it.
constexpr std::size_t samplesPerPiece = 16;

// The part of the page a stroke can paint: its samples widened by the nib's reach and a
// point for the anti-aliased edge (nothing beyond the page shows); and the same of each run
// of samples, with the segment to the next run, appended to `pieces`.
Box inkBox(const Ink &ink, const Page &page, std::vector<Box> &pieces)
{
    const SampleVector &samples = ink.sampleList();
    if (samples.empty() || !(ink.width > 0))
        return {};
    const raster::NibHull nib(ink, raster::Affine {});
    const double rx = nib.reachX() + 1, ry = nib.reachY() + 1;
    const auto boxOf = [&](std::size_t begin, std::size_t end) {
        Box box { samples[begin].x, samples[begin].y, samples[begin].x, samples[begin].y };
        for (std::size_t i = begin; i < end; ++i) {
            const Sample &s = samples[i];
            box.left = std::min(box.left, s.x);
            box.right = std::max(box.right, s.x);
            box.top = std::min(box.top, s.y);
            box.bottom = std::max(box.bottom, s.y);
        }
        box.left = std::max(box.left - rx, 0.0);
        box.top = std::max(box.top - ry, 0.0);
        box.right = std::min(box.right + rx, page.width);
        box.bottom = std::min(box.bottom + ry, page.height);
        return box;
    };
    for (std::size_t begin = 0; begin < samples.size(); begin += samplesPerPiece)
        pieces.push_back(boxOf(begin, std::min(begin + samplesPerPiece + 1, samples.size())));
    return boxOf(0, samples.size());
}

void unite(Box &a, const Box &b)
{
    if (a.empty()) {
        a = b;
        return;
    }
    a.left = std::min(a.left, b.left);
    a.top = std::min(a.top, b.top);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
}

// Erasers are found through a grid of cells of this side at least (128 × 128 cells on the
// largest canvas), larger where the erasers' bounds would enter more than this many cells in
// all.
constexpr double smallestCell = 64;
constexpr std::uint64_t cellEntryLimit = std::uint64_t(1) << 24;
// Steps of the search (cells entered, erasers compared, uses made) before a board counts as
// too complex: a fraction of a second, and far more meetings than a drawing has.
constexpr std::uint64_t searchBudget = std::uint64_t(1) << 28;
// References of masks to erasers: each costs a renderer a fill and the file at least eight
// bytes; a board needing more is no drawing.
constexpr std::size_t useLimit = std::size_t(1) << 20;

} // namespace

std::optional<EraserPlan> planErasers(const InkList &strokes, const Page &page)
{
    EraserPlan plan;
    const std::size_t n = strokes.size();
    std::vector<Box> boxes(n);
    std::vector<Box> pieces;
    std::vector<std::size_t> firstPiece(n + 1, 0);
    std::vector<std::size_t> erasers; // every eraser with ink before it
    bool inkBefore = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Ink &ink = strokes[i];
        boxes[i] = inkBox(ink, page, pieces);
        firstPiece[i + 1] = pieces.size();
        if (boxes[i].empty())
            continue;
        if (ink.tool != Tool::Eraser)
            inkBefore = true;
        else if (inkBefore)
            erasers.push_back(i);
    }
    if (erasers.empty()) {
        Layer all;
        for (std::size_t i = 0; i < n; ++i) {
            if (strokes[i].tool != Tool::Eraser)
                all.strokes.push_back(i);
        }
        plan.layers.push_back(std::move(all));
        return plan;
    }

    std::uint64_t steps = 0;
    const auto meets = [&](std::size_t a, std::size_t b) {
        if (!boxes[a].meets(boxes[b]))
            return false;
        for (std::size_t p = firstPiece[a]; p < firstPiece[a + 1]; ++p) {
            if (!pieces[p].meets(boxes[b]))
                continue;
            for (std::size_t q = firstPiece[b]; q < firstPiece[b + 1]; ++q) {
                ++steps;
                if (pieces[p].meets(pieces[q]))
                    return true;
            }
        }
        return false;
    };
    double cellSide = smallestCell;
    int columns = 1, rows = 1;
    const auto cellRange = [&](const Box &b) {
        const auto clampCell = [&](double v, int count) {
            return std::clamp(int(std::floor(v / cellSide)), 0, count - 1);
        };
        return std::array<int, 4> { clampCell(b.left, columns), clampCell(b.top, rows),
                                    clampCell(b.right, columns), clampCell(b.bottom, rows) };
    };
    for (;;) {
        columns = std::max(1, int(std::ceil(page.width / cellSide)));
        rows = std::max(1, int(std::ceil(page.height / cellSide)));
        std::uint64_t entries = 0;
        for (const std::size_t e : erasers) {
            const auto [x0, y0, x1, y1] = cellRange(boxes[e]);
            entries += std::uint64_t(x1 - x0 + 1) * std::uint64_t(y1 - y0 + 1);
        }
        if (entries <= cellEntryLimit || (columns == 1 && rows == 1))
            break;
        cellSide *= 2;
    }
    // Each cell lists the erasers whose bounds enter it, in stroke order.
    std::vector<std::vector<std::uint32_t>> cells(std::size_t(columns) * std::size_t(rows));
    for (std::size_t e = 0; e < erasers.size(); ++e) {
        const auto [x0, y0, x1, y1] = cellRange(boxes[erasers[e]]);
        steps += std::uint64_t(x1 - x0 + 1) * std::uint64_t(y1 - y0 + 1);
        if (steps > searchBudget)
            return std::nullopt;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x)
                cells[std::size_t(y) * std::size_t(columns) + std::size_t(x)].push_back(
                        std::uint32_t(e));
        }
    }

    std::vector<std::size_t> seenBy(erasers.size(), n); // the stroke that last found it
    std::vector<std::uint32_t> usedAs(erasers.size(), ~0u); // its position in plan.erasers
    std::vector<int> usedUpTo(erasers.size(), -1); // the highest layer whose mask holds it
    std::vector<int> inkLevel(cells.size(), 0); // the highest layer of ink in each cell
    std::vector<std::uint32_t> meeting;
    std::size_t useCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (strokes[i].tool == Tool::Eraser)
            continue;
        if (boxes[i].empty()) {
            // Nothing of it shows; it keeps its place among the first layer's strokes.
            if (plan.layers.empty())
                plan.layers.emplace_back();
            plan.layers[0].strokes.push_back(i);
            continue;
        }
        meeting.clear();
        // A stroke goes on the lowest layer that keeps it above the ink it meets (by cell,
        // which is coarser but enough) and above every layer whose mask holds an eraser
        // drawn before it that it meets: that mask would cut it.
        int level = 0;
        const auto [x0, y0, x1, y1] = cellRange(boxes[i]);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const std::size_t c = std::size_t(y) * std::size_t(columns) + std::size_t(x);
                level = std::max(level, inkLevel[c]);
                ++steps;
                for (const std::uint32_t e : cells[c]) {
                    ++steps;
                    if (erasers[e] < i) {
                        if (usedUpTo[e] >= level && meets(erasers[e], i))
                            level = usedUpTo[e] + 1;
                    } else if (seenBy[e] != i && meets(erasers[e], i)) {
                        seenBy[e] = i;
                        meeting.push_back(e);
                    }
                }
            }
        }
        steps += meeting.size();
        useCount += meeting.size();
        if (steps > searchBudget || useCount > useLimit)
            return std::nullopt;
        if (plan.layers.size() <= std::size_t(level))
            plan.layers.resize(std::size_t(level) + 1);
        Layer &layer = plan.layers[std::size_t(level)];
        layer.strokes.push_back(i);
        unite(layer.bounds, boxes[i]);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                int &cellLevel = inkLevel[std::size_t(y) * std::size_t(columns) + std::size_t(x)];
                cellLevel = std::max(cellLevel, level);
            }
        }
        for (const std::uint32_t e : meeting) {
            usedUpTo[e] = std::max(usedUpTo[e], level);
            if (usedAs[e] == ~0u) {
                usedAs[e] = std::uint32_t(plan.erasers.size());
                plan.erasers.push_back(erasers[e]);
                plan.eraserBounds.push_back(boxes[erasers[e]]);
            }
            layer.mask.push_back(usedAs[e]);
        }
    }
    // Each eraser once per mask, in drawing order.
    for (Layer &layer : plan.layers) {
        std::sort(layer.mask.begin(), layer.mask.end());
        layer.mask.erase(std::unique(layer.mask.begin(), layer.mask.end()), layer.mask.end());
    }
    return plan;
}

Error tooComplexError(const char *format)
{
    return {
        QStringLiteral("Tavlo"), 4,
        QStringLiteral("This board is too complex to export as %1.").arg(QLatin1StringView(format))
    };
}

} // namespace tavlo::vector
