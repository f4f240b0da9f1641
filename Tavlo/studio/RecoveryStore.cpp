#include "studio/RecoveryStore.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"
#include "platform/DiskCalls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>

namespace tavlo {

namespace {

// The checkpoint the journal at `path` names, read from its header.
std::optional<CheckpointId> journalOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(qint64(journalHeaderBytes));
    return journalCheckpoint(header);
}

bool writeAll(int fd, const QByteArray &bytes, off_t at)
{
    const char *data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = diskCalls().pwrite(fd, data, left, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        left -= std::size_t(n);
        at += n;
    }
    return true;
}

} // namespace

RecoveryStore::~RecoveryStore()
{
    closeJournal();
}

Status RecoveryStore::save(const Board &board, const QString &path, Kind kind)
{
    m_written = {};
    if (kind == Kind::Checkpoint || !m_durable || m_durable->path != path
        || m_durable->checkpoint.size < m_smallBoard)
        return writeCheckpoint(board, path);
    const QByteArray record = journalRecord(m_durable->board, board);
    const std::uint64_t journal =
            std::max<std::uint64_t>(m_durable->journalBytes, journalHeaderBytes);
    if (journal + std::uint64_t(record.size()) > m_durable->checkpoint.size / m_share)
        return writeCheckpoint(board, path);
    return append(board, record);
}

Status RecoveryStore::writeCheckpoint(const Board &board, const QString &path)
{
    const QString journalPath = journalPathFor(path);
    CheckpointHash hash;
    const auto produce = [&board, &hash](const TextBlocks &blocks) {
        return encodeBoard(board, [&blocks, &hash](std::span<const char> filled) {
            hash.add(filled);
            return blocks(filled);
        });
    };
    // A journal naming a checkpoint with the very bytes of this one would be replayed over it
    // after a crash, bringing back changes this board no longer has. It goes first, for good:
    // the old checkpoint is then this board already.
    bool journalGone = false;
    const auto beforeReplace = [&]() -> Status {
        if (!m_journalMayExist || journalOnDisk(journalPath) != hash.id())
            return Ok {};
        closeJournal();
        if (diskCalls().unlink(QFile::encodeName(journalPath).constData()) != 0)
            return systemError(errno);
        journalGone = true;
        m_journalMayExist = false;
        return syncFolderOf(journalPath);
    };
    // Whatever happens now, the next write must not append to a journal of the old file.
    const std::optional<Durable> before = std::exchange(m_durable, std::nullopt);
    Status written = writeFileAtomically(path, produce, beforeReplace);
    if (!written) {
        // The old file is still there and the journal was only ever removed when it named
        // these very bytes, so what is on disk still matches what this store knew.
        if (!journalGone && before && before->path == path)
            m_durable = before;
        return written;
    }
    m_written.bytes = hash.id().size;
    closeJournal();
    // Left behind, the old journal names another checkpoint and would be ignored; removing
    // it is tidiness, not safety, so its removal is not waited for.
    if (!journalGone && m_journalMayExist) {
        const bool removed = diskCalls().unlink(QFile::encodeName(journalPath).constData()) == 0;
        m_journalMayExist = !removed && errno != ENOENT;
    }
    m_durable = Durable { path, board, hash.id(), 0 };
    return Ok {};
}

Status RecoveryStore::append(const Board &board, const QByteArray &record)
{
    const QString journalPath = journalPathFor(m_durable->path);
    const QByteArray name = QFile::encodeName(journalPath);
    if (m_durable->journalBytes == 0) {
        // A new journal appears whole, header and first record, or not at all.
        const QByteArray first = journalHeader(m_durable->checkpoint) + record;
        m_journalMayExist = true;
        if (Status written = writeFileAtomically(journalPath, first); !written)
            return written;
        m_durable->journalBytes = std::uint64_t(first.size());
    } else {
        if (m_journal < 0)
            m_journal = diskCalls().open(name.constData(), O_WRONLY | O_CLOEXEC, 0);
        if (m_journal < 0)
            return systemError(errno);
        const off_t at = off_t(m_durable->journalBytes);
        if (!writeAll(m_journal, record, at)) {
            const int code = errno;
            // A part of the record left at the end would read as damage; the next record
            // is written over it anyway.
            diskCalls().ftruncate(m_journal, at);
            return systemError(code);
        }
        if (diskCalls().fdatasync(m_journal) != 0) {
            const int code = errno;
            diskCalls().ftruncate(m_journal, at);
            return systemError(code);
        }
        m_durable->journalBytes += std::uint64_t(record.size());
    }
    m_durable->board = board;
    m_written = { true, std::uint64_t(record.size()) };
    return Ok {};
}

void RecoveryStore::closeJournal()
{
    if (m_journal >= 0)
        diskCalls().close(m_journal);
    m_journal = -1;
}

} // namespace tavlo
