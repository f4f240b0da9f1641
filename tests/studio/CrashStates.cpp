/*
 * Records the successful disk calls made in a folder and later turns that record into the folder
 * contents a crash could leave. Each wrapper runs the real call first and appends a note only if
 * it succeeded, under a mutex shared by the notes and the table of open descriptors. For the
 * replay, a model keeps file contents apart from the names that point to them, since the two
 * become durable through different syncs. The enumeration then pairs each surviving run of name
 * changes with each mix of surviving file contents and reports each distinct result once.
 */
#include "CrashStates.h"

#include <QCryptographicHash>

#include <set>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

int RecordingDisk::open(const char *path, int flags, mode_t mode)
{
    struct stat before { };
    // Checked before the open, because afterwards a file just made by O_CREAT looks the same as
    // one that was already there. Only a new file gets a Create note.
    const bool existed = ::stat(path, &before) == 0;
    const int fd = DiskCalls::open(path, flags, mode);
    if (fd >= 0) {
        std::lock_guard lock(m_mutex);
        m_open[fd] = Open { nameOf(path), (flags & O_DIRECTORY) != 0, 0 };
        if ((flags & O_CREAT) && !existed)
            m_ops.push_back({ DiskOp::Create, nameOf(path), {}, 0, {}, 0 });
    }
    return fd;
}

int RecordingDisk::close(int fd)
{
    {
        std::lock_guard lock(m_mutex);
        // The entry goes before the descriptor is closed: once closed, its number may be handed to
        // an open on another thread, whose fresh entry would then be erased.
        m_open.erase(fd);
    }
    return DiskCalls::close(fd);
}

ssize_t RecordingDisk::write(int fd, const void *data, std::size_t size)
{
    const ssize_t n = DiskCalls::write(fd, data, size);
    if (n > 0) {
        std::lock_guard lock(m_mutex);
        Open &file = m_open[fd];
        // Notes the n bytes the call accepted, not the size asked for. If 60 of 100 bytes are
        // taken, the note holds 60 and the next write is placed 60 further on.
        m_ops.push_back({ DiskOp::Write,
                          file.name,
                          {},
                          file.offset,
                          QByteArray(static_cast<const char *>(data), qsizetype(n)),
                          0 });
        file.offset += n;
    }
    return n;
}

ssize_t RecordingDisk::pwrite(int fd, const void *data, std::size_t size, off_t offset)
{
    const ssize_t n = DiskCalls::pwrite(fd, data, size, offset);
    if (n > 0) {
        std::lock_guard lock(m_mutex);
        // The position comes from the caller, and the tracked offset stays put, as pwrite does not
        // move the descriptor's own.
        m_ops.push_back({ DiskOp::Write,
                          m_open[fd].name,
                          {},
                          qint64(offset),
                          QByteArray(static_cast<const char *>(data), qsizetype(n)),
                          0 });
    }
    return n;
}

int RecordingDisk::ftruncate(int fd, off_t length)
{
    const int result = DiskCalls::ftruncate(fd, length);
    if (result == 0) {
        std::lock_guard lock(m_mutex);
        // The new length travels in the note's offset field, where applyChange reads it back.
        m_ops.push_back({ DiskOp::Truncate, m_open[fd].name, {}, qint64(length), {}, 0 });
    }
    return result;
}

int RecordingDisk::fsync(int fd)
{
    const int result = DiskCalls::fsync(fd);
    if (result == 0) {
        std::lock_guard lock(m_mutex);
        const Open &file = m_open[fd];
        m_ops.push_back(
                { file.folder ? DiskOp::FolderSync : DiskOp::Sync, file.name, {}, 0, {}, 0 });
    }
    return result;
}

int RecordingDisk::fdatasync(int fd)
{
    const int result = DiskCalls::fdatasync(fd);
    if (result == 0) {
        std::lock_guard lock(m_mutex);
        m_ops.push_back({ DiskOp::Sync, m_open[fd].name, {}, 0, {}, 0 });
    }
    return result;
}

int RecordingDisk::rename(const char *from, const char *to)
{
    const int result = DiskCalls::rename(from, to);
    if (result == 0)
        note({ DiskOp::Rename, nameOf(from), nameOf(to), 0, {}, 0 });
    return result;
}

int RecordingDisk::unlink(const char *path)
{
    const int result = DiskCalls::unlink(path);
    if (result == 0)
        note({ DiskOp::Unlink, nameOf(path), {}, 0, {}, 0 });
    return result;
}

namespace {

struct Change {
    bool truncate = false;
    qint64 offset = 0;
    QByteArray bytes;
};

// Applies one change to content. A negative keep applies all of it; otherwise only the first keep
// bytes of a write land. Truncations ignore keep.
void applyChange(QByteArray &content, const Change &change, qsizetype keep = -1)
{
    if (change.truncate) {
        content.resize(change.offset);
        return;
    }
    const QByteArray bytes = keep < 0 ? change.bytes : change.bytes.left(keep);
    // A write past the end leaves a gap of zeros: 2 bytes at offset 5 of a 3-byte file give 7
    // bytes, with bytes 3 and 4 zero.
    if (content.size() < change.offset + bytes.size())
        content.resize(change.offset + bytes.size(), '\0');
    content.replace(change.offset, bytes.size(), bytes);
}

struct File {
    QByteArray synced;
    std::vector<Change> unsynced;
};

struct FolderChange {
    DiskOp::Kind kind;
    QString name;
    QString to;
    int file = -1;
};

struct Disk {
    // Files are referred to by index and never removed, so a file that was renamed over or
    // unlinked can still be reached through the synced names.
    std::vector<File> files;
    std::map<QString, int> synced;
    std::map<QString, int> live;
    std::vector<FolderChange> unsynced;

