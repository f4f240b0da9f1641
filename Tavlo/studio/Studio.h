#pragma once

#include "base/Error.h"
#include "ink/ExportFormat.h"
#include "model/Board.h"
#include "model/Tool.h"
#include "studio/BoardDocument.h"
#include "studio/BrushSettings.h"
#include "studio/CanvasLink.h"
#include "studio/Change.h"
#include "studio/DocumentCommands.h"
#include "studio/Edit.h"
#include "studio/JobRule.h"
#include "studio/ZoomLimits.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavlo {

class Dialogs;
class FileLock;
class BoardWriter;

// The one owner of editing state, and the one object the views observe. Its parts each keep
// a share of the state: the brush settings (BrushSettings), the board with its histories and
// document fields (BoardDocument), and the commands that read, write or render the board as
// jobs (DocumentCommands). The Studio itself keeps zoom, the status line, the rule of what
// may act during a job, the link to the canvas, autosave and the recovery file, and gathers
// what each operation changed from its parts into one signal. Main thread only; only the
// board writer and the jobs' helpers work elsewhere, on their own copies of the board.
//
// Observation: the signal changed(parts, contentArea) is emitted after one or more observable
// fields changed, and says which parts of the state they belong to (see Change); a view reads
// again only the fields of the parts it shows. One operation emits it at most once, after all
// its fields are set, with every part it touched. It is never emitted from the autosave
// thread.
class Studio : public QObject
{
    Q_OBJECT

public:
    // The parts of the observable state; see Change.h.
    using Change = StudioChange;
    using Changes = StudioChanges;
    static constexpr Changes everything() noexcept { return allChanges(); }
    // What a board coming in as a whole (New, Open, the recovered board) changes.
    static constexpr Changes wholeBoard() noexcept { return wholeBoardChanges(); }

    static constexpr double minWidth = BrushSettings::minWidth;
    static constexpr double maxWidth = BrushSettings::maxWidth;

    // The initial remembered width of each drawing tool; Select and Pan have none.
    static const std::map<Tool, double> &defaultWidths() { return BrushSettings::defaultWidths(); }

    // When the recovery file is read: before the constructor returns, or on a helper thread
    // once recoverInBackground() is called, so that a window can show without waiting for a
    // board of a hundred megabytes.
    enum class RecoveryLoad { Now, Later };

    // Without a path the recovery file is <XDG data home>/Tavlo/Recovery.tavlo. The file, if
    // there is one, becomes the open board; a failure to read it shows in inputStatus.
    //
    // The Studio takes the lock beside the recovery file for its lifetime, or is given it
    // already taken. When another process or Studio holds it, this one never writes or
    // deletes anything in the recovery folder: it starts with the fresh board, autosave and
    // flush() write nothing, and inputStatus says why.
    //
    // With RecoveryLoad::Later the folder, the lock and the temporaries are seen to at once,
    // but the file is only read by recoverInBackground().
    explicit Studio(std::optional<QString> recoveryPath = {}, QObject *parent = nullptr);
    Studio(std::optional<QString> recoveryPath, std::unique_ptr<FileLock> recoveryLock,
           RecoveryLoad load = RecoveryLoad::Now, QObject *parent = nullptr);
    // An autosave already scheduled still writes (the destructor waits for it); only its
    // failure message is dropped. A recovery read still running is abandoned and waited for
    // (at most the image it is checking, or the rest of a board without images).
    ~Studio() override;

    // The status line when there is nothing else to say, and the name of a board with no
    // file behind it.
    static const QString &readyStatus();
    static const QString &untitledName() { return BoardDocument::untitledName(); }

    // ---- Observable fields
    Tool tool() const { return m_brush.tool(); }
    QColor color() const { return m_brush.color(); }
    // The preset swatch the colour came from; nothing when picked freely.
    std::optional<int> swatch() const { return m_brush.swatch(); }
    double width() const { return m_brush.width(); }
    double angle() const { return m_brush.angle(); }
    bool pressure() const { return m_brush.pressure(); }
    const Board &board() const { return m_document.board(); }
    const std::vector<Edit> &undoHistory() const { return m_document.undoHistory(); }
    const std::vector<Edit> &redoHistory() const { return m_document.redoHistory(); }
    bool canUndo() const { return !undoHistory().empty(); }
    bool canRedo() const { return !redoHistory().empty(); }
    QString inputStatus() const { return m_inputStatus; }
    QString name() const { return m_document.name(); }
    bool isDirty() const { return m_document.isDirty(); }
    double zoom() const { return m_zoom; }

    // ---- The parts, read-only
    const BrushSettings &brush() const { return m_brush; }
    const BoardDocument &document() const { return m_document; }

    // ---- Plain fields
    const std::map<Tool, double> &toolWidths() const { return m_brush.toolWidths(); }
    // The named file the board was opened from or saved to.
    std::optional<QString> url() const { return m_document.url(); }
    QString recoveryPath() const { return m_recoveryPath; }
    // The folder a save or open panel starts in: the board's own, else the last folder a
    // board or an export went to or came from in this run, else the documents folder.
    QString panelFolder() const { return m_commands.panelFolder(); }
    // False while another holder of the recovery lock writes the recovery file.
    bool ownsRecovery() const { return m_ownsRecovery; }

