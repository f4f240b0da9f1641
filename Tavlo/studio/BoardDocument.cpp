/*
 * Changes the open board, keeps the histories that undo and redo those changes, and hands out
 * cheap copies for autosave. An edit changes m_board and records an Edit with what is needed to go
 * either way; step() later moves that entry between the histories, and apply() lays it on the
 * board without recording. Strokes and images are edited through editStrokes() and editImages(),
 * which drop the matching shared snapshot; code that swaps the whole board drops both itself. The
 * edits here do not call markEdited(), so marking the board unsaved is left to the caller.
 */
#include "studio/BoardDocument.h"

#include <QFileInfo>

#include <algorithm>
#include <type_traits>

namespace tavlo {

BoardDocument::BoardDocument(ChangeLog &log)
    : m_log(log), m_board(defaultBoard()), m_name(untitledName())
{ }

const QString &BoardDocument::untitledName()
{
    static const QString name = QStringLiteral("Untitled board");
    return name;
}

const QString &BoardDocument::recoveredName()
{
    static const QString name = QStringLiteral("Recovered board");
    return name;
}

QString BoardDocument::nameOf(const QString &path)
{
    // Only the last suffix is cut: "plans/attic.v2.board" gives "attic.v2".
    return QFileInfo(path).completeBaseName();
}

bool BoardDocument::hasImage(const QUuid &id) const
{
    const auto &images = m_board.imageList();
    return std::any_of(images.begin(), images.end(),
                       [&](const BoardImage &image) { return image.id == id; });
}

InkList &BoardDocument::editStrokes()
{
    // Dropped before the caller writes, so the next autosaveSnapshot() copies the strokes afresh.
    // Use the returned reference at once: a write through it after a later snapshot would leave
    // that snapshot out of date.
    m_strokeSnapshot.reset();
    m_log.touchContent();
    return m_board.strokes;
}

std::optional<std::vector<BoardImage>> &BoardDocument::editImages(const QRectF &area)
{
    m_imageSnapshot.reset();
    m_log.touchContent(area);
    return m_board.images;
}

void BoardDocument::removeImagesWithId(const QUuid &id)
{
    if (editImages())
        std::erase_if(*editImages(), [&](const BoardImage &image) { return image.id == id; });
}

void BoardDocument::setCanvasSize(QSizeF size)
{
    m_board.canvasWidth = size.width();
    m_board.canvasHeight = size.height();
    m_log.touch(StudioChange::CanvasSize);
}

// ---- The history

void BoardDocument::apply(const Edit &edit, Direction direction)
{
    const bool redo = direction == Direction::Redo;
    // Adding an image and removing one are each other's inverse; so are drawing a stroke and
    // taking the last one off, and clearing and laying everything back.
    std::visit(
            [&](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, edit::Stroke>) {
                    InkList &strokes = editStrokes();
                    // Undo takes off the last stroke without comparing it with e.ink, so it relies
                    // on entries being undone in the reverse of the order they were recorded.
                    if (redo)
                        strokes.push_back(e.ink);
                    else if (!strokes.empty())
                        strokes.pop_back();
                } else if constexpr (std::is_same_v<E, edit::Clear>) {
                    editStrokes() = redo ? InkList() : e.strokes;
                    editImages() = redo ? std::vector<BoardImage>() : e.images;
                } else if constexpr (
                        std::is_same_v<E, edit::AddImage> || std::is_same_v<E, edit::RemoveImage>) {
                    // True when the image has to go: redo of RemoveImage (true != false) and undo
                    // of AddImage (false != true). The other two cases put the image back, on top
                    // for AddImage and at its old place for RemoveImage.
                    if (redo != std::is_same_v<E, edit::AddImage>) {
                        removeImagesWithId(e.image.id);
                    } else if constexpr (std::is_same_v<E, edit::AddImage>) {
                        if (!editImages())
                            editImages().emplace();
                        editImages()->push_back(e.image);
                    } else {
                        std::vector<BoardImage> images = m_board.imageList();
                        // Clamped so the insertion stays inside the list: index 3 in a list of 2
                        // images becomes 2, the end.
                        const std::size_t at = std::min(e.index, images.size());
                        images.insert(images.begin() + std::ptrdiff_t(at), e.image);
                        editImages() = std::move(images);
                    }
                } else if constexpr (std::is_same_v<E, edit::MoveImage>) {
                    updateImage(e.id, redo ? e.after : e.before);
                } else if constexpr (std::is_same_v<E, edit::ResizeCanvas>) {
                    setCanvasSize(redo ? e.after : e.before);
                } else if constexpr (std::is_same_v<E, edit::Dark>) {
                    m_board.dark = redo ? e.after : e.before;
                    m_log.touch(StudioChange::Paper);
                } else if constexpr (std::is_same_v<E, edit::Grid>) {
                    m_board.grid = redo ? e.after : e.before;
                    m_log.touch(StudioChange::Paper);
                }
            },
            edit);
}

