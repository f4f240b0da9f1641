#pragma once

#include "base/Error.h"
#include "model/Board.h"
#include "platform/FileTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlo {

// The kinds of file a board is exported to. The menu, the save panel, `tavlo export` and
// the status line all take the type's name and extension from here.
enum class ExportFormat { Png, Svg, Pdf };

const FileType &fileTypeOf(ExportFormat format);
// "PNG", "SVG", "PDF".
QString formatName(ExportFormat format);
// The format a path's extension names (case-insensitive); nothing for any other extension.
std::optional<ExportFormat> exportFormatForPath(const QString &path);
// Why `path` names no export format, for the person who typed it.
QString exportNameProblem(const QString &path);
// The file's bytes. PNG fails only when the bitmap cannot be made; the vector formats when
// the board is too complex to write within their size limit. For PNG, `undecoded` (when
// given) is set to the number of images not drawn (see Renderer::images()); the vector
// formats leave it alone.
Result<QByteArray> renderExport(const Board &board, ExportFormat format,
                                std::size_t *undecoded = nullptr);

} // namespace tavlo
