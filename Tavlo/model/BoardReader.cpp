#include "model/BoardReader.h"

#include "model/BoardFormat.h"

namespace tavlo {

Result<Board> readBoardFile(const QString &)
{
    return Error { QStringLiteral("Tavlo"), 0, QStringLiteral("not implemented") };
}

} // namespace tavlo
