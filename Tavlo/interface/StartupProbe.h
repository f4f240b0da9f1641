#pragma once

#include <QObject>

namespace tavlo {

class MainWindow;
class Studio;

// What the start-up benchmark sees of a real start. With TAVLO_STARTUP_PROBE set, two lines
// go to stderr, each with the monotonic clock and the process's CPU time in milliseconds:
//     tavlo-startup first-paint <clock ms> <cpu ms>    the window's first paint is on screen
//     tavlo-startup board-shown <clock ms> <cpu ms>    the first paint with the board read
// and the application then quits the usual way. The value "sync" reads the recovery file
// before the window is made, as start-up once did: the benchmark's baseline.
class StartupProbe : public QObject
{
public:
    // The variable is read once, at the first call.
    static bool isRequested();
    static bool readsRecoveryFirst();

    StartupProbe(MainWindow *window, Studio *studio);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void boardShown();

    MainWindow *m_window;
    Studio *m_studio;
};

} // namespace tavlo
