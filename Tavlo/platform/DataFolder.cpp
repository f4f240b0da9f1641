#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

} // namespace tavlo
