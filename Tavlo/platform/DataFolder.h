#pragma once

#include <QString>
#include <QStringList>

namespace tavlo {

// The recovery file's default home: <XDG data home>/Tavlo/Recovery.tavlo.
QString defaultRecoveryPath();

// Where file panels start when nothing else says where: the user's documents folder, or the
// home folder when there is no documents folder.
QString documentsFolder();

// The lock file beside a recovery file: whoever holds it is the one editor writing that
// recovery file.
QString recoveryLockPath(const QString &recoveryPath);

// Where the board goes at quit when its recovery file cannot be written, most lasting
// first: the XDG state home (kept across logout and restart), then a private folder in
// /var/tmp (kept across restart), then one in the temporary folder. None of them is the
// runtime folder, which the session removes at logout, the very moment such a quit happens.
QStringList quitFallbackFolders();

} // namespace tavlo
