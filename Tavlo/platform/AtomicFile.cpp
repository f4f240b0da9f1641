#include "platform/AtomicFile.h"

namespace tavlo {

Status writeFileAtomically(const QString &, const QByteArray &)
{
    return Error { QStringLiteral("Tavlo"), 0, QStringLiteral("not implemented") };
}

} // namespace tavlo
