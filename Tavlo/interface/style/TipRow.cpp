/*
 * Lays out a key cap and a dimmer label in one row, all built once in the constructor; Qt's parent
 * ownership frees the children.
 */
#include "interface/style/TipRow.h"

#include "interface/style/KeyCap.h"
#include "interface/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tavlo {

TipRow::TipRow(const QString &key, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    row->addWidget(new KeyCap(key, this), 0, Qt::AlignVCenter);
    auto *label = new QLabel(text, this);
    label->setFont(Theme::uiFont(11));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Theme::secondaryLabel());
    label->setPalette(colours);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // Takes up the spare width, so cap and label stay together at the left.
    row->addStretch(1);
}

} // namespace tavlo
