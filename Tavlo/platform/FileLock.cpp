/*
 * Opens or creates the lock file, tries for the lock without waiting and keeps the descriptor only
 * when the lock was won.
 */
#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavlo {

FileLock::FileLock(const QString &path) : m_path(path)
{
    // The result is not tested: if the folder is still missing, the open below fails and sets the
    // error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Held;
        return;
    }
    // errno is read before close(), which may overwrite it.
    m_state = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(m_fd);
    // Keeps the destructor from closing a number that may by then belong to another file.
    m_fd = -1;
}

FileLock::~FileLock()
{
    // Closing the last descriptor releases the lock; the file stays for the next owner.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tavlo
