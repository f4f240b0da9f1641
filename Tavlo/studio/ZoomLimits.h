#pragma once

#include <algorithm>

namespace tavlo {

// How far any view may zoom: commands, the wheel, pinches and the scroll host all keep to it.
inline constexpr double minZoom = 0.1;
inline constexpr double maxZoom = 4.0;

// A zoom brought within the limits.
constexpr double clampZoom(double zoom)
{
    return std::clamp(zoom, minZoom, maxZoom);
}

} // namespace tavlo
