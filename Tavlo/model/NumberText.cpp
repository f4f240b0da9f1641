#include "model/NumberText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavlo {

namespace {

// Values below this with at most this many decimals are written here: the scaled mantissa
// stays under 10^15. Two decimals of at most 15 significant digits never round to the same
// double, so a decimal of that size that rounds to the value is its only text of 15
// digits or fewer, hence the shortest.
constexpr double shortLimit = 1e8;
constexpr int fractionDigits = 7;
constexpr double fractionScale = 1e7;

// The eight decimal digits of n < 10^8, most significant in the lowest byte, one digit
// (0-9) per byte: four numbers of two digits, then eight of one, all in one word.
std::uint64_t eightDigits(std::uint32_t n)
{
    const std::uint64_t fours = (n / 10'000) | (std::uint64_t(n % 10'000) << 32);
    const std::uint64_t hundreds = ((fours * 10'486) >> 20) & 0x0000'007F'0000'007F;
    const std::uint64_t twos = hundreds | ((fours - 100 * hundreds) << 16);
    const std::uint64_t tens = ((twos * 103) >> 10) & 0x000F'000F'000F'000F;
    return tens | ((twos - 10 * tens) << 8);
}

// The same for n < 10^4, in four bytes.
std::uint32_t fourDigits(std::uint32_t n)
{
    const std::uint32_t hundreds = (n * 5'243) >> 19;
    const std::uint32_t twos = hundreds | ((n - 100 * hundreds) << 16);
    const std::uint32_t tens = ((twos * 103) >> 10) & 0x000F'000F;
    return tens | ((twos - 10 * tens) << 8);
}

// Stores digits as made above, one per byte, as characters in the order they are read.
template <typename Word> void storeDigits(char *out, Word digits)
{
    digits += Word(0x3030'3030'3030'3030); // '0' in every byte
    if constexpr (std::endian::native == std::endian::big)
        digits = sizeof digits == 8  ? Word(__builtin_bswap64(digits))
                : sizeof digits == 4 ? Word(__builtin_bswap32(std::uint32_t(digits)))
                                     : Word(__builtin_bswap16(std::uint16_t(digits)));
    std::memcpy(out, &digits, sizeof digits);
}

// Whole numbers under 10^4 and decimals of one or two places, the usual short decimals of a
// board (a quarter point, a pressure in hundredths), take the short ways below.
char *writeWhole(std::uint32_t whole, char *out)
{
    if (whole == 0) {
        *out = '0';
        return out + 1;
    }
    if (whole < 10'000) {
        const std::uint32_t digits = fourDigits(whole);
        const int leadingZeros = std::countr_zero(digits) / 8;
        storeDigits(out, digits >> (8 * leadingZeros));
        return out + 4 - leadingZeros;
    }
    const std::uint64_t digits = eightDigits(whole);
    const int leadingZeros = std::countr_zero(digits) / 8;
    storeDigits(out, digits >> (8 * leadingZeros));
    return out + 8 - leadingZeros;
}

// The point and the decimals of fraction / 10^7, without the zeros at the end.
char *writeFraction(std::uint32_t fraction, char *out)
{
    *out++ = '.';
    if (fraction % 100'000 == 0) {
        const std::uint32_t hundredths = fraction / 100'000;
        const std::uint32_t tenths = (hundredths * 103) >> 10;
        const auto digits = std::uint16_t(tenths | ((hundredths - 10 * tenths) << 8));
        storeDigits(out, digits);
        return out + 2 - (hundredths == 10 * tenths ? 1 : 0);
    }
    // Seven decimals and a zero after them, the zeros at the end then dropped.
    const std::uint64_t digits = eightDigits(fraction * 10);
    storeDigits(out, digits);
    return out + 8 - std::countl_zero(digits) / 8;
}

// `magnitude` when it is a decimal of at most seven decimals under 10^8 that the general
// conversion writes without an exponent; null otherwise. Stores up to 17 characters.
char *writeShortDecimal(double magnitude, char *out)
{
    if (!(magnitude < shortLimit))
        return nullptr;
    const double scaled = magnitude * fractionScale;
    // Rounds to the nearest integer: below 2^52 adding 2^52 leaves no fraction bits.
    const double rounded = (scaled + 0x1p52) - 0x1p52;
    // Where the decimal exists the product is within about one ulp of it; a long number is
    // turned away here, before the exact check.
    if (std::abs(scaled - rounded) > scaled * 0x1p-50)
        return nullptr;
    // Both operands are exact and the quotient correctly rounded: equal means the decimal
    // reads back as the value.
    if (rounded / fractionScale != magnitude)
        return nullptr;
    const auto mantissa = static_cast<std::uint64_t>(rounded);
    const auto whole = static_cast<std::uint32_t>(mantissa / 10'000'000);
    const auto fraction = static_cast<std::uint32_t>(mantissa % 10'000'000);
    // Where the exponent form is shorter: five trailing zeros or more, three zeros or more
    // after the point.
    if (fraction == 0 ? whole % 100'000 == 0 && whole != 0 : whole == 0 && fraction < 10'000)
        return nullptr;
    out = writeWhole(whole, out);
    return fraction == 0 ? out : writeFraction(fraction, out);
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
