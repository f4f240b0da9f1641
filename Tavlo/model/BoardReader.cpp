#include "model/BoardReader.h"

#include "base/FileName.h"
#include "base/FreshMemory.h"
#include "model/BoardFormat.h"
#include "model/QuickBoardReader.h"

#include "base/Workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavlo {

namespace {

// Room after the text for the JSON reader's wide loads, so the file is decoded in place.
constexpr std::size_t readPadding = 64;
// Pieces of a huge page: each is decoded while the next is read. Smaller files are read
// whole first, as a thread would cost more than it saves.
constexpr std::size_t readPieceBytes = hugePageBytes;
constexpr std::size_t readInPiecesThreshold = std::size_t(8) << 20;

// The system's own texts ("No such file or directory") say what failed, not what to do.
QString systemProblem(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("The file does not exist. It may have been moved, renamed or "
                              "deleted.");
    case ENOTDIR:
        return QStringLiteral("The file does not exist: a folder on its path is not a folder.");
    case EACCES:
    case EPERM:
        return QStringLiteral("You do not have permission to read this file.");
    case EISDIR:
        return QStringLiteral("This is a folder, not a board file.");
    case ENOMEM:
        return QStringLiteral("There was not enough memory to read the board.");
    case EIO:
        return QStringLiteral("The file could not be read: the disk reported an error.");
    default:
        return QStringLiteral("The file could not be read: %1.")
                .arg(QString::fromStdString(std::generic_category().message(code)).toLower());
    }
}

Error readError(int code)
{
    return systemError(code, systemProblem(code));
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

// Memory for the text of a file, in huge pages: a first touch of each 4 KB page made
// reading a large file cost three times decoding it. Fresh mappings come zeroed, so the
// padding after the text is clean whatever was read.
class TextBuffer
{
public:
    TextBuffer() = default;
    ~TextBuffer() { unmapFresh(m_data, m_capacity); }
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }

    char *data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }

    bool allocate(std::size_t capacity)
    {
        unmapFresh(m_data, m_capacity);
        m_data = mapFresh(capacity);
        m_capacity = m_data ? unmappedSize(capacity) : 0;
        return m_data != nullptr;
    }

    bool grow(std::size_t capacity)
    {
        void *moved = ::mremap(m_data, m_capacity, unmappedSize(capacity), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        m_data = static_cast<char *>(moved);
        m_capacity = unmappedSize(capacity);
        return true;
    }

private:
    char *m_data = nullptr;
    std::size_t m_capacity = 0;
};

// Anything but a regular file.
std::optional<Error> refuseSpecial(const struct stat &status)
{
    if (S_ISREG(status.st_mode))
        return std::nullopt;
    if (S_ISDIR(status.st_mode))
        return readError(EISDIR);
    if (S_ISFIFO(status.st_mode))
        return notAFileError(QStringLiteral("a named pipe"));
    if (S_ISSOCK(status.st_mode))
        return notAFileError(QStringLiteral("a socket"));
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return notAFileError(QStringLiteral("a device"));
    return notAFileError(QStringLiteral("a special file"));
}

// Reads the file into the buffer on a thread of its own, piece by piece, while the quick
// reader decodes what is already there: copying a large file into fresh memory costs about
// as much as decoding it. The buffer has room for one byte more than the file's size, so a
// file that grew is seen without the buffer moving under the reader.
//
// Text the reader is done with is given back: while the file is still being read, its pages
// are moved to where the next piece goes, since the first touch of each fresh page costs
// more than the copy into it; the reading keeps at most `aheadBytes` in front of the text
// given back unless a reader waits for text. The moved pages leave zeros behind, as pages
// given back to the system do.
class PieceRead final : public TextArrival, public TextRelease
{
public:
    PieceRead(int fd, char *data, std::size_t room, std::size_t pieceBytes)
        : m_fd(fd), m_data(data), m_room(room), m_pieceBytes(pieceBytes)
    { }

    void run()
    {
        std::size_t used = 0;
        int error = 0;
        while (used < m_room) {
            const std::size_t piece = std::min(m_pieceBytes, m_room - used);
            placeRecycledPages(used, piece);
            const ssize_t count = ::read(m_fd, m_data + used, piece);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                error = errno;
            if (count <= 0)
                break;
            used += std::size_t(count);
            publish(used, false);
        }
        m_error = error;
        publish(used, true);
        std::vector<char *> spare;
        {
            std::lock_guard lock(m_mutex);
            spare.swap(m_spare);
        }
        for (char *page : spare)
            ::madvise(page, hugePageBytes, MADV_DONTNEED);
    }

