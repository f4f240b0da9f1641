/*
 * Turns an icon source into a cached, optionally tinted pixmap and paints it centred in a frame.
 * On a cache miss it renders the theme symbol, or else the bundle's SVG, then tints and stores the
 * result. The view widget holds a source and a tint and takes the same path on every paint.
 */
#include "interface/style/SharedIcon.h"

#include "interface/ResourceBundle.h"
#include "interface/style/Repaint.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace tavlo {

namespace {

QImage renderBundleImage(const QString &name, QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(ResourceBundle::imagePath(name));
    // An image that fails to load yields a transparent square, not a null image, so the caller can
    // tint and cache it like the rest.
    if (!renderer.isValid())
        return image;
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty())
        size = pixels;
    // A 24 by 12 drawing in 32 by 32 pixels becomes 32 by 16 and starts at y = 8.
    size.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - size.width()) / 2, (pixels.height() - size.height()) / 2,
                        size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    return image;
}

QImage renderThemeImage(const QString &themeName, QSize pixels)
{
    // The null image tells pixmap() to use the bundle image.
    if (themeName.isEmpty() || !QIcon::hasThemeIcon(themeName))
        return {};
    const QIcon icon = QIcon::fromTheme(themeName);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), pixels));
    return image;
}

} // namespace

QPixmap SharedIcon::pixmap(const IconSource &source, int side, qreal devicePixelRatio,
                           const QColor &tint)
{
    static QHash<QString, QPixmap> cache;
    // Rounds up at fractional ratios: 15 at 1.5 gives 23 pixels. The floor of 1 keeps the image
    // paintable when side is 0.
    const int pixels = std::max(1, int(std::ceil(side * devicePixelRatio)));
    // An untinted source leaves the tint out, so one entry serves whatever tint is passed with it.
    const QString key = source.bundleName + u'|' + source.themeName + u'|' + QString::number(pixels)
            + u'|' + (source.tinted ? QString::number(tint.rgba(), 16) : QString());
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    QImage image = renderThemeImage(source.themeName, QSize(pixels, pixels));
    if (image.isNull())
        image = renderBundleImage(source.bundleName, QSize(pixels, pixels));
    if (source.tinted) {
        QPainter painter(&image);
        // SourceIn keeps the icon's alpha and replaces its colour, so only the drawn shape takes
        // the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

void SharedIcon::paint(QPainter &painter, const QRectF &frame, const IconSource &source,
                       const QColor &tint)
{
    const int side = int(std::lround(std::min(frame.width(), frame.height())));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(source, side, dpr, tint);
    const QPointF origin(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0);
    // Explicit target and source rectangles fix the drawn size to side, whatever ratio the pixmap
    // carries.
    painter.drawPixmap(QRectF(origin, QSizeF(side, side)), image, QRectF(image.rect()));
}

SharedIconView::SharedIconView(const IconSource &source, int side, QWidget *parent)
    : QWidget(parent), m_source(source), m_side(side), m_tint(Qt::white)
{
    setFixedSize(side, side);
}

void SharedIconView::setTint(const QColor &tint)
{
    repaintIfChanged(*this, m_tint, tint);
}

QSize SharedIconView::sizeHint() const
{
    return QSize(m_side, m_side);
}

void SharedIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SharedIcon::paint(painter, QRectF(rect()), m_source, m_tint);
}

} // namespace tavlo