bool BoardDocument::step(Direction direction)
{
    const bool undo = direction == Direction::Undo;
    std::vector<Edit> &from = undo ? m_undoHistory : m_redoHistory;
    std::vector<Edit> &to = undo ? m_redoHistory : m_undoHistory;
    if (from.empty())
        return false;
    // Moved out before pop_back() destroys the slot, then handed to the other history, so an entry
    // is in one history at a time.
    Edit entry = std::move(from.back());
    from.pop_back();
    apply(entry, direction);
    to.push_back(std::move(entry));
    m_log.touch(StudioChange::History);
    return true;
}

void BoardDocument::record(Edit edit)
{
    m_undoHistory.push_back(std::move(edit));
    // The undone entries assume the board as it was before this edit, so they can no longer be
    // laid on it.
    m_redoHistory.clear();
    m_log.touch(StudioChange::History);
}

// ---- Edits

void BoardDocument::appendStroke(const Ink &ink)
{
    editStrokes().push_back(ink);
    m_log.touch(StudioChange::Appended);
}

bool BoardDocument::clear()
{
    if (!m_board.hasContent())
        return false;
    // Recorded first, while the board still holds the strokes and images that the entry copies for
    // undo.
    record(edit::Clear { m_board.strokes, m_board.imageList() });
    editStrokes().clear();
    editImages() = std::vector<BoardImage>();
    return true;
}

bool BoardDocument::setDark(bool dark)
{
    const bool current = m_board.isDark();
    if (current == dark)
        return false;
    m_board.dark = dark;
    m_log.touch(StudioChange::Paper);
    record(edit::Dark { current, dark });
    return true;
}

bool BoardDocument::setGrid(bool grid)
{
    const bool current = m_board.grid;
    if (current == grid)
        return false;
    m_board.grid = grid;
    m_log.touch(StudioChange::Paper);
    record(edit::Grid { current, grid });
    return true;
}

void BoardDocument::updateImage(const QUuid &id, const QRectF &rect)
{
    const auto &list = m_board.imageList();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const BoardImage &image) { return image.id == id; });
    if (found == list.end())
        return;
    // An index rather than the iterator, because the list is only read here; the write has to go
    // through editImages(), which drops the snapshot.
    const std::size_t index = std::size_t(found - list.begin());
    const QRectF before(found->x, found->y, found->width, found->height);
    // A rect dragged backwards is turned round: x 50 with width -20 becomes x 30 with width 20.
    const QRectF r = rect.normalized();
    // The reported area covers both the old and the new place. An image 100 wide moved from x 10
    // to x 200 reports x 10 to 300.
    BoardImage &image = (*editImages(before | r))[index];
    image.x = r.x();
    image.y = r.y();
    image.width = r.width();
    image.height = r.height();
}

bool BoardDocument::nudgeImage(const QUuid &id, double dx, double dy)
{
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    // Copied out now, because updateImage() overwrites the image and the history entry needs the
    // old rect.
    const QRectF before(it->x, it->y, it->width, it->height);
    const QSizeF canvasSize = effectiveCanvasSize(m_board);
    // On a canvas 1000 wide, an image 200 wide at x 795 nudged by 10 stops at 800; a further nudge
    // moves nothing and records nothing. For an image wider than the canvas the inner max makes
    // the upper limit 0, so it is held at the left edge.
    const double x = std::min(std::max(before.x() + dx, 0.0),
                              std::max(canvasSize.width() - before.width(), 0.0));
    const double y = std::min(std::max(before.y() + dy, 0.0),
                              std::max(canvasSize.height() - before.height(), 0.0));
    const QRectF after(x, y, before.width(), before.height());
    // Exact: QRectF's own == is fuzzy and would swallow a tiny but real move.
    if (x == before.x() && y == before.y())
        return false;
    updateImage(id, after);
    record(edit::MoveImage { id, before, after });
    return true;
}

