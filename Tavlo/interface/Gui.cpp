#include "interface/Gui.h"

#include "interface/AppSignals.h"
#include "interface/MainWindow.h"
#include "interface/style/Theme.h"
#include "platform/QtDialogs.h"
#include "studio/Studio.h"

#include <QApplication>

namespace tavlo {

int runGui(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlo-mark"));
    QApplication::setQuitOnLastWindowClosed(true);
    applyDarkAppearance(app);

    // One Studio for the life of the process; it outlives the window, whose canvas detaches
    // from it when destroyed.
    Studio studio;
    QtDialogs dialogs;
    studio.setDialogs(&dialogs);

    MainWindow window(&studio);
    dialogs.setParent(&window);

    // Logout and shutdown send SIGTERM and no close event: take the same quit path.
    AppSignals signals;
    QObject::connect(&signals, &AppSignals::quitRequested, &window,
                     [&window](int) { window.quitApplication(); });
    // Whatever ends the event loop, the last stroke and changes reach the recovery file.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.prepareToQuit(); });

    window.show();
    const int code = app.exec();
    studio.setDialogs(nullptr);
    return code;
}

} // namespace tavlo
