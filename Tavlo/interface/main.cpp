#include "interface/Cli.h"
#include "interface/Gui.h"
#include "platform/ImageCodec.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
        "Usage: tavlo                      open the drawing window\n"
        "       tavlo check FILE...        check board files\n"
        "       tavlo export BOARD OUT     render a board to OUT.png, OUT.svg or OUT.pdf\n"
        "       tavlo thumbnail [-s SIZE] BOARD OUT.png\n"
        "                                  a thumbnail of a board, SIZE pixels at most\n"
        "       tavlo --help | --version\n";

QStringList argumentsAfter(int argc, char **argv, int first)
{
    QStringList list;
    for (int i = first; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    tavlo::quietImageWarnings();
    if (argc >= 2) {
        const char *command = argv[1];
        if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(command, "--version") == 0) {
            std::printf("tavlo %s\n", TAVLO_VERSION);
            return 0;
        }
        // The headless commands need no display: a core application is enough for the
        // image plugins.
        if (std::strcmp(command, "check") == 0) {
            QCoreApplication app(argc, argv);
            return tavlo::runCheck(argumentsAfter(argc, argv, 2));
        }
        if (std::strcmp(command, "export") == 0) {
            QCoreApplication app(argc, argv);
            return tavlo::runExport(argumentsAfter(argc, argv, 2));
        }
        if (std::strcmp(command, "thumbnail") == 0) {
            QCoreApplication app(argc, argv);
            return tavlo::runThumbnail(argumentsAfter(argc, argv, 2));
        }
    }
    return tavlo::runGui(argc, argv);
}
