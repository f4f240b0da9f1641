#include "canvas/Canvas.h"

#include "canvas/ScrollHost.h"
#include "ink/Renderer.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWindow>

#include <cmath>

namespace tavlo {

namespace {

const double minimumMove = 0.15;  // raw samples closer than this to the last one are jitter
const double statusInterval = 0.2; // the pressure text is rebuilt at most five times a second
const double eraserMinimumWidth = 20;

QRectF spanRect(const Sample &a, const Sample &b, double margin)
{
    const QRectF rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1,
                      std::abs(a.y - b.y) + 1);
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

Canvas::Canvas(Studio *studio, ScrollHost *host, QWidget *parent)
    : QWidget(parent), m_studio(studio), m_host(host)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TabletTracking);
    setMouseTracking(false);
    setAcceptDrops(true);
    grabGesture(Qt::PinchGesture);

    m_view.board = effectiveCanvasSize(studio->board());
    m_view.viewport = size();

    m_pendingInkRefresh.setSingleShot(true);
    m_pendingInkRefresh.setInterval(200);
    connect(&m_pendingInkRefresh, &QTimer::timeout, this, [this] {
        dropInkCache();
        refreshCursor();
    });

    // Large images are decoded on a helper thread; each one that comes in is drawn.
    m_imageBitmaps.setReadyCallback(this, [this] { update(); });

    studio->setCanvas(this);

    // Proximity events go to the application object, never to a widget.
    if (qApp)
        qApp->installEventFilter(this);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive)
                        resetInput();
                });
    }
    refreshCursor();
}

Canvas::~Canvas()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_studio->canvas() == this)
        m_studio->setCanvas(nullptr);
}

// ---------------------------------------------------------------------------------------
// Geometry

void Canvas::setViewGeometry(const ViewGeometry &view)
{
    const bool rescaled = view.magnification != m_view.magnification;
    m_view = view;
    // Without a stroke in progress the old tiles are shown scaled until the cache is
    // dropped (after a pinch ends, or shortly after the last wheel step); a live stroke
    // must stay in the tiles' device space, so it moves to the new one at once.
    if (rescaled && m_active)
        dropInkCache();
    update();
}

double Canvas::deviceScale() const
{
    return m_view.magnification * devicePixelRatioF();
}

QTransform Canvas::boardToWidget() const
{
    const double dpr = devicePixelRatioF();
    const double m = m_view.magnification;
    // Snap the scroll offset to device pixels so tiles and live strokes are never resampled.
    const double offsetX = std::round(m_view.origin.x() * m * dpr) / dpr;
    const double offsetY = std::round(m_view.origin.y() * m * dpr) / dpr;
    return QTransform(m, 0, 0, m, -offsetX, -offsetY);
}

QPointF Canvas::widgetToBoard(QPointF widgetPoint) const
{
    return boardToWidget().inverted().map(widgetPoint);
}

QRectF Canvas::boardRect() const
{
    return QRectF(QPointF(0, 0), effectiveCanvasSize(m_studio->board()));
}

void Canvas::invalidateBoardRect(const QRectF &rect)
{
    if (rect.isNull())
        return;
    update(boardToWidget().mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

std::optional<double> Canvas::fitZoom() const
{
    if (!m_host)
        return std::nullopt;
    ViewGeometry view = m_view;
    view.board = effectiveCanvasSize(m_studio->board());
    view.viewport = m_host->contentSize();
    return view.fitMagnification();
}

void Canvas::resizeToBoard()
{
    m_view.board = effectiveCanvasSize(m_studio->board());
    resetInkCache();
    if (m_host)
        m_host->scrollToOrigin(QPointF(0, 0));
    else
        m_view.constrain();
    update();
}

// ---------------------------------------------------------------------------------------
// Events

Canvas::Pointer Canvas::pointerFrom(const QMouseEvent *event)
{
    Pointer pointer;
    pointer.position = event->position();
    pointer.windowPosition = event->scenePosition();
    pointer.timestamp = double(event->timestamp()) / 1000.0;
    pointer.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    return pointer;
}

Canvas::Pointer Canvas::pointerFrom(const QTabletEvent *event)
{
    Pointer pointer;
    pointer.position = event->position();
    pointer.windowPosition = event->scenePosition();
    pointer.timestamp = double(event->timestamp()) / 1000.0;
    pointer.tablet = true;
    pointer.pressure = event->pressure();
    pointer.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    return pointer;
}

void Canvas::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        pointerDown(pointerFrom(event));
        return;
    }
    // Any other button pans, whatever the tool.
    commit();
    startPan(event->scenePosition());
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (event->buttons() & Qt::LeftButton) {
        pointerDragged(pointerFrom(event));
    } else if (m_panStartPoint) {
        pan(event->scenePosition());
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        pointerUp(pointerFrom(event));
    } else if (m_panStartPoint && !(event->buttons() & Qt::LeftButton)) {
        endPan();
    }
}

