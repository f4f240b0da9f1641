#include "model/BoardDecoderWalk.h"
#include "model/BoardFormat.h"
#include "model/BoardLimits.h"
#include "model/QuickBoardReader.h"
#include "model/UuidText.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tavlo {

namespace decoding {

std::optional<Error> Decoder::read(od::document &document, Board &board)
{
    od::object root;
    if (error_code e = document.get_object().get(root)) {
        if (e == simdjson::INCORRECT_TYPE)
            failWith(e, QStringLiteral("The board is not a JSON object."));
        else
            fail(e);
        return m_error;
    }
    const bool ok = readFields<RootKeys>(root, 1, [&](std::size_t key, od::value &value) {
        switch (key) {
        case RootKeys::Version:
            return readVersion(value, board.version);
        case RootKeys::Strokes:
            return readStrokes(value, board.strokes);
        case RootKeys::Grid:
            return boolean(value, board.grid);
        case RootKeys::Dark:
            return readNullable(value, board.dark,
                                [&](bool &dark) { return boolean(value, dark); });
        case RootKeys::Images:
            return readNullable(value, board.images, [&](std::vector<BoardImage> &images) {
                return readImages(value, images);
            });
        case RootKeys::CanvasWidth:
            return readCanvasSide(value, board.canvasWidth);
        case RootKeys::CanvasHeight:
            return readCanvasSide(value, board.canvasHeight);
        }
        Q_UNREACHABLE();
        return false;
    });
    if (!ok)
        return m_error;

    // Whatever follows the board's closing brace is an error; at the end there is no
    // location left to report.
    const char *after = nullptr;
    if (document.current_location().get(after) == simdjson::SUCCESS)
        fail(simdjson::TRAILING_CONTENT);
    return m_error;
}

bool Decoder::readVersion(od::value &value, int &out)
{
    double version = 0;
    if (!number(value, version))
        return false;
    // 1.0 is the integer 1; 1.5 is no integer at all.
    if (version != std::floor(version))
        return failType(simdjson::INCORRECT_TYPE, "an integer");
    out = version == 1 ? 1 : 0;
    invalidUnless(out == 1);
    return true;
}

bool Decoder::readCanvasSide(od::value &value, std::optional<double> &out)
{
    return readNullable(value, out, [&](double &side) {
        if (!number(value, side))
            return false;
        if (!isCanvasSide(side))
            invalidBecause(
                    QStringLiteral("Its canvas is %1 points %2; a side is from %3 to %4.")
                            .arg(QString::number(side, 'g', 15),
                                 where() == QLatin1String("canvasWidth") ? QStringLiteral("wide")
                                                                         : QStringLiteral("high"),
                                 QString::number(minCanvasSide), QString::number(maxCanvasSide)));
        return true;
    });
}

} // namespace decoding

