#pragma once

#include <QWidget>

class QPainter;

namespace tavlo {

// A key name on a faint rounded plate, as in the tool rows and the tips.
class KeyCap : public QWidget
{
    Q_OBJECT
public:
    explicit KeyCap(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QSize sizeHint() const override;

    // Shared with the tool rows, which paint their key cap without a child widget.
    static QFont font();
    static QSize sizeFor(const QString &label);
    static void paint(QPainter &painter, const QRectF &rect, const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

} // namespace tavlo