void Canvas::tabletEvent(QTabletEvent *event)
{
    // Accepted, so Qt does not deliver the same motion again as mouse events.
    event->accept();
    const Pointer pointer = pointerFrom(event);
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton) {
            pointerDown(pointer);
        } else {
            commit();
            startPan(pointer.windowPosition);
        }
        break;
    case QEvent::TabletMove:
        if (event->buttons() == Qt::NoButton)
            break;
        if (m_panStartPoint || m_studio->tool() == Tool::Select) {
            pointerDragged(pointer);
        } else {
            // A report of pressure 0 with the tip down is a pen without a pressure sensor,
            // not a hover: it draws, at the lowest pressure (or 1 with the switch off).
            append(pointer, false);
        }
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            pointerUp(pointer);
        else if (m_panStartPoint)
            endPan();
        break;
    default:
        break;
    }
}

void Canvas::pointerDown(const Pointer &pointer)
{
    commit();
    setFocus(Qt::MouseFocusReason);
    const Tool tool = m_studio->tool();
    if (tool == Tool::Pan || m_spacePan) {
        startPan(pointer.windowPosition);
    } else if (tool == Tool::Select) {
        beginImageInteraction(widgetToBoard(pointer.position));
    } else {
        startStroke(pointer);
    }
}

void Canvas::pointerDragged(const Pointer &pointer)
{
    if (m_panStartPoint) {
        pan(pointer.windowPosition);
    } else if (m_studio->tool() == Tool::Select) {
        dragImage(widgetToBoard(pointer.position));
    } else {
        append(pointer, false);
    }
}

void Canvas::pointerUp(const Pointer &pointer)
{
    if (m_panStartPoint) {
        endPan();
    } else if (m_studio->tool() == Tool::Select) {
        finishImageInteraction();
    } else {
        append(pointer, true);
        commit();
    }
}

bool Canvas::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::TabletEnterProximity
            || event->type() == QEvent::TabletLeaveProximity) {
            const auto *tablet = static_cast<const QTabletEvent *>(event);
            proximity(event->type() == QEvent::TabletEnterProximity,
                      tablet->pointerType() == QPointingDevice::PointerType::Eraser);
        }
    } else if (event->type() == QEvent::WindowDeactivate && watched == window()) {
        resetInput();
    }
    return false;
}

void Canvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys reach the canvas at once, and leaving the window ends every gesture.
    window()->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);
    deviceScaleMayHaveChanged();
}

bool Canvas::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        resetInput();
        break;
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        if (gestureEvent(event))
            return true;
        break;
    case QEvent::ScreenChangeInternal:
        deviceScaleMayHaveChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Canvas::deviceScaleMayHaveChanged()
{
    if (devicePixelRatioF() == m_lastDeviceScale)
        return;
    m_lastDeviceScale = devicePixelRatioF();
    dropInkCache();
    // The eraser ring is drawn at the screen's pixel ratio.
    refreshCursor();
}

// ---------------------------------------------------------------------------------------
// Strokes

Sample Canvas::sample(const Pointer &pointer)
{
    const QPointF board = widgetToBoard(pointer.position);
    double pressure = 1;
    if (pointer.tablet) {
        if (pointer.timestamp > m_lastStatusTime + statusInterval) {
            const int percent = int(std::trunc(pointer.pressure * 100));
            m_studio->setInputStatus(QStringLiteral("Tablet pen · pressure %1%").arg(percent));
            m_lastStatusTime = pointer.timestamp;
        }
        if (m_studio->pressure())
            pressure = pointer.pressure >= 0.01 ? std::min(pointer.pressure, 1.0) : 0.01;
    }
    const QSizeF size = effectiveCanvasSize(m_studio->board());
    return Sample { std::clamp(board.x(), 0.0, std::max(0.0, size.width())),
                    std::clamp(board.y(), 0.0, std::max(0.0, size.height())), pressure };
}

