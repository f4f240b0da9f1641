/*
 * Turns untrusted text into something printable: the string is taken apart into code points, those
 * mustEscape() picks are spelled out in ASCII, and the others pass unchanged. quotedFromFile()
 * cuts before it escapes, so the limit counts input bytes and the result can be longer.
 */
#include "model/ShownText.h"

#include <QList>

namespace tavlo {

namespace {

bool mustEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) // C0, DEL and C1 controls (CSI is 0x9b)
            || c == 0x061c || c == 0x200e || c == 0x200f // direction marks
            || c == 0x2028 || c == 0x2029 // line and paragraph separators
            || (c >= 0x202a && c <= 0x202e) // embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069); // isolates
}

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case '\n':
        out += QLatin1StringView("\\n");
        return;
    case '\r':
        out += QLatin1StringView("\\r");
        return;
    case '\t':
        out += QLatin1StringView("\\t");
        return;
    default:
        break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString escapedForDisplay(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Code points rather than UTF-16 units, so a surrogate pair stays together.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (mustEscape(c))
            appendEscaped(out, c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString quotedFromFile(std::string_view utf8)
{
    const bool cut = utf8.size() > shownTextLimit;
    if (cut) {
        // Reading utf8[end] is in range since the text is longer than the limit. A three-byte
        // character at bytes 63 to 65 moves the cut from 64 to 63.
        std::size_t end = shownTextLimit;
        // Back off continuation bytes so the cut falls between characters.
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xc0) == 0x80)
            --end;
        utf8 = utf8.substr(0, end);
    }
    QString shown = escapedForDisplay(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    if (cut)
        shown += QChar(0x2026);
    return shown;
}

} // namespace tavlo
