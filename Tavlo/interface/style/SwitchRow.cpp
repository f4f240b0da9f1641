/*
 * Draws an on/off switch and sets it in a row after a title. The switch is a checkable button, so
 * Qt flips the state and paintEvent derives the look from it. A click leaves the row as its
 * toggled signal, while setOn brings a value in silently, so an owner can write back what it
 * received without a loop.
 */
#include "interface/style/SwitchRow.h"

#include "interface/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tavlo {

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QSize Switch::sizeHint() const
{
    return QSize(26, 15);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.35);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? Theme::accent() : Theme::white(0.2);
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const double knob = track.height() - 2;
    // In a 26 by 15 widget the track spans 0.5 to 25.5 and the knob is 12 wide, so x is 12.5 when
    // on and 1.5 when off.
    const double x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
    // This translucent disc lies half a pixel lower than the knob and is drawn first, so it shows
    // as a shadow.
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.6), 2));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

SwitchRow::SwitchRow(const QString &title, QWidget *parent)
    : QWidget(parent), m_switch(new Switch(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *label = new QLabel(title, this);
    label->setFont(Theme::uiFont(12));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setAccessibleName(title);
    setAccessibleName(title);
    // setChecked emits toggled but not clicked, so listening to clicked keeps values set by code
    // from being reported.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { Q_EMIT toggled(on); });
}

bool SwitchRow::isOn() const
{
    return m_switch->isChecked();
}

void SwitchRow::setOn(bool on)
{
    if (m_switch->isChecked() == on)
        return;
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
    // The blocker also silences the connection by which Switch repaints itself, so the repaint is
    // asked for here.
    m_switch->update();
}

} // namespace tavlo
