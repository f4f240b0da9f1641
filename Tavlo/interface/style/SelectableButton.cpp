/*
 * Holds a selected flag apart from Qt's checked state, so a click alone does not change it;
 * setSelected does, and renews the accessible description only on a real change.
 */
#include "interface/style/SelectableButton.h"

#include "interface/style/Repaint.h"

namespace tavlo {

SelectableButton::SelectableButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    connect(this, &QAbstractButton::released, this, [this] { update(); });
}

void SelectableButton::setSelected(bool selected)
{
    if (repaintIfChanged(*this, m_selected, selected))
        setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
}

} // namespace tavlo
