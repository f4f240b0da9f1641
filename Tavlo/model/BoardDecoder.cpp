#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/BoardKeys.h"
#include "model/BoardLimits.h"
#include "model/QuickBoardReader.h"
#include "model/ShownText.h"
#include "model/UuidText.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace tavlo {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Well inside the JSON reader's own depth limit (1024), which it only asserts in debug builds.
constexpr int maxNesting = 512;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when `token` (with the spaces after it) is a number by the JSON grammar, so that a
// reader that cannot convert it has met a value no double holds, not broken JSON.
bool isJsonNumber(std::string_view token)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return token.find_first_not_of(" \t\n\r", i) == std::string_view::npos;
}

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

// Reads a board with simdjson's On Demand API, which touches only what it is asked for.
// Every value is asked for (unknown ones too), so the document is checked as strictly as
// a full parse would check it, without copying its strings: image data is decoded straight
// from the document's bytes.
//
// Breaking a format rule only marks the board invalid and reading goes on, because a
// reader error anywhere in the document takes precedence over an invalid value.
class Decoder
{
public:
    Decoder(const char *data, std::size_t length) : m_end(data + length) { }

    std::optional<Error> read(od::document &document, Board &board);
    bool isInvalid() const { return m_invalid; }
    // What the first broken rule was, where that is worth telling; may be empty.
    const QString &invalidDetail() const { return m_invalidDetail; }

private:
    // The place being read, kept as a chain of stack frames: it costs a few stores per
    // value, and the text is built only when an error needs it.
    class Within
    {
    public:
        Within(Decoder *decoder, std::string_view key)
            : m_decoder(decoder), m_parent(decoder->m_within), m_key(key)
        {
            m_decoder->m_within = this;
        }
        Within(Decoder *decoder, std::size_t index)
            : m_decoder(decoder), m_parent(decoder->m_within), m_index(index), m_isIndex(true)
        {
            m_decoder->m_within = this;
        }
        ~Within() { m_decoder->m_within = m_parent; }
        Within(const Within &) = delete;
        Within &operator=(const Within &) = delete;

    private:
        friend class Decoder;
        Decoder *m_decoder;
        const Within *m_parent;
        std::string_view m_key;
        std::size_t m_index = 0;
        bool m_isIndex = false;
    };

    QString where() const;
    bool fail(error_code code);
    bool failWith(error_code code, const QString &message);
    bool failType(error_code code, const char *expected);
    bool failMissing(std::string_view key);

    bool key(od::field &field, std::string_view &out);
    bool object(od::value &value, od::object &out);
    bool array(od::value &value, od::array &out);
    bool number(od::value &value, double &out);
    bool boolean(od::value &value, bool &out);
    bool isNull(od::value &value, bool &out);
    bool skip(od::value &value, int depth);

    // Walks an object's fields: each known key goes to `readField` with its place in
    // `Keys::names`, an unknown one is only held to the grammar (its value nested `depth`
    // deep), and the first required key that never came is reported.
    template <typename Keys, typename ReadField>
    bool readFields(od::object &fields, int depth, ReadField &&readField);
    template <typename Keys, typename ReadField>
    bool readObject(od::value &value, int depth, ReadField &&readField);
    // Hands each element of an array to `readElement` with its index.
    template <typename ReadElement>
    bool readElements(od::value &value, ReadElement &&readElement);
    // Appends each element of an array to `out`, read by `readItem`.
    template <typename List, typename Item>
    bool readList(od::value &value, List &out, bool (Decoder::*readItem)(od::value &, Item &));
    // A string that `parse` accepts. `expected` names what belongs there when the value is
    // no string, `valid` what the string failed to be; the message quotes the string's start.
    template <typename T, typename Parse>
    bool readParsed(od::value &value, T &out, Parse parse, const char *expected, const char *valid);
    // null clears `out`; anything else is read into it by `read`.
    template <typename T, typename Read>
    bool readNullable(od::value &value, std::optional<T> &out, Read &&read);

