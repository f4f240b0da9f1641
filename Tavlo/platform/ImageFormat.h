#pragma once

#include <QByteArray>

namespace tavlo {

// The format the bytes are read as ("png", "jpeg", ...), or empty for data no decoder of
// ours may see.
QByteArray formatOf(const QByteArray &bytes);

} // namespace tavlo
