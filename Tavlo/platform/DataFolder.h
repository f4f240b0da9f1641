#pragma once

#include <QString>

namespace tavlo {

// The recovery file's default home: <XDG data home>/Tavlo/Recovery.tavlo.
QString defaultRecoveryPath();

// The lock file beside a recovery file: whoever holds it is the one editor writing that
// recovery file.
QString recoveryLockPath(const QString &recoveryPath);

} // namespace tavlo
