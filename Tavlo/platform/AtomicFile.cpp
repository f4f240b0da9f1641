#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "base/FileName.h"
#include "base/FreshMemory.h"
#include "base/Workers.h"
#include "platform/DiskCalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

constexpr int randomLength = 6;
const QString temporaryTag = QStringLiteral(".tavlo-mark-partial-");
const QString unconfirmedWarning =
        QStringLiteral("The file was replaced, but the system could not confirm that it is "
                       "safely on disk: %1");

QString temporaryPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + temporaryTag;
}

Error fileError(const QString &message)
{
    return Error { QStringLiteral("Tavlo"), 0, message };
}

QString randomSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < randomLength; ++i)
        suffix += QLatin1Char(
                alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return suffix;
}

// The rename is only durable once the directory entry itself reached the disk.
bool syncFolder(const QString &folder, QString *message)
{
    const QByteArray path = fileNameBytes(folder);
    DiskCalls &disk = diskCalls();
    const int fd = disk.open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *message = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int result;
    do {
        result = disk.fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int saved = errno;
    disk.close(fd);
    // Some file systems cannot sync a directory; the data itself was synced before the rename.
    if (result != 0 && saved != EINVAL && saved != EROFS) {
        *message = QString::fromLocal8Bit(std::strerror(saved));
        return false;
    }
    return true;
}

// Replacing a file lets go of the old one's cached pages and disk blocks when its last
// reference goes, which takes tens of milliseconds for a board of a hundred megabytes. A
// reference held across the rename moves that to a thread the caller does not wait for.
// Smaller files are let go at once: too quick to be worth a thread.
constexpr off_t heldReplacedBytes = off_t(8) << 20;

int holdReplaced(const QByteArray &name, off_t size)
{
    if (size < heldReplacedBytes)
        return -1;
    return ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void releaseInBackground(int held)
{
    if (held < 0)
        return;
    std::jthread release = tryStartThread([held] { ::close(held); });
    if (release.joinable())
        release.detach();
    else
        ::close(held);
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
    // Made absolute as text: QFileInfo would change a name that is not UTF-8 into another.
    return QDir::cleanPath(QDir::isRelativePath(path) ? QDir::currentPath() + u'/' + path : path);
}

// Each block is handed to the disk as soon as it is written, so the data reaches the disk
// while the rest is still being made and the final fsync waits only for the last blocks.
constexpr std::size_t writeBlockBytes = std::size_t(2) << 20;
// The disk waits for the first block: a small one starts it a few milliseconds sooner.
constexpr std::size_t firstBlockBytes = std::size_t(256) << 10;
// Enough for the producer to fill one block while the writer writes another, with one spare
// for an uneven pace.
constexpr int blockCount = 3;

// The blocks of the last write, kept for the next: fresh memory costs a fault per page on
// first touch, and its huge pages may first have to be assembled, a few milliseconds before
// the first block could go to the disk. One set is kept (6 MB); a write that finds none, as
// when two run at once, maps its own.
class SpareBlocks
{
public:
    using Set = std::array<char *, blockCount>;

    static bool take(Set &blocks)
    {
        std::lock_guard lock(mutex());
        if (!spare()[0])
            return false;
        blocks = std::exchange(spare(), Set {});
        return true;
    }

    // Keeps the set when there is room for it; otherwise gives it back to the system.
    static void give(Set &blocks)
    {
        {
            std::lock_guard lock(mutex());
            if (!spare()[0]) {
                spare() = std::exchange(blocks, Set {});
                return;
            }
        }
        for (char *&block : blocks)
            unmapFresh(std::exchange(block, nullptr), writeBlockBytes);
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static Set &spare()
    {
        static Set blocks {};
        return blocks;
    }
};

// The temporary beside the target, from its creation to the rename; destroyed before that, it
// leaves nothing behind.
class Temporary
{
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { discard(); }

    Status create(const QString &path)
    {
        const QString target = resolvedTarget(path);
        m_targetName = fileNameBytes(target);
        const qsizetype slash = target.lastIndexOf(u'/');

        struct stat existing { };
        const bool exists = ::stat(m_targetName.constData(), &existing) == 0;
        // Replacing a file its owner made read-only would quietly undo that choice.
        if (exists && ::access(m_targetName.constData(), W_OK) != 0)
            return systemError(errno);

        m_folder = slash > 0 ? target.left(slash) : QStringLiteral("/");
        const QString prefix = target.left(slash + 1) + temporaryPrefix(target.mid(slash + 1));
        for (int attempt = 0; m_fd < 0; ++attempt) {
            m_name = fileNameBytes(prefix + randomSuffix());
            // Created with the usual mode less the umask, as the file itself would have been.
            m_fd = diskCalls().open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                    0666);
            if (m_fd < 0 && (errno != EEXIST || attempt == 100))
                return systemError(errno);
        }
        if (exists) {
            ::fchmod(m_fd, existing.st_mode & 07777);
            m_replacedSize = existing.st_size;
        }
        return Ok {};
    }

    // False with errno set when the file took less than all of it.
    bool write(const char *data, std::size_t size)
    {
        const off_t start = m_written;
        while (size > 0) {
            const ssize_t n = diskCalls().write(m_fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return false;
            }
            data += n;
            size -= std::size_t(n);
            m_written += n;
        }
        // Only a start: a file system that cannot do it simply writes at the fsync.
        ::sync_file_range(m_fd, start, m_written - start, SYNC_FILE_RANGE_WRITE);
        return true;
    }

    Status commit()
    {
        // The rename must not reach the disk before the data does, or a power cut could leave
        // a renamed but empty file.
        int synced;
        do {
            synced = diskCalls().fsync(m_fd);
        } while (synced != 0 && errno == EINTR);
        if (synced != 0)
            return failed(errno);
        const int closed = diskCalls().close(m_fd);
        m_fd = -1;
        if (closed != 0)
            return failed(errno);
        const int replaced = holdReplaced(m_targetName, m_replacedSize);
        const bool renamed = diskCalls().rename(m_name.constData(), m_targetName.constData()) == 0;
        const int code = errno;
        releaseInBackground(replaced);
        if (!renamed)
            return failed(code);
        m_name.clear();
        // The new file is in place whatever the folder's sync says; only its survival of a
        // power cut is in doubt.
        QString message;
        if (!syncFolder(m_folder, &message))
            return Ok { unconfirmedWarning.arg(message) };
        return Ok {};
    }

    Status failed(int code)
    {
        discard();
        return code == ENOMEM ? outOfMemoryError() : systemError(code);
    }
    Status failed(Status status)
    {
        discard();
        return status;
    }

private:
    void discard()
    {
        if (m_fd >= 0)
            diskCalls().close(m_fd);
        m_fd = -1;
        if (!m_name.isEmpty())
            diskCalls().unlink(m_name.constData());
        m_name.clear();
    }

    QByteArray m_targetName;
    QByteArray m_name;
    QString m_folder;
    int m_fd = -1;
    off_t m_written = 0;
    off_t m_replacedSize = 0;
};

// Gives the producer blocks to fill and writes the filled ones on a thread of its own, in
// order, so that making the content and writing it overlap.
class BlockPipe
{
public:
    BlockPipe(Temporary &file, QString path) : m_file(file), m_path(std::move(path)) { }
    BlockPipe(const BlockPipe &) = delete;
    BlockPipe &operator=(const BlockPipe &) = delete;
    ~BlockPipe() { finish(); }

    // The file is created at the first call, so a producer that fails before it asks for a
    // block leaves the disk untouched.
    std::span<char> exchange(std::span<const char> filled)
    {
        if (!m_started)
            return start();
        if (!m_thread.joinable())
            return writeHere(filled);
        std::unique_lock lock(m_mutex);
        if (m_failed)
            return {};
        Q_ASSERT(filled.empty() || filled.data() == m_blocks[m_current]);
        m_queue.push_back({ m_current, filled.size() });
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_failed || !m_free.empty(); });
        if (m_failed)
            return {};
        m_current = m_free.back();
        m_free.pop_back();
        return { m_blocks[m_current], writeBlockBytes };
    }

    bool hasStarted() const { return m_started; }

    // Waits for every block handed over; the outcome of creating and writing the file.
    Status finish()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        if (m_blocks[0])
            SpareBlocks::give(m_blocks);
        return m_outcome;
    }

