#pragma once

#include "interface/style/SharedIcon.h"

#include <QAbstractButton>

namespace tavlo {

// A tool row of the sidebar: icon, title, a flexible space and the key cap, on a rounded
// plate that shows whether the tool is current. The whole rectangle is the hit area, and
// the row dims to 0.65 while pressed.
class ToolButton : public QAbstractButton
{
    Q_OBJECT
public:
    ToolButton(const QString &title, const QString &iconName, const QString &key,
               QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    double contentOpacity() const { return isDown() ? 0.65 : 1.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconSource m_icon;
    QString m_key;
    bool m_selected = false;
};

} // namespace tavlo
