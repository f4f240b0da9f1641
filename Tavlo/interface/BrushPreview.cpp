/*
 * Paints a small sample of the current brush. sync compares a fresh Look with the stored one to
 * decide on a repaint, while paintEvent reads the studio again and does not use the Look. A new
 * setting that affects the painting must therefore be added to Look too, or the card goes stale.
 * Painting goes first to an image at device resolution, which is then clipped to rounded corners
 * and outlined on the widget.
 */
#include "interface/BrushPreview.h"

#include "ink/InkRaster.h"
#include "interface/style/Repaint.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavlo {

namespace {

// Qt has no "hidden from accessibility" flag; an interface that reports itself invisible
// makes screen readers skip the card.
class HiddenAccessible : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) { }
    QAccessible::State state() const override
    {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        return hidden;
    }
};

QAccessibleInterface *previewAccessible(const QString &key, QObject *object)
{
    // Qt passes the class name as key, including its namespace. Returning null for other classes
    // lets Qt go on to the other factories.
    if (key == QLatin1String("tavlo::BrushPreview") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

BrushPreview::BrushPreview(Studio *studio, QWidget *parent) : QWidget(parent), m_studio(studio)
{
    setFixedSize(cardWidth, cardHeight);
    // The initializer of this static runs once per process, so later cards do not register the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(previewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_look = currentLook();
}

Ink BrushPreview::previewInk(const Studio &studio)
{
    Ink ink;
    const Tool tool = studio.tool();
    ink.tool = (tool == Tool::Select || tool == Tool::Pan) ? Tool::Pen : tool;
    ink.color = { 0, 0, 0, 1 };
    ink.width = std::min(studio.width(), 30.0);
    ink.angle = studio.angle();

    const bool usePressure =
            studio.pressure() && (ink.tool == Tool::Pen || ink.tool == Tool::Chisel);
    SampleVector samples;
    samples.reserve(49);
    // One full sine wave in 49 samples: x runs from 22 to 174, leaving 22 on both sides of the
    // 196-wide card. y swings around the middle, 29, from 20 at t = 0.25 to 38 at t = 0.75. With
    // pressure on, it rises from 0.25 at the ends to 1.0 halfway.
    for (int i = 0; i <= 48; ++i) {
        const double t = i / 48.0;
        const double x = 22 + 152 * t;
        const double y = 29 - 9 * std::sin(2 * std::numbers::pi * t);
        const double pressure = usePressure ? 0.25 + 0.75 * std::sin(std::numbers::pi * t) : 1.0;
        samples.push_back({ x, y, pressure });
    }
    ink.setSamples(std::move(samples));
    return ink;
}

double BrushPreview::eraserDiameter(double width)
{
    // A width of 10 gives 20, 33 stays 33, and 80 gives 46, which leaves 6 above and below in the
    // 58-high card.
    return std::min(std::max(width, 20.0), 46.0);
}

BrushPreview::Look BrushPreview::currentLook() const
{
    const Board &board = m_studio->board();
    // The displayed colour is compared because that is what gets painted. The dark flag is
    // separate, since the paper can change while the displayed colour stays the same.
    return Look { int(m_studio->tool()),
                  m_studio->width(),
                  m_studio->angle(),
                  m_studio->pressure(),
                  m_studio->displayedColor(m_studio->color()).rgba(),
                  board.isDark() };
}

void BrushPreview::sync()
{
    repaintIfChanged(*this, m_look, currentLook());
}

QSize BrushPreview::sizeHint() const
{
    return QSize(cardWidth, cardHeight);
}

void BrushPreview::paintEvent(QPaintEvent *)
{
    const bool dark = m_studio->board().isDark();
    const qreal dpr = devicePixelRatioF();
    // Rounded up so a fractional scale loses no edge: at 1.25 the card is 245 by 72.5, so the
    // image is 245 by 73.
    QImage card(QSize(int(std::ceil(cardWidth * dpr)), int(std::ceil(cardHeight * dpr))),
                QImage::Format_ARGB32_Premultiplied);
    card.fill(dark ? Qt::black : Qt::white);

    if (m_studio->tool() == Tool::Eraser) {
        QPainter painter(&card);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        const double lineWidth = 1.2;
        QPen pen(dark ? Qt::white : Qt::black, lineWidth);
        // Dash lengths are in units of the line width.
        pen.setDashPattern({ 4 / lineWidth, 3 / lineWidth });
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double d = eraserDiameter(m_studio->width());
        painter.drawEllipse(QRectF(cardWidth / 2.0 - d / 2, cardHeight / 2.0 - d / 2, d, d));
    } else {
        // The canvas's own rasterizer draws the wave, so the card cannot drift from what a
        // real stroke looks like. The colour is already the displayed one, so the
        // rasterizer's dark-paper rule is not applied a second time.
        Ink ink = previewInk(*m_studio);
        const QColor fill = m_studio->displayedColor(m_studio->color()).toRgb();
        ink.color = { fill.redF(), fill.greenF(), fill.blueF(), 1.0 };
        rasterizeInk(ink, false, card, QTransform::fromScale(dpr, dpr));
    }
    // Set after the drawing, because both branches already scale by dpr themselves; a QPainter
    // opened on an image with the ratio set would scale a second time.
    card.setDevicePixelRatio(dpr);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, cardWidth, cardHeight);
    painter.setClipPath(Theme::smoothRoundedRect(bounds, 8));
    painter.drawImage(bounds, card);
    painter.setClipping(false);
    painter.setPen(QPen(Theme::white(0.1), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Theme::insideStrokePath(bounds, 8, 1.0));
}

} // namespace tavlo
