/*
 * Paints the sidebar's two colour controls, a preset dot and a custom colour well, and runs the
 * well's colour chooser. The colours come in through setters that hand the comparison and repaint
 * to repaintIfChanged. A choice made in the well doesn't alter the well itself: it leaves as
 * colorChosen, and the new colour shows only after a call to setColor.
 */
#include "interface/Sidebar.h"

#include "interface/style/Repaint.h"
#include "interface/style/Theme.h"

#include <QColorDialog>
#include <QPainter>

namespace tavlo {

// ---- SwatchButton

SwatchButton::SwatchButton(const QString &name, QWidget *parent) : SelectableButton(parent)
{
    setFixedSize(42, 34);
    setToolTip(name);
    setAccessibleName(name);
}

void SwatchButton::setDotColor(const QColor &color)
{
    repaintIfChanged(*this, m_dot, color);
}

void SwatchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so a pressed button dims as a whole, ring and focus outline
    // included.
    if (isDown())
        painter.setOpacity(0.75);
    const QPointF centre = QRectF(rect()).center();
    if (isSelected()) {
        painter.setPen(QPen(Theme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen covers radii 13 to 15, which leaves a gap of 2 around the dot of radius
        // 11.
        painter.drawEllipse(centre, 14, 14); // 30 across, the line inside
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot);
    painter.drawEllipse(centre, 11, 11);
    painter.setPen(QPen(Theme::withOpacity(Theme::standardGrey(), 0.45), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inside the dot's edge: the 1-wide line covers radii 10 to 11 and doesn't widen
    // the dot.
    painter.drawEllipse(centre, 10.5, 10.5);
    // Around the whole button, as on the other chrome buttons: the selection ring is already
    // a circle, and a person tabbing through must tell the two apart.
    if (hasFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.8), 2.0));
        painter.drawPath(Theme::insideStrokePath(QRectF(rect()), 6, 2.0));
    }
}

// ---- ColorWell

ColorWell::ColorWell(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(38, 20);
    setAccessibleName(QStringLiteral("Custom color"));
    setToolTip(QStringLiteral("Custom color"));
    setFocusPolicy(Qt::TabFocus);
    m_chooser = [](const QColor &initial, QWidget *dialogParent) {
        return QColorDialog::getColor(initial, dialogParent, QStringLiteral("Custom color"));
    };
    connect(this, &QAbstractButton::clicked, this, [this] {
        const QColor chosen = m_chooser(m_color, window());
        // An invalid colour means a cancelled dialog, and nothing is emitted. Alpha is forced to 1
        // here, so listeners get an opaque colour whatever a replaced chooser returns.
        if (chosen.isValid())
            Q_EMIT colorChosen(
                    QColor::fromRgbF(chosen.redF(), chosen.greenF(), chosen.blueF(), 1.0f));
    });
}

void ColorWell::setColor(const QColor &color)
{
    repaintIfChanged(*this, m_color, color);
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(Theme::smoothRoundedRect(bounds, 5), Theme::white(isDown() ? 0.16 : 0.08));
    if (hasFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.8), 2.0));
        painter.drawPath(Theme::insideStrokePath(bounds, 5, 2.0));
    } else {
        painter.setPen(QPen(Theme::white(0.12), 1));
        painter.drawPath(Theme::insideStrokePath(bounds, 5, 1));
    }
    const QRectF inner = bounds.adjusted(4, 4, -4, -4);
    painter.fillPath(Theme::smoothRoundedRect(inner, 3), m_color);
}

} // namespace tavlo
