#pragma once

#include "studio/ZoomLimits.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavlo {

// Pan arithmetic divides by the magnification; never by something near zero.
inline constexpr double panMagnificationFloor = 0.01;
inline constexpr double fitMargin = 0.96;

// Where the board sits in the viewport: all scrolling and zooming arithmetic, free of widgets.
//
// `origin` is the board point at the viewport's top-left corner. It is negative on an axis
// where the board is smaller than the viewport, which is how a small board is centred.
// Viewport sizes are in logical pixels (the widget's own units), board sizes in points.
struct ViewGeometry {
    QSizeF board { 2400, 1600 };
    QSizeF viewport { 800, 600 };
    double magnification = 1;
    QPointF origin;

    // The part of the board plane the viewport shows, in board points.
    QRectF visibleRect() const
    {
        return QRectF(origin,
                      QSizeF(viewport.width() / magnification, viewport.height() / magnification));
    }

    // Keeps a proposed origin inside the board and centres the board on an axis where it
    // is smaller than the viewport; never overscrolls.
    QPointF constrained(QPointF proposed) const
    {
        const double visibleWidth = viewport.width() / magnification;
        const double visibleHeight = viewport.height() / magnification;
        return QPointF(constrainAxis(proposed.x(), board.width(), visibleWidth),
                       constrainAxis(proposed.y(), board.height(), visibleHeight));
    }
    void constrain() { origin = constrained(origin); }

    // Board point -> viewport position and back, before any device-pixel snapping.
    QPointF toView(QPointF boardPoint) const { return (boardPoint - origin) * magnification; }
    QPointF toBoard(QPointF viewPoint) const { return viewPoint / magnification + origin; }

    // Changes the magnification keeping the board point under `viewPoint` where it is.
    void magnifyAt(double newMagnification, QPointF viewPoint)
    {
        const QPointF anchor = toBoard(viewPoint);
        magnification = newMagnification;
        origin = anchor - viewPoint / magnification;
        constrain();
    }
    // Changes the magnification keeping the middle of the visible rectangle in the middle.
    void magnifyAtCentre(double newMagnification)
    {
        magnifyAt(newMagnification, QPointF(viewport.width() / 2, viewport.height() / 2));
    }

    // The origin that makes the board point under the pointer at `startPointer` follow the
    // pointer to `pointer` (both in viewport or window coordinates; only their difference
    // counts).
    QPointF pannedOrigin(QPointF startOrigin, QPointF startPointer, QPointF pointer) const
    {
        const double m = std::max(magnification, panMagnificationFloor);
        const QPointF delta = (pointer - startPointer) / m;
        return constrained(startOrigin - delta);
    }

    // The magnification that shows the whole board with a small margin, or nothing for a
    // board without area. The caller clamps it to the zoom limits.
    std::optional<double> fitMagnification() const
    {
        if (board.width() <= 0 || board.height() <= 0)
            return std::nullopt;
        return std::min(viewport.width() / board.width(), viewport.height() / board.height())
                * fitMargin;
    }

private:
    static double constrainAxis(double proposed, double boardLength, double visibleLength)
    {
        if (boardLength < visibleLength)
            return (boardLength - visibleLength) / 2;
        return std::clamp(proposed, 0.0, boardLength - visibleLength);
    }
};

// The wheel's zoom step: one line of a mouse wheel multiplies by e^0.1, one unit of a
// touchpad's pixel delta by e^0.01; the result stays within the zoom limits.
inline double wheelMagnification(double current, double delta, bool preciseDelta)
{
    const double k = preciseDelta ? 0.01 : 0.1;
    return clampZoom(std::exp(delta * k) * current);
}

} // namespace tavlo
