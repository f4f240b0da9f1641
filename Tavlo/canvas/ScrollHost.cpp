/*
 * Keeps the canvas's view geometry, the scroll bars and the Studio's zoom in agreement. A zoom, a
 * resize or a scroll from code alters a copy of the ViewGeometry, sets it back on the canvas, and
 * lets geometryChanged() refit the bars, repaint and announce the move. Scrolling by the bars runs
 * the other way, from bar values to origin, and m_syncingBars keeps the two directions apart.
 * While m_magnifying is set, Studio zoom changes are not applied; the end of the gesture hands the
 * final magnification to the Studio.
 */
#include "canvas/ScrollHost.h"

#include "canvas/Canvas.h"
#include "studio/Studio.h"

#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace tavlo {

namespace {

// Overlay scroll bars that fade out when idle: the board runs under them instead of
// losing a strip of the window to scroll bar troughs.
class OverlayScrollerStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

ScrollHost::ScrollHost(Studio *studio, QWidget *parent)
    : QAbstractScrollArea(parent), m_studio(studio)
{
    setFrameShape(QFrame::NoFrame);
    auto *style = new OverlayScrollerStyle();
    // setStyle() takes no ownership, hence the parent; a widget's style does not pass to its
    // children either, hence the separate calls for the two bars.
    style->setParent(this);
    setStyle(style);
    verticalScrollBar()->setStyle(style);
    horizontalScrollBar()->setStyle(style);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_canvas = new Canvas(studio, this, viewport());
    m_canvas->setGeometry(viewport()->rect());
    setFocusProxy(m_canvas);

    ViewGeometry view = m_canvas->viewGeometry();
    view.board = effectiveCanvasSize(studio->board());
    view.viewport = viewport()->size();
    view.magnification = clampZoom(studio->zoom());
    view.origin = QPointF(0, 0);
    view.constrain();
    m_canvas->setViewGeometry(view);

    // Connected once m_canvas exists, since the slot reaches the view through it.
    connect(studio, &Studio::changed, this, &ScrollHost::studioChanged);
    applyScrollerLook(studio->board().isDark());
    applyStudioZoom();
    updateScrollBars();
}

ScrollHost::~ScrollHost()
{
    // Hiding the window during destruction can still change the Studio (the canvas resets
    // its input); by then this object's members are gone, so stop listening first.
    disconnect(m_studio, nullptr, this, nullptr);
}

QColor ScrollHost::backgroundColor(bool darkBoard)
{
    const double grey = darkBoard ? 0.09 : 0.86;
    return QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f);
}

double ScrollHost::magnification() const
{
    return m_canvas->viewGeometry().magnification;
}

QRectF ScrollHost::visibleRect() const
{
    return m_canvas->viewGeometry().visibleRect();
}

QSizeF ScrollHost::contentSize() const
{
    return viewport()->size();
}

void ScrollHost::setMagnification(double magnification, QPointF viewPoint)
{
    ViewGeometry view = m_canvas->viewGeometry();
    view.magnifyAt(clampZoom(magnification), viewPoint);
    m_canvas->setViewGeometry(view);
    geometryChanged();
}

