#pragma once

// Every state a power cut may leave a folder in, worked out from the calls that changed it.
//
// RecordingDisk stands in for the system's disk calls and notes each create, write,
// truncate, sync, rename, removal and folder sync in one folder, while the calls still do
// their work. CrashStates replays those notes over a model of the disk in which only what
// was synced is sure to survive: a file's writes since its last sync may be lost, all of
// them or those after any one of them, and the last one kept may be torn at any 512-byte
// boundary; a folder's creates, renames and removals since its last sync may be lost after
// any one of them, in order.

#include "platform/DiskCalls.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tavlo {

struct DiskOp {
    enum Kind { Create, Write, Truncate, Sync, FolderSync, Rename, Unlink, Start, Done };
    Kind kind;
    QString name;
    QString to;
    qint64 offset = 0;
    QByteArray bytes;
    // Start and Done: which step of the test.
    int step = 0;
};

class RecordingDisk : public DiskCalls
{
public:
    int open(const char *path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t write(int fd, const void *data, std::size_t size) override;
    ssize_t pwrite(int fd, const void *data, std::size_t size, off_t offset) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int rename(const char *from, const char *to) override;
    int unlink(const char *path) override;

    // The test's own notes: step `step` begins, and has ended.
    void start(int step) { note({ DiskOp::Start, {}, {}, 0, {}, step }); }
    void done(int step) { note({ DiskOp::Done, {}, {}, 0, {}, step }); }

    std::vector<DiskOp> ops() const
    {
        std::lock_guard lock(m_mutex);
        return m_ops;
    }

private:
    struct Open {
        QString name;
        bool folder = false;
        qint64 offset = 0;
    };
    void note(DiskOp op)
    {
        std::lock_guard lock(m_mutex);
        m_ops.push_back(std::move(op));
    }
    static QString nameOf(const char *path)
    {
        return QFileInfo(QFile::decodeName(path)).fileName();
    }

    mutable std::mutex m_mutex;
    std::map<int, Open> m_open;
    std::vector<DiskOp> m_ops;
};

// A folder's files by name.
using FolderState = std::map<QString, QByteArray>;

// Calls `check` with every state the folder may be in after a crash following the first
// `count` of `ops`, the folder having held `initial` (all of it synced) before them. Returns
// how many distinct states there were.
std::size_t forEachCrashState(const FolderState &initial, const std::vector<DiskOp> &ops,
                              std::size_t count,
                              const std::function<void(const FolderState &)> &check);

} // namespace tavlo
