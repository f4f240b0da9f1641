#include "platform/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace tavlo {

QString defaultRecoveryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
}

QString recoveryLockPath(const QString &recoveryPath)
{
    return recoveryPath + QStringLiteral(".lock");
}

} // namespace tavlo
