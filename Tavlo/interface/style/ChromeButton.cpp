/*
 * Implements a button with an optional icon and title that paints itself from a ChromeButtonStyle
 * and its pressed, hover, focus and enabled states. contentSize is the shared measure: sizeHint
 * adds padding and minimums to it, and paintEvent centres the content by it. A setter that alters
 * this measure therefore has to call updateGeometry, so that layouts ask for the size again.
 */
#include "interface/style/ChromeButton.h"

#include "interface/style/TabularFigures.h"
#include "interface/style/Theme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavlo {

// Pressed wins over hovering, and an active button ignores hovering. Prominent is tested before
// active here but after it in border(), so a style with both gets the white fill with the accent
// border.
QColor ChromeButtonStyle::fill(bool pressed, bool hovering) const
{
    if (prominent)
        return Theme::white(pressed ? 0.72 : hovering ? 0.88 : 1.0);
    if (active)
        return Theme::withOpacity(Theme::accent(), pressed ? 0.3 : 0.2);
    return Theme::white(pressed ? 0.16 : hovering ? 0.1 : 0.055);
}

QColor ChromeButtonStyle::border() const
{
    if (active)
        return Theme::withOpacity(Theme::accent(), 0.75);
    // Opacity 0 means no border: paintEvent checks the alpha and skips the stroke.
    return Theme::white(prominent ? 0.0 : 0.09);
}

QColor ChromeButtonStyle::labelColor() const
{
    return prominent ? QColor(Qt::black) : Theme::white(0.92);
}

QFont ChromeButtonStyle::labelFont() const
{
    return Theme::uiFont(compact ? 11 : 12, prominent ? QFont::DemiBold : QFont::Medium);
}

ChromeButton::ChromeButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(m_style.labelFont());
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, but a click doesn't take the keyboard focus from the widget that has
    // it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChromeButton::setButtonStyle(const ChromeButtonStyle &style)
{
    if (style == m_style)
        return;
    // Compact and prominent choose the label font and so can change the size. Active picks colours
    // for the fill and border, so toggling it needs a repaint but no new layout.
    const bool geometryChanged =
            style.compact != m_style.compact || style.prominent != m_style.prominent;
    m_style = style;
    setFont(m_style.labelFont());
    if (geometryChanged)
        updateGeometry();
    update();
}

void ChromeButton::setActive(bool active)
{
    // Changes one field of a copy and goes through setButtonStyle, which does nothing if the state
    // is already the same.
    ChromeButtonStyle style = m_style;
    style.active = active;
    setButtonStyle(style);
}

void ChromeButton::setIcon(const IconSource &source, int side)
{
    // A side of 0 or less leaves the icon's size to the label font, as iconSide() works out.
    m_icon = source;
    m_iconSide = side;
    updateGeometry();
    update();
}

void ChromeButton::setIconSpacing(int spacing)
{
    m_iconSpacing = spacing;
    updateGeometry();
}

void ChromeButton::setTabularFigures(bool tabular)
{
    if (tabular == m_tabular)
        return;
    m_tabular = tabular;
    updateGeometry();
    update();
}

void ChromeButton::setMinimumButtonWidth(int width)
{
    m_minimumWidth = width;
    updateGeometry();
}

QColor ChromeButton::currentFill() const
{
    return m_style.fill(isDown(), m_hovering);
}

int ChromeButton::iconSide() const
{
    // 0 stands for "no icon": contentSize then adds no spacing and paintEvent draws the title
    // alone.
    if (m_icon.isNull())
        return 0;
    if (m_iconSide > 0)
        return m_iconSide;
    // A symbol beside a title is sized like a capital of the label font.
    return QFontMetrics(font()).height() - 2;
}

QSize ChromeButton::contentSize() const
{
    const QFontMetrics metrics(font());
    const int side = iconSide();
    int width = side;
    int height = side;
    if (!text().isEmpty()) {
        // Spacing counts only between an icon and a title. An icon of 11, a spacing of 6 and a
        // tabular title 30.2 wide, rounded up to 31, make 48.
        width += (side > 0 ? m_iconSpacing : 0)
                + (m_tabular ? int(std::ceil(TabularFigures::width(font(), text())))
                             : metrics.horizontalAdvance(text()));
        height = std::max(height, metrics.height());
    }
    return QSize(width, height);
}

QSize ChromeButton::sizeHint() const
{
    const QSize content = contentSize();
    // The minimum applies to the whole button, padding included: content of 20 with padding of 9
    // on each side gives 38, which a minimum of 52 raises to 52.
    const int width = std::max(content.width() + 2 * m_style.horizontalPadding(), m_minimumWidth);
    return QSize(width, std::max(content.height(), m_style.minimumHeight()));
}

QSize ChromeButton::minimumSizeHint() const
{
    return sizeHint();
}

void ChromeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the first stroke, so a disabled button fades as a whole.
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);

    const QRectF bounds(rect());
    painter.fillPath(Theme::smoothRoundedRect(bounds, m_style.cornerRadius()), currentFill());
    const QColor border = m_style.border();
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::insideStrokePath(bounds, m_style.cornerRadius(), 1.0));
    }

    // Drawn after the border and twice as wide, so the focus outline covers it.
    if (hasFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.8), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::insideStrokePath(bounds, m_style.cornerRadius(), 2.0));
    }

    const QColor label = m_style.labelColor();
    const QSize content = contentSize();
    // Left edge of the centred icon and title: in a button 100 wide, content of 48 starts at 26.
    double x = bounds.center().x() - content.width() / 2.0;
    const double midY = bounds.center().y();
    const int side = iconSide();
    if (side > 0) {
        SharedIcon::paint(painter, QRectF(x, midY - side / 2.0, side, side), m_icon, label);
        x += side + m_iconSpacing;
    }
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        painter.setPen(label);
        painter.setFont(font());
        // Centres the font's full height on the middle: ascent 11 and descent 3 put the baseline 4
        // below it.
        const double baseline = midY + (metrics.ascent() - metrics.descent()) / 2.0;
        if (m_tabular)
            TabularFigures::draw(painter, QPointF(x, baseline), text());
        else
            painter.drawText(QPointF(x, baseline), text());
    }
}

void ChromeButton::enterEvent(QEnterEvent *event)
{
    // currentFill() reads this flag, so each change needs a repaint.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChromeButton::changeEvent(QEvent *event)
{
    // The opacity in paintEvent depends on the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

ChromeButton *symbolButton(const IconSource &icon, int side, const QString &name,
                           const QString &toolTip, const ChromeButtonStyle &style, QWidget *parent)
{
    auto *button = new ChromeButton(QString(), parent);
    button->setButtonStyle(style);
    button->setIcon(icon, side);
    // The button has no title for a screen reader to speak, so its name is given here.
    button->setAccessibleName(name);
    button->setToolTip(toolTip);
    return button;
}

} // namespace tavlo
