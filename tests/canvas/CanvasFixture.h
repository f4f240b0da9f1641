#pragma once

#include "canvas/Canvas.h"
#include "canvas/ScrollHost.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tavlo {

// Two offscreen screens, of device pixel ratio 1 and 2, as ctest runs these tests; set before
// main() creates the application, and only when the caller chose no platform.
inline const bool twoScreensByDefault = [] {
    setenv("QT_QPA_PLATFORM",
           "offscreen:configfile=" TAVLO_SOURCE_DIR "/tests/canvas/TwoScreens.json", 0);
    return true;
}();

// Every paint a widget gets, with the region painted.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion painted;
    // Delivers what is waiting, then forgets every paint so far.
    void settle()
    {
        QApplication::processEvents();
        count = 0;
        painted = QRegion();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// A shown scroll host with its canvas on a fresh Studio whose recovery file lives in a
// temporary folder. Events are synthesized with explicit timestamps, because the canvas
// drops reports that are not later than the last one.
class CanvasFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        studio = std::make_unique<Studio>(dir.filePath(QStringLiteral("Recovery.tavlo")));
        host = std::make_unique<ScrollHost>(studio.get());
        host->resize(800, 600);
        host->show();
        QApplication::processEvents();
        canvas = host->canvas();
    }
    void TearDown() override
    {
        host.reset();
        studio.reset();
    }

    // Moves the window to the screen of that device pixel ratio.
    void showOnScreenOfRatio(double ratio)
    {
        QScreen *target = nullptr;
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->devicePixelRatio() == ratio)
                target = screen;
        }
        ASSERT_NE(target, nullptr) << "no screen of ratio " << ratio << " (see TwoScreens.json)";
        host->windowHandle()->setScreen(target);
        QApplication::processEvents();
        ASSERT_EQ(canvas->devicePixelRatioF(), ratio);
    }

    // A widget point showing board point (x, y).
    QPointF at(double x, double y) const { return canvas->boardToWidget().map(QPointF(x, y)); }

    void mouse(QEvent::Type type, QPointF boardPoint, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF pos = at(boardPoint.x(), boardPoint.y());
        const Qt::MouseButtons buttons =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, canvas->mapToGlobal(pos), button, buttons, modifiers);
        event.setTimestamp(++clock);
        QApplication::sendEvent(canvas, &event);
    }
    void press(double x, double y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, { x, y }, Qt::LeftButton, m);
    }
    void move(double x, double y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, { x, y }, Qt::LeftButton, m);
    }
    void release(double x, double y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, { x, y }, Qt::LeftButton, m);
    }
    void drag(QPointF from, QPointF to, int steps = 10)
    {
        press(from.x(), from.y());
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * (double(i) / steps);
            move(p.x(), p.y());
        }
        release(to.x(), to.y());
    }

    static const QPointingDevice *stylus(QPointingDevice::PointerType type)
    {
        static const QPointingDevice pen(
                QStringLiteral("test pen"), 1001, QInputDevice::DeviceType::Stylus,
                QPointingDevice::PointerType::Pen,
                QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        static const QPointingDevice eraser(
                QStringLiteral("test eraser"), 1002, QInputDevice::DeviceType::Stylus,
                QPointingDevice::PointerType::Eraser,
                QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        return type == QPointingDevice::PointerType::Eraser ? &eraser : &pen;
    }

    // A tablet report at a board point; `clockStep` milliseconds after the last event.
    void tablet(QEvent::Type type, double x, double y, double pressure,
                QPointingDevice::PointerType pointer = QPointingDevice::PointerType::Pen,
                int clockStep = 1)
    {
        const QPointF pos = at(x, y);
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons =
                type == QEvent::TabletRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QTabletEvent event(type, stylus(pointer), pos, canvas->mapToGlobal(pos), pressure, 0, 0, 0,
                           0, 0, Qt::NoModifier, button, buttons);
        clock += clockStep;
        event.setTimestamp(clock);
        QApplication::sendEvent(canvas, &event);
    }
    void proximity(bool entering, QPointingDevice::PointerType pointer)
    {
        QTabletEvent event(entering ? QEvent::TabletEnterProximity : QEvent::TabletLeaveProximity,
                           stylus(pointer), QPointF(), QPointF(), 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                           Qt::NoButton, Qt::NoButton);
        QApplication::sendEvent(qApp, &event);
    }

    const Ink &lastStroke() const { return studio->board().strokes.back(); }

    // The colour the canvas shows at a board point.
    QColor shownAt(double x, double y)
    {
        const QImage image = canvas->grab().toImage();
        return image.pixelColor(at(x, y).toPoint());
    }

    QTemporaryDir dir;
    std::unique_ptr<Studio> studio;
    std::unique_ptr<ScrollHost> host;
    Canvas *canvas = nullptr;
    ulong clock = 1000;
};

} // namespace tavlo
