/*
 * Applies the user's board edits and passes each one to the document, the undo history and the
 * rest of the Studio. Control runs from the refusal check through a ChangeScope, which gathers
 * what the edit touched, to the document, which holds the board and its history. Where the
 * document reports that nothing changed, the method returns before noteEdit(). Image changes can
 * also come in two halves: updateImage() applies without recording, and recordEdit() records
 * without applying.
 */
#include "studio/Studio.h"

#include "platform/Dialogs.h"
#include "studio/BoardWriter.h"
#include "studio/CanvasSize.h"

namespace tavlo {

// The edits as the user gives them: each asks the rule first, commits the stroke in progress
// where the whole board is read, lets the document apply and record it, and ends with
// noteEdit().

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
        m_document.appendStroke(ink);
        return;
    }
    releaseSnapshot();
    m_document.appendStroke(ink);
    m_document.record(edit::Stroke { ink });
    noteEdit(false, true);
}

void Studio::undo()
{
    // Asked before commitCanvas(), so a refused command leaves a stroke in progress uncommitted.
    if (refuse(Input::BoardEdit))
        return;
    // Opened before the commit, so the stroke that finish() receives and the undo itself are
    // reported together.
    ChangeScope scope(this);
    commitCanvas();
    // Must follow the commit: with an empty history and a stroke half drawn, the commit records
    // that stroke and this undo takes it back.
    if (!canUndo())
        return;
    releaseSnapshot();
    m_document.step(Direction::Undo);
    // The step may have removed the selected image, as undoing an import does.
    checkSelection();
    noteEdit(true, true);
}

void Studio::redo()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!canRedo())
        return;
    releaseSnapshot();
    m_document.step(Direction::Redo);
    checkSelection();
    noteEdit(true, true);
}

void Studio::clearBoard()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!m_document.clear())
        return;
    clearSelection();
    noteEdit(true, true);
}

void Studio::setDark(bool dark)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_document.setDark(dark))
        noteEdit(true, true);
}

void Studio::setGrid(bool grid)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_document.setGrid(grid))
        noteEdit(true, true);
}

void Studio::updateImage(const QUuid &id, const QRectF &rect)
{
    // Moves the image with no history entry and no noteEdit(); the caller reports the finished
    // change through recordEdit().
    ChangeScope scope(this);
    m_document.updateImage(id, rect);
}

bool Studio::nudgeImage(const QUuid &id, double dx, double dy)
{
    if (refuse(Input::BoardEdit))
        return false;
    ChangeScope scope(this);
    if (!m_document.nudgeImage(id, dx, dy))
        return false;
    noteEdit(false, true);
    return true;
}

void Studio::recordEdit(Edit edit)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    m_document.record(std::move(edit));
    noteEdit(false, true);
}

void Studio::addImage(const BoardImage &image)
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    m_document.addImage(image);
    noteEdit(false, true);
}

bool Studio::removeImage(const QUuid &id)
{
    if (refuse(Input::BoardEdit))
        return false;
    ChangeScope scope(this);
    if (!m_document.removeImage(id))
        return false;
    noteEdit(false, true);
    return true;
}

void Studio::chooseCanvasSize()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    // The stroke stays committed even if the dialog is then cancelled.
    commitCanvas();
    if (!m_dialogs)
        return;
    const QSizeF old = effectiveCanvasSize(board());
    const std::optional<std::pair<QString, QString>> answer = m_dialogs->canvasSize(
            QStringLiteral("Canvas size"),
            QStringLiteral("Choose a width and height from 512 to 8192 pixels. Content outside a "
                           "smaller canvas stays saved but will be hidden."),
            canvasSideText(old.width()), canvasSideText(old.height()));
    if (!answer)
        return;
    const std::optional<double> width = readCanvasSide(answer->first);
    if (!width)
        return;
    const std::optional<double> height = readCanvasSide(answer->second);
    // Both sides are read before anything is resized, so one bad entry leaves the board as it was,
    // without a message. "1e3" and "600.5" give 1000 by 601; "8192.4" is refused before rounding.
    if (!height)
        return;
    if (m_document.resizeCanvas(QSizeF(*width, *height)))
        noteEdit(true, true);
}

} // namespace tavlo
