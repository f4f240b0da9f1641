/*
 * Draws the brand mark and its text side by side in a widget of fixed size. sizeHint and
 * paintEvent rely on the same constants, font and text, so a change to the layout in one must be
 * matched in the other, or the text may be cut off.
 */
#include "interface/style/BrandMark.h"

#include "interface/style/SharedIcon.h"
#include "interface/style/Theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavlo {

namespace {
constexpr int markSide = 34;
constexpr int spacing = 11;
const QString &brandText()
{
    static const QString text = QStringLiteral("tavlo-mark");
    return text;
}
} // namespace

BrandMark::BrandMark(QWidget *parent)
    : QWidget(parent), m_font(Theme::tracked(Theme::monoFont(19, QFont::Bold), 0.2))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(brandText());
}

QSize BrandMark::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return QSize(markSide + spacing + metrics.horizontalAdvance(brandText()),
                 std::max(markSide, metrics.height()));
}

void BrandMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double midY = height() / 2.0;
    SharedIcon::paint(painter, QRectF(0, midY - markSide / 2.0, markSide, markSide),
                      IconSource::bundle(QStringLiteral("Brand"), false), QColor());
    const QFontMetrics metrics(m_font);
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    // The point given is the text's baseline. With ascent 18 and descent 4 it lies 7 below the
    // middle, so the text reaches 11 above and 11 below it.
    painter.drawText(
            QPointF(markSide + spacing, midY + (metrics.ascent() - metrics.descent()) / 2.0),
            brandText());
}

} // namespace tavlo