    void apply(const DiskOp &op)
    {
        switch (op.kind) {
        case DiskOp::Create:
            files.push_back({});
            live[op.name] = int(files.size()) - 1;
            unsynced.push_back({ op.kind, op.name, {}, live[op.name] });
            break;
        case DiskOp::Write:
        case DiskOp::Truncate:
            // Notes for a name that is not live are skipped.
            if (live.count(op.name))
                files[std::size_t(live[op.name])].unsynced.push_back(
                        { op.kind == DiskOp::Truncate, op.offset, op.bytes });
            break;
        case DiskOp::Sync:
            if (live.count(op.name)) {
                File &file = files[std::size_t(live[op.name])];
                // Makes the contents durable but not the name: a created file still needs a
                // FolderSync before its entry is sure to survive.
                for (const Change &change : file.unsynced)
                    applyChange(file.synced, change);
                file.unsynced.clear();
            }
            break;
        case DiskOp::FolderSync:
            synced = live;
            unsynced.clear();
            break;
        case DiskOp::Rename:
            live[op.to] = live[op.name];
            live.erase(op.name);
            unsynced.push_back({ op.kind, op.name, op.to, -1 });
            break;
        case DiskOp::Unlink:
            live.erase(op.name);
            unsynced.push_back({ op.kind, op.name, {}, -1 });
            break;
        case DiskOp::Start:
        case DiskOp::Done:
            break;
        }
    }

    // What a file may hold: its synced bytes with any prefix of its later changes, the last
    // one kept possibly torn.
    std::vector<QByteArray> contents(int index) const
    {
        const File &file = files[std::size_t(index)];
        std::vector<QByteArray> out;
        QByteArray content = file.synced;
        out.push_back(content);
        for (const Change &change : file.unsynced) {
            if (!change.truncate) {
                for (qsizetype keep = 1; keep < change.bytes.size(); ++keep) {
                    // Tears fall on multiples of 512 in the file, not in the write. A 600-byte
                    // write at offset 500 can be cut after 12 or 524 bytes, which end at 512 and
                    // 1024.
                    if ((change.offset + keep) % 512 != 0)
                        continue;
                    QByteArray torn = content;
                    applyChange(torn, change, keep);
                    out.push_back(std::move(torn));
                }
            }
            applyChange(content, change);
            out.push_back(content);
        }
        return out;
    }
};

// Visits the product of the choices, one file per level: 3 contents for one file and 2 for another
// make 6 visits. With no files it visits once. State is reused between visits, so a visitor must
// copy what it wants to keep.
void eachCombination(const std::vector<std::pair<QString, std::vector<QByteArray>>> &choices,
                     std::size_t at, FolderState &state,
                     const std::function<void(const FolderState &)> &visit)
{
    if (at == choices.size()) {
        visit(state);
        return;
    }
    for (const QByteArray &content : choices[at].second) {
        state[choices[at].first] = content;
        eachCombination(choices, at + 1, state, visit);
    }
}

} // namespace

// The count must not exceed the number of ops.
std::size_t forEachCrashState(const FolderState &initial, const std::vector<DiskOp> &ops,
                              std::size_t count,
                              const std::function<void(const FolderState &)> &check)
{
    Disk disk;
    for (const auto &[name, content] : initial) {
        disk.files.push_back({ content, {} });
        disk.synced[name] = disk.live[name] = int(disk.files.size()) - 1;
    }
    for (std::size_t i = 0; i < count; ++i)
        disk.apply(ops[i]);

    std::set<QByteArray> seen;
    // Both ends are included, from no name change surviving to all of them. Say A holds "old", and
    // tmp is created, written with "new" and renamed to A, with no sync. Keeping 0 changes gives
    // the old A; 1 adds tmp, empty or "new"; 2 leaves only A, empty or "new". That makes 5 states.
    for (std::size_t kept = 0; kept <= disk.unsynced.size(); ++kept) {
        std::map<QString, int> folder = disk.synced;
        for (std::size_t i = 0; i < kept; ++i) {
            const FolderChange &change = disk.unsynced[i];
            if (change.kind == DiskOp::Create) {
                folder[change.name] = change.file;
            } else if (change.kind == DiskOp::Rename) {
                if (folder.count(change.name))
                    folder[change.to] = folder[change.name];
                folder.erase(change.name);
            } else {
                folder.erase(change.name);
            }
        }
        std::vector<std::pair<QString, std::vector<QByteArray>>> choices;
        for (const auto &[name, file] : folder)
            choices.emplace_back(name, disk.contents(file));
        // Fresh for each run of name changes, so that names from the previous one do not linger.
        FolderState state;
        eachCombination(choices, 0, state, [&](const FolderState &candidate) {
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (const auto &[name, content] : candidate) {
                // The zero byte ends the name and the content digest has a fixed length, so
                // different folders cannot run together into the same hashed bytes.
                hash.addData(name.toUtf8() + '\0');
                hash.addData(QCryptographicHash::hash(content, QCryptographicHash::Sha1));
            }
            if (seen.insert(hash.result()).second)
                check(candidate);
        });
    }
    return seen.size();
}

} // namespace tavlo
