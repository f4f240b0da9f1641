#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace tavlo {

// Where an icon comes from: an image of our resource bundle, or a symbol of the desktop's
// icon theme with a bundle image standing in when the theme has none.
struct IconSource {
    QString bundleName;
    QString themeName;
    // Monochrome icons take the colour of the text beside them, like a label's symbol;
    // the brand keeps its own colours.
    bool tinted = true;

    static IconSource bundle(const QString &name, bool tinted = true)
    {
        return { name, QString(), tinted };
    }
    static IconSource symbol(const QString &theme, const QString &fallback)
    {
        return { fallback, theme, true };
    }
    bool isNull() const { return bundleName.isEmpty() && themeName.isEmpty(); }
};

namespace SharedIcon {

// The image fitted into a square of `side` points (aspect kept, all of it visible), drawn
// for `devicePixelRatio`, in `tint` when the source is tinted. Pixmaps are cached by all
// of these, so repainting a button does not touch the disk.
QPixmap pixmap(const IconSource &source, int side, qreal devicePixelRatio, const QColor &tint);

void paint(QPainter &painter, const QRectF &frame, const IconSource &source, const QColor &tint);

} // namespace SharedIcon

// An icon as a widget of its own, in a square frame.
class SharedIconView : public QWidget
{
    Q_OBJECT
public:
    SharedIconView(const IconSource &source, int side, QWidget *parent = nullptr);

    void setTint(const QColor &tint);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconSource m_source;
    int m_side;
    QColor m_tint;
};

} // namespace tavlo