private:
    struct Filled {
        int block;
        std::size_t size;
    };

    std::span<char> start()
    {
        m_started = true;
        m_outcome = m_file.create(m_path);
        if (!m_outcome)
            return {};
        if (!SpareBlocks::take(m_blocks)) {
            for (char *&block : m_blocks)
                block = mapFresh(writeBlockBytes);
            if (std::find(m_blocks.begin(), m_blocks.end(), nullptr) != m_blocks.end()) {
                for (char *&block : m_blocks)
                    unmapFresh(std::exchange(block, nullptr), writeBlockBytes);
                m_outcome = m_file.failed(ENOMEM);
                return {};
            }
        }
        for (int b = 1; b < blockCount; ++b)
            m_free.push_back(b);
        m_current = 0;
        m_thread = tryStartThread([this] { run(); });
        return { m_blocks[0], firstBlockBytes };
    }

    // Without a thread of its own (the system refused one) each block is written as it is
    // handed over, into the same block again.
    std::span<char> writeHere(std::span<const char> filled)
    {
        if (!m_outcome)
            return {};
        if (!m_file.write(filled.data(), filled.size())) {
            m_outcome = m_file.failed(errno);
            return {};
        }
        return { m_blocks[m_current], writeBlockBytes };
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const Filled next = m_queue.front();
            m_queue.pop_front();
            if (!m_failed) {
                lock.unlock();
                const bool written = m_file.write(m_blocks[next.block], next.size);
                const int code = errno;
                lock.lock();
                if (!written) {
                    m_failed = true;
                    m_outcome = m_file.failed(code);
                }
            }
            m_free.push_back(next.block);
            m_changed.notify_all();
        }
    }

    Temporary &m_file;
    const QString m_path;
    SpareBlocks::Set m_blocks {};
    int m_current = 0;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Filled> m_queue;
    std::vector<int> m_free;
    bool m_failed = false;
    bool m_closing = false;
    Status m_outcome = Ok {};
    std::jthread m_thread;
};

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

