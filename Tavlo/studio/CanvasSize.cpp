#include "studio/CanvasSize.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace tavlo {

QString canvasSideText(double side)
{
    return QString::number(static_cast<qint64>(std::trunc(side)));
}

std::optional<double> readCanvasSide(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading white space; the field must start with the number.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    // The user's locale must not change what a number is.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char *begin = bytes.constData();
    char *end = nullptr;
    const double value = strtod_l(begin, &end, posix);
    if (end != begin + bytes.size())
        return std::nullopt;
    // The range test sees the number as typed: 511.6 is refused although it rounds to 512.
    if (!(value >= minCanvasSide && value <= maxCanvasSide))
        return std::nullopt;
    return std::round(value);
}

} // namespace tavlo
