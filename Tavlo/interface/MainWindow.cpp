#include "interface/MainWindow.h"

#include "canvas/Canvas.h"
#include "canvas/ScrollHost.h"
#include "interface/ContentView.h"
#include "interface/Menus.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTimer>

namespace tavlo {

MainWindow::MainWindow(Studio *studio, QWidget *parent) : QMainWindow(parent), m_studio(studio)
{
    setWindowTitle(QStringLiteral("tavlo-mark"));
    setObjectName(QStringLiteral("main"));
    resize(1280, 840);
    // No minimum of its own: the layout's minimum is the content's plus the menu bar, so at
    // the smallest size the status bar is still whole.

    m_host = new ScrollHost(studio, this);
    setCentralWidget(new ContentView(studio, m_host, this));
    m_menus = new Menus(
            this, studio, [this] { return canvas(); }, [this] { quitApplication(); });

    // The menu bar sits between the title bar and the header; in the header's colour the
    // three read as one band instead of a lighter stripe.
    QMenuBar *bar = menuBar();
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Window, Theme::header());
    bar->setPalette(colours);
    bar->setAutoFillBackground(true);

    canvas()->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::boardView() const
{
    return m_host;
}

Canvas *MainWindow::canvas() const
{
    return m_host ? m_host->canvas() : nullptr;
}

bool MainWindow::prepareToQuit(Studio::Quitter quitter)
{
    if (m_preparedToQuit)
        return true;
    m_preparedToQuit = m_studio->prepareToQuit(quitter);
    return m_preparedToQuit;
}

void MainWindow::quitApplication(Studio::Quitter quitter)
{
    if (prepareToQuit(quitter))
        QApplication::quit();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The paint is drawn into the window's buffer and flushed to the screen before the event
    // loop turns again.
    if (event->type() == QEvent::Paint && watched == canvas()) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { Q_EMIT firstPainted(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Never asks while the recovery file keeps the board, named or not.
    if (!prepareToQuit(Studio::Quitter::Person)) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        if (Canvas *view = canvas())
            view->resetInput();
    }
    QMainWindow::changeEvent(event);
}

} // namespace tavlo
