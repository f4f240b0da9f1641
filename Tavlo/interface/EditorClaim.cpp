#include "interface/EditorClaim.h"

#include "platform/DataFolder.h"
#include "platform/Dialogs.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

namespace tavlo {

QString editorNotRespondingMessage()
{
    return QStringLiteral("tavlo-mark is already running and not responding. Quit it, or "
                          "wait until it responds, then try again.");
}

QByteArray launchActivationToken()
{
    // Wayland's token, else the X11 startup id; either lets the editor's window be raised.
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    return wayland.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : wayland;
}

EditorClaim claimEditor(const QString &recoveryPath, const QString &socketPath, const QString &file,
                        Dialogs &dialogs, std::chrono::milliseconds timeout)
{
    EditorClaim claim;
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const HandOver handed =
                handOver(socketPath, file, std::chrono::milliseconds(deadline.remainingTime()),
                         launchActivationToken());
        if (handed == HandOver::Delivered) {
            claim.exitCode = 0;
            return claim;
        }
        if (handed == HandOver::NotResponding)
            break;
        auto lock = std::make_unique<FileLock>(recoveryLockPath(recoveryPath));
        if (!lock->isBusy()) {
            claim.lock = std::move(lock);
            claim.server = std::make_unique<InstanceServer>();
            if (!claim.server->listen(socketPath)) {
                // Editing goes on; a later start finds no door and is told we do not answer.
                std::fprintf(stderr, "tavlo: cannot listen at %s: %s\n", qPrintable(socketPath),
                             qPrintable(claim.server->errorString()));
            }
            return claim;
        }
        // The lock is held but nobody listens: an editor still starting up or on its way
        // out. Knock again until it either answers or lets go.
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    dialogs.errorAlert(editorNotRespondingMessage());
    claim.exitCode = 1;
    return claim;
}

} // namespace tavlo
