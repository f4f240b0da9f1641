/*
 * Keeps a copy of a board in one of several alternative folders, and finds or removes such copies
 * later. Writing, searching and discarding all derive the file name through copyIn(), so they
 * agree on it without any stored record. The object holds just the recovery path and the folder
 * list; what copies exist is read from disk at each call.
 */
#include "studio/QuitFallback.h"

#include "platform/PrivateFolder.h"
#include "studio/BoardWriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace tavlo {

QuitFallback::QuitFallback(QString recoveryPath, QStringList folders)
    : m_recoveryPath(QFileInfo(recoveryPath).absoluteFilePath()), m_folders(std::move(folders))
{ }

QString QuitFallback::copyIn(const QString &folder) const
{
    const QByteArray key = QFile::encodeName(m_recoveryPath);
    // Sixteen hex digits are the first 8 bytes of the SHA-256, which keeps the name short and free
    // of path separators.
    const QByteArray hash =
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("Recovery-%1.tavlo").arg(QLatin1String(hash)));
}

Result<QString> QuitFallback::keep(const Board &board) const
{
    const QString failing = QFileInfo(m_recoveryPath).absolutePath();
    // Returned as it stands when no write was tried, since a skipped folder sets no error; a
    // failed write replaces it.
    Error last { QStringLiteral("Tavlo"), 0, QStringLiteral("No folder to keep the board in.") };
    for (const QString &folder : m_folders) {
        if (QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) == QDir::cleanPath(failing))
            continue;
        if (!makePrivateFolder(folder))
            continue;
        const QString path = copyIn(folder);
        const Status written = BoardWriter::write(board, path);
        if (written) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return path;
        }
        last = written.error();
    }
    return last;
}

std::optional<QString> QuitFallback::newerCopy() const
{
    const QFileInfo recovery(m_recoveryPath);
    std::optional<QString> newest;
    QDateTime newestTime = recovery.exists() ? recovery.lastModified() : QDateTime();
    for (const QString &folder : m_folders) {
        // A copy in a folder someone else controls may not be ours to trust.
        if (!isPrivateFolder(folder))
            continue;
        const QFileInfo copy(copyIn(folder));
        if (!copy.isFile())
            continue;
        // An invalid time means no recovery file and no copy so far, so the first copy found is
        // taken. On equal times the recovery file, or the earlier folder's copy, stays.
        if (!newestTime.isValid() || copy.lastModified() > newestTime) {
            newest = copy.absoluteFilePath();
            newestTime = copy.lastModified();
        }
    }
    return newest;
}

void QuitFallback::discard() const
{
    for (const QString &folder : m_folders) {
        if (isPrivateFolder(folder))
            QFile::remove(copyIn(folder));
    }
}

} // namespace tavlo
