#include "model/BoardReader.h"

#include "model/BoardFormat.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavlo {

namespace {

// Room after the text for the JSON reader's wide loads, so the file is decoded in place.
constexpr qsizetype readPadding = 128;

Error systemError(int code)
{
    return { QStringLiteral("POSIX"), code,
             QString::fromStdString(std::generic_category().message(code)) };
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Result<Board> readBoardFile(const QString &path, const ImageCheckProgress &progress)
{
    const QByteArray name = QFile::encodeName(path);

    // The size is asked for before the file is opened: an oversized board is refused
    // without reading a byte of it. A size that cannot be had is no reason to stop.
    struct stat status {};
    if (::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_size > boardByteLimit) {
        return fileTooLargeError();
    }

    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return systemError(errno);

    qsizetype expected = 0;
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
        expected = qsizetype(std::min<off_t>(status.st_size, boardByteLimit));

    // Reads until the end even when the size was unknown or the file grew meanwhile, but
    // never past the limit: a pipe or a growing file cannot make us hold more than that.
    // One spare byte beyond the expected size lets the read that meets the end of the file
    // happen without growing the buffer.
    QByteArray bytes(expected + 1 + readPadding, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (bytes.size() - readPadding - used <= 0)
            bytes.resize(std::max<qsizetype>(bytes.size() * 2, 1 << 16));
        const ssize_t count = ::read(file.get(), bytes.data() + used,
                                     std::size_t(bytes.size() - readPadding - used));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        if (count == 0)
            break;
        used += count;
        if (used > boardByteLimit)
            return fileTooLargeError();
    }
    std::memset(bytes.data() + used, 0, std::size_t(bytes.size() - used));
    bytes.resize(used); // keeps the allocation, and with it the padding
    return decodeBoard(bytes, progress);
}

} // namespace tavlo
