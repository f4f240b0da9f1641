#include "studio/Studio.h"

#include "studio/BoardWriter.h"

#include <algorithm>

namespace tavlo {

// What the undo history records and replays: strokes, the image list, the paper and the
// canvas size. Each change goes through editStrokes() and editImages().

void Studio::pushEdit(Edit edit)
{
    m_undoHistory.push_back(std::move(edit));
    m_redoHistory.clear();
    touch(Change::History);
}

void Studio::releaseSnapshot()
{
    m_writer->cancelPending();
}

void Studio::finish(const Ink &ink)
{
    ChangeScope scope(this);
    if (isRecovering()) {
        // Drawn on the stand-in: kept there, without history or autosave, and laid on top
        // of the recovered board when it arrives.
        editStrokes().push_back(ink);
        touch(Change::Appended);
        return;
    }
    releaseSnapshot();
    editStrokes().push_back(ink);
    pushEdit(edit::Stroke { ink });
    touch(Change::Appended);
    noteEdit(false, true);
}

void Studio::removeImagesWithId(const QUuid &id)
{
    if (editImages())
        std::erase_if(*editImages(), [&](const BoardImage &image) { return image.id == id; });
}

void Studio::setCanvasSize(QSizeF size)
{
    m_board.canvasWidth = size.width();
    m_board.canvasHeight = size.height();
    touch(Change::CanvasSize);
}

void Studio::applyUndo(const Edit &edit)
{
    std::visit(
            [this](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, edit::Stroke>) {
                    if (!editStrokes().empty())
                        editStrokes().pop_back();
                } else if constexpr (std::is_same_v<E, edit::Clear>) {
                    editStrokes() = e.strokes;
                    editImages() = e.images;
                } else if constexpr (std::is_same_v<E, edit::AddImage>) {
                    removeImagesWithId(e.image.id);
                } else if constexpr (std::is_same_v<E, edit::RemoveImage>) {
                    std::vector<BoardImage> images = m_board.imageList();
                    const std::size_t at = std::min(e.index, images.size());
                    images.insert(images.begin() + std::ptrdiff_t(at), e.image);
                    editImages() = std::move(images);
                } else if constexpr (std::is_same_v<E, edit::MoveImage>) {
                    updateImage(e.id, e.before);
                } else if constexpr (std::is_same_v<E, edit::ResizeCanvas>) {
                    setCanvasSize(e.before);
                } else if constexpr (std::is_same_v<E, edit::Dark>) {
                    m_board.dark = e.before;
                    touch(Change::Paper);
                } else if constexpr (std::is_same_v<E, edit::Grid>) {
                    m_board.grid = e.before;
                    touch(Change::Paper);
                }
            },
            edit);
}

void Studio::applyRedo(const Edit &edit)
{
    std::visit(
            [this](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, edit::Stroke>) {
                    editStrokes().push_back(e.ink);
                } else if constexpr (std::is_same_v<E, edit::Clear>) {
                    editStrokes().clear();
                    editImages() = std::vector<BoardImage>();
                } else if constexpr (std::is_same_v<E, edit::AddImage>) {
                    if (!editImages())
                        editImages().emplace();
                    editImages()->push_back(e.image);
                } else if constexpr (std::is_same_v<E, edit::RemoveImage>) {
                    removeImagesWithId(e.image.id);
                } else if constexpr (std::is_same_v<E, edit::MoveImage>) {
                    updateImage(e.id, e.after);
                } else if constexpr (std::is_same_v<E, edit::ResizeCanvas>) {
                    setCanvasSize(e.after);
                } else if constexpr (std::is_same_v<E, edit::Dark>) {
                    m_board.dark = e.after;
                    touch(Change::Paper);
                } else if constexpr (std::is_same_v<E, edit::Grid>) {
                    m_board.grid = e.after;
                    touch(Change::Paper);
                }
            },
            edit);
}