    bool readVersion(od::value &value, int &out);
    bool readStrokes(od::value &value, InkList &out);
    bool readStroke(od::value &value, Ink &ink);
    bool readColor(od::value &value, std::array<double, 4> &color);
    bool readSamples(od::value &value, SampleVector &samples);
    bool readSample(od::value &value, Sample &sample);
    bool readImages(od::value &value, std::vector<BoardImage> &images);
    bool readImage(od::value &value, BoardImage &image);
    bool readBase64(od::value &value, QByteArray &out);
    bool readCanvasSide(od::value &value, std::optional<double> &out);

    void invalidUnless(bool ok) { m_invalid = m_invalid || !ok; }
    void invalidBecause(const QString &detail)
    {
        if (!m_invalid)
            m_invalidDetail = detail;
        m_invalid = true;
    }

    const char *m_end;
    const Within *m_within = nullptr;
    std::optional<Error> m_error;
    bool m_invalid = false;
    QString m_invalidDetail;
    qint64 m_imageBytes = 0;
};

QString Decoder::where() const
{
    if (!m_within)
        return QStringLiteral("the board");
    std::vector<const Within *> steps;
    for (const Within *step = m_within; step; step = step->m_parent)
        steps.push_back(step);
    QString text;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const Within &step = **it;
        if (step.m_isIndex) {
            text += QLatin1Char('[') + QString::number(step.m_index) + QLatin1Char(']');
        } else {
            if (!text.isEmpty())
                text += QLatin1Char('.');
            text += quotedFromFile(step.m_key); // keys the format does not know come along too
        }
    }
    return text;
}

bool Decoder::fail(error_code code)
{
    return failWith(code, QString::fromUtf8(simdjson::error_message(code)));
}

bool Decoder::failWith(error_code code, const QString &message)
{
    if (!m_error)
        m_error = Error { QStringLiteral("JSON"), int(code), message };
    return false;
}

// A value of the wrong kind gets a message naming the place; a syntax error found while
// reading the value keeps the reader's own description.
bool Decoder::failType(error_code code, const char *expected)
{
    if (code != simdjson::INCORRECT_TYPE)
        return fail(code);
    return failWith(code, QStringLiteral("Expected %1 at %2.").arg(QLatin1StringView(expected), where()));
}

bool Decoder::failMissing(std::string_view key)
{
    return failWith(simdjson::NO_SUCH_FIELD,
                    QStringLiteral("The key \"%1\" is missing in %2.")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), where()));
}

bool Decoder::key(od::field &field, std::string_view &out)
{
    // Stage 1 has already checked that every string is closed, so the scan stops in bounds.
    const char *start = field.key().raw();
    const char *p = start;
    while (*p != '"' && *p != '\\')
        ++p;
    if (*p == '"') {
        out = std::string_view(start, std::size_t(p - start));
        return true;
    }
    if (error_code e = field.unescaped_key().get(out))
        return fail(e);
    return true;
}

bool Decoder::object(od::value &value, od::object &out)
{
    if (error_code e = value.get_object().get(out))
        return failType(e, "an object");
    return true;
}

bool Decoder::array(od::value &value, od::array &out)
{
    if (error_code e = value.get_array().get(out))
        return failType(e, "an array");
    return true;
}

bool Decoder::number(od::value &value, double &out)
{
    error_code e = value.get_double().get(out);
    if (e == simdjson::NUMBER_ERROR && isJsonNumber(value.raw_json_token())) {
        // Well-formed but beyond a double's range (1e400): a value the board cannot hold.
        out = std::numeric_limits<double>::quiet_NaN();
        invalidBecause(QStringLiteral("The number at %1 is too large.").arg(where()));
        return true;
    }
    if (e)
        return failType(e, "a number");
    return true;
}

bool Decoder::boolean(od::value &value, bool &out)
{
    if (error_code e = value.get_bool().get(out))
        return failType(e, "true or false");
    return true;
}

