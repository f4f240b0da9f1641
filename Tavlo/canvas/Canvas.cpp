#include "canvas/Canvas.h"

#include "base/Error.h"
#include "canvas/ScrollHost.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QWindow>

#include <cmath>
#include <new>

namespace tavlo {

Canvas::Canvas(Studio *studio, ScrollHost *host, QWidget *parent)
    : QWidget(parent), m_studio(studio), m_host(host), m_strokes(*studio, *this),
      m_images(*studio, [this] { update(); }), m_navigation(*studio, host, m_view, *this),
      m_painter(*studio, [this] { return paintTarget(); })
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
    m_painter.imageBitmaps().setReadyCallback(this, [this] { update(); });

    studio->setCanvas(this);
    connect(studio, &Studio::changed, this, &Canvas::studioChanged);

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
    // The parts are gone before the QObject is; a change while the window goes must not
    // reach them.
    disconnect(m_studio, nullptr, this, nullptr);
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
    if (rescaled && m_strokes.isDrawing())
        dropInkCache();
    update();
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

QPointF Canvas::visibleCentre() const
{
    if (m_host)
        return m_view.visibleRect().center();
    return boardRect().center();
}

PaintTarget Canvas::paintTarget() const
{
    return PaintTarget { boardToWidget(), size(), devicePixelRatioF(), m_view.magnification };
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
    m_painter.resetInkCache();
    if (m_strokes.isDrawing())
        m_painter.startLiveStroke(m_strokes.inkSoFar());
    if (m_host)
        m_host->scrollToOrigin(QPointF(0, 0));
    else
        m_view.constrain();
    update();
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
// The Studio

void Canvas::studioChanged(Studio::Changes parts, const QRectF &contentArea)
{
    using Change = Studio::Change;
    if (parts & Change::CanvasSize)
        resizeToBoard();
    if (parts & Change::Ink)
        dropInkCache();
    else if (parts & Change::Appended)
        // The stroke this view is committing still has its live raster: laid in as it is.
        m_painter.cacheAppended(m_strokes.isCommitting());
    if (parts & (Change::Tool | Change::Brush | Change::Zoom | Change::Job))
        refreshCursor();
    if (parts & (Change::Paper | Change::Tool | Change::Zoom)
        || (parts & Change::Content && contentArea.isNull())) {
        update();
    } else if (parts & Change::Content) {
        // Beyond the area, what the Select tool draws around an image: the frame 2 points
        // out and the resize handle half of 12 points over the corner, each with a 2-point
        // line, and a pixel for antialiasing.
        const QRectF around = contentArea.adjusted(-9, -9, 9, 9);
        update(boardToWidget().mapRect(around).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void Canvas::commit()
{
    m_strokes.commit();
}

void Canvas::dropInkCache()
{
    m_painter.dropInkCache();
    if (m_strokes.isDrawing())
        m_painter.startLiveStroke(m_strokes.inkSoFar());
    update();
}

void Canvas::scheduleInkRefresh()
{
    m_pendingInkRefresh.start();
}

void Canvas::refreshCursor()
{
    m_navigation.refreshCursor();
}

void Canvas::clearSelection()
{
    m_images.clearSelection();
}

void Canvas::resetInput()
{
    m_strokes.reset();
    if (m_navigation.isPanning())
        m_navigation.endPan();
    m_navigation.setSpacePan(false);
}

// ---------------------------------------------------------------------------------------
// The stroke in progress, shown

void Canvas::liveStrokeStarted(const Ink &style)
{
    if (m_painter.startLiveStroke(style))
        update();
}

void Canvas::liveStrokeExtended(const Sample &sample)
{
    m_painter.extendLiveStroke(sample);
}

void Canvas::liveStrokeEnded()
{
    m_painter.endLiveStroke();
}

void Canvas::boardAreaChanged(const QRectF &rect)
{
    if (rect.isNull())
        return;
    update(boardToWidget().mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// ---------------------------------------------------------------------------------------
// Drawing

void Canvas::paintEvent(QPaintEvent *event)
{
    // A move to a screen with another pixel ratio shows up here at the latest.
    deviceScaleMayHaveChanged();
    QPainter painter(this);
    if (!painter.isActive())
        return;
    const bool shown = m_painter.paint(painter, event->rect());
    if (m_painter.takeMemoryShortage())
        reportMemoryShortage();
    if (!shown)
        return;
    painter.setTransform(boardToWidget());
    m_images.drawSelection(painter);
}

void Canvas::reportMemoryShortage()
{
    // Said after the paint, not from inside it: the status line is another widget.
    try {
        QMetaObject::invokeMethod(
                this, [this] { m_studio->setInputStatus(outOfMemoryError().message); },
                Qt::QueuedConnection);
    } catch (const std::bad_alloc &) {
        // Not even room to say it; the image stays out of the picture all the same.
    }
}

} // namespace tavlo
