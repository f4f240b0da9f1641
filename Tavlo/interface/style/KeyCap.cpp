/*
 * Draws a centred label on a rounded plate and computes the size it needs. The static functions do
 * the work in one shared font, and the widget only passes them its label and rectangle.
 */
#include "interface/style/KeyCap.h"

#include "interface/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavlo {

namespace {
constexpr int paddingH = 5;
constexpr int paddingV = 1;
constexpr double radius = 4;
} // namespace

KeyCap::KeyCap(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QFont KeyCap::font()
{
    return Theme::monoFont(10, QFont::Medium);
}

QSize KeyCap::sizeFor(const QString &label)
{
    const QFontMetrics metrics(font());
    // A label 12 wide and 13 high needs a cap of 22 by 15.
    return QSize(metrics.horizontalAdvance(label) + 2 * paddingH, metrics.height() + 2 * paddingV);
}

QSize KeyCap::sizeHint() const
{
    return sizeFor(m_label);
}

void KeyCap::paint(QPainter &painter, const QRectF &rect, const QString &label)
{
    // The painter may belong to a caller that goes on drawing, so its font, pen and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::smoothRoundedRect(rect, radius), Theme::white(0.08));
    painter.setFont(font());
    painter.setPen(Theme::secondaryLabel());
    painter.drawText(rect, Qt::AlignCenter, label);
    painter.restore();
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_label);
}

} // namespace tavlo
