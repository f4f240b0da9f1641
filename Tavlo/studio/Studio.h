#pragma once

#include "base/Error.h"
#include "ink/ExportFormat.h"
#include "model/Board.h"
#include "model/Tool.h"
#include "studio/CanvasLink.h"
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

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tavlo {

class BackgroundJob;
class Dialogs;
class FileLock;
class BoardWriter;

// The one owner of editing state: the open board, its undo and redo histories, the brush
// settings, zoom, the document's name, file and dirty flag, the status line, autosave and
// the document commands. Main thread only; only the autosave writer works elsewhere, on its
// own copy of the board.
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
    // The parts of the observable state. Each operation names, where it changes a field, the
    // part the field belongs to.
    enum class Change : unsigned {
        // board().strokes and board().images. The content area of the signal says where.
        Content = 1u << 0,
        // The board's canvas size, or a new board in place of the old one: a view takes the
        // board's frame again and starts at its top-left corner.
        CanvasSize = 1u << 1,
        // board().dark and board().grid.
        Paper = 1u << 2,
        Tool = 1u << 3,
        // color, swatch, width, angle, pressure.
        Brush = 1u << 4,
        Zoom = 1u << 5,
        // undoHistory and redoHistory.
        History = 1u << 6,
        // inputStatus.
        StatusLine = 1u << 7,
        // name and isDirty.
        Document = 1u << 8,
        // isRecovering.
        Recovery = 1u << 9,
        // job(): a job started or ended, so what allows() answers changed.
        Job = 1u << 10,
        // With Content: the only change to the strokes is one stroke added at the end of
        // board().strokes, so a view that caches ink draws just that one.
        Appended = 1u << 11,
        // With Content: the strokes changed other than by appending (undo, clear, a board
        // coming in): ink a view cached no longer matches the board.
        Ink = 1u << 12,
    };
    Q_DECLARE_FLAGS(Changes, Change)
    Q_FLAG(Changes)
    static constexpr Changes everything() noexcept
    {
        return Changes(Change::Content) | Change::CanvasSize | Change::Paper | Change::Tool
                | Change::Brush | Change::Zoom | Change::History | Change::StatusLine
                | Change::Document | Change::Recovery | Change::Job | Change::Ink;
    }
    // What a board coming in as a whole (New, Open, the recovered board) changes.
    static constexpr Changes wholeBoard() noexcept
    {
        return Changes(Change::Content) | Change::CanvasSize | Change::Paper | Change::History
                | Change::Document | Change::Ink;
    }

    static constexpr double minWidth = 1;
    static constexpr double maxWidth = 60;

    // The initial remembered width of each drawing tool; Select and Pan have none.
    static const std::map<Tool, double> &defaultWidths();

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
    static const QString &untitledName();

    // ---- Observable fields
    Tool tool() const { return m_tool; }
    QColor color() const { return m_color; }
    // The preset swatch the colour came from; nothing when picked freely.
    std::optional<int> swatch() const { return m_swatch; }
    double width() const { return m_width; }
    double angle() const { return m_angle; }
    bool pressure() const { return m_pressure; }
    const Board &board() const { return m_board; }
    const std::vector<Edit> &undoHistory() const { return m_undoHistory; }
    const std::vector<Edit> &redoHistory() const { return m_redoHistory; }
    bool canUndo() const { return !m_undoHistory.empty(); }
    bool canRedo() const { return !m_redoHistory.empty(); }
    QString inputStatus() const { return m_inputStatus; }
    QString name() const { return m_name; }
    bool isDirty() const { return m_isDirty; }
    double zoom() const { return m_zoom; }

    // ---- Plain fields
    const std::map<Tool, double> &toolWidths() const { return m_toolWidths; }
    // The named file the board was opened from or saved to.
    std::optional<QString> url() const { return m_url; }
    QString recoveryPath() const { return m_recoveryPath; }
    // The folder a save or open panel starts in: the board's own, else the last folder a
    // board or an export went to or came from in this run, else the documents folder.
    QString panelFolder() const;
    // False while another holder of the recovery lock writes the recovery file.
    bool ownsRecovery() const { return m_ownsRecovery; }

    // ---- Recovery read after start (RecoveryLoad::Later)
    // Reads the recovery file on a helper thread while the status line shows the progress
    // Open shows. The board that arrives is installed exactly as a read at construction
    // installs it (name, dirty flag, no file, one undo step per stroke); a failure gives the
    // same "Recovery unavailable: " status. Does nothing when there is nothing to read or
    // the read has already started.
    void recoverInBackground();
    // True from construction until the recovered board is installed (or the read failed).
    // Meanwhile the board shown is a stand-in that the recovered one will replace. Strokes
    // drawn on it are kept and laid on top of the recovered board when it arrives, each
    // an undo step; every other command that changes the board or the document beeps and
    // does nothing. No autosave is scheduled and flush() writes nothing meanwhile, so the
    // recovery file stays exactly as it was. A quit with nothing drawn leaves it so; a quit
    // after drawing waits for the read and writes the recovered board with the strokes.
    bool isRecovering() const { return m_job == Job::Recovery; }

    // ---- Jobs
    // The long command running, if any; see JobRule.h for what the user may do meanwhile.
    Job job() const { return m_job; }
    // The one rule for every way in: whether `input` may act now.
    bool allows(Input input) const { return allowedDuring(m_job, input); }

    // Bindings of the sidebar and the canvas: stored as given, no further logic. The sidebar
    // applies the swatch rule itself (preset i: setColor + setSwatch(i); free colour:
    // setColor + setSwatch(nullopt)).
    void setColor(const QColor &color);
    void setSwatch(std::optional<int> swatch);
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
    bool save(bool asCopy);
    // Asks "Save this board before continuing?" when dirty, and calls `replace` once the board
    // may go: at once, or after the save the user asked for has written it.
    void confirmReplace(std::function<void()> replace);
    void newBoard();
    void open();
    // Open's path after the panel: a board named on the command line goes through the same
    // checks, and a dirty board (a recovered one too) still gets the save question.
    //
    // The file is read and checked as a job (Job::Open) while the status line counts the
    // images checked; a board of large images takes seconds. The stroke in progress is
    // committed first; meanwhile the board shown takes no strokes nor edits, and quitting
    // writes it to the recovery file and abandons the reading. The save question
    // comes once the file has been read and checked.
    void openFile(const QString &path);
    // "Export PNG…", "Export SVG…", "Export PDF…": the save panel of the format, then the
    // file written atomically. Export is a reserved word in C++, hence the names.
    //
    // Export and Copy render as jobs while the status line says what is being done: a board
    // of large images takes a minute. What they produce is the board as it was when the
    // command was given; it stays editable meanwhile. Quitting writes the board to the
    // recovery file and abandons the render.
    void exportPNG() { exportAs(ExportFormat::Png); }
    void exportAs(ExportFormat format);
    // Puts the board on the clipboard as PNG and as SVG.
    void copyImage();
    // The canvas size dialog: records edit::ResizeCanvas when the size changed.
    void chooseCanvasSize();

    // The writer behind autosave and flush(), exposed so tests can observe writes.
    BoardWriter &boardWriter() { return *m_writer; }

Q_SIGNALS:
    // `parts` changed (see Change). With Change::Content, `contentArea` is the part of the
    // board (in board points) whose content changed; a null rect means anywhere.
    void changed(tavlo::Studio::Changes parts, const QRectF &contentArea);

private:
    // Groups the field changes of one operation into one changed() signal.
    class ChangeScope
    {
    public:
        explicit ChangeScope(Studio *studio) : m_studio(studio) { ++m_studio->m_scopeDepth; }
        ~ChangeScope()
        {
            if (--m_studio->m_scopeDepth == 0 && m_studio->m_touched.toInt() != 0)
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
    // Starts `work` as the job `kind`; `done` runs on this thread once it returned, unless
    // the application quits first. `status`, when given, is the status line meanwhile.
    void runJob(Job kind, const std::function<void(std::stop_token)> &work,
                std::function<void()> done, std::function<QString()> status = {});
    void setJob(Job kind);
    // The job's own status text, unless another operation has said something since.
    void showJobStatus(const QString &text);
    void endJob();
    bool startSave(bool asCopy, Job kind, std::function<void()> then);
    // Save As at quit, written before this returns: the process ends right after it, and a
    // failure must be seen while the board is still here. True when written.
    bool saveBeforeQuit();
    void finishOpen(const QString &path, Result<Board> read);
    // Records that fields of `parts` changed; emitted when the outermost ChangeScope ends.
    void touch(Changes parts) { m_touched |= parts; }
    // The strokes or images changed within `area` of the board; a null rect: anywhere.
    void touchContent(const QRectF &area = QRectF());
    void emitChanged();
    void commitCanvas();
    void applyUndo(const Edit &edit);
    void applyRedo(const Edit &edit);
    void removeImagesWithId(const QUuid &id);
    void checkSelection();
    void setCanvasSize(QSizeF size);
    void pushEdit(Edit edit);
    // Drops the waiting autosave just before a change that will schedule a new one anyway,
    // so that its snapshot no longer shares the stroke chunk about to be changed and the
    // change need not copy it.
    void releaseSnapshot();
    // Every change to the strokes or the image list goes through these, so the autosave's
    // shared copy of each is replaced exactly when it changed.
    // Both count as a change of the board's content, within `area` when given.
    InkList &editStrokes()
    {
        m_strokeSnapshot.reset();
        touchContent();
        return m_board.strokes;
    }
    std::optional<std::vector<BoardImage>> &editImages(const QRectF &area = QRectF())
    {
        m_imageSnapshot.reset();
        touchContent(area);
        return m_board.images;
    }
    void replaceBoard(Board board, std::optional<QString> url);
    // The status line while a board is read: "Opening NAME…", then the images checked.
    static QString readingStatus(const QString &name, std::size_t checked, std::size_t total);
    // Remembers the folder of a file a panel chose or a board came from, for panelFolder().
    void noteFolder(const QString &path);
    // `work` as the job `kind`, told to stop rendering (RenderStop.h) when the application
    // quits, with `busy` in the status line; `done` once it ended on its own.
    void renderJob(Job kind, const QString &busy, std::function<void()> work,
                   std::function<void()> done);

    Tool m_tool = Tool::Pen;
    QColor m_color = QColor(0, 0, 0);
    std::optional<int> m_swatch = 0;
    double m_width = 4;
    double m_angle = 40;
    bool m_pressure = true;
    Board m_board;
    std::vector<Edit> m_undoHistory;
    std::vector<Edit> m_redoHistory;
    QString m_inputStatus;
    QString m_name;
    bool m_isDirty = false;
    double m_zoom = 1.0;
    std::map<Tool, double> m_toolWidths;
    std::optional<QString> m_url;
    QString m_lastFolder;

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
    std::shared_ptr<const InkList> m_strokeSnapshot;
    std::shared_ptr<const std::optional<std::vector<BoardImage>>> m_imageSnapshot;

    bool m_quitting = false;
    // Counts the edits that mark the board unsaved, so a save knows whether the board it
    // wrote is still the one shown.
    std::uint64_t m_editCount = 0;

    Job m_job = Job::None;
    std::unique_ptr<BackgroundJob> m_running;
    QString m_statusBeforeJob;
    QString m_jobStatus;
    struct RecoveryRead;
    std::shared_ptr<RecoveryRead> m_recoveryRead;

    int m_scopeDepth = 0;
    Changes m_touched;
    QRectF m_contentArea;
    bool m_contentAnywhere = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Studio::Changes)

} // namespace tavlo
