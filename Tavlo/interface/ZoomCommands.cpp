#include "interface/ZoomCommands.h"

#include "studio/Studio.h"

#include <algorithm>

namespace tavlo {

void ZoomCommands::zoomToFit(Studio &studio, const CanvasLink *canvas)
{
    if (!canvas)
        return;
    if (const std::optional<double> fit = canvas->fitZoom())
        studio.setZoom(std::clamp(*fit, Studio::minZoom, Studio::maxZoom));
}

void ZoomCommands::actualSize(Studio &studio)
{
    studio.setZoom(std::min(1.0, Studio::maxZoom));
}

} // namespace tavlo
