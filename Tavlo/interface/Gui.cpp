#include "interface/Gui.h"

#include "interface/AppSignals.h"
#include "interface/MainWindow.h"
#include "interface/style/Theme.h"
#include "platform/QtDialogs.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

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
    // `tavlo FILE.tavlo` opens that board once the window is up, through Open's own checks,
    // so a dirty recovered board asks before it is replaced.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && !arguments.first().startsWith(QLatin1Char('-'))) {
        const QString path = QFileInfo(arguments.first()).absoluteFilePath();
        QTimer::singleShot(0, &window, [&studio, path] { studio.openFile(path); });
    }
    const int code = app.exec();
    studio.setDialogs(nullptr);
    return code;
}

} // namespace tavlo
