/*
 * Measures and paints a button row entirely by hand, with no child widgets. The constructor stores
 * text and font in the base button, and both the size hint and the painting read them back from
 * there. The two must agree on the same constants and cap size, or the title could run into the
 * cap.
 */
#include "interface/style/ToolButton.h"

#include "interface/style/KeyCap.h"
#include "interface/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavlo {

namespace {
constexpr int iconSide = 16;
constexpr int spacing = 9;
constexpr int minimumSpacer = 4;
constexpr int paddingH = 10;
constexpr int rowMinimumHeight = 34;
constexpr double radius = 8;
} // namespace

ToolButton::ToolButton(const QString &title, const QString &iconName, const QString &key,
                       QWidget *parent)
    : SelectableButton(parent), m_icon(IconSource::bundle(iconName)), m_key(key)
{
    setText(title);
    setFont(Theme::uiFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

QSize ToolButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize cap = KeyCap::sizeFor(m_key);
    // The fixed parts add up to 67, so a 60-wide title with a 20-wide cap asks for 147.
    const int width = paddingH + iconSide + spacing + metrics.horizontalAdvance(text()) + spacing
            + minimumSpacer + spacing + cap.width() + paddingH;
    return QSize(width, std::max({ rowMinimumHeight, metrics.height(), cap.height() }));
}

QSize ToolButton::minimumSizeHint() const
{
    return sizeHint();
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The factors multiply and apply to everything drawn below, the plate included.
    painter.setOpacity(contentOpacity() * (isEnabled() ? 1.0 : 0.35));

    const QRectF bounds(rect());
    const QColor accent = Theme::accent();
    painter.fillPath(Theme::smoothRoundedRect(bounds, radius),
                     isSelected() ? Theme::withOpacity(accent, 0.18) : Theme::white(0.04));
    // Focus wins over selection, so a focused row looks the same at its border whether selected or
    // not.
    const QColor border = hasFocus() ? accent
            : isSelected()           ? Theme::withOpacity(accent, 0.7)
                                     : Theme::white(0.08);
    painter.setPen(QPen(border, hasFocus() ? 2.0 : 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Theme::insideStrokePath(bounds, radius, hasFocus() ? 2.0 : 1.0));

    const double midY = bounds.center().y();
    double x = paddingH;
    const QColor label = palette().color(QPalette::WindowText);
    SharedIcon::paint(painter, QRectF(x, midY - iconSide / 2.0, iconSide, iconSide), m_icon, label);
    x += iconSide + spacing;

    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(label);
    // drawText takes the baseline: with ascent 12 and descent 4 it lies 4 below the middle, which
    // centres the text.
    painter.drawText(QPointF(x, midY + (metrics.ascent() - metrics.descent()) / 2.0), text());

    const QSize cap = KeyCap::sizeFor(m_key);
    KeyCap::paint(painter,
                  QRectF(bounds.right() - paddingH - cap.width(), midY - cap.height() / 2.0,
                         cap.width(), cap.height()),
                  m_key);
}

} // namespace tavlo