    // ---- Recovery read after start (RecoveryLoad::Later)
    // Reads the recovery file on a helper thread while the status line shows the progress
    // Open shows. The board that arrives is installed exactly as a read at construction
    // installs it (name, dirty flag, no file, one undo step per stroke); a failure gives the
    // same "Recovery unavailable: " status. Does nothing when there is nothing to read or
    // the read has already started.
    void recoverInBackground() { m_commands.recoverInBackground(); }
    // True from construction until the recovered board is installed (or the read failed).
    // Meanwhile the board shown is a stand-in that the recovered one will replace. Strokes
    // drawn on it are kept and laid on top of the recovered board when it arrives, each
    // an undo step; every other command that changes the board or the document beeps and
    // does nothing. No autosave is scheduled and flush() writes nothing meanwhile, so the
    // recovery file stays exactly as it was. A quit with nothing drawn leaves it so; a quit
    // after drawing waits for the read and writes the recovered board with the strokes.
    bool isRecovering() const { return job() == Job::Recovery; }

    // ---- Jobs
    // The long command running, if any; see JobRule.h for what the user may do meanwhile.
    Job job() const { return m_commands.job(); }
    // The one rule for every way in: whether `input` may act now.
    bool allows(Input input) const { return allowedDuring(job(), input); }

    // Bindings of the sidebar and the canvas: stored as given, no further logic. A preset
    // swatch sets its colour with its index, a colour picked freely with no swatch: one call,
    // one change.
    void setColor(const QColor &color, std::optional<int> swatch);
    void setWidth(double width);
    void setAngle(double angle);
    void setPressure(bool pressure);
    // Any value; zoomIn()/zoomOut() bring it back within the zoom limits.
    void setZoom(double zoom);
    void setInputStatus(const QString &status);

    // ---- Collaborators (not owned)
    // The drawing view; see CanvasLink for the lifetime contract. nullptr detaches.
    void setCanvas(CanvasLink *canvas);
    CanvasLink *canvas() const;
    // Without dialogs every question answers Cancel and alerts go nowhere.
    void setDialogs(Dialogs *dialogs) { m_dialogs = dialogs; }
    Dialogs *dialogs() const { return m_dialogs; }

    // ---- Tools and brush
    // Commits the stroke in progress, stores the width for the old drawing tool, switches and
    // restores the new tool's width.
    void select(Tool tool);
    // "[" (-1) and "]" (+1): steps of 1, 2 or 4 by the current width, result 1...60.
    void stepWidth(int direction);
    void zoomIn();
    void zoomOut();
    // The colour a swatch or preview shows: black ink turns white on dark paper.
    QColor displayedColor(const QColor &color) const;

    // ---- Edits. Each records one history entry and ends with noteEdit().
    // The stroke the canvas committed; the change says Appended, so a view draws just it.
    void finish(const Ink &ink);
    void undo();
    void redo();
    void clearBoard();
    void setDark(bool dark);
    void setGrid(bool grid);
    // Sets the first image with `id` to the normalised rect. Records nothing, calls nothing:
    // an image drag calls it on every step and records one edit at the end. The change's
    // content area is the image's old and new place.
    void updateImage(const QUuid &id, const QRectF &rect);
    // Moves the first image with `id`, clamped into the canvas; false when nothing moved.
    bool nudgeImage(const QUuid &id, double dx, double dy);

    // For edits the canvas makes itself. Each appends the edit to undoHistory, empties
    // redoHistory and calls noteEdit(false, true); none commits a stroke first (the caller
    // does when it must).
    // The end of an image drag or resize, after updateImage() steps: records `edit` as is.
    void recordEdit(Edit edit);
    // An imported image, appended on top of the others (the list is created if absent);
    // records edit::AddImage.
    void addImage(const BoardImage &image);
    // Removes every image with `id`, recording the first one and its index as
    // edit::RemoveImage. False, and nothing recorded, when no image has that id.
    bool removeImage(const QUuid &id);

    // The after-change hook every board change ends with: marks the document dirty when
    // asked, says in the change that cached ink is stale (Change::Ink) when asked, and
    // schedules the autosave 0.4 s later, replacing any autosave still waiting.
    void noteEdit(bool invalidate, bool markDirty);
    // Cancels the waiting autosave and writes the current board to the recovery file now,
    // after any write in progress. Blocks.
    Status flush();
    // Who stands behind a quit: a person at the window, or nobody (a signal, the session
    // ending), who cannot answer a question.
    enum class Quitter { Person, Nobody };
    // The quit path: commit the stroke in progress, then flush(). While the recovered board
    // is still read, see isRecovering(). When the recovery file cannot be written the board
    // is never dropped: a person is asked to save it elsewhere or go back to the board
    // (false: the quit is called off); with nobody there it goes to a fallback copy that the
    // next start recovers, and the quit goes on.
    bool prepareToQuit(Quitter quitter = Quitter::Nobody);