    // The readers are done: the reading need not wait for text to be given back any more.
    void readersDone()
    {
        {
            std::lock_guard lock(m_mutex);
            m_readersDone = true;
        }
        m_changed.notify_all();
    }

    std::size_t waitFor(std::size_t size) override
    {
        const std::size_t ready = m_ready.load(std::memory_order_acquire);
        if (ready >= size)
            return ready;
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] {
            return m_finished || m_ready.load(std::memory_order_relaxed) >= size;
        });
        --m_waiting;
        return m_ready.load(std::memory_order_relaxed);
    }

    std::size_t granule() const override { return hugePageBytes; }
    void release(const char *from, const char *to) override
    {
        m_released.store(true, std::memory_order_relaxed);
        char *const first = const_cast<char *>(from);
        const std::size_t size = std::size_t(to - from);
        bool kept = false;
        {
            std::lock_guard lock(m_mutex);
            m_givenBack = std::max(m_givenBack, std::size_t(to - m_data));
            if (!m_finished && m_pieceBytes == hugePageBytes) {
                for (std::size_t offset = 0; offset < size; offset += hugePageBytes)
                    m_spare.push_back(first + offset);
                kept = true;
            }
        }
        m_changed.notify_all();
        if (!kept)
            ::madvise(first, size, MADV_DONTNEED);
    }

    // After run() has returned (and its thread is joined):
    std::size_t used() const { return m_ready.load(std::memory_order_relaxed); }
    int error() const { return m_error; }
    // The spare byte was read too: the file is longer than it was.
    bool filled() const { return used() == m_room; }
    // Some text was given back: it must be read from the file again before a second reading.
    bool anyReleased() const { return m_released.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t aheadBytes = std::size_t(16) << 20;

    // Moves text pages given back to where [offset, offset + size) goes, whole huge pages
    // only; waits for pages to be given back while far enough ahead and nobody waits for text.
    void placeRecycledPages(std::size_t offset, std::size_t size)
    {
        if (size != hugePageBytes || offset % hugePageBytes != 0)
            return;
        char *page = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return !m_spare.empty() || m_readersDone || m_waiting > 0
                        || offset < m_givenBack + aheadBytes;
            });
            if (m_spare.empty())
                return;
            page = m_spare.back();
            m_spare.pop_back();
        }
        void *moved = ::mremap(page, hugePageBytes, hugePageBytes,
                               MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, m_data + offset);
        if (moved == MAP_FAILED)
            ::madvise(page, hugePageBytes, MADV_DONTNEED);
    }

    void publish(std::size_t used, bool finished)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ready.store(used, std::memory_order_release);
            m_finished = finished;
        }
        m_changed.notify_all();
    }

    int m_fd;
    char *m_data;
    std::size_t m_room;
    std::size_t m_pieceBytes;
    std::atomic<std::size_t> m_ready { 0 };
    std::atomic<bool> m_released { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Under m_mutex:
    bool m_finished = false;
    bool m_readersDone = false;
    int m_waiting = 0;
    std::size_t m_givenBack = 0; // the end of the text given back last
    std::vector<char *> m_spare; // pages of text given back, to be reused
    int m_error = 0;
};

