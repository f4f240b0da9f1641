#pragma once

#include <QWidget>

namespace tavlo {

// The thin separator line between the window's areas. A vertical one may be shorter than
// its row (`length`) and carry padding on both sides.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation, QWidget *parent = nullptr);
    // A vertical line `length` high with `padding` beside it on the left and right.
    Divider(int length, int padding, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
    int m_padding = 0;
};

// One line of text that shortens itself with an ellipsis where the Qt::TextElideMode says
// instead of growing its row.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    // The text as it is drawn at the current width.
    QString shownText() const;
    // Draws the digits at one width (TabularFigures) and never elides; for figures that
    // change while the user watches.
    void setTabularFigures(bool tabular);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_text;
    bool m_tabular = false;
};

} // namespace tavlo