void BoardDocument::addImage(const BoardImage &image)
{
    if (!editImages())
        editImages().emplace();
    editImages()->push_back(image);
    record(edit::AddImage { image });
}

bool BoardDocument::removeImage(const QUuid &id)
{
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    // The image and its index are copied before the removal, which would invalidate the iterator.
    edit::RemoveImage removed { *it, std::size_t(it - images.begin()) };
    removeImagesWithId(id);
    record(std::move(removed));
    return true;
}

bool BoardDocument::resizeCanvas(QSizeF size)
{
    // The effective size goes into the entry as the old one, so undo sets exactly the size the
    // board had in use.
    const QSizeF old = effectiveCanvasSize(m_board);
    // Exactly: QSizeF's == would call a stored 2048.0000001 unchanged and keep it.
    if (size.width() == old.width() && size.height() == old.height())
        return false;
    setCanvasSize(size);
    record(edit::ResizeCanvas { old, size });
    return true;
}

// ---- The document

void BoardDocument::markEdited()
{
    // Counted even when the board is already unsaved, so an edit made during a save still shows;
    // the log hears only of the switch from saved to unsaved.
    ++m_editCount;
    if (m_isDirty)
        return;
    m_isDirty = true;
    m_log.touch(StudioChange::Document);
}

void BoardDocument::replace(Board board, std::optional<QString> url)
{
    m_board = std::move(board);
    // The board was assigned directly, past editStrokes() and editImages(), so both snapshots must
    // be dropped here or the autosave would write the old board's content.
    m_strokeSnapshot.reset();
    m_imageSnapshot.reset();
    m_undoHistory.clear();
    m_redoHistory.clear();
    m_url = std::move(url);
    // Read from m_url, since url has just been moved from.
    m_name = m_url ? nameOf(*m_url) : untitledName();
    m_isDirty = false;
    m_log.touch(wholeBoardChanges());
}

void BoardDocument::adoptRecovered(Board board, const QString &name)
{
    m_board = std::move(board);
    m_strokeSnapshot.reset();
    m_imageSnapshot.reset();
    // Entries are added to the undo history as it stands, so they match the strokes only if the
    // histories were empty before. Images get no entry.
    m_undoHistory.reserve(m_board.strokes.size());
    for (const Ink &ink : m_board.strokes)
        m_undoHistory.push_back(edit::Stroke { ink });
    if (m_board.hasContent()) {
        m_isDirty = true;
        m_name = name;
    }
}

InkList BoardDocument::takeStrokes()
{
    // Going through editStrokes() drops the snapshot and reports the change; the histories stay as
    // they are.
    return std::exchange(editStrokes(), InkList());
}

void BoardDocument::saved(const QString &path, bool editedMeanwhile)
{
    m_url = path;
    m_name = nameOf(path);
    m_isDirty = editedMeanwhile;
    m_log.touch(StudioChange::Document);
}

// ---- Autosave

BoardDocument::Snapshot BoardDocument::autosaveSnapshot()
{
    // A copy is made only if an edit dropped the last one; otherwise the pointer is shared again.
    // The copy is const, so the writer can read it while the board is edited further.
    if (!m_strokeSnapshot)
        m_strokeSnapshot = std::make_shared<const InkList>(m_board.strokes);
    if (!m_imageSnapshot)
        m_imageSnapshot =
                std::make_shared<const std::optional<std::vector<BoardImage>>>(m_board.images);
    Snapshot snapshot;
    // The frame's own strokes and images are left unset; BoardWriter fills them in from the shared
    // copies before it saves. Any further plain field of the board has to be copied here to reach
    // the autosave.
    snapshot.frame.version = m_board.version;
    snapshot.frame.grid = m_board.grid;
    snapshot.frame.dark = m_board.dark;
    snapshot.frame.canvasWidth = m_board.canvasWidth;
    snapshot.frame.canvasHeight = m_board.canvasHeight;
    snapshot.strokes = m_strokeSnapshot;
    snapshot.images = m_imageSnapshot;
    return snapshot;
}

} // namespace tavlo
