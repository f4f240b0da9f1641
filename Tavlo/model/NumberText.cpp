#include "model/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tavlo {

namespace {

// Two decimals with at most 15 significant digits never round to the same double, so when
// one of them rounds to the value it is the only text of 15 digits or fewer that reads back
// as it, hence the shortest.
constexpr double shortMantissaLimit = 1e15;
// Beyond this many decimals the value is rarely short; the cost of trying more would fall
// on every long number.
constexpr int maxFractionDigits = 7;
constexpr double powersOfTen[maxFractionDigits + 1] = { 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7 };
constexpr std::uint64_t integerPowersOfTen[16] = { 1,
                                                   10,
                                                   100,
                                                   1'000,
                                                   10'000,
                                                   100'000,
                                                   1'000'000,
                                                   10'000'000,
                                                   100'000'000,
                                                   1'000'000'000,
                                                   10'000'000'000,
                                                   100'000'000'000,
                                                   1'000'000'000'000,
                                                   10'000'000'000'000,
                                                   100'000'000'000'000,
                                                   1'000'000'000'000'000 };

int digitCount(std::uint64_t n)
{
    int count = 1;
    while (count < 16 && n >= integerPowersOfTen[count])
        ++count;
    return count;
}

// Writes the `count` last digits of n, ending just before `end`.
void writeDigitsBefore(char *end, std::uint64_t n, int count)
{
    for (int i = 0; i < count; ++i) {
        *--end = char('0' + n % 10);
        n /= 10;
    }
}

// `magnitude` as mantissa / 10^fraction with the fewest digits, when there is such a
// decimal of at most 15 digits and few decimals; null otherwise.
char *writeShortDecimal(double magnitude, char *out)
{
    for (int fraction = 0; fraction <= maxFractionDigits; ++fraction) {
        const double scaled = magnitude * powersOfTen[fraction];
        if (!(scaled < shortMantissaLimit))
            return nullptr;
        // Rounds to the nearest integer: below 2^52 adding 2^52 leaves no fraction bits.
        const double rounded = (scaled + 0x1p52) - 0x1p52;
        // Where the decimal exists the product is within about one ulp of it; anything
        // further off is not worth the exact check.
        if (std::abs(scaled - rounded) > scaled * 0x1p-50)
            continue;
        // Both operands are exact and the quotient is correctly rounded: equal means the
        // decimal reads back as the value.
        if (rounded / powersOfTen[fraction] != magnitude)
            continue;
        const auto mantissa = static_cast<std::uint64_t>(rounded);
        const int digits = digitCount(mantissa);
        if (fraction == 0) {
            // Five trailing zeros or more may be shorter in the exponent form.
            if (mantissa != 0 && mantissa % 100'000 == 0)
                return nullptr;
            writeDigitsBefore(out + digits, mantissa, digits);
            return out + digits;
        }
        // A trailing zero would mean a shorter form was passed over; and three zeros or more
        // after the point may be shorter in the exponent form.
        if (mantissa % 10 == 0 || fraction - digits > 2)
            return nullptr;
        if (digits > fraction) {
            char *end = out + digits + 1;
            writeDigitsBefore(end, mantissa, fraction);
            end[-fraction - 1] = '.';
            writeDigitsBefore(end - fraction - 1, mantissa / integerPowersOfTen[fraction], digits - fraction);
            return end;
        }
        char *end = out + fraction + 2;
        out[0] = '0';
        out[1] = '.';
        for (int i = 0; i < fraction - digits; ++i)
            out[2 + i] = '0';
        writeDigitsBefore(end, mantissa, digits);
        return end;
    }
    return nullptr;
}

} // namespace

char *writeNumber(double value, char *out)
{
    if (std::isfinite(value)) {
        char *digits = out + (std::signbit(value) ? 1 : 0);
        if (char *end = writeShortDecimal(std::abs(value), digits)) {
            if (digits != out)
                *out = '-';
            return end;
        }
    }
    return std::to_chars(out, out + maxNumberLength, value).ptr;
}

} // namespace tavlo
