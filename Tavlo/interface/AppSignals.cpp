/*
 * Carries a signal out of its asynchronous handler and into the event loop over a socket pair. The
 * handler writes the signal's number as one byte to end 0, the notifier wakes on end 1, and
 * readPending emits the number. The descriptors are file-level because a signal handler receives
 * no object pointer. Handlers are installed after the pair exists and reset before it is closed.
 */
#include "interface/AppSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlo {

namespace {

// Written by the handler, read by the notifier; -1 while no instance exists.
int signalFds[2] = { -1, -1 };

constexpr std::array<int, 3> quitSignals { SIGTERM, SIGINT, SIGHUP };

extern "C" void forwardSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full socket already holds a pending request, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(signalFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

AppSignals::AppSignals(QObject *parent) : QObject(parent)
{
    // A second instance gets no notifier, so its destructor leaves the first one's handlers and
    // sockets alone.
    if (signalFds[0] != -1)
        return;
    // Non-blocking ends keep the handler from stalling on a full socket and let the loop in
    // readPending end once the bytes run out.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0) {
        signalFds[0] = signalFds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AppSignals::readPending);

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

AppSignals::~AppSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
    ::close(signalFds[0]);
    ::close(signalFds[1]);
    signalFds[0] = signalFds[1] = -1;
}

void AppSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(signalFds[1], &byte, 1) == 1)
        Q_EMIT quitRequested(int(byte));
}

} // namespace tavlo