void Studio::checkSelection()
{
    CanvasLink *link = canvas();
    if (!link)
        return;
    const std::optional<QUuid> selected = link->selectedImageID();
    if (!selected)
        return;
    const auto &images = m_board.imageList();
    const bool present = std::any_of(images.begin(), images.end(), [&](const BoardImage &image) {
        return image.id == *selected;
    });
    if (!present)
        link->clearSelection();
}

void Studio::undo()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_undoHistory.empty())
        return;
    releaseSnapshot();
    Edit entry = std::move(m_undoHistory.back());
    m_undoHistory.pop_back();
    applyUndo(entry);
    checkSelection();
    m_redoHistory.push_back(std::move(entry));
    touch(Change::History);
    noteEdit(true, true);
}

void Studio::redo()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_redoHistory.empty())
        return;
    releaseSnapshot();
    Edit entry = std::move(m_redoHistory.back());
    m_redoHistory.pop_back();
    applyRedo(entry);
    checkSelection();
    m_undoHistory.push_back(std::move(entry));
    touch(Change::History);
    noteEdit(true, true);
}

void Studio::clearBoard()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!m_board.hasContent())
        return;
    pushEdit(edit::Clear { m_board.strokes, m_board.imageList() });
    editStrokes().clear();
    editImages() = std::vector<BoardImage>();
    if (CanvasLink *link = canvas())
        link->clearSelection();
    noteEdit(true, true);
}

void Studio::setDark(bool dark)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    const bool current = m_board.isDark();
    if (current == dark)
        return;
    m_board.dark = dark;
    touch(Change::Paper);
    pushEdit(edit::Dark { current, dark });
    noteEdit(true, true);
}

void Studio::setGrid(bool grid)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    const bool current = m_board.grid;
    if (current == grid)
        return;
    m_board.grid = grid;
    touch(Change::Paper);
    pushEdit(edit::Grid { current, grid });
    noteEdit(true, true);
}

void Studio::updateImage(const QUuid &id, const QRectF &rect)
{
    const auto &list = m_board.imageList();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const BoardImage &image) { return image.id == id; });
    if (found == list.end())
        return;
    const std::size_t index = std::size_t(found - list.begin());
    const QRectF before(found->x, found->y, found->width, found->height);
    const QRectF r = rect.normalized();
    ChangeScope scope(this);
    BoardImage &image = (*editImages(before | r))[index];
    image.x = r.x();
    image.y = r.y();
    image.width = r.width();
    image.height = r.height();
}

bool Studio::nudgeImage(const QUuid &id, double dx, double dy)
{
    if (refuse(Input::BoardEdit))
        return false;
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    const QRectF before(it->x, it->y, it->width, it->height);
    const QSizeF canvasSize = effectiveCanvasSize(m_board);
    const double x = std::min(std::max(before.x() + dx, 0.0),
                              std::max(canvasSize.width() - before.width(), 0.0));
    const double y = std::min(std::max(before.y() + dy, 0.0),
                              std::max(canvasSize.height() - before.height(), 0.0));
    const QRectF after(x, y, before.width(), before.height());
    // Exact: QRectF's own == is fuzzy and would swallow a tiny but real move.
    if (x == before.x() && y == before.y())
        return false;
    ChangeScope scope(this);
    updateImage(id, after);
    pushEdit(edit::MoveImage { id, before, after });
    noteEdit(false, true);
    return true;
}

void Studio::recordEdit(Edit edit)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    pushEdit(std::move(edit));
    noteEdit(false, true);
}

void Studio::addImage(const BoardImage &image)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    if (!editImages())
        editImages().emplace();
    editImages()->push_back(image);
    pushEdit(edit::AddImage { image });
    noteEdit(false, true);
}

bool Studio::removeImage(const QUuid &id)
{
    if (refuse(Input::BoardEdit))
        return false;
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    ChangeScope scope(this);
    edit::RemoveImage removed { *it, std::size_t(it - images.begin()) };
    removeImagesWithId(id);
    pushEdit(std::move(removed));
    noteEdit(false, true);
    return true;
}

} // namespace tavlo
