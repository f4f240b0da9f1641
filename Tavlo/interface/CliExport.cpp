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

// Drawing a bitmap decodes every image it shows, which proves those good, so a command that
// only draws one reads the board without its image check first, and checks the images only
// when one was left undrawn (off the canvas, or damaged). The answer is what reading with
// the check gives, from the error on.
std::optional<ImageFault> noImageCheck(const std::vector<QByteArray> &, const ImageCheckProgress &)
{
    return std::nullopt;
}

bool imagesHoldUp(const QString &boardPath, std::size_t undecoded)
{
    if (undecoded == 0)
        return true;
    const Result<Board> checked = readBoardFile(boardPath, firstImageFault);
    if (!checked)
        printError(boardPath, checked.error().shownText());
    return checked.ok();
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

int runExport(const QString &boardPath, const QString &outPath)
{
    // Checked before the board is read: an unknown extension writes nothing.
    const std::optional<ExportFormat> format = exportFormatForPath(outPath);
    if (!format) {
        printError(outPath, exportNameProblem(outPath));
        return 1;
    }
    const bool drawn = *format == ExportFormat::Png;
    const Result<Board> board =
            readBoardFile(boardPath, drawn ? ImageCheck(noImageCheck) : firstImageFault);
    if (!board) {
        printError(boardPath, board.error().shownText());
        return 1;
    }
    // The same bytes the Export commands write.
    std::size_t undecoded = 0;
    const Result<QByteArray> bytes = renderExport(board.value(), *format, &undecoded);
    if (!imagesHoldUp(boardPath, undecoded))
        return 1;
    if (!bytes) {
        printError(outPath, bytes.error().message);
        return 1;
    }
    return write(outPath, bytes.value());
}

int runThumbnail(const QString &boardPath, const QString &outPath, int size)
{
    const Result<Board> board = readBoardFile(boardPath, noImageCheck);
    if (!board) {
        printError(boardPath, board.error().shownText());
        return 1;
    }
    std::optional<QByteArray> png;
    try {
        std::size_t undecoded = 0;
        const std::optional<QImage> image = renderThumbnail(board.value(), size, &undecoded);
        if (!imagesHoldUp(boardPath, undecoded))
            return 1;
        png = image ? encodePng(*image) : std::nullopt;
    } catch (const std::bad_alloc &) {
        printError(outPath, outOfMemoryError().message);
        return 1;
    }
    if (!png) {
        printError(outPath, QStringLiteral("The board could not be rendered as a thumbnail."));
        return 1;
    }
    return write(outPath, *png);
}

} // namespace tavlo
