#pragma once

#include "studio/Studio.h"

#include <QMainWindow>

namespace tavlo {

class Canvas;
class Menus;
class ScrollHost;

// The one window: the board view (inside the window content), the menu bar and the quit
// path. Closing the window quits the application; every way of quitting (closing, Ctrl+Q,
// SIGTERM/SIGINT/SIGHUP) commits the stroke in progress and writes the recovery file once.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Studio *studio, QWidget *parent = nullptr);
    ~MainWindow() override;

    Studio *studio() const { return m_studio; }
    // The scrolling board with its canvas; the window content embeds it.
    QWidget *boardView() const;
    ScrollHost *scrollHost() const { return m_host; }
    Canvas *canvas() const;

    // Commits, flushes and ends the application. Safe to call more than once. A person
    // whose board cannot be kept may choose to stay; nobody else is asked anything.
    void quitApplication(Studio::Quitter quitter = Studio::Quitter::Person);
    // Commits the stroke in progress and writes the recovery file, the first time only.
    // False when the person asked went back to the board.
    bool prepareToQuit(Studio::Quitter quitter = Studio::Quitter::Nobody);

Q_SIGNALS:
    // Once, after the board view's first paint has reached the screen: the moment from which
    // work that would slow the first paint down may start.
    void firstPainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Studio *m_studio;
    ScrollHost *m_host;
    Menus *m_menus;
    bool m_preparedToQuit = false;
};

} // namespace tavlo