    // ---- Document commands
    // Writes the board to its file, asking for one when there is none or asCopy is set. The
    // file is written on a helper thread from a copy of the board, which stays editable
    // meanwhile; an edit made during the write keeps the board marked unsaved. True when the
    // write started; "Board saved" says when it is done.
    bool save(bool asCopy) { return m_commands.save(asCopy); }
    // Asks "Save this board before continuing?" when dirty, and calls `replace` once the board
    // may go: at once, or after the save the user asked for has written it.
    void confirmReplace(std::function<void()> replace)
    {
        m_commands.confirmReplace(std::move(replace));
    }
    void newBoard() { m_commands.newBoard(); }
    void open() { m_commands.open(); }
    // Open's path after the panel: a board named on the command line goes through the same
    // checks, and a dirty board (a recovered one too) still gets the save question.
    //
    // The file is read and checked as a job (Job::Open) while the status line counts the
    // images checked; a board of large images takes seconds. The stroke in progress is
    // committed first; meanwhile the board shown takes no strokes nor edits, and quitting
    // writes it to the recovery file and abandons the reading. The save question
    // comes once the file has been read and checked.
    void openFile(const QString &path) { m_commands.openFile(path); }
    // "Export PNG…", "Export SVG…", "Export PDF…": the save panel of the format, then the
    // file written atomically. Export is a reserved word in C++, hence the names.
    //
    // Export and Copy render as jobs while the status line says what is being done: a board
    // of large images takes a minute. What they produce is the board as it was when the
    // command was given; it stays editable meanwhile. Quitting writes the board to the
    // recovery file and abandons the render.
    void exportPNG() { exportAs(ExportFormat::Png); }
    void exportAs(ExportFormat format) { m_commands.exportAs(format); }
    // Puts the board on the clipboard as PNG and as SVG.
    void copyImage() { m_commands.copyImage(); }
    // The canvas size dialog: records edit::ResizeCanvas when the size changed.
    void chooseCanvasSize();

    // The writer behind autosave and flush(), exposed so tests can observe writes.
    BoardWriter &boardWriter() { return *m_writer; }

Q_SIGNALS:
    // `parts` changed (see Change). With Change::Content, `contentArea` is the part of the
    // board (in board points) whose content changed; a null rect means anywhere.
    void changed(tavlo::Studio::Changes parts, const QRectF &contentArea);

private:
    // The commands are the Studio's own code moved beside it: they change the document, the
    // status line and the autosave exactly as an edit here does, inside the same change scope.
    friend class DocumentCommands;

    // Groups the field changes of one operation, from every part, into one changed() signal.
    class ChangeScope
    {
    public:
        explicit ChangeScope(Studio *studio) : m_studio(studio) { ++m_studio->m_scopeDepth; }
        ~ChangeScope()
        {
            if (--m_studio->m_scopeDepth == 0 && !m_studio->m_log.isEmpty())
                m_studio->emitChanged();
        }
        ChangeScope(const ChangeScope &) = delete;
        ChangeScope &operator=(const ChangeScope &) = delete;

    private:
        Studio *m_studio;
    };

    // The folder, the lock and the temporaries; true when there is a file to read.
    bool prepareRecovery();
    void installRecovery(Result<Board> read, bool lastChangesLost);
    // The recovery file with its journal, read here; see readRecoveryFile().
    Result<Board> readRecovery(bool *lastChangesLost) const;
    // The recovered board, and on top of it what was drawn meanwhile.
    void completeRecovery(Result<Board> read, bool lastChangesLost);
    // The gate of every command: true, with a beep, when the rule refuses `input` now.
    bool refuse(Input input);
    // Records that fields of `parts` changed; emitted when the outermost ChangeScope ends.
    void touch(Changes parts) { m_log.touch(parts); }
    void emitChanged();
    void commitCanvas();
    void clearSelection();
    // Clears a selection whose image is no longer on the board.
    void checkSelection();
    // Drops the waiting autosave just before a change that will schedule a new one anyway,
    // so that its snapshot no longer shares the stroke chunk about to be changed and the
    // change need not copy it.
    void releaseSnapshot();

    // Declared before the parts that report to it.
    ChangeLog m_log;
    int m_scopeDepth = 0;
    BrushSettings m_brush { m_log };
    BoardDocument m_document { m_log };
    QString m_inputStatus;
    double m_zoom = 1.0;

    CanvasLink *m_canvas = nullptr;
    QPointer<QObject> m_canvasObject;
    bool m_canvasIsObject = false;
    Dialogs *m_dialogs = nullptr;

    QString m_recoveryPath;
    // The file the recovered board is read from: the recovery file, or a newer copy kept at a
    // quit that could not write it.
    QString m_recoverySource;
    // Declared before the writer: released only after the last write has finished.
    std::unique_ptr<FileLock> m_recoveryLock;
    bool m_ownsRecovery = true;
    std::unique_ptr<BoardWriter> m_writer;

    DocumentCommands m_commands { *this };
};

} // namespace tavlo
