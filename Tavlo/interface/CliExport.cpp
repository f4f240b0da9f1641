#include "interface/Cli.h"

#include "ink/BoardPng.h"
#include "ink/ExportFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/PngWriter.h"

#include <cstdio>
#include <new>

namespace tavlo {

namespace {

void printError(const QString &subject, const QString &message)
{
    const QByteArray line =
            (escapedForDisplay(subject) + QStringLiteral(": ") + message + QLatin1Char('\n'))
                    .toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

int write(const QString &path, const QByteArray &bytes)
{
    const Status written = writeFileAtomically(path, bytes);
    if (!written) {
        printError(path, written.error().message);
        return 1;
    }
    if (!written.value().warning.isEmpty())
        printError(path, written.value().warning);
    return 0;
}

} // namespace

int runExport(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fputs("Usage: tavlo export BOARD.tavlo OUT.png|OUT.svg|OUT.pdf\n", stderr);
        return 2;
    }
    const QString &boardPath = arguments[0];
    const QString &outPath = arguments[1];
    // Checked before the board is read: an unknown extension writes nothing.
    const std::optional<ExportFormat> format = exportFormatForPath(outPath);
    if (!format) {
        printError(outPath,
                   QStringLiteral("Unknown export format: the file name must end in "
                                  ".png, .svg or .pdf."));
        return 1;
    }
    const Result<Board> board = readBoardFile(boardPath, firstImageFault);
    if (!board) {
        printError(boardPath, board.error().shownText());
        return 1;
    }
    // The same bytes the Export commands write.
    const Result<QByteArray> bytes = renderExport(board.value(), *format);
    if (!bytes) {
        printError(outPath, bytes.error().message);
        return 1;
    }
    return write(outPath, bytes.value());
}

int runThumbnail(const QStringList &arguments)
{
    static const char usage[] = "Usage: tavlo thumbnail [-s SIZE] BOARD.tavlo OUT.png\n";
    QStringList rest = arguments;
    int size = defaultThumbnailSize;
    if (rest.size() == 4 && rest[0] == QLatin1String("-s")) {
        bool ok = false;
        size = rest[1].toInt(&ok);
        if (!ok || size < 1 || size > maxThumbnailSize) {
            std::fprintf(stderr, "tavlo thumbnail: SIZE must be a whole number from 1 to %d\n",
                         maxThumbnailSize);
            return 2;
        }
        rest = rest.mid(2);
    }
    if (rest.size() != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Result<Board> board = readBoardFile(rest[0], firstImageFault);
    if (!board) {
        printError(rest[0], board.error().shownText());
        return 1;
    }
    std::optional<QByteArray> png;
    try {
        const std::optional<QImage> image = renderThumbnail(board.value(), size);
        png = image ? encodePng(*image) : std::nullopt;
    } catch (const std::bad_alloc &) {
        printError(rest[1], outOfMemoryError().message);
        return 1;
    }
    if (!png) {
        printError(rest[1], QStringLiteral("The board could not be rendered as a thumbnail."));
        return 1;
    }
    return write(rest[1], *png);
}

} // namespace tavlo