bool Decoder::isNull(od::value &value, bool &out)
{
    if (error_code e = value.is_null().get(out))
        return fail(e);
    return true;
}

// Reads a value nobody uses, only to hold it to the JSON grammar.
bool Decoder::skip(od::value &value, int depth)
{
    if (depth > maxNesting)
        return fail(simdjson::DEPTH_ERROR);
    od::json_type type;
    if (error_code e = value.type().get(type))
        return fail(e);
    switch (type) {
    case od::json_type::array: {
        od::array items;
        if (!array(value, items))
            return false;
        for (auto item : items) {
            od::value element;
            if (error_code e = std::move(item).get(element))
                return fail(e);
            if (!skip(element, depth + 1))
                return false;
        }
        return true;
    }
    case od::json_type::object: {
        od::object fields;
        if (!object(value, fields))
            return false;
        for (auto item : fields) {
            od::field field;
            if (error_code e = std::move(item).get(field))
                return fail(e);
            std::string_view name;
            if (!key(field, name) || !skip(field.value(), depth + 1))
                return false;
        }
        return true;
    }
    case od::json_type::number: {
        double ignored;
        return number(value, ignored);
    }
    case od::json_type::string: {
        std::string_view ignored;
        if (error_code e = value.get_string().get(ignored))
            return fail(e);
        return true;
    }
    case od::json_type::boolean: {
        bool ignored;
        return boolean(value, ignored);
    }
    case od::json_type::null: {
        bool null = false;
        if (!isNull(value, null))
            return false;
        return null || fail(simdjson::N_ATOM_ERROR);
    }
    }
    return fail(simdjson::TAPE_ERROR);
}

template <typename Keys, typename ReadField>
bool Decoder::readFields(od::object &fields, int depth, ReadField &&readField)
{
    unsigned seen = 0;
    for (auto item : fields) {
        od::field field;
        if (error_code e = std::move(item).get(field))
            return fail(e);
        std::string_view name;
        if (!key(field, name))
            return false;
        od::value &value = field.value();
        Within within(this, name);
        const bool ok = dispatchKey<Keys>(
                name,
                [&](std::size_t key) {
                    seen |= 1u << key;
                    return readField(key, value);
                },
                [&] { return skip(value, depth); });
        if (!ok)
            return false;
    }
    constexpr unsigned required = (1u << Keys::required) - 1;
    if ((seen & required) == required)
        return true;
    for (std::size_t index = 0;; ++index) {
        if (!(seen & (1u << index)))
            return failMissing(Keys::names[index]);
    }
}

template <typename Keys, typename ReadField>
bool Decoder::readObject(od::value &value, int depth, ReadField &&readField)
{
    od::object fields;
    return object(value, fields) && readFields<Keys>(fields, depth, readField);
}

template <typename ReadElement>
bool Decoder::readElements(od::value &value, ReadElement &&readElement)
{
    od::array items;
    if (!array(value, items))
        return false;
    std::size_t index = 0;
    for (auto item : items) {
        od::value element;
        if (error_code e = std::move(item).get(element))
            return fail(e);
        Within within(this, index);
        if (!readElement(index, element))
            return false;
        ++index;
    }
    return true;
}

template <typename List, typename Item>
bool Decoder::readList(od::value &value, List &out, bool (Decoder::*readItem)(od::value &, Item &))
{
    return readElements(value, [&](std::size_t, od::value &element) {
        Item item;
        if (!(this->*readItem)(element, item))
            return false;
        out.push_back(std::move(item));
        return true;
    });
}

template <typename T, typename Parse>
bool Decoder::readParsed(od::value &value, T &out, Parse parse, const char *expected, const char *valid)
{
    std::string_view text;
    if (error_code e = value.get_string().get(text))
        return failType(e, expected);
    const std::optional<T> parsed = parse(text);
    if (!parsed) {
        return failWith(simdjson::INCORRECT_TYPE,
                        QStringLiteral("\"%1\" at %2 is not %3.")
                                .arg(quotedFromFile(text), where(), QLatin1StringView(valid)));
    }
    out = *parsed;
    return true;
}

