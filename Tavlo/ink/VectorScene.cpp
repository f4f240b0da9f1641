#include "ink/VectorScene.h"

#include "ink/Renderer.h"

namespace tavlo::vector {

std::optional<Page> pageOf(const Board &board)
{
    const QSizeF size = effectiveCanvasSize(board);
    if (!(size.width() > 0 && size.height() > 0 && size.width() <= 65536
          && size.height() <= 65536))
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

std::vector<EraserRun> eraserRuns(const InkList &strokes)
{
    std::vector<EraserRun> runs;
    bool inkBefore = false;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i].tool != Tool::Eraser) {
            inkBefore = true;
            continue;
        }
        if (!inkBefore)
            continue;
        if (!runs.empty() && runs.back().end == i)
            runs.back().end = i + 1;
        else
            runs.push_back({ i, i + 1 });
    }
    return runs;
}

Error tooComplexError(const char *format)
{
    return { QStringLiteral("Tavlo"), 4,
             QStringLiteral("This board is too complex to export as %1.")
                     .arg(QLatin1StringView(format)) };
}

} // namespace tavlo::vector