void removeTemporariesFor(const QString &path, std::chrono::seconds untouchedFor)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QString fileName = target.fileName();
    const QStringList names = folder.entryList({ temporaryPrefix(fileName) + QLatin1Char('*') },
                                               QDir::Files | QDir::Hidden | QDir::System);
    const time_t now = ::time(nullptr);
    for (const QString &name : names) {
        if (!isTemporaryFor(name, fileName))
            continue;
        struct stat info = {};
        const QByteArray full = QFile::encodeName(folder.filePath(name));
        if (::lstat(full.constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid() || now - info.st_mtime < untouchedFor.count())
            continue;
        ::unlink(full.constData());
    }
}

Status writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    Temporary file;
    if (Status created = file.create(path); !created)
        return created;
    for (qsizetype done = 0; done < bytes.size();) {
        const auto size = std::min(writeBlockBytes, std::size_t(bytes.size() - done));
        if (!file.write(bytes.constData() + done, size))
            return file.failed(errno);
        done += qsizetype(size);
    }
    return file.commit();
}

Status writeFileAtomically(const QString &path, const FileContent &produce)
{
    return writeFileAtomically(path, produce, {});
}

Status syncFolderOf(const QString &path)
{
    QString message;
    if (!syncFolder(QFileInfo(path).absolutePath(), &message))
        return fileError(message);
    return Ok {};
}

Status writeFileAtomically(const QString &path, const FileContent &produce,
                           const std::function<Status()> &beforeReplace)
{
    Temporary file;
    BlockPipe pipe(file, path);
    const Status made =
            produce([&pipe](std::span<const char> filled) { return pipe.exchange(filled); });
    // Content that never asked for a block is empty, and still replaces the file.
    if (made && !pipe.hasStarted())
        pipe.exchange({});
    if (Status written = pipe.finish(); !written)
        return written;
    if (!made)
        return made;
    if (beforeReplace) {
        if (Status ready = beforeReplace(); !ready)
            return file.failed(ready);
    }
    return file.commit();
}
} // namespace tavlo