namespace {

using decoding::Decoder;
namespace od = decoding::od;
using simdjson::error_code;

// A board saved as UTF-16 (by an editor, say) starts with a byte order mark, or its ASCII
// start has a zero byte beside every character; the JSON reader would only see stray
// control characters.
bool looksLikeUtf16(std::string_view bytes)
{
    if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff"))
        return true;
    const std::size_t length = std::min<std::size_t>(bytes.size(), 32) & ~std::size_t(1);
    if (length < 4)
        return false;
    bool evenZero = true, oddZero = true, evenSet = true, oddSet = true;
    for (std::size_t i = 0; i < length; i += 2) {
        evenZero = evenZero && bytes[i] == '\0';
        evenSet = evenSet && bytes[i] != '\0';
        oddZero = oddZero && bytes[i + 1] == '\0';
        oddSet = oddSet && bytes[i + 1] != '\0';
    }
    return (evenZero && oddSet) || (oddZero && evenSet);
}

QString undecodableImageDetail(const BoardImage &image, const ImageFault &fault)
{
    char id[uuidTextLength];
    writeUuid(image.id, id);
    return QStringLiteral("The image at images[%1] (id %2) %3")
            .arg(fault.index)
            .arg(QLatin1StringView(id, qsizetype(uuidTextLength)), fault.reason);
}

// A file of another kind (an image, a document, an archive) is named for what it is: the
// JSON reader would only report the first byte it cannot take.
Error namedKind(Error error, const char *data, std::size_t length)
{
    if (error.code == int(simdjson::EMPTY))
        return error;
    const QByteArray start =
            QByteArray::fromRawData(data, qsizetype(std::min<std::size_t>(length, 4096)));
    const QMimeType type = QMimeDatabase().mimeTypeForData(start);
    const bool text = type.inherits(QStringLiteral("text/plain"))
            || type.inherits(QStringLiteral("application/json"))
            || type.name() == QLatin1String("application/octet-stream") || type.isDefault();
    if (!text && !type.comment().isEmpty())
        error.message = QStringLiteral("This file holds %1 data, not a board.").arg(type.comment());
    return error;
}

Result<Board> readPadded(const char *data, std::size_t length, std::size_t capacity)
{
    if (looksLikeUtf16(std::string_view(data, length))) {
        Error invalid = invalidBoardError();
        invalid.detail = QStringLiteral("The file is UTF-16 text; a board is saved as UTF-8.");
        return invalid;
    }
    od::parser parser;
    od::document document;
    if (error_code e = parser.iterate(data, length, capacity).get(document)) {
        // The index of the document could not be had: not a fault of the board.
        if (e == simdjson::MEMALLOC)
            return outOfMemoryError();
        return namedKind(Error { QStringLiteral("JSON"), int(e), decoding::jsonProblem(e) }, data,
                         length);
    }
    Board board;
    Decoder decoder(data, length);
    if (std::optional<Error> error = decoder.read(document, board))
        return namedKind(*error, data, length);
    if (decoder.isInvalid()) {
        Error invalid = invalidBoardError();
        invalid.detail = decoder.invalidDetail();
        return invalid;
    }
    return board;
}

Result<Board> readStrictly(const QByteArray &bytes)
{
    // simdjson reads a little past the end of the text. A buffer with room to spare after
    // its bytes is used where it is; anything else is copied once.
    QByteArray shared = bytes;
    const qsizetype spare = shared.data_ptr().freeSpaceAtEnd();
    if (spare > qsizetype(simdjson::SIMDJSON_PADDING)) {
        return readPadded(shared.constData(), std::size_t(shared.size()),
                          std::size_t(shared.size()) + simdjson::SIMDJSON_PADDING);
    }
    const simdjson::padded_string padded(shared.constData(), std::size_t(shared.size()));
    return readPadded(padded.data(), padded.size(), padded.size() + simdjson::SIMDJSON_PADDING);
}

} // namespace

Result<Board> checkBoardImages(Board board, const ImageCheck &check,
                               const ImageCheckProgress &progress)
{
    std::vector<QByteArray> images;
    images.reserve(board.imageList().size());
    for (const BoardImage &image : board.imageList())
        images.push_back(image.png);
    if (const std::optional<ImageFault> fault = check(images, progress)) {
        Error invalid = invalidBoardError();
        invalid.detail = undecodableImageDetail(board.imageList()[fault->index], *fault);
        return invalid;
    }
    return board;
}

namespace {

// Boards as this program writes them take the quick way; the strict walk settles
// everything else, errors included. Either reader's working memory (for the strict one,
// its index of the whole document) is gone before the images are decoded.
template <typename ReadStrictly>
Result<Board> decode(std::string_view text, const ImageCheck *check,
                     const ImageCheckProgress &progress, ReadStrictly &&readStrictly)
{
    Board board;
    if (std::optional<Board> quick = readBoardQuickly(text)) {
        board = std::move(*quick);
    } else {
        Result<Board> strict = readStrictly();
        if (!strict.ok())
            return strict;
        board = std::move(strict.value());
    }
    if (!check)
        return board;
    return checkBoardImages(std::move(board), *check, progress);
}

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

Result<Board> decodeBoard(const QByteArray &bytes, const ImageCheck &check,
                          const ImageCheckProgress &progress)
{
    return decode(view(bytes), &check, progress, [&] { return readStrictly(bytes); });
}

Result<Board> readBoardStrictly(const char *data, std::size_t size)
{
    static_assert(simdjson::SIMDJSON_PADDING <= 64);
    return readPadded(data, size, size + simdjson::SIMDJSON_PADDING);
}

Result<Board> decodeBoardWithoutImageCheck(const QByteArray &bytes)
{
    return decode(view(bytes), nullptr, {}, [&] { return readStrictly(bytes); });
}

} // namespace tavlo
