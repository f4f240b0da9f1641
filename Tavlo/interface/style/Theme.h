#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QApplication;

namespace tavlo {

// The window is drawn for a dark appearance only: every colour here assumes light text on
// near-black surfaces.
namespace Theme {

QColor accent();
QColor header();
QColor panel();
QColor statusBar();

// The toolkit's standard colours of the dark appearance, fixed here so the window looks the
// same whatever the desktop theme is.
QColor windowBackground();
QColor secondaryLabel();
QColor separator();
QColor standardGreen();
QColor standardGrey();

QColor white(double opacity);
QColor withOpacity(QColor color, double opacity);

// Sizes are pixels at 1x, as everywhere in the window, so fonts are set by pixel size.
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// Letter tracking in points, added after every character.
QFont tracked(QFont font, double tracking);
// The caption text style of the status bar.
QFont captionFont();

// A rounded rectangle whose corners have continuous curvature: each corner is a cubic that
// leaves the straight edge with zero curvature, so the outline has no visible kink where
// the arc starts.
QPainterPath smoothRoundedRect(const QRectF &rect, double radius);
// The same shape shrunk by half a line, so a line of `lineWidth` stroked on it lies wholly
// inside `rect`.
QPainterPath insideStrokePath(const QRectF &rect, double radius, double lineWidth);

} // namespace Theme

// Fusion with a dark palette and the accent as the highlight of standard controls, whatever
// the desktop asks for. Call once before the window is built.
void applyDarkAppearance(QApplication &app);

} // namespace tavlo
