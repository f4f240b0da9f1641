#include "canvas/ViewNavigation.h"

#include "canvas/ScrollHost.h"
#include "canvas/ViewGeometry.h"
#include "studio/Studio.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace tavlo {

ViewNavigation::ViewNavigation(Studio &studio, ScrollHost *host, const ViewGeometry &view,
                               QWidget &surface)
    : m_studio(studio), m_host(host), m_view(view), m_surface(surface)
{ }

// ---------------------------------------------------------------------------------------
// Panning

void ViewNavigation::startPan(QPointF windowPoint)
{
    m_spaceRelease.reset();
    m_panStartPoint = windowPoint;
    if (m_host)
        m_panStartOrigin = m_view.origin;
    else
        m_panStartOrigin.reset();
    m_surface.setCursor(Qt::ClosedHandCursor);
}

void ViewNavigation::pan(QPointF windowPoint)
{
    if (!m_host || !m_panStartPoint || !m_panStartOrigin)
        return;
    m_host->scrollToOrigin(m_view.pannedOrigin(*m_panStartOrigin, *m_panStartPoint, windowPoint));
}

void ViewNavigation::endPan()
{
    m_panStartPoint.reset();
    m_panStartOrigin.reset();
    m_surface.setCursor(currentCursor());
}

void ViewNavigation::setSpacePan(bool on)
{
    m_spacePan = on;
    m_spaceRelease.reset();
    if (!on) {
        m_panStartPoint.reset();
        m_panStartOrigin.reset();
    }
    refreshCursor();
}

void ViewNavigation::releaseSpace(quint64 timestamp)
{
    SpaceRelease release { timestamp, m_panStartPoint, m_panStartOrigin };
    setSpacePan(false);
    m_spaceRelease = release;
}

bool ViewNavigation::resumeSpace(quint64 timestamp)
{
    if (!m_spaceRelease || m_spaceRelease->timestamp != timestamp)
        return false;
    const SpaceRelease release = *m_spaceRelease;
    m_panStartPoint = release.panStartPoint;
    m_panStartOrigin = release.panStartOrigin;
    m_spacePan = true;
    m_spaceRelease.reset();
    refreshCursor();
    return true;
}

// ---------------------------------------------------------------------------------------
// Zoom

bool ViewNavigation::wheel(const QWheelEvent *event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier) || !m_host)
        return false;
    const bool precise = !event->pixelDelta().isNull();
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    m_host->setMagnification(wheelMagnification(m_view.magnification, delta, precise),
                             event->position());
    m_studio.setZoom(m_host->magnification());
    return true;
}

bool ViewNavigation::gesture(QEvent *event)
{
    if (!m_host)
        return false;
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_host->beginLiveMagnify();
            return true;
        case Qt::ZoomNativeGesture:
            m_host->liveMagnify(1.0 + gesture->value(), gesture->position());
            return true;
        case Qt::EndNativeGesture:
            if (m_host->isMagnifying())
                m_host->endLiveMagnify();
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture));
        if (!pinch)
            return false;
        switch (pinch->state()) {
        case Qt::GestureStarted:
            m_host->beginLiveMagnify();
            break;
        case Qt::GestureUpdated:
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                m_host->liveMagnify(pinch->scaleFactor(),
                                    m_surface.mapFromGlobal(pinch->centerPoint()));
            break;
        case Qt::GestureFinished:
        case Qt::GestureCanceled:
            if (m_host->isMagnifying())
                m_host->endLiveMagnify();
            break;
        default:
            break;
        }
        gestures->accept(pinch);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Cursors

QString ViewNavigation::currentCursorKey() const
{
    return QStringLiteral("%1-%2-%3-%4%5")
            .arg(int(m_studio.tool()))
            .arg(m_spacePan ? 1 : 0)
            .arg(int(m_studio.width()))
            .arg(int(m_studio.zoom() * 100))
            .arg(pressAllowed() ? QString() : QStringLiteral("-busy"));
}

void ViewNavigation::refreshCursor()
{
    m_cursorKey = currentCursorKey();
    m_surface.setCursor(currentCursor());
}

bool ViewNavigation::pressAllowed() const
{
    const Tool tool = m_studio.tool();
    if (m_spacePan || tool == Tool::Pan)
        return true;
    return m_studio.allows(tool == Tool::Select ? Input::BoardEdit : Input::Stroke);
}

QCursor ViewNavigation::currentCursor() const
{
    const Tool tool = m_studio.tool();
    if (m_spacePan || tool == Tool::Pan)
        return QCursor(m_panStartPoint ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    // A press the running job refuses is shown as refused before it is made.
    if (!pressAllowed())
        return QCursor(Qt::BusyCursor);
    switch (tool) {
    case Tool::Select:
        return QCursor(Qt::ArrowCursor);
    case Tool::Eraser:
        return ringCursor(std::max(m_studio.width(), 20.0) * m_studio.zoom(),
                          m_surface.devicePixelRatioF());
    default:
        return QCursor(Qt::CrossCursor);
    }
}

namespace {

double ringDiameter(double diameter)
{
    return std::clamp(diameter, 8.0, 160.0);
}

// The ring image's side in device pixels: the ring plus 2 logical pixels on each side for
// the halo, rounded up to an even count so that the ring's centre is a pixel corner, which
// the hot spot can name exactly. A hair is taken off before rounding up, so that a side that
// is whole (44 × 1.5 / 2) but computed a little above it does not grow by two pixels.
int ringImagePixels(double diameter, double ratio)
{
    return 2 * int(std::ceil((ringDiameter(diameter) + 4) * ratio / 2 - 1e-9));
}

double usableRatio(double devicePixelRatio)
{
    return devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

} // namespace

QPixmap ViewNavigation::ringPixmap(double diameter, double devicePixelRatio)
{
    const double ratio = usableRatio(devicePixelRatio);
    // Drawn at the screen's own pixels: a ratio-1 image is shown magnified, so the ring
    // would be blurred and no longer match the eraser's width on screen.
    const int pixels = ringImagePixels(diameter, ratio);
    QPixmap pixmap(pixels, pixels);
    if (pixmap.isNull())
        return pixmap; // out of memory
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = pixels / ratio / 2;
    const double radius = ringDiameter(diameter) / 2;
    // A dark halo and a white core stay visible on light and dark paper.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.55f), 2.5));
    painter.drawEllipse(QPointF(centre, centre), radius, radius);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(QPointF(centre, centre), radius, radius);
    return pixmap;
}

QCursor ViewNavigation::ringCursor(double diameter, double devicePixelRatio)
{
    const QPixmap pixmap = ringPixmap(diameter, devicePixelRatio);
    if (pixmap.isNull())
        return QCursor(Qt::CrossCursor);
    // The window system takes the hot spot in the image's own pixels, not in logical ones:
    // on a screen of ratio 2 half the image's side is its centre, not a quarter.
    const int centre = pixmap.width() / 2;
    return QCursor(pixmap, centre, centre);
}

} // namespace tavlo
