#pragma once

#include "interface/style/SelectableButton.h"
#include "interface/style/SharedIcon.h"

namespace tavlo {

// A tool row of the sidebar: icon, title, a flexible space and the key cap, on a rounded
// plate that shows whether the tool is current. The whole rectangle is the hit area, and
// the row dims to 0.65 while pressed.
class ToolButton : public SelectableButton
{
    Q_OBJECT
public:
    ToolButton(const QString &title, const QString &iconName, const QString &key,
               QWidget *parent = nullptr);

    double contentOpacity() const { return isDown() ? 0.65 : 1.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconSource m_icon;
    QString m_key;
};

} // namespace tavlo
