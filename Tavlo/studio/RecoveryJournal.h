#pragma once

#include "base/Error.h"
#include "base/ImageCheck.h"
#include "model/Board.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace tavlo {

// The journal beside the recovery file: the changes made since the recovery file (the
// checkpoint) was last written whole, one record per autosave. An autosave of a large board
// then costs about what its change costs, not the whole board.
//
// The header names the checkpoint by its size and two checksums of its bytes; a journal
// naming another checkpoint is ignored. Each record holds its length and a checksum, and
// turns the board as of the record before it (the checkpoint for the first) into the board
// of its autosave. A record that is cut short or fails its checksum ends the replay: what
// follows it cannot be trusted either.

// The checkpoint a journal belongs to.
struct CheckpointId {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t adler = 0;

    friend bool operator==(const CheckpointId &, const CheckpointId &) = default;
};

// Follows the checkpoint's bytes as they are written, block by block.
class CheckpointHash
{
public:
    void add(std::span<const char> bytes);
    CheckpointId id() const { return m_id; }

private:
    CheckpointId m_id { 0, 0, 1 };
};

QString journalPathFor(const QString &recoveryPath);

inline constexpr std::size_t journalHeaderBytes = 28;
QByteArray journalHeader(const CheckpointId &checkpoint);
// The checkpoint a journal's first bytes name; nothing when they are no journal header.
std::optional<CheckpointId> journalCheckpoint(std::span<const char> header);

// The record that turns `before` into `after`. Strokes and images are compared by their
// shared storage, so only what an edit made new is written: a stroke drawn is one stroke, an
// undo is a count, an image moved is its place and a reference to the bytes already there.
QByteArray journalRecord(const Board &before, const Board &after);

struct JournalReplay {
    Board board;
    // Records applied.
    std::size_t records = 0;
    // Where the last good record ends.
    std::size_t goodBytes = 0;
    // Bytes after the last good record that are no good record: the last changes are lost.
    bool damaged = false;
};

// Replays `journal` (header and records) over `checkpoint`, the board read from the file
// that `id` names; nothing when the journal does not belong to that checkpoint.
std::optional<JournalReplay> replayJournal(Board checkpoint, const CheckpointId &id,
                                           std::span<const char> journal);

// The id of the file at `path` as it is on disk now; nothing when it cannot be read.
std::optional<CheckpointId> checkpointIdOfFile(const QString &path);

// What the next start reads: the recovery file, and the journal beside it when it belongs to
// it. Failures are those of readBoardFile() for the recovery file; a journal that cannot be
// read, or ends in a damaged record, sets `lastChangesLost` and leaves the board as of the
// last good record.
Result<Board> readRecoveryFile(const QString &path, bool *lastChangesLost, const ImageCheck &check,
                               const ImageCheckProgress &progress = {});

} // namespace tavlo
