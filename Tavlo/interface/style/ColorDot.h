#pragma once

#include <QColor>
#include <QWidget>

namespace tavlo {

// A filled circle as large as its square widget: the unsaved-changes mark of the header and
// the input status light of the status bar.
class ColorDot : public QWidget
{
    Q_OBJECT
public:
    ColorDot(int side, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace tavlo
