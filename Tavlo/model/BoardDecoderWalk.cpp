/*
 * Holds the parts of the strict walk that the readers of strokes and images share: naming the
 * place of an error, recording it, and passing over values nobody uses. The fail functions return
 * false, so a reader can return their result directly and the failure travels up through its
 * callers. The place comes from the chain of Within frames at m_within, so the message must be
 * built before those frames unwind.
 */
#include "model/BoardDecoderWalk.h"

namespace tavlo::decoding {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Moves i through the token in grammar order: sign, whole part, fraction, exponent. "1e400 "
// passes, while "-", "1." and "1e" fail because digits() wants at least one digit.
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
    // A leading zero stands alone: in "01" the scan stops after the 0, and the 1 left over fails
    // the last test.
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

QString Decoder::where() const
{
    if (!m_within)
        return QStringLiteral("the board");
    std::vector<const Within *> steps;
    // The chain runs from the innermost step outward, so it is collected and then walked
    // backwards. Steps strokes, 2 and color give strokes[2].color.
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

QString jsonProblem(error_code code)
{
    // Cases that set text share the sentence at the end; the others return a whole sentence of
    // their own.
    const char *text = nullptr;
    switch (code) {
    case simdjson::EMPTY:
        return QStringLiteral("The file is empty.");
    case simdjson::UTF8_ERROR:
        return QStringLiteral("The file is not a board: it is not UTF-8 text.");
    case simdjson::UNESCAPED_CHARS:
        text = "a text value holds control characters";
        break;
    case simdjson::UNCLOSED_STRING:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        return QStringLiteral("The file is cut short: the board's JSON text ends too early.");
    case simdjson::TAPE_ERROR:
        text = "brackets, braces, commas or colons are missing or out of place";
        break;
    case simdjson::STRING_ERROR:
        text = "a text value is malformed";
        break;
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
        text = "a number is malformed";
        break;
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
        text = "a word other than true, false or null stands where a value belongs";
        break;
    case simdjson::DEPTH_ERROR:
        return QStringLiteral("The file nests its values too deeply to be a board.");
    case simdjson::TRAILING_CONTENT:
        return QStringLiteral("The file goes on after the end of the board.");
    case simdjson::MEMALLOC:
        return QStringLiteral("There was not enough memory to read the board.");
    case simdjson::CAPACITY:
        return QStringLiteral("The file is too large to be read as a board.");
    default:
        return QStringLiteral("The file is not valid JSON (%1).")
                .arg(QString::fromUtf8(simdjson::error_message(code)));
    }
    return QStringLiteral("The file is not valid JSON: %1.").arg(QLatin1StringView(text));
}

bool Decoder::fail(error_code code)
{
    return failWith(code, jsonProblem(code));
}

bool Decoder::failWith(error_code code, const QString &message)
{
    // The first error wins, so a caller further up that fails again cannot replace the message
    // closest to the cause.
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
    return failWith(code,
                    QStringLiteral("The value at %1 should be %2.")
                            .arg(where(), QLatin1StringView(expected)));
}

// readFields calls this after its loop, when the last field's Within is gone, so where() names the
// object that lacks the key and not a field in it.
bool Decoder::failMissing(std::string_view key)
{
    return failWith(simdjson::NO_SUCH_FIELD,
                    QStringLiteral("The key \"%1\" is missing in %2.")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), where()));
}

// Reads a value nobody uses, only to hold it to the JSON grammar.
bool Decoder::skip(od::value &value, int depth)
{
    // Each array or object adds one level, which bounds this function's own recursion too. A value
    // at depth 512 is read, one at 513 is refused.
    if (depth > maxNesting)
        return fail(simdjson::DEPTH_ERROR);
    // The type is told from the value's first character alone, so each case below still has to
    // read the value to find bad syntax.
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
            // No Within is added for nested elements, so a message from in here names the unknown
            // key that led to skip.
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
            // The name is unused, but key() checks its escapes.
            std::string_view name;
            if (!key(field, name) || !skip(field.value(), depth + 1))
                return false;
        }
        return true;
    }
    case od::json_type::number: {
        // Any number the grammar allows, even one beyond a double's range: nobody reads it.
        double ignored;
        const error_code e = value.get_double().get(ignored);
        // Unlike number(), this does not mark the board invalid for a value such as 1e400.
        if (e == simdjson::NUMBER_ERROR && isJsonNumber(value.raw_json_token()))
            return true;
        return !e || failType(e, "a number");
    }
    case od::json_type::string: {
        std::string_view ignored;
        // Fetching the string unescapes it, which is what finds a bad escape.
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
        // A word that begins like null but is not null can get this far, and it is a syntax error.
        return null || fail(simdjson::N_ATOM_ERROR);
    }
    }
    // Each case above returns, so this is left for a type the switch does not name.
    return fail(simdjson::TAPE_ERROR);
}

} // namespace tavlo::decoding