template <typename T, typename Read>
bool Decoder::readNullable(od::value &value, std::optional<T> &out, Read &&read)
{
    bool null = false;
    if (!isNull(value, null))
        return false;
    if (null) {
        out.reset();
        return true;
    }
    return read(out.emplace());
}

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
        case RootKeys::Version: return readVersion(value, board.version);
        case RootKeys::Strokes: return readStrokes(value, board.strokes);
        case RootKeys::Grid: return boolean(value, board.grid);
        case RootKeys::Dark:
            return readNullable(value, board.dark, [&](bool &dark) { return boolean(value, dark); });
        case RootKeys::Images:
            return readNullable(value, board.images,
                                [&](std::vector<BoardImage> &images) { return readImages(value, images); });
        case RootKeys::CanvasWidth: return readCanvasSide(value, board.canvasWidth);
        case RootKeys::CanvasHeight: return readCanvasSide(value, board.canvasHeight);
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

bool Decoder::readStrokes(od::value &value, InkList &out)
{
    out.clear();
    return readList(value, out, &Decoder::readStroke);
}

bool Decoder::readStroke(od::value &value, Ink &ink)
{
    SampleVector samples;
    const bool ok = readObject<StrokeKeys>(value, 3, [&](std::size_t key, od::value &element) {
        switch (key) {
        case StrokeKeys::ToolKey:
            return readParsed(element, ink.tool, toolFromRawValue, "a tool name", "a tool name");
        case StrokeKeys::Color: return readColor(element, ink.color);
        case StrokeKeys::Width: return number(element, ink.width);
        case StrokeKeys::Angle: return number(element, ink.angle);
        case StrokeKeys::Samples: return readSamples(element, samples);
        }
        Q_UNREACHABLE();
        return false;
    });
    if (!ok)
        return false;
    invalidUnless(isInkWidth(ink.width));
    invalidUnless(std::isfinite(ink.angle));
    ink.setSamples(std::move(samples));
    return true;
}

bool Decoder::readColor(od::value &value, std::array<double, 4> &color)
{
    std::size_t count = 0;
    const bool ok = readElements(value, [&](std::size_t index, od::value &element) {
        double component = 0;
        if (!number(element, component))
            return false;
        if (index < color.size())
            color[index] = component;
        invalidUnless(isUnitFraction(component));
        count = index + 1;
        return true;
    });
    if (!ok)
        return false;
    invalidUnless(count == color.size());
    return true;
}

bool Decoder::readSamples(od::value &value, SampleVector &samples)
{
    samples.clear();
    return readList(value, samples, &Decoder::readSample);
}

bool Decoder::readSample(od::value &value, Sample &sample)
{
    const bool ok = readObject<SampleKeys>(value, 5, [&](std::size_t key, od::value &element) {
        return number(element, key == SampleKeys::X   ? sample.x
                               : key == SampleKeys::Y ? sample.y
                                                      : sample.pressure);
    });
    if (!ok)
        return false;
    invalidUnless(std::isfinite(sample.x) && std::isfinite(sample.y)
                  && isUnitFraction(sample.pressure));
    return true;
}

bool Decoder::readImages(od::value &value, std::vector<BoardImage> &images)
{
    if (!readList(value, images, &Decoder::readImage))
        return false;
    invalidUnless(images.size() <= std::size_t(maxImageCount));
    return true;
}

