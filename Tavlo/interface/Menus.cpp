/*
 * Builds the four menus once and from then on only updates which items are enabled or ticked. A
 * chosen item runs a small lambda that calls the Studio, or first asks the m_canvas callback for
 * the current canvas. The Studio answers through its changed signal, and sync then reads the state
 * back into the actions, so a command never updates the menu itself. Commands that a job can
 * refuse are gathered in m_documentItems during construction, which has to be finished before the
 * first sync.
 */
#include "interface/Menus.h"

#include "canvas/Canvas.h"
#include "interface/RecentMenu.h"
#include "interface/ZoomCommands.h"
#include "platform/Dialogs.h"
#include "studio/Studio.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tavlo {

namespace {

// Returns the action so that the caller can keep it for later enabling. An empty sequence leaves
// the item without a key, as for Canvas Size.
QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &shortcut,
                 std::function<void()> action)
{
    QAction *item = menu->addAction(title);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    // Reachable while the canvas has focus: the canvas consumes none of these keys.
    item->setShortcutContext(Qt::WindowShortcut);
    // The menu is the connection's context, so the stored callable goes away with it. The lambda
    // drops the checked flag that triggered carries; the checkable items need that flag and are
    // therefore connected by hand further down.
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

} // namespace

Menus::Menus(QMainWindow *window, Studio *studio, std::function<Canvas *()> canvas,
             std::function<void()> quit)
    : QObject(window), m_studio(studio), m_canvas(std::move(canvas))
{
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(tr("&File"));
    // sync enables and disables this list as one group, and a disabled QAction does not answer its
    // shortcut either. A new command that starts a job belongs in it, or its item and key would
    // stay live while another job runs.
    m_documentItems << addItem(file, QStringLiteral("New Board"),
                               QKeySequence(Qt::CTRL | Qt::Key_N), [studio] { studio->newBoard(); })
                    << addItem(file, QStringLiteral("Open…"), QKeySequence(Qt::CTRL | Qt::Key_O),
                               [studio] { studio->open(); });
    // Opening a recent board is a document command like Open.
    m_documentItems << (new RecentMenu(file, studio))->menu()->menuAction();
    file->addSeparator();
    m_documentItems << addItem(file, QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                               [studio] { studio->save(false); })
                    << addItem(file, QStringLiteral("Save As…"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                               [studio] { studio->save(true); })
                    << addItem(file, QStringLiteral("Export PNG…"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                               [studio] { studio->exportPNG(); });
    // The format is captured by value, so each item keeps its own after the loop has moved on.
    for (const ExportFormat format : { ExportFormat::Svg, ExportFormat::Pdf }) {
        m_documentItems << addItem(file, QStringLiteral("Export %1…").arg(formatName(format)),
                                   QKeySequence(), [studio, format] { studio->exportAs(format); });
    }
    file->addSeparator();
    QAction *quitItem =
            addItem(file, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));
    quitItem->setMenuRole(QAction::QuitRole);

    QMenu *editMenu = bar->addMenu(tr("&Edit"));
    m_undo = addItem(editMenu, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                     [studio] { studio->undo(); });
    m_redo = addItem(editMenu, QStringLiteral("Redo"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [studio] { studio->redo(); });

    QMenu *board = bar->addMenu(tr("&Board"));
    m_paste = addItem(board, QStringLiteral("Paste Image"), QKeySequence(Qt::CTRL | Qt::Key_V),
                      [this] {
                          // The canvas is asked for when the command runs, not when the menu is
                          // built, because the callback may return null and its answer may change.
                          Canvas *view = m_canvas();
                          if (view && m_studio->dialogs())
                              view->insertImage(m_studio->dialogs()->clipboard());
                      });
    m_documentItems << addItem(board, QStringLiteral("Copy Board as Image"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                               [studio] { studio->copyImage(); });
    // The canvas handles the key itself; the text after the tab only shows it in the menu's
    // shortcut column, named as this desktop names it.
    m_delete = addItem(board,
                       QStringLiteral("Delete Selected Image\t")
                               + QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText),
                       QKeySequence(), [this] {
                           if (Canvas *view = m_canvas())
                               view->deleteSelection();
                       });
    board->addSeparator();
    m_clear = addItem(board, QStringLiteral("Clear Board"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
                      [studio] { studio->clearBoard(); });
    // Connected to triggered, not toggled: setChecked in sync emits toggled but not triggered.
    // With toggled, each refreshed tick would go back to the Studio as a new command. Dot Grid
    // follows the same rule.
    m_dark = board->addAction(QStringLiteral("Black Background"));
    m_dark->setCheckable(true);
    connect(m_dark, &QAction::triggered, this, [studio](bool on) { studio->setDark(on); });
    m_grid = board->addAction(QStringLiteral("Dot Grid"));
    m_grid->setCheckable(true);
    connect(m_grid, &QAction::triggered, this, [studio](bool on) { studio->setGrid(on); });
    m_canvasSize = addItem(board, QStringLiteral("Canvas Size…"), QKeySequence(),
                           [studio] { studio->chooseCanvasSize(); });

    QMenu *view = bar->addMenu(tr("&View"));
    QAction *zoomIn =
            addItem(view, QStringLiteral("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                    [studio] { studio->zoomIn(); });
    // Ctrl and the key labelled "+" as well, for keyboards where "=" needs Shift.
    zoomIn->setShortcuts(
            { QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus) });
    addItem(view, QStringLiteral("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus),
            [studio] { studio->zoomOut(); });
    addItem(view, QStringLiteral("Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0),
            [studio] { ZoomCommands::actualSize(*studio); });
    addItem(view, QStringLiteral("Zoom to Fit"), QKeySequence(Qt::CTRL | Qt::Key_9),
            [this] { ZoomCommands::zoomToFit(*m_studio, m_canvas()); });
    view->addSeparator();

    // These are the parts that the states in sync are refreshed for. An item that comes to depend
    // on another part of the Studio needs that part added to the mask, or it would go stale.
    connect(studio, &Studio::changed, this, [this](Studio::Changes parts) {
        if (parts
            & (Studio::Change::History | Studio::Change::Content | Studio::Change::Paper
               | Studio::Change::Job))
            sync();
    });
    // No change signal has been handled yet, so the first states are set directly.
    sync();
}

void Menus::sync()
{
    const Board &board = m_studio->board();
    const bool documents = m_studio->allows(Input::Document);
    const bool edits = m_studio->allows(Input::BoardEdit);
    for (QAction *item : std::as_const(m_documentItems))
        item->setEnabled(documents);
    // Permission and history are both needed: with a step to undo but edits refused, true and
    // false give a disabled Undo, which comes back when a later change runs sync again.
    m_undo->setEnabled(edits && m_studio->canUndo());
    m_redo->setEnabled(edits && m_studio->canRedo());
    m_clear->setEnabled(edits && board.hasContent());
    for (QAction *item : { m_paste, m_delete, m_canvasSize, m_dark, m_grid })
        item->setEnabled(edits);
    m_dark->setChecked(board.dark.value_or(false));
    m_grid->setChecked(board.grid);
}

} // namespace tavlo
