#pragma once

#include <QStringList>

namespace tavlo {

// The subcommands, their arguments already checked (interface/CommandLine.h).

// `tavlo check FILE…`: one line per file, exit 0 when all are valid, 1 otherwise.
int runCheck(const QStringList &files);
// `tavlo export BOARD OUT`: the format by OUT's extension (.png, .svg, .pdf); exit 0 on
// success, 1 with the message on stderr (nothing written).
int runExport(const QString &boardPath, const QString &outPath);
// `tavlo thumbnail [-s SIZE] BOARD OUT.png`, the file manager's thumbnailer: the board
// scaled to fit `size` × `size`; exit codes as for export.
int runThumbnail(const QString &boardPath, const QString &outPath, int size);

} // namespace tavlo
