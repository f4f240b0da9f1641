#pragma once

#include <QWidget>

namespace tavlo {

// The chrome re-reads the studio after every change, and most changes leave a given widget
// as it was: store `value` and schedule a repaint only when it differs. Returns whether it
// did, for callers with more to refresh.
template <typename T> bool repaintIfChanged(QWidget &widget, T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    widget.update();
    return true;
}

} // namespace tavlo
