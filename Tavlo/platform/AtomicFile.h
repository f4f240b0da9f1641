#pragma once

#include "model/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlo {

// Replaces the whole file or leaves the old one: a temporary file in the same folder,
// renamed over the target, then the folder itself is flushed so a power cut cannot bring
// back the previous file. On failure the message is the system's description.
Status writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace tavlo
