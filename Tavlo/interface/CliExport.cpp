#include "interface/Cli.h"

#include "ink/BoardPng.h"
#include "ink/ExportFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/PngWriter.h"

#include <cstdio>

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
    return 0;
}

} // namespace

int runExport(const QString &boardPath, const QString &outPath)
{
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

int runThumbnail(const QString &boardPath, const QString &outPath, int size)
{
    const Result<Board> board = readBoardFile(boardPath, firstImageFault);
    if (!board) {
        printError(boardPath, board.error().shownText());
        return 1;
    }
    const std::optional<QImage> image = renderThumbnail(board.value(), size);
    const std::optional<QByteArray> png = image ? encodePng(*image) : std::nullopt;
    if (!png) {
        printError(outPath, QStringLiteral("The board could not be rendered as a thumbnail."));
        return 1;
    }
    return write(outPath, *png);
}

} // namespace tavlo
