#pragma once

#include "base/Error.h"
#include "model/Board.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavlo {

// The board's refuge when its recovery file cannot be written at a quit nobody can answer
// for (a signal, the session ending): a copy in the first of `folders` that takes it, so
// that the next start brings the board back instead of losing every change since the last
// good write. The copy's name follows the recovery file, so editors of different recovery
// files never take each other's board.
class QuitFallback
{
public:
    QuitFallback(QString recoveryPath, QStringList folders);

    // Writes `board` to the first folder that is not the recovery file's own, is private to
    // this user and takes the file. The path written, or the last folder's error.
    Result<QString> keep(const Board &board) const;
    // A copy kept at an earlier quit that is newer than the recovery file (or the recovery
    // file is missing): that one holds the latest board.
    std::optional<QString> newerCopy() const;
    // Removes every copy once the recovery file holds the board again.
    void discard() const;

private:
    QString copyIn(const QString &folder) const;

    QString m_recoveryPath;
    QStringList m_folders;
};

} // namespace tavlo
