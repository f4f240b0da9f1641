#pragma once

#include "base/Error.h"
#include "base/ImageCheck.h"
#include "base/TextBlocks.h"
#include "model/Board.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <span>

namespace tavlo {

// Board errors of the "Tavlo" domain; messages are shown to the user as they stand.
inline constexpr int invalidBoardCode = 1;
inline constexpr int fileTooLargeCode = 2;
inline constexpr int encodedTooLargeCode = 3;
inline constexpr qint64 boardByteLimit = 160'000'000;

Error invalidBoardError();
Error fileTooLargeError();
Error encodedTooLargeError();

// Compact JSON of a board; fails with the writer's error on a non-finite number and with
// code 3 when the result is over 160,000,000 bytes. Pure: safe on any thread.
Result<QByteArray> encodeBoard(const Board &board);

// The encoder asks for blocks of at least minimumTextBlock bytes; an empty block stops it.
inline constexpr std::size_t minimumTextBlock = 256;

// The same text, block by block, the last one handed over before it returns. Nothing is
// asked for when a number is not finite. When the text passes the limit it stops with code 3,
// some blocks already handed over; when the receiver stops it, it returns Ok at once: the
// receiver knows why.
Status encodeBoard(const Board &board, const TextBlocks &blocks);

// Parses and validates. JSON reader failures come back with the reader's own message;
// a broken rule of the format is code 1, and so is an image `check` finds fault with. Pure
// when `check` is: safe on any thread. `progress` follows the image check, the long part on
// a board of large images, and may stop it.
Result<Board> decodeBoard(const QByteArray &bytes, const ImageCheck &check,
                          const ImageCheckProgress &progress = {});

// The steps of decodeBoard, for a reader that owns the text (the file reader), after
// readBoardQuickly: the strict reader over `size` bytes at `data` followed by at least 64
// readable bytes (the JSON reader's wide loads), then the image check.
Result<Board> readBoardStrictly(const char *data, std::size_t size);
Result<Board> checkBoardImages(Board board, const ImageCheck &check,
                               const ImageCheckProgress &progress = {});

// Everything decodeBoard does except decoding the images; for measuring the reader alone.
// A board from here has not been checked and must not be opened.
Result<Board> decodeBoardWithoutImageCheck(const QByteArray &bytes);

} // namespace tavlo
