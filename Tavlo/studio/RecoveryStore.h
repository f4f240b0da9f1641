#pragma once

#include "base/Error.h"
#include "model/Board.h"
#include "studio/RecoveryJournal.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tavlo {

// Keeps the recovery file and its journal: decides for each autosave whether it is written
// whole (a checkpoint) or appended to the journal, and writes it. One thread at a time.
//
// The board it last made durable is kept (sharing its storage with the Studio's), so the
// next record holds only what changed since. A write that fails leaves what is on disk
// consistent with that board, and the next write starts from it.
class RecoveryStore
{
public:
    // Below this size a board is written whole at every autosave: the whole write is then
    // still about its two syncs (30 ms and 2.4 ms of CPU at 1 MB against 22 ms and 1.1 ms at
    // 64 kB; an append is 7 ms and 0.2 ms), and there is no journal to replay or fold in.
    // Measured by BM_OneAutosave, bench/README.md.
    static constexpr std::uint64_t smallBoardBytes = std::uint64_t(1) << 20;
    // The journal is folded into a new checkpoint once it would pass this share of the
    // checkpoint's size, which bounds the replay at start to a fraction of the read.
    static constexpr std::uint64_t journalShare = 8;

    // Other limits than the program's serve measurements.
    explicit RecoveryStore(std::uint64_t smallBoard = smallBoardBytes,
                           std::uint64_t share = journalShare)
        : m_smallBoard(smallBoard), m_share(share)
    { }
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    enum class Kind { Autosave, Checkpoint };
    // Makes `board` the one the recovery file at `path` gives back. An autosave of a large
    // board goes to the journal; a checkpoint, a small board or the first write of a run
    // replaces the file whole and removes the journal.
    Status save(const Board &board, const QString &path, Kind kind);

    // What the last save() wrote, for tests and measurements.
    struct Written {
        bool appended = false;
        std::uint64_t bytes = 0;
    };
    Written lastWritten() const { return m_written; }

private:
    Status writeCheckpoint(const Board &board, const QString &path);
    Status append(const Board &board, const QByteArray &record);
    void closeJournal();

    struct Durable {
        QString path;
        Board board;
        CheckpointId checkpoint;
        // 0 while there is no journal of this checkpoint.
        std::uint64_t journalBytes = 0;
    };
    const std::uint64_t m_smallBoard;
    const std::uint64_t m_share;
    std::optional<Durable> m_durable;
    int m_journal = -1;
    // Until a removal found none: a journal may be left from an earlier run.
    bool m_journalMayExist = true;
    Written m_written;
};

} // namespace tavlo
