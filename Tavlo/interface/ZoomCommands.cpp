/*
 * Turns each shared zoom command into a single setZoom call, or into none when there is no fitting
 * zoom.
 */
#include "interface/ZoomCommands.h"

#include "studio/Studio.h"

namespace tavlo {

void ZoomCommands::zoomToFit(Studio &studio, const CanvasLink *canvas)
{
    if (!canvas)
        return;
    if (const std::optional<double> fit = canvas->fitZoom())
        studio.setZoom(clampZoom(*fit));
}

void ZoomCommands::actualSize(Studio &studio)
{
    studio.setZoom(1.0);
}

} // namespace tavlo
