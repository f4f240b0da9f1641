#include "interface/Cli.h"
#include "interface/CommandLine.h"
#include "interface/Gui.h"
#include "platform/ImageCodec.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void print(const QString &text, std::FILE *stream)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char **argv)
{
    tavlo::quietImageWarnings();
    // The arguments as the system gave them: Qt would decode a file name that is not UTF-8
    // into one that names no file.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const tavlo::CommandLine line = tavlo::parseCommandLine(arguments);

    // Qt gets the program's name only: every argument has been read here, and one Qt took for
    // its own (-style, -platform) would bypass the checks above.
    int qtArgc = 1;
    char *qtArgv[] = { argv[0], nullptr };

    using Action = tavlo::CommandLine::Action;
    switch (line.action) {
    case Action::UsageError:
        print(line.error + QLatin1Char('\n') + tavlo::usageText(line.subcommand), stderr);
        return 2;
    case Action::Help:
        print(tavlo::usageText(line.subcommand), stdout);
        return 0;
    case Action::Version:
        std::printf("tavlo %s\n", TAVLO_VERSION);
        return 0;
    case Action::Check: {
        // The headless commands need no display: a core application is enough for the
        // image plugins.
        QCoreApplication app(qtArgc, qtArgv);
        return tavlo::runCheck(line.files);
    }
    case Action::Export: {
        QCoreApplication app(qtArgc, qtArgv);
        return tavlo::runExport(line.files[0], line.files[1]);
    }
    case Action::Thumbnail: {
        QCoreApplication app(qtArgc, qtArgv);
        return tavlo::runThumbnail(line.files[0], line.files[1], line.thumbnailSize);
    }
    case Action::Window:
        break;
    }
    return tavlo::runGui(qtArgc, qtArgv, line.files.value(0));
}
