#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

constexpr int randomLength = 6;
const QString temporaryTag = QStringLiteral(".tavlo-mark-partial-");

QString temporaryPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + temporaryTag;
}

Error fileError(const QString &message)
{
    return Error { QStringLiteral("Tavlo"), 0, message };
}

Error systemError(int code)
{
    return fileError(QString::fromLocal8Bit(std::strerror(code)));
}

QString randomSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < randomLength; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return suffix;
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
    // Some file systems cannot sync a directory; the data itself was synced before the rename.
    if (result != 0 && saved != EINVAL && saved != EROFS) {
        *message = QString::fromLocal8Bit(std::strerror(saved));
        return false;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Where the bytes really go: a link is replaced at its target, not turned into a file.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

} // namespace

bool isTemporaryFor(const QString &name, const QString &fileName)
{
    const QString prefix = temporaryPrefix(fileName);
    if (name.size() != prefix.size() + randomLength || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

void removeTemporariesFor(const QString &path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QString fileName = target.fileName();
    const QStringList names = folder.entryList({ temporaryPrefix(fileName) + QLatin1Char('*') },
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (isTemporaryFor(name, fileName))
            folder.remove(name);
    }
}

Status writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString target = resolvedTarget(path);
    const QByteArray targetName = QFile::encodeName(target);
    const QFileInfo targetInfo(target);

    struct stat existing {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    // Replacing a file its owner made read-only would quietly undo that choice.
    if (exists && ::access(targetName.constData(), W_OK) != 0)
        return systemError(errno);

    const QString folder = targetInfo.absolutePath();
    const QString prefix = QDir(folder).filePath(temporaryPrefix(targetInfo.fileName()));
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFile::encodeName(prefix + randomSuffix());
        // Created with the usual mode less the umask, as the file itself would have been.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return systemError(errno);
    }
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return systemError(code);
    };
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    if (!writeAll(fd, bytes))
        return fail(errno);
    // The rename must not reach the disk before the data does, or a power cut could leave
    // a renamed but empty file.
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return systemError(code);
    }
    if (::rename(temporary.constData(), targetName.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return systemError(code);
    }
    QString message;
    if (!syncFolder(folder, &message))
        return fileError(message);
    return Ok {};
}

} // namespace tavlo
