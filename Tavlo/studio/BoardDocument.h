#pragma once

#include "model/Board.h"
#include "studio/Change.h"
#include "studio/Edit.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavlo {

// Which way an edit of the history is applied.
enum class Direction { Undo, Redo };

// The open board and what belongs to it as a document: its undo and redo histories, its name,
// file and unsaved state, and the shared copies of its strokes and images the autosave writes
// from. Every change reports what it touched to the log it was given. No rules of when a
// change is allowed live here: the Studio asks those before it calls.
class BoardDocument
{
public:
    explicit BoardDocument(ChangeLog &log);

    // The name of a board with no file behind it.
    static const QString &untitledName();
    // The name of the board read back from the recovery file.
    static const QString &recoveredName();
    // The name a board takes from its file.
    static QString nameOf(const QString &path);

    const Board &board() const { return m_board; }
    const std::vector<Edit> &undoHistory() const { return m_undoHistory; }
    const std::vector<Edit> &redoHistory() const { return m_redoHistory; }
    const QString &name() const { return m_name; }
    // The named file the board was opened from or saved to.
    const std::optional<QString> &url() const { return m_url; }
    bool isDirty() const { return m_isDirty; }
    // Counts the edits that mark the board unsaved, so a save knows whether the board it
    // wrote is still the one shown.
    std::uint64_t editCount() const { return m_editCount; }
    bool hasImage(const QUuid &id) const;

    // ---- The history
    // Lays `edit` on the board as undo (back to before it) or redo (again) does; records
    // nothing. Undo of an edit and then its redo leave the board as it was.
    void apply(const Edit &edit, Direction direction);
    // Moves the newest entry of the undo history (Undo) or the redo history (Redo) to the
    // other one and applies it that way; false when there is none.
    bool step(Direction direction);
    // Appends `edit` to the undo history and empties the redo history.
    void record(Edit edit);

    // ---- Edits. Those that return bool record one entry when they return true.
    // Appends a stroke; records nothing (the caller records it, or keeps it aside).
    void appendStroke(const Ink &ink);
    bool clear();
    bool setDark(bool dark);
    bool setGrid(bool grid);
    // Sets the first image with `id` to the normalised rect; records nothing.
    void updateImage(const QUuid &id, const QRectF &rect);
    // Moves the first image with `id`, clamped into the canvas; false when nothing moved.
    bool nudgeImage(const QUuid &id, double dx, double dy);
    // Appended on top of the others, the list created if absent; records edit::AddImage.
    void addImage(const BoardImage &image);
    // Removes every image with `id`, recording the first one and where it stood.
    bool removeImage(const QUuid &id);
    // False when the size is exactly the canvas size already.
    bool resizeCanvas(QSizeF size);

    // ---- The document
    // An edit that makes the board differ from its file.
    void markEdited();
    // A board in place of this one, with empty histories, unchanged, named from `url`.
    void replace(Board board, std::optional<QString> url);
    // The board read back from the recovery file: every stroke an undo step, and unsaved
    // under `name` when it has content.
    void adoptRecovered(Board board, const QString &name);
    // Takes the strokes off the board, leaving it without any.
    InkList takeStrokes();
    // The board was written to `path`; an edit made meanwhile leaves it unsaved.
    void saved(const QString &path, bool editedMeanwhile);

    // ---- Autosave
    // The board as the autosave writes it: the frame, with strokes and images shared with
    // the board until an edit of them replaces the shared copy. Only what changed since the
    // last snapshot costs anything.
    struct Snapshot {
        Board frame;
        std::shared_ptr<const InkList> strokes;
        std::shared_ptr<const std::optional<std::vector<BoardImage>>> images;
    };
    Snapshot autosaveSnapshot();

private:
    // Every change to the strokes or the image list goes through these, so the autosave's
    // shared copy of each is replaced exactly when it changed. Both count as a change of the
    // board's content, within `area` when given.
    InkList &editStrokes();
    std::optional<std::vector<BoardImage>> &editImages(const QRectF &area = QRectF());
    void removeImagesWithId(const QUuid &id);
    void setCanvasSize(QSizeF size);

    ChangeLog &m_log;
    Board m_board;
    std::vector<Edit> m_undoHistory;
    std::vector<Edit> m_redoHistory;
    QString m_name;
    std::optional<QString> m_url;
    bool m_isDirty = false;
    std::uint64_t m_editCount = 0;
    std::shared_ptr<const InkList> m_strokeSnapshot;
    std::shared_ptr<const std::optional<std::vector<BoardImage>>> m_imageSnapshot;
};

} // namespace tavlo
