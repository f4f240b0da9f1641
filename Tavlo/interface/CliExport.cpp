#include "interface/Cli.h"

#include "ink/BoardPng.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"

#include <cstdio>

namespace tavlo {

namespace {

void printError(const QString &subject, const QString &message)
{
    const QByteArray line = (escapedForDisplay(subject) + QStringLiteral(": ") + message + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

} // namespace

int runExport(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fputs("Usage: tavlo export BOARD.tavlo OUT.png\n", stderr);
        return 2;
    }
    const QString &boardPath = arguments[0];
    const QString &pngPath = arguments[1];

    const Result<Board> board = readBoardFile(boardPath);
    if (!board) {
        printError(boardPath, board.error().shownText());
        return 1;
    }
    // The same bytes Export PNG writes.
    const std::optional<QByteArray> png = renderPNG(board.value());
    if (!png) {
        printError(pngPath, QStringLiteral("The board could not be rendered as a PNG image."));
        return 1;
    }
    const Status written = writeFileAtomically(pngPath, *png);
    if (!written) {
        printError(pngPath, written.error().message);
        return 1;
    }
    return 0;
}

} // namespace tavlo
