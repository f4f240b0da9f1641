/*
 * Works out, as plain strings, the paths for the recovery file, its lock and the fallbacks at
 * quit; nothing here creates a folder or file.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace tavlo {

QString defaultRecoveryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A panel pointed at a folder that is not there opens wherever the process was started.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString recoveryLockPath(const QString &recoveryPath)
{
    return recoveryPath + QStringLiteral(".lock");
}

QStringList quitFallbackFolders()
{
    const QString home = QDir::homePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable gives an empty string, which is not absolute either, so unset and relative
    // values both end at ~/.local/state.
    if (!QDir::isAbsolutePath(state))
        state = QDir(home).filePath(QStringLiteral(".local/state"));
    // The temporary folders are shared between users, so the user id keeps the names apart: id
    // 1000 gives /var/tmp/tavlo-mark-1000.
    const QString perUser = QStringLiteral("tavlo-mark-%1").arg(::geteuid());
    return { QDir(state).filePath(QStringLiteral("tavlo-mark")),
             QDir(QStringLiteral("/var/tmp")).filePath(perUser),
             QDir(QDir::tempPath()).filePath(perUser) };
}

} // namespace tavlo
