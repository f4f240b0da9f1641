#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavlo {

namespace {

Error fileError(const QString &message)
{
    return Error { QStringLiteral("Tavlo"), 0, message };
}

// The rename is only durable once the directory entry itself reached the disk.
bool syncFolder(const QString &folder, QString *message)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *message = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the data itself was synced by the commit.
    if (result != 0 && saved != EINVAL && saved != EROFS) {
        *message = QString::fromLocal8Bit(std::strerror(saved));
        return false;
    }
    return true;
}

} // namespace

Status writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A failed write must never leave a truncated file behind, whatever the caller does.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString message = file.errorString();
            file.cancelWriting();
            return fileError(message);
        }
        written += n;
    }
    // The rename must not reach the disk before the data does, or a power cut could leave
    // a renamed but empty file; the commit alone does not sync the data.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        const QString message = file.errorString().isEmpty()
                ? QString::fromLocal8Bit(std::strerror(errno))
                : file.errorString();
        file.cancelWriting();
        return fileError(message);
    }
    if (!file.commit())
        return fileError(file.errorString());
    QString message;
    if (!syncFolder(QFileInfo(path).absolutePath(), &message))
        return fileError(message);
    return Ok {};
}

} // namespace tavlo
