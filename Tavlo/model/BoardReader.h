#pragma once

#include "model/Board.h"
#include "model/Error.h"
#include "platform/ImageCodec.h"

#include <QString>

namespace tavlo {

// The one way every reader (start-up recovery, Open, `tavlo check`, `tavlo export`) loads
// a board file: the size is checked first, so a file over 160,000,000 bytes is refused
// with code 2 without being read; then it is read and decoded.
// `progress` as for decodeBoard().
Result<Board> readBoardFile(const QString &path, const ImageCheckProgress &progress = {});

} // namespace tavlo