void ScrollHost::setMagnificationAtCentre(double magnification)
{
    setMagnification(magnification, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ScrollHost::scrollToOrigin(QPointF origin)
{
    ViewGeometry view = m_canvas->viewGeometry();
    view.origin = view.constrained(origin);
    m_canvas->setViewGeometry(view);
    geometryChanged();
}

void ScrollHost::studioChanged(Studio::Changes parts)
{
    if (parts & Studio::Change::Paper)
        applyScrollerLook(m_studio->board().isDark());
    if (parts & Studio::Change::Zoom)
        applyStudioZoom();
}

void ScrollHost::applyStudioZoom()
{
    // The tolerance ignores differences too small to matter: 1.5004 against 1.5 is left alone,
    // while 1.502 is applied about the viewport's centre. The cached ink belongs to the earlier
    // scale, so it is dropped afterwards.
    if (!m_magnifying && std::abs(magnification() - m_studio->zoom()) > zoomTolerance) {
        setMagnificationAtCentre(m_studio->zoom());
        m_canvas->dropInkCache();
    }
}

void ScrollHost::beginLiveMagnify()
{
    m_magnifying = true;
}

void ScrollHost::liveMagnify(double factor, QPointF viewPoint)
{
    // A zero, negative, infinite or NaN factor is ignored before it can reach the geometry. Valid
    // factors multiply the clamped result of the step before: 1.5 times 1.2 gives 1.8, and what a
    // step asks beyond a zoom limit is not carried into the next.
    if (!std::isfinite(factor) || factor <= 0)
        return;
    setMagnification(magnification() * factor, viewPoint);
    // Ink is redrawn from the cache scaled until the gesture ends; rebuilding on every
    // step would stutter.
    m_canvas->update();
}

void ScrollHost::endLiveMagnify()
{
    // Cleared first, so the host follows Studio zoom changes again. The value passed to setZoom()
    // is the one already shown, so applyStudioZoom() has no difference to act on and the ink cache
    // is dropped here instead.
    m_magnifying = false;
    m_studio->setZoom(magnification());
    m_canvas->dropInkCache();
}

void ScrollHost::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_canvas->setGeometry(viewport()->rect());
    ViewGeometry view = m_canvas->viewGeometry();
    view.viewport = viewport()->size();
    view.constrain();
    m_canvas->setViewGeometry(view);
    geometryChanged();
}

bool ScrollHost::viewportEvent(QEvent *event)
{
    // The canvas covers the viewport and handles its own input; only wheel events it does
    // not use (plain scrolling) come up here, and the base class scrolls with them.
    return QAbstractScrollArea::viewportEvent(event);
}

void ScrollHost::scrollContentsBy(int, int)
{
    // updateScrollBars() moves the bars itself, and those moves arrive here too. Acting on them
    // would write rounded values back into the origin, turning an offset of 100.4 pixels into 100.
    if (m_syncingBars)
        return;
    ViewGeometry view = m_canvas->viewGeometry();
    const double m = view.magnification;
    QPointF origin = view.origin;
    // A bar without range rests at 0, which says nothing about where a fully visible axis sits, so
    // that axis keeps its origin. Otherwise pixels become board points: value 300 at magnification
    // 1.5 gives 200.
    if (horizontalScrollBar()->maximum() > 0)
        origin.setX(horizontalScrollBar()->value() / m);
    if (verticalScrollBar()->maximum() > 0)
        origin.setY(verticalScrollBar()->value() / m);
    view.origin = view.constrained(origin);
    m_canvas->setViewGeometry(view);
    m_canvas->update();
    Q_EMIT viewChanged();
}

void ScrollHost::geometryChanged()
{
    updateScrollBars();
    m_canvas->update();
    Q_EMIT viewChanged();
}

void ScrollHost::updateScrollBars()
{
    const ViewGeometry &view = m_canvas->viewGeometry();
    const double m = view.magnification;
    m_syncingBars = true;
    auto setBar = [](QScrollBar *bar, double boardLength, double viewLength, double origin) {
        // An overhang of up to half a pixel gives no range: 1000.4 in a view of 1000 gives
        // ceil(-0.1), so 0, while 1000.6 gives ceil(0.1), so 1. The range is set before the value
        // because the bar clamps values to the range in force.
        const int range = std::max(0, int(std::ceil(boardLength - viewLength - 0.5)));
        bar->setRange(0, range);
        bar->setPageStep(std::max(1, int(viewLength)));
        bar->setSingleStep(20);
        bar->setValue(std::clamp(int(std::lround(origin)), 0, range));
    };
    setBar(horizontalScrollBar(), view.board.width() * m, view.viewport.width(),
           view.origin.x() * m);
    setBar(verticalScrollBar(), view.board.height() * m, view.viewport.height(),
           view.origin.y() * m);
    m_syncingBars = false;
}

void ScrollHost::applyScrollerLook(bool darkBoard)
{
    const int look = darkBoard ? 1 : 0;
    // m_scrollerLook starts at -1, which equals neither look, so the constructor's call gets
    // through; later calls return unless the board switched between light and dark.
    if (look == m_scrollerLook)
        return;
    m_scrollerLook = look;
    // Light knobs on a dark board, dark knobs on a light one.
    const QColor knob = darkBoard ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 110);
    for (QScrollBar *bar : { horizontalScrollBar(), verticalScrollBar() }) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Button, knob);
        palette.setColor(QPalette::Window, Qt::transparent);
        palette.setColor(QPalette::Base, Qt::transparent);
        bar->setPalette(palette);
    }
    viewport()->update();
}

} // namespace tavlo
