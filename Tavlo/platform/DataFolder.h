#pragma once

#include <QString>

namespace tavlo {

// The recovery file's default home: <XDG data home>/Tavlo/Recovery.tavlo.
QString defaultRecoveryPath();

// Where file panels start when nothing else says where: the user's documents folder, or the
// home folder when there is no documents folder.
QString documentsFolder();

// The lock file beside a recovery file: whoever holds it is the one editor writing that
// recovery file.
QString recoveryLockPath(const QString &recoveryPath);

} // namespace tavlo
