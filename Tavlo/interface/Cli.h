#pragma once

#include <QStringList>

namespace tavlo {

// `tavlo check FILE…`: one line per file, exit 0 when all are valid, 1 otherwise, 2 on usage.
int runCheck(const QStringList &files);
// `tavlo export BOARD OUT.png`: exit 0 on success, 1 with the message on stderr.
int runExport(const QStringList &arguments);

} // namespace tavlo
