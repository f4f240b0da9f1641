/*
 * Fills one antialiased ellipse over the whole widget, which the fixed square size makes a circle;
 * setting the colour it already has schedules no repaint.
 */
#include "interface/style/ColorDot.h"

#include "interface/style/Repaint.h"

#include <QPainter>

namespace tavlo {

ColorDot::ColorDot(int side, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
}

void ColorDot::setColor(const QColor &color)
{
    repaintIfChanged(*this, m_color, color);
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace tavlo
