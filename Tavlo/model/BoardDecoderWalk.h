#pragma once

// The strict walk of a board shared by the files that read its parts; only the board
// decoder includes this.

#include "base/Error.h"
#include "model/Board.h"
#include "model/BoardKeys.h"
#include "model/ShownText.h"

#include <simdjson.h>

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlo::decoding {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Well inside the JSON reader's own depth limit (1024), which it only asserts in debug builds.
constexpr int maxNesting = 512;

// What a JSON reader failure means, in words for the person whose file it is; the reader's
// own text names its internals ("tape", "atom") instead.
QString jsonProblem(error_code code);

// True when `token` (with the spaces after it) is a number by the JSON grammar, so that a
// reader that cannot convert it has met a value no double holds, not broken JSON.
bool isJsonNumber(std::string_view token);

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
    template <typename ReadElement> bool readElements(od::value &value, ReadElement &&readElement);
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

inline bool Decoder::key(od::field &field, std::string_view &out)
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

inline bool Decoder::object(od::value &value, od::object &out)
{
    if (error_code e = value.get_object().get(out))
        return failType(e, "an object");
    return true;
}

inline bool Decoder::array(od::value &value, od::array &out)
{
    if (error_code e = value.get_array().get(out))
        return failType(e, "an array");
    return true;
}

inline bool Decoder::number(od::value &value, double &out)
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

inline bool Decoder::boolean(od::value &value, bool &out)
{
    if (error_code e = value.get_bool().get(out))
        return failType(e, "true or false");
    return true;
}

inline bool Decoder::isNull(od::value &value, bool &out)
{
    if (error_code e = value.is_null().get(out))
        return fail(e);
    return true;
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
bool Decoder::readParsed(od::value &value, T &out, Parse parse, const char *expected,
                         const char *valid)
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

} // namespace tavlo::decoding
