#pragma once

#include "base/Error.h"
#include "base/ImageCheck.h"
#include "model/Board.h"

#include <QString>

#include <cstddef>

namespace tavlo {

// File errors of the "Tavlo" domain, beside the board errors of BoardFormat.h.
inline constexpr int notAFileCode = 4;
inline constexpr int changedWhileReadCode = 5;

// `kind` is what the path names instead of a regular file ("a named pipe", "a device").
Error notAFileError(const QString &kind);
Error changedWhileReadError();

// The one way every reader (start-up recovery, Open, `tavlo check`, `tavlo export`) loads
// a board file: the size is checked first, so a file over 160,000,000 bytes is refused
// with code 2 without being read; then it is read and decoded. Only regular files are
// read: a named pipe, a device or a socket is refused without waiting for a writer, and a
// file that is truncated, extended or rewritten while it is read gives code 5 (one that
// grows past the limit, code 2).
// `check` and `progress` as for decodeBoard().
Result<Board> readBoardFile(const QString &path, const ImageCheck &check,
                            const ImageCheckProgress &progress = {});

// readBoardFile() decodes a large file while a second thread reads it in 2 MB pieces. This
// reads in pieces of `pieceBytes` instead, and so any file longer than four of them, so that
// tests and fuzzing reach every place where the decoding waits for text.
Result<Board> readBoardFileInPieces(const QString &path, std::size_t pieceBytes,
                                    const ImageCheck &check,
                                    const ImageCheckProgress &progress = {});

} // namespace tavlo
