#include "interface/Cli.h"

#include "ink/BoardPng.h"
#include "ink/ExportFormat.h"
#include "ink/Renderer.h"
#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/ImageCodec.h"
#include "platform/ImageShrink.h"
#include "platform/PngWriter.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include <unistd.h>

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

// The images are checked on the board already read, one at a time, so the check holds at
// most one image's decode (ImageShrinkSession::largestImageBytes) besides the board: reading
// the file again beside it, with the check on every core, could hold the board twice and a
// full bitmap per core. The error is the one reading with the check gives.
bool imagesHoldUp(const QString &boardPath, const Board &board, std::size_t undecoded)
{
    if (undecoded == 0)
        return true;
    const ImageCheck oneAtATime = [](const std::vector<QByteArray> &images,
                                     const ImageCheckProgress &) -> std::optional<ImageFault> {
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (isDecodableImage(images[i]))
                continue;
            std::optional<ImageFault> fault = firstImageFault({ images[i] });
            if (fault)
                fault->index = i;
            return fault;
        }
        return std::nullopt;
    };
    const Result<Board> checked = checkBoardImages(board, oneAtATime);
    if (!checked)
        printError(boardPath, checked.error().shownText());
    return checked.ok();
}

// Resident memory of this process now, in bytes; nothing when the system does not say.
std::optional<std::size_t> residentBytes()
{
    std::FILE *file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return std::nullopt;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// A file manager runs the thumbnailer for every board it shows, so it stays under a ceiling
// of memory on any board. Its peak is what is resident once the board is read (the program
// and the board: about the file's 160 MB at most, a little more for a file of tiny strokes)
// plus, while drawing, the thumbnail's own bitmaps (the picture, the ink bands, the PNG; at
// most thumbnailWorkingBytes at 2048²), the decoded bitmaps of one group of images with their
// threads' rows (Renderer::imageBitmapBytes, imageThreads × imageThreadBytes), and the
// decoders' budget, which gets what is left. An image decoded whole goes past that budget
// when it needs more than all of it, so the budget must hold the largest such image of the
// board, or the thumbnail is not made. Reading itself holds at most about the file's size
// more, before any of this; the check after drawing, one image's decode.
constexpr std::size_t thumbnailCeilingBytes = 1'000'000'000;
constexpr std::size_t thumbnailWorkingBytes = std::size_t(96) << 20;
constexpr std::size_t imageThreadBytes = std::size_t(8) << 20;

std::optional<std::size_t> thumbnailDecodeBudget(const Board &board)
{
    std::size_t largest = 0;
    for (const BoardImage &image : board.imageList())
        largest = std::max(largest, ImageShrinkSession::wholeDecodeBytes(image.png));
    const std::optional<std::size_t> resident = residentBytes();
    const std::size_t drawing = thumbnailWorkingBytes + std::size_t(Renderer::imageBitmapBytes)
            + Renderer::imageThreads * imageThreadBytes;
    if (!resident || *resident + drawing + largest > thumbnailCeilingBytes)
        return std::nullopt;
    return std::min(ImageShrinkSession::defaultBudgetBytes,
                    thumbnailCeilingBytes - *resident - drawing);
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
    if (!imagesHoldUp(boardPath, board.value(), undecoded))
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
        const std::optional<std::size_t> budget = thumbnailDecodeBudget(board.value());
        if (!budget) {
            printError(outPath, outOfMemoryError().message);
            return 1;
        }
        ImageShrinkSession::setBudgetForProcess(*budget);
        std::size_t undecoded = 0;
        const std::optional<QImage> image = renderThumbnail(board.value(), size, &undecoded);
        if (!imagesHoldUp(boardPath, board.value(), undecoded))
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
