#include "interface/Gui.h"

#include "interface/AppSignals.h"
#include "interface/DisplayCheck.h"
#include "interface/EditorClaim.h"
#include "interface/MainWindow.h"
#include "interface/OpenQueue.h"
#include "interface/StartupProbe.h"
#include "interface/style/Theme.h"
#include "platform/DataFolder.h"
#include "platform/QtDialogs.h"
#include "studio/Studio.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace tavlo {

namespace {

void comeForward(QWidget *window, const QByteArray &activationToken)
{
    // Where the compositor prevents focus stealing, only the token of the launch that asked
    // may raise the window; Qt's Wayland plugin hands the one in this variable over with the
    // next activation.
    if (!activationToken.isEmpty()
        && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

} // namespace

int runGui(int &argc, char **argv, const QString &fileArgument)
{
    if (const QString missing = missingDisplay(); !missing.isEmpty()) {
        const QByteArray line =
                (QStringLiteral("tavlo: cannot open the window: ") + missing + QLatin1Char('\n'))
                        .toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        return 1;
    }
    // The window's app_id on Wayland: docks find the launcher by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavlo-mark"));
    std::optional<QApplication> made;
    {
        const PlatformFailure failure;
        made.emplace(argc, argv);
    }
    QApplication &app = *made;
    QApplication::setApplicationName(QStringLiteral("tavlo-mark"));
    QApplication::setQuitOnLastWindowClosed(true);
    applyDarkAppearance(app);
    QtDialogs dialogs;

    // Before anything reads or writes the recovery folder: a second editor of the same
    // recovery file would overwrite the first one's work.
    // Made absolute here: a running editor that gets it handed over has another working folder.
    const QString file =
            fileArgument.isEmpty() ? QString() : QFileInfo(fileArgument).absoluteFilePath();
    const QString recoveryPath = defaultRecoveryPath();
    EditorClaim claim = claimEditor(recoveryPath, instanceSocketPath(recoveryPath), file, dialogs);
    if (claim.exitCode)
        return *claim.exitCode;

    // One Studio for the life of the process; it outlives the window, whose canvas detaches
    // from it when destroyed. The recovery file is read once the window is up: a board of a
    // hundred megabytes takes seconds to read, and a blank screen for that long looks like
    // a program that failed to start.
    Studio studio(recoveryPath, std::move(claim.lock),
                  StartupProbe::readsRecoveryFirst() ? Studio::RecoveryLoad::Now
                                                     : Studio::RecoveryLoad::Later);
    studio.setDialogs(&dialogs);

    MainWindow window(&studio);
    dialogs.setParent(&window);
    std::unique_ptr<StartupProbe> probe;
    if (StartupProbe::isRequested())
        probe = std::make_unique<StartupProbe>(&window, &studio);

    // Logout and shutdown send SIGTERM and no close event: take the same quit path.
    AppSignals signals;
    QObject::connect(&signals, &AppSignals::quitRequested, &window,
                     [&window](int) { window.quitApplication(Studio::Quitter::Nobody); });
    // A start from now on finds nobody at the door and waits for the lock to be let go,
    // instead of handing its file to an editor that will never open it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&claim] { claim.server.reset(); });
    // Whatever ends the event loop, the last stroke and changes reach the recovery file.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.prepareToQuit(); });

    auto *openQueue = new OpenQueue(&studio, &window);
    QObject::connect(claim.server.get(), &InstanceServer::requested, &window,
                     [&window, openQueue](const QString &handed, const QByteArray &token) {
                         comeForward(&window, token);
                         if (!handed.isEmpty())
                             openQueue->add(handed);
                     });

    // The reading would compete with the first paint for the processor: it starts once
    // the window is on screen, or after a second if the window is not shown meanwhile.
    QObject::connect(&window, &MainWindow::firstPainted, &studio, &Studio::recoverInBackground);
    QTimer::singleShot(1000, &studio, &Studio::recoverInBackground);
    window.show();
    if (!file.isEmpty())
        openQueue->add(file);
    const int code = app.exec();
    studio.setDialogs(nullptr);
    return code;
}

} // namespace tavlo
