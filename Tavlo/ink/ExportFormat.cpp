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
    return FileTypes::png;
}

QString formatName(ExportFormat format)
{
    return fileTypeOf(format).extension.toUpper();
}

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
    for (const ExportFormat format : { ExportFormat::Png, ExportFormat::Svg, ExportFormat::Pdf }) {
        if (fileTypeOf(format).withExtension(path) == path)
            return format;
    }
    return std::nullopt;
}

namespace {

Result<QByteArray> render(const Board &board, ExportFormat format)
{
    switch (format) {
    case ExportFormat::Svg:
        return renderSVG(board);
    case ExportFormat::Pdf:
        return renderPDF(board);
    case ExportFormat::Png:
        break;
    }
    if (std::optional<QByteArray> png = renderPNG(board))
        return *std::move(png);
    return Error { QStringLiteral("Tavlo"), 4,
                   QStringLiteral("The board could not be rendered as a PNG image.") };
}

} // namespace

Result<QByteArray> renderExport(const Board &board, ExportFormat format)
{
    // What the render holds is let go on the way out; the board is only read.
    try {
        return render(board, format);
    } catch (const std::bad_alloc &) {
        return outOfMemoryError();
    }
}

} // namespace tavlo