bool Decoder::readImage(od::value &value, BoardImage &image)
{
    static constexpr double BoardImage::*numbers[] = { &BoardImage::x, &BoardImage::y, &BoardImage::width,
                                                       &BoardImage::height };
    const bool ok = readObject<ImageKeys>(value, 5, [&](std::size_t key, od::value &element) {
        if (key == ImageKeys::Id)
            return readParsed(element, image.id, parseUuid, "a UUID string", "a valid UUID");
        if (key == ImageKeys::Png)
            return readBase64(element, image.png);
        return number(element, image.*numbers[key - ImageKeys::X]);
    });
    if (!ok)
        return false;
    m_imageBytes += image.png.size();
    invalidUnless(m_imageBytes <= maxImageBytesPerBoard);
    invalidUnless(image.png.size() <= maxImageBytes);
    invalidUnless(std::isfinite(image.x) && std::isfinite(image.y));
    invalidUnless(isImageSide(image.width));
    invalidUnless(isImageSide(image.height));
    return true;
}

// The bulk of a board is image data, so it is decoded from the document's own bytes; only
// a string with escapes in it (a "\/" some writers put in Base64) is unescaped first.
bool Decoder::readBase64(od::value &value, QByteArray &out)
{
    od::raw_json_string raw;
    if (error_code e = value.get_raw_json_string().get(raw))
        return failType(e, "a Base64 string");
    const char *start = raw.raw();
    const auto *quote = static_cast<const char *>(std::memchr(start, '"', std::size_t(m_end - start)));
    if (!quote)
        return fail(simdjson::UNCLOSED_STRING);

    std::string unescaped;
    std::string_view text(start, std::size_t(quote - start));
    if (text.find('\\') != std::string_view::npos) {
        // The first quote may itself be escaped; walk the string properly.
        const char *p = start;
        while (*p != '"') {
            if (*p != '\\') {
                unescaped += *p++;
                continue;
            }
            const char escape = p[1];
            p += 2;
            switch (escape) {
            case '"': unescaped += '"'; break;
            case '\\': unescaped += '\\'; break;
            case '/': unescaped += '/'; break;
            case 'b': unescaped += '\b'; break;
            case 'f': unescaped += '\f'; break;
            case 'n': unescaped += '\n'; break;
            case 'r': unescaped += '\r'; break;
            case 't': unescaped += '\t'; break;
            case 'u': {
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const char c = p[k];
                    const int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
                            : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                                             : -1;
                    if (digit < 0)
                        return fail(simdjson::STRING_ERROR);
                    code = code * 16 + unsigned(digit);
                }
                p += 4;
                // Nothing outside ASCII belongs in Base64; keep a byte that fails it.
                unescaped += code < 0x80 ? char(code) : '\x80';
                break;
            }
            default:
                return fail(simdjson::STRING_ERROR);
            }
        }
        text = unescaped;
    }

    const std::optional<std::size_t> size = base64DecodedSize(text);
    if (size) {
        out = QByteArray(qsizetype(*size), Qt::Uninitialized);
        if (decodeBase64(text, out.data()))
            return true;
    }
    out.clear();
    return failWith(simdjson::INCORRECT_TYPE,
                    QStringLiteral("The data at %1 is not valid Base64.").arg(where()));
}

bool Decoder::readCanvasSide(od::value &value, std::optional<double> &out)
{
    return readNullable(value, out, [&](double &side) {
        if (!number(value, side))
            return false;
        invalidUnless(isCanvasSide(side));
        return true;
    });
}

QString undecodableImageDetail(const BoardImage &image, const ImageFault &fault)
{
    char id[uuidTextLength];
    writeUuid(image.id, id);
    return QStringLiteral("The image at images[%1] (id %2) %3")
            .arg(fault.index)
            .arg(QLatin1StringView(id, qsizetype(uuidTextLength)), fault.reason);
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
        return Error { QStringLiteral("JSON"), int(e),
                       QString::fromUtf8(simdjson::error_message(e)) };
    }
    Board board;
    Decoder decoder(data, length);
    if (std::optional<Error> error = decoder.read(document, board))
        return *error;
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

Result<Board> checkBoardImages(Board board, const ImageCheck &check, const ImageCheckProgress &progress)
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
Result<Board> decode(std::string_view text, const ImageCheck *check, const ImageCheckProgress &progress,
                     ReadStrictly &&readStrictly)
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
