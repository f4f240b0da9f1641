/*
 * Builds the board format's errors; the two size errors share one text, so only the code tells
 * them apart.
 */
#include "model/BoardFormat.h"

namespace tavlo {

Error invalidBoardError()
{
    return { QStringLiteral("Tavlo"), invalidBoardCode,
             QStringLiteral("This board has an unsupported format or invalid drawing data.") };
}

Error fileTooLargeError()
{
    // 160 MB is boardByteLimit, 160,000,000 bytes, written out by hand: change both size messages
    // along with it.
    return { QStringLiteral("Tavlo"), fileTooLargeCode,
             QStringLiteral("This board is larger than the 160 MB limit.") };
}

Error encodedTooLargeError()
{
    return { QStringLiteral("Tavlo"), encodedTooLargeCode,
             QStringLiteral("This board is larger than the 160 MB limit.") };
}

} // namespace tavlo
