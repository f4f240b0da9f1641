/*
 * Times a real start, prints its two moments and then quits the application. If recovery is still
 * running at the window's first paint, the probe filters the canvas's events until a paint comes
 * with recovery over; otherwise it reports the second moment straight after the first.
 */
#include "interface/StartupProbe.h"

#include "canvas/Canvas.h"
#include "interface/MainWindow.h"
#include "studio/Studio.h"

#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tavlo {

namespace {

const QByteArray &probeValue()
{
    static const QByteArray value = qgetenv("TAVLO_STARTUP_PROBE");
    return value;
}

void report(const char *moment)
{
    const double clockMs = std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    const double cpuMs = 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
    std::fprintf(stderr, "tavlo-startup %s %.3f %.3f\n", moment, clockMs, cpuMs);
    std::fflush(stderr);
}

} // namespace

bool StartupProbe::isRequested()
{
    return !probeValue().isEmpty();
}

bool StartupProbe::readsRecoveryFirst()
{
    return probeValue() == "sync";
}

StartupProbe::StartupProbe(MainWindow *window, Studio *studio) : m_window(window), m_studio(studio)
{
    connect(window, &MainWindow::firstPainted, this, [this] {
        report("first-paint");
        if (m_studio->isRecovering())
            m_window->canvas()->installEventFilter(this);
        else
            boardShown();
    });
}

bool StartupProbe::eventFilter(QObject *, QEvent *event)
{
    // As for the first paint, the moment is taken once the paint has reached the screen.
    if (event->type() == QEvent::Paint && !m_studio->isRecovering()) {
        // Removed before the timer is set, so another paint in the meantime can't report the
        // moment twice.
        m_window->canvas()->removeEventFilter(this);
        // The filter runs before the canvas handles the event, so the report waits for the event
        // loop's next turn.
        QTimer::singleShot(0, this, [this] { boardShown(); });
    }
    // False passes the event on, so the canvas still paints.
    return false;
}

void StartupProbe::boardShown()
{
    report("board-shown");
    m_window->quitApplication(Studio::Quitter::Nobody);
}

} // namespace tavlo
