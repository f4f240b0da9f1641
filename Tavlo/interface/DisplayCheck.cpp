/*
 * Finds out from the environment, before any application object exists, whether a display can be
 * reached, and catches the platform failures that only show during the start. missingDisplay()
 * does the first; PlatformFailure does the second by swapping in a message handler for its
 * lifetime. A Qt message handler is a plain function without user data, so its state lives at file
 * scope and only one PlatformFailure may exist at a time.
 */
#include "interface/DisplayCheck.h"

#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tavlo {

namespace {

bool waylandReachable()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    // The client library's default when WAYLAND_DISPLAY is not set.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty()
            && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0")));
}

// The prefix also matches variants such as "wayland-egl". A name that is neither X11 nor Wayland
// counts as reachable without a test.
bool reachable(const QByteArray &platform)
{
    if (platform == "xcb")
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.startsWith("wayland"))
        return waylandReachable();
    return true;
}

void printLine(const QString &reason)
{
    const QByteArray line =
            (QStringLiteral("tavlo: cannot open the window: ") + reason + QLatin1Char('\n'))
                    .toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

struct Held {
    QtMsgType type;
    QString message;
};

// Guards held and lastPlatformWarning, since Qt may call the handler from any thread.
std::mutex heldMutex;
QtMessageHandler previousHandler = nullptr;
QList<Held> held;
QString lastPlatformWarning;

// A fatal message of any category ends the process here, with the latest platform warning as the
// reason. Other platform messages are stored, and the rest go straight to the previous handler.
void holdPlatformMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        QString reason;
        {
            std::lock_guard lock(heldMutex);
            reason = lastPlatformWarning;
        }
        // Qt's own text ends in advice to reinstall, which would not help.
        printLine(reason.isEmpty() ? QStringLiteral("the display could not be reached") : reason);
        // Leaves without running destructors or exit handlers, and before Qt would abort on the
        // fatal message.
        std::_Exit(1);
    }
    const bool platform = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (!platform) {
        previousHandler(type, context, message);
        return;
    }
    std::lock_guard lock(heldMutex);
    held.append({ type, message });
    if (type == QtWarningMsg || type == QtCriticalMsg)
        lastPlatformWarning = message;
}

} // namespace

QString missingDisplay()
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    // Qt's choice when nothing is set: the X11 platform, or Wayland in a Wayland session.
    const QByteArray platforms = chosen.isEmpty() ? QByteArray("xcb;wayland") : chosen;
    // One reachable entry is enough: "wayland:a=b;xcb" is tested as "wayland", then "xcb".
    for (const QByteArray &entry : platforms.split(';')) {
        // "platform:option=value"
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        if (!name.isEmpty() && reachable(name))
            return {};
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // Reached only with QT_QPA_PLATFORM set, for example to "xcb" while only WAYLAND_DISPLAY
    // exists.
    return QStringLiteral("no display for QT_QPA_PLATFORM=") + QString::fromLocal8Bit(chosen);
}

PlatformFailure::PlatformFailure()
{
    previousHandler = qInstallMessageHandler(holdPlatformMessages);
}

// The old handler goes back first, so the replayed messages reach it instead of being held again.
// They are replayed after the lock is released, under the plain "qt.qpa" category, because only
// type and text were kept.
PlatformFailure::~PlatformFailure()
{
    qInstallMessageHandler(previousHandler);
    QList<Held> messages;
    {
        std::lock_guard lock(heldMutex);
        messages = std::exchange(held, {});
        lastPlatformWarning.clear();
    }
    const QMessageLogContext context(nullptr, 0, nullptr, "qt.qpa");
    for (const Held &message : messages)
        qt_message_output(message.type, context, message.message);
}

} // namespace tavlo
