#pragma once

#include <QStringList>

namespace tavlo {

// `tavlo check FILE…`: one line per file, exit 0 when all are valid, 1 otherwise, 2 on usage.
int runCheck(const QStringList &files);
// `tavlo export BOARD OUT`: the format by OUT's extension (.png, .svg, .pdf); exit 0 on
// success, 1 with the message on stderr (nothing written), 2 on usage.
int runExport(const QStringList &arguments);
// `tavlo thumbnail [-s SIZE] BOARD OUT.png`, the file manager's thumbnailer: the board
// scaled to fit SIZE × SIZE (256 by default); exit codes as for export.
int runThumbnail(const QStringList &arguments);

} // namespace tavlo
