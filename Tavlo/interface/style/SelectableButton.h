#pragma once

#include <QAbstractButton>

namespace tavlo {

// A button that marks one choice of a group as the current one (a tool row, a colour
// swatch). Screen readers hear "Selected" on it. It draws its own pressed look, so it
// repaints as it is pressed and released; the keyboard reaches it by Tab only, so a click
// leaves the keys with the canvas.
class SelectableButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SelectableButton(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    bool m_selected = false;
};

} // namespace tavlo
