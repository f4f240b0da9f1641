/*
 * Ties each export format to its file type and to the renderer that writes it. Names and path
 * checks go through fileTypeOf, so they follow the file type's extension. renderExport wraps the
 * private render, which picks one of three renderers, and reports exhausted memory as an Error
 * like other failures.
 */
#include "ink/ExportFormat.h"

#include "ink/BoardPdf.h"
#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"

#include <new>

namespace tavlo {

const FileType &fileTypeOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Svg:
        return FileTypes::svg;
    case ExportFormat::Pdf:
        return FileTypes::pdf;
    case ExportFormat::Png:
        break;
    }
    // PNG is returned after the switch, so control cannot run off the end of the function.
    return FileTypes::png;
}

QString formatName(ExportFormat format)
{
    return fileTypeOf(format).extension.toUpper();
}

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
    for (const ExportFormat format : { ExportFormat::Png, ExportFormat::Svg, ExportFormat::Pdf }) {
        // A path matches when giving it the format's extension would leave it unchanged.
        if (fileTypeOf(format).withExtension(path) == path)
            return format;
    }
    return std::nullopt;
}

QString exportNameProblem(const QString &path)
{
    // Looks at the last path component: "out/.png" is judged as ".png", and a path without a slash
    // is judged whole.
    const QString name = path.section(QLatin1Char('/'), -1);
    for (const ExportFormat format : { ExportFormat::Png, ExportFormat::Svg, ExportFormat::Pdf }) {
        const QString dotted = QLatin1Char('.') + fileTypeOf(format).extension;
        // ".png" ends in .png; what it lacks is a name in front.
        if (name.compare(dotted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("The file name is only the extension %1: put a name before "
                                  "it, as in board%1.")
                    .arg(name);
    }
    return QStringLiteral("Unknown export format: the file name must end in .png, .svg or .pdf.");
}

namespace {

Result<QByteArray> render(const Board &board, ExportFormat format, std::size_t *undecoded)
{
    switch (format) {
    case ExportFormat::Svg:
        return renderSVG(board);
    case ExportFormat::Pdf:
        return renderPDF(board);
    case ExportFormat::Png:
        break;
    }
    // renderPNG reports failure as an empty optional without a reason, so the Error is made here.
    if (std::optional<QByteArray> png = renderPNG(board, undecoded))
        return *std::move(png);
    return Error { QStringLiteral("Tavlo"), 4,
                   QStringLiteral("The board could not be rendered as a PNG image.") };
}

} // namespace

Result<QByteArray> renderExport(const Board &board, ExportFormat format, std::size_t *undecoded)
{
    // What the render holds is let go on the way out; the board is only read.
    try {
        return render(board, format, undecoded);
    } catch (const std::bad_alloc &) {
        return outOfMemoryError();
    }
}

} // namespace tavlo