void Canvas::startStroke(const Pointer &pointer)
{
    m_lastTimestamp = pointer.timestamp;
    m_lastStatusTime = -1;
    m_straight = false;
    if (!pointer.tablet)
        m_eraserEnd = false;

    Ink ink;
    const QColor rgb = m_studio->color().toRgb();
    if (rgb.isValid())
        ink.color = { rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0 };
    else
        ink.color = { 0, 0, 0, 1 };
    ink.tool = m_eraserEnd ? Tool::Eraser : m_studio->tool();
    ink.width = ink.tool == Tool::Eraser ? std::max(m_studio->width(), eraserMinimumWidth)
                                         : m_studio->width();
    ink.angle = m_studio->angle();

    const Sample first = sample(pointer);
    m_active = ink;
    m_activeSamples.clear();
    m_smoother = StrokeSmoother(first);
    restartActiveRaster();
    addToActive(first, true);
    invalidateBoardRect(spanRect(first, first, ink.width + 4));
}

void Canvas::append(const Pointer &pointer, bool lifting)
{
    if (!m_active)
        return;
    if (pointer.timestamp <= m_lastTimestamp)
        return;
    m_lastTimestamp = pointer.timestamp;

    Sample s = sample(pointer);
    // A pointer-up report usually carries pressure 0; keep the smoothed pressure so the end
    // of the stroke does not thin to a point.
    if (lifting && m_smoother)
        s.pressure = m_smoother->previous.pressure;

    if (m_straight || pointer.shift) {
        drawStraight(s);
        return;
    }
    if (m_smoother && std::hypot(s.x - m_smoother->previous.x, s.y - m_smoother->previous.y)
                    < minimumMove)
        return;

    const std::vector<Sample> added = m_smoother ? m_smoother->add(s) : std::vector<Sample> { s };
    if (added.empty())
        return;
    for (const Sample &p : added)
        addToActive(p, false);
    invalidateBoardRect(spanRect(added.front(), added.back(), m_active->width + 4));
}

void Canvas::addPoint(const Sample &point)
{
    addToActive(point, false);
}

void Canvas::drawStraight(const Sample &target)
{
    if (!m_active || m_activeSamples.empty())
        return;
    Ink before = *m_active;
    before.setSamples(m_activeSamples);
    const QRectF oldBounds = Renderer::bounds(before);
    if (!m_straight) {
        m_straight = true;
        m_smoother.reset();
        double sum = 0;
        for (const Sample &s : m_activeSamples)
            sum += s.pressure;
        m_straightPressure = sum / double(m_activeSamples.size());
    }
    const Sample first = m_activeSamples.front();
    m_activeSamples.clear();
    restartActiveRaster();
    addToActive(Sample { first.x, first.y, m_straightPressure }, true);
    addToActive(Sample { target.x, target.y, m_straightPressure }, false);
    Ink after = *m_active;
    after.setSamples(m_activeSamples);
    invalidateBoardRect(oldBounds.united(Renderer::bounds(after)));
}

void Canvas::commit()
{
    if (!m_active)
        return;
    if (m_smoother)
        addPoint(m_smoother->previous);
    Ink ink = *m_active;
    ink.setSamples(std::move(m_activeSamples));
    m_activeSamples = {};
    const QRectF bounds = Renderer::bounds(ink);
    if (!bounds.isNull())
        invalidateBoardRect(bounds);
    m_active.reset();
    m_smoother.reset();
    m_straight = false;
    // finish() calls cacheFinished() before it returns, while the live raster still holds
    // the stroke's coverage.
    m_studio->finish(ink);
    m_activeRaster.reset();
}

void Canvas::resetInput()
{
    commit();
    if (m_panStartPoint)
        endPan();
    m_penNear = false;
    m_eraserEnd = false;
    m_spacePan = false;
    m_lastTimestamp = -1;
    m_lastStatusTime = -1;
    m_studio->setInputStatus(Studio::readyStatus());
    refreshCursor();
}

void Canvas::proximity(bool entering, bool eraser)
{
    m_penNear = entering;
    m_eraserEnd = entering && eraser;
    if (m_penNear) {
        m_studio->setInputStatus(m_eraserEnd ? QStringLiteral("Tablet eraser detected")
                                             : QStringLiteral("Tablet pen detected · pressure ready"));
    } else {
        m_studio->setInputStatus(Studio::readyStatus());
    }
}

} // namespace tavlo
