#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace tavlo {

// Figures that change while the user watches them (zoom, brush size, canvas size) keep
// their width whatever the digits are, so nothing beside them shifts: every digit takes the
// advance of the font's widest digit and is centred in it. Qt 6.4 cannot ask a font for its
// tabular figures, and the desktop's font may have proportional ones; for a font whose
// digits are already tabular this draws exactly what drawText() would.
namespace TabularFigures {

// The width `text` takes when drawn by draw() in `font`.
double width(const QFont &font, const QString &text);

// Draws `text` in the painter's font and pen, starting at `baseline`'s x on its y.
void draw(QPainter &painter, QPointF baseline, const QString &text);

} // namespace TabularFigures

} // namespace tavlo
