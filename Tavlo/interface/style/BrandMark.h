#pragma once

#include <QWidget>

namespace tavlo {

// The brand at the left end of the header: the mark and the product name. Painted as one
// widget so accessibility tools see one element.
class BrandMark : public QWidget
{
    Q_OBJECT
public:
    explicit BrandMark(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
};

} // namespace tavlo
