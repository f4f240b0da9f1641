#pragma once

#include "platform/FileLock.h"
#include "platform/InstanceChannel.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tavlo {

class Dialogs;

// What a window start needs before anything touches the recovery folder: either this
// process becomes the one editor of the recovery file, or it hands its file to the editor
// that already runs and ends. Only the window path asks; headless commands never do.
struct EditorClaim {
    // Set when this process is the editor: the recovery lock, for the Studio to keep, and
    // the door newcomers knock on (it may fail to listen; editing still goes on).
    std::unique_ptr<FileLock> lock;
    std::unique_ptr<InstanceServer> server;
    // Set when this process is done: 0 after a hand-over, 1 after the alert that the editor
    // does not respond.
    std::optional<int> exitCode;
};

// How long a newcomer waits for the running editor before it gives up.
inline constexpr std::chrono::milliseconds editorAnswerTimeout { 5000 };

// The alert of a newcomer whose editor holds the recovery file but does not answer.
QString editorNotRespondingMessage();

// The token of the launch that started this process, passed on with a hand-over.
QByteArray launchActivationToken();

// Hands `file` (absolute, or empty to bring the editor forward) to the editor of
// `recoveryPath` listening at `socketPath`, or takes the recovery lock and listens there
// itself. An editor that holds the lock and gives no answer within `timeout` gets the alert
// through `dialogs`; nothing in the recovery folder is written or deleted then.
EditorClaim claimEditor(const QString &recoveryPath, const QString &socketPath, const QString &file,
                        Dialogs &dialogs, std::chrono::milliseconds timeout = editorAnswerTimeout);

} // namespace tavlo
