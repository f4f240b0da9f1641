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
    const Result<Board> board = readBoardFile(rest[0], noImageCheck);
    if (!board) {
        printError(rest[0], board.error().shownText());
        return 1;
    }
    std::optional<QByteArray> png;
    try {
        std::size_t undecoded = 0;
        const std::optional<QImage> image = renderThumbnail(board.value(), size, &undecoded);
        if (!imagesHoldUp(rest[0], undecoded))
            return 1;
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
