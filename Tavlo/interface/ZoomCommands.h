#pragma once

namespace tavlo {

class CanvasLink;
class Studio;

// The zoom commands that the menus and the status bar's buttons both offer.
namespace ZoomCommands {

// The canvas's fitting zoom held within the zoom limits; nothing without a canvas or while it
// has no size yet.
void zoomToFit(Studio &studio, const CanvasLink *canvas);
// Zoom 1.
void actualSize(Studio &studio);

} // namespace ZoomCommands
} // namespace tavlo
