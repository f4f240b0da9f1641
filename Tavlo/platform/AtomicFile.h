#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlo {

// Replaces the whole file or leaves the old one: a temporary file in the same folder,
// renamed over the target, then the folder itself is flushed so a power cut cannot bring
// back the previous file. A symbolic link is written through to its target, and a file
// that exists keeps its permissions. On failure the message is the system's description.
Status writeFileAtomically(const QString &path, const QByteArray &bytes);

// Whether `name` (a bare file name) is one of the temporaries writeFileAtomically() makes
// on its way to replacing `fileName`. The names are hidden and carry the program's name, so
// no file a person keeps beside a board ("Recovery.tavlo.backup") can ever match.
bool isTemporaryFor(const QString &name, const QString &fileName);

// Deletes the temporaries a crash left between writing and renaming on the way to `path`,
// and nothing else. Only a process that alone writes `path` may call it: another writer's
// temporary in the middle of its write looks just the same.
void removeTemporariesFor(const QString &path);

} // namespace tavlo
