#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavlo {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread.
//
// At logout and shutdown the session sends SIGTERM and no close event ever reaches the
// window, so without this the stroke in progress and the last changes would be lost. The
// handler only writes one byte into a socket pair (the one thing a signal handler may
// safely do); the notifier reads it on the event loop. One instance per process.
class AppSignals : public QObject
{
    Q_OBJECT
public:
    explicit AppSignals(QObject *parent = nullptr);
    ~AppSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Emitted on the main thread once per signal received; `signalNumber` is SIGTERM,
    // SIGINT or SIGHUP.
    void quitRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tavlo
