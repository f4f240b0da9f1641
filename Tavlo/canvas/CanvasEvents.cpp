// The canvas's event entry points: each event goes to the part that owns it.
#include "canvas/Canvas.h"

#include "studio/Studio.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QWindow>

namespace tavlo {

// ---------------------------------------------------------------------------------------
// Pointer and tablet

Canvas::Pointer Canvas::pointerFrom(const QMouseEvent *event)
{
    Pointer pointer;
    pointer.position = event->position();
    pointer.windowPosition = event->scenePosition();
    pointer.timestamp = double(event->timestamp()) / 1000.0;
    pointer.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    return pointer;
}

// Qt 6.4 under Wayland gives tablet events no keyboard modifiers (fixed in 6.7.3), which
// loses Shift for a straight line; there the keyboard's own state is asked instead. Only
// there: elsewhere asking is a round trip to the display server for every event.
static Qt::KeyboardModifiers tabletModifiers(const QTabletEvent *event)
{
    static const bool wayland = QGuiApplication::platformName().startsWith(u"wayland");
    if (event->modifiers() != Qt::NoModifier || !wayland)
        return event->modifiers();
    return QGuiApplication::queryKeyboardModifiers();
}

Canvas::Pointer Canvas::pointerFrom(const QTabletEvent *event)
{
    Pointer pointer;
    pointer.position = event->position();
    pointer.windowPosition = event->scenePosition();
    pointer.timestamp = double(event->timestamp()) / 1000.0;
    pointer.tablet = true;
    pointer.pressure = event->pressure();
    pointer.shift = tabletModifiers(event).testFlag(Qt::ShiftModifier);
    return pointer;
}

PointerReport Canvas::reportOf(const Pointer &pointer) const
{
    return PointerReport { widgetToBoard(pointer.position), pointer.timestamp, pointer.tablet,
                           pointer.pressure, pointer.shift };
}

void Canvas::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        pointerDown(pointerFrom(event));
    else
        otherButtonDown(event->scenePosition());
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (event->buttons() & Qt::LeftButton)
        pointerDragged(pointerFrom(event));
    else if (m_navigation.isPanning())
        m_navigation.pan(event->scenePosition());
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        pointerUp(pointerFrom(event));
    else if (m_navigation.isPanning() && !(event->buttons() & Qt::LeftButton))
        m_navigation.endPan();
}

void Canvas::tabletEvent(QTabletEvent *event)
{
    // Accepted, so Qt does not deliver the same motion again as mouse events.
    event->accept();
    const Pointer pointer = pointerFrom(event);
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton)
            pointerDown(pointer);
        else
            otherButtonDown(pointer.windowPosition);
        break;
    case QEvent::TabletMove:
        if (event->buttons() == Qt::NoButton)
            break;
        if (m_navigation.isPanning() || m_studio->tool() == Tool::Select) {
            pointerDragged(pointer);
        } else {
            // A report of pressure 0 with the tip down is a pen without a pressure sensor,
            // not a hover: it draws, at the lowest pressure (or 1 with the switch off).
            m_strokes.extend(reportOf(pointer), false);
        }
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            pointerUp(pointer);
        else if (m_navigation.isPanning())
            m_navigation.endPan();
        break;
    default:
        break;
    }
}

void Canvas::otherButtonDown(QPointF windowPosition)
{
    commit();
    m_navigation.startPan(windowPosition);
}

void Canvas::pointerDown(const Pointer &pointer)
{
    const Tool tool = m_studio->tool();
    const bool pans = tool == Tool::Pan || m_navigation.isSpacePan();
    // The grey margin around a board smaller than the view is the host's, not the board's:
    // a press there neither draws (clamping would put a dot on the board's edge) nor
    // selects. Panning moves the view, not the board, so it may start there, and the
    // selected image's resize handle is drawn over the edge, so it is grabbed there too.
    const QPointF point = widgetToBoard(pointer.position);
    if (!pans && !boardRect().contains(point)
        && !(tool == Tool::Select && m_images.isOnHandle(point)))
        return;
    commit();
    setFocus(Qt::MouseFocusReason);
    if (!pressAllowed())
        return;
    if (pans)
        m_navigation.startPan(pointer.windowPosition);
    else if (tool == Tool::Select)
        m_images.begin(point);
    else
        m_strokes.start(reportOf(pointer));
}

void Canvas::pointerDragged(const Pointer &pointer)
{
    if (m_navigation.isPanning())
        m_navigation.pan(pointer.windowPosition);
    else if (m_studio->tool() == Tool::Select)
        m_images.drag(widgetToBoard(pointer.position));
    else
        m_strokes.extend(reportOf(pointer), false);
}

void Canvas::pointerUp(const Pointer &pointer)
{
    if (m_navigation.isPanning()) {
        m_navigation.endPan();
    } else if (m_studio->tool() == Tool::Select) {
        m_images.finish();
    } else {
        m_strokes.extend(reportOf(pointer), true);
        commit();
    }
}

// ---------------------------------------------------------------------------------------
// Keys

void Canvas::keyPressEvent(QKeyEvent *event)
{
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Space:
        if (!m_navigation.isSpacePan() && !event->isAutoRepeat()
            && !m_navigation.resumeSpace(event->timestamp())) {
            commit();
            m_navigation.setSpacePan(true);
        }
        event->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_images.deleteSelection();
        event->accept();
        return;
    case Qt::Key_Escape:
        m_images.clearSelection();
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const double dx = event->key() == Qt::Key_Left ? -step
                : event->key() == Qt::Key_Right        ? step
                                                       : 0;
        const double dy = event->key() == Qt::Key_Up ? -step
                : event->key() == Qt::Key_Down       ? step
                                                     : 0;
        if (m_images.nudge(dx, dy))
            event->accept();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    default:
        break;
    }
    // By character, so any layout that types "[" and "]" works, and whatever modifiers are
    // held: with Ctrl the text is a control code, but the key still names the character.
    const QString text = event->text();
    const bool narrower = event->key() == Qt::Key_BracketLeft || text == QLatin1String("[");
    const bool wider = event->key() == Qt::Key_BracketRight || text == QLatin1String("]");
    if (narrower || wider) {
        m_studio->stepWidth(narrower ? -1 : 1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Canvas::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    m_navigation.releaseSpace(event->timestamp());
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Wheel, gestures, window and application events

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (!m_navigation.wheel(event)) {
        // Plain scrolling belongs to the host.
        event->ignore();
        return;
    }
    scheduleInkRefresh();
    event->accept();
}

namespace {

// Whether `event` comes between the two halves of a Space auto-repeat, which nothing does:
// any input but Space's own key events.
bool separatesSpaceRepeat(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return static_cast<const QKeyEvent *>(event)->key() != Qt::Key_Space;
    default:
        return event->isInputEvent();
    }
}

} // namespace

bool Canvas::event(QEvent *event)
{
    if (m_navigation.hasSpaceRelease() && separatesSpaceRepeat(event))
        m_navigation.forgetSpaceRelease();
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        resetInput();
        break;
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        if (m_navigation.gesture(event))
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

bool Canvas::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::TabletEnterProximity
            || event->type() == QEvent::TabletLeaveProximity) {
            const auto *tablet = static_cast<const QTabletEvent *>(event);
            m_strokes.proximity(event->type() == QEvent::TabletEnterProximity,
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

} // namespace tavlo
