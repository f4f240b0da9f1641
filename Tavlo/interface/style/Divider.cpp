/*
 * Two painted widgets that size themselves for a layout. The divider fills a one-pixel strip
 * placed by its orientation and padding. The label measures its full text for the size hints and
 * shortens it only at paint time, so the stored string stays whole. Its tabular mode switches
 * measuring and drawing together, because the two must agree on digit widths.
 */
#include "interface/style/Divider.h"

#include "interface/style/TabularFigures.h"
#include "interface/style/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace tavlo {

Divider::Divider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

Divider::Divider(int length, int padding, QWidget *parent)
    : QWidget(parent), m_orientation(Qt::Vertical), m_padding(padding)
{
    // A padding of 4 gives a widget 9 pixels wide with the line at x = 4.
    setFixedSize(1 + 2 * padding, length);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect line = m_orientation == Qt::Horizontal ? rect() : QRect(m_padding, 0, 1, height());
    painter.fillRect(line, Theme::separator());
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    // The colour lives in the palette alone: paintEvent reads WindowText back, and the palette
    // change itself schedules the repaint.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

QString ElidedLabel::shownText() const
{
    if (m_tabular)
        return m_text;
    return fontMetrics().elidedText(m_text, m_mode, width());
}

void ElidedLabel::setTabularFigures(bool tabular)
{
    if (tabular == m_tabular)
        return;
    m_tabular = tabular;
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = m_tabular ? int(std::ceil(TabularFigures::width(font(), m_text)))
                                    : metrics.horizontalAdvance(m_text);
    return QSize(textWidth + 1, metrics.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Tabular text is not elided, so a narrower label would cut off figures.
    if (m_tabular)
        return sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // Text shorter than the sample asks for no more than its own size hint.
    return QSize(std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("M…M"))),
                 metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    if (m_tabular) {
        const QFontMetrics metrics = fontMetrics();
        // draw() wants a baseline, not a top edge: at height 20, with metrics of height 16 and
        // ascent 12, y is 2 + 12 = 14.
        TabularFigures::draw(
                painter, QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), m_text);
        return;
    }
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tavlo