bool readAgain(int fd, char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(fd, data + done, size - done, off_t(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += std::size_t(count);
    }
    return true;
}

bool sameVersion(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
            && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

Error notAFileError(const QString &kind)
{
    return { QStringLiteral("Tavlo"), notAFileCode,
             QStringLiteral("This is %1, not a board file.").arg(kind) };
}

Error changedWhileReadError()
{
    return { QStringLiteral("Tavlo"), changedWhileReadCode,
             QStringLiteral("The file changed while it was being read. Try again.") };
}

Result<Board> readBoardFile(const QString &path, const ImageCheck &check,
                            const ImageCheckProgress &progress)
{
    return readBoardFileInPieces(path, readPieceBytes, check, progress);
}

namespace {

Result<Board> readFileInPieces(const QString &path, std::size_t pieceBytes, const ImageCheck &check,
                               const ImageCheckProgress &progress)
{
    const QByteArray name = fileNameBytes(path);

    // Size and kind are asked for before the file is opened: an oversized board is refused
    // without reading a byte of it, and opening a named pipe could wait for a writer. A
    // status that cannot be had is no reason to stop: the open reports it.
    struct stat status { };
    if (::stat(name.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            if (std::optional<Error> special = refuseSpecial(status))
                return *special;
        }
        if (S_ISREG(status.st_mode) && status.st_size > boardByteLimit)
            return fileTooLargeError();
    }

    // Without O_NONBLOCK a pipe put in the file's place meanwhile would block the open.
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return readError(errno);
    if (::fstat(file.get(), &status) != 0)
        return readError(errno);
    if (std::optional<Error> special = refuseSpecial(status))
        return *special;
    if (status.st_size > boardByteLimit)
        return fileTooLargeError();

    // One spare byte beyond the expected size lets the read that meets the end of the file
    // happen without growing the buffer. A file that grows meanwhile is read on, but never
    // past the limit.
    const auto size = std::size_t(status.st_size);
    TextBuffer buffer;
    if (!buffer.allocate(size + 1 + readPadding))
        return outOfMemoryError();

    // A large file is decoded while it is read; the quick reader's result counts only if
    // the whole file was read and did not change meanwhile. The quick reader gives back the
    // text it is done with, so the text and what is decoded from it are not all held at
    // once; should it give up after that, the text is read again for the strict reader.
    PieceRead pieces(file.get(), buffer.data(), size + 1, pieceBytes);
    std::optional<Board> quick;
    {
        std::jthread reading;
        if (size >= std::min(pieceBytes * 4, readInPiecesThreshold))
            reading = tryStartThread([&pieces] { pieces.run(); });
        if (reading.joinable()) {
            // The reading thread waits for the readers: they must say they are done even
            // when memory runs out under them.
            try {
                quick = readBoardQuickly(std::string_view(buffer.data(), size), &pieces, &pieces);
            } catch (const std::bad_alloc &) {
                pieces.readersDone();
                throw;
            }
            pieces.readersDone();
        } else {
            pieces.readersDone();
            pieces.run();
            if (pieces.used() == size && !pieces.filled() && pieces.error() == 0)
                quick = readBoardQuickly(std::string_view(buffer.data(), size), &pieces);
        }
    }
    if (pieces.error() != 0)
        return readError(pieces.error());
    // A file that grew is read on to its end, for the error it deserves.
    std::size_t used = pieces.used();
    while (pieces.filled()) {
        if (used > std::size_t(boardByteLimit))
            return fileTooLargeError();
        if (buffer.capacity() - readPadding - used == 0
            && !buffer.grow(
                    std::min<std::size_t>(buffer.capacity() * 2, boardByteLimit + 1 + readPadding)))
            return outOfMemoryError();
        const ssize_t count =
                ::read(file.get(), buffer.data() + used, buffer.capacity() - readPadding - used);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return readError(errno);
        if (count == 0)
            break;
        used += std::size_t(count);
    }
    // A file written in place while it was read would be decoded as a mix of two versions.
    const auto unchanged = [&] {
        struct stat now { };
        return ::fstat(file.get(), &now) == 0 && sameVersion(status, now)
                && used == std::size_t(now.st_size);
    };
    if (!unchanged())
        return changedWhileReadError();

    Result<Board> board = invalidBoardError();
    if (quick) {
        board = std::move(*quick);
    } else {
        if (pieces.anyReleased() && (!readAgain(file.get(), buffer.data(), used) || !unchanged()))
            return changedWhileReadError();
        board = readBoardStrictly(buffer.data(), used);
    }
    if (!board.ok())
        return board;
    buffer = TextBuffer();
    return checkBoardImages(std::move(board).value(), check, progress);
}

} // namespace

Result<Board> readBoardFileInPieces(const QString &path, std::size_t pieceBytes,
                                    const ImageCheck &check, const ImageCheckProgress &progress)
{
    // Whatever ran out of memory is let go on the way out; the caller's board is untouched.
    try {
        return readFileInPieces(path, pieceBytes, check, progress);
    } catch (const std::bad_alloc &) {
        return outOfMemoryError();
    }
}

} // namespace tavlo
