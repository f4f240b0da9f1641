#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMainWindow;

namespace tavlo {

class Canvas;
class Studio;

// The menu bar: File, Edit, Board and View, with Ctrl shortcuts. Enabled and checked states
// follow the Studio after every change; what a running job refuses (Studio::allows) is
// disabled. Commands that need the canvas do nothing without
// one.
class Menus : public QObject
{
    Q_OBJECT
public:
    Menus(QMainWindow *window, Studio *studio, std::function<Canvas *()> canvas,
          std::function<void()> quit);

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    QAction *clearAction() const { return m_clear; }
    QAction *darkAction() const { return m_dark; }
    QAction *gridAction() const { return m_grid; }
    QAction *pasteAction() const { return m_paste; }

private:
    void sync();

    Studio *m_studio;
    std::function<Canvas *()> m_canvas;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_dark = nullptr;
    QAction *m_grid = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_canvasSize = nullptr;
    // The commands that start a job: refused while one runs.
    QList<QAction *> m_documentItems;
};

} // namespace tavlo
