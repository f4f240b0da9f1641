#include "model/QuickReaderParts.h"

#include "base/FreshMemory.h"
#include "model/BoardLimits.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavlo::quick {

namespace {

// Powers of ten a double holds exactly.
constexpr double exactPowersOfTen[] = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// For dividing by 5^n (n = 1...7) exactly: n is a multiple of d = 5^n exactly when
// n * inverse(d) (mod 2^64) is at most (2^64 - 1) / d, and that product is then n / d.
struct ExactDivisor {
    std::uint64_t inverse;
    std::uint64_t maxQuotient;
    double scale; // 2^-n
};

constexpr ExactDivisor exactDivisor(int n)
{
    std::uint64_t d = 1;
    double scale = 1;
    for (int i = 0; i < n; ++i) {
        d *= 5;
        scale /= 2;
    }
    std::uint64_t inverse = d; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - d * inverse;
    return { inverse, ~std::uint64_t(0) / d, scale };
}

constexpr ExactDivisor exactDivisors[] = { exactDivisor(0), exactDivisor(1), exactDivisor(2),
                                           exactDivisor(3), exactDivisor(4), exactDivisor(5),
                                           exactDivisor(6), exactDivisor(7) };
static_assert(exactDivisors[3].inverse * 125 == 1);

// Other writers' shortest forms of doubles have 16 or 17 digits, whose mantissa is beyond
// 2^53. Up to 19 digits fit the 64-bit significand of the x87 extended type exactly, and
// so do the powers of ten up to 10^27: one operation there is off by at most half a unit
// of its last place, and rounding that to a double is then correct unless it lies exactly
// halfway between two doubles, which is left to the exact conversion.
std::optional<double> extendedFastPath(std::uint64_t mantissa, long scale)
{
#if defined(__x86_64__)
    static_assert(std::numeric_limits<long double>::digits == 64);
    static constexpr long double powers[] = { 1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                              1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L };
    if (mantissa == 0 || scale < -27 || scale > 27)
        return std::nullopt;
    const long double m = static_cast<long double>(mantissa);
    const long double value = scale < 0 ? m / powers[-scale] : m * powers[scale];
    std::uint64_t significand;
    std::memcpy(&significand, &value, sizeof significand);
    if ((significand & 0x7FF) == 0x400)
        return std::nullopt;
    const double rounded = static_cast<double>(value);
    if (std::fpclassify(rounded) != FP_NORMAL)
        return std::nullopt;
    return rounded;
#else
    (void)mantissa;
    (void)scale;
    return std::nullopt;
#endif
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// How many of the eight characters in `word` (in memory order) are digits before the first
// one that is not. A carry out of a non-digit only reaches the characters after it.
int leadingDigits(std::uint64_t word)
{
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t zeros = 0x3030303030303030u;
    const std::uint64_t other =
            ((word & high) ^ zeros) | (((word + 0x0606060606060606u) & high) ^ zeros);
    return other ? __builtin_ctzll(other) / 8 : 8;
}

// The value of the first `count` (1...8) digits of `word`, all eight converted at once.
std::uint64_t digitsValue(std::uint64_t word, int count)
{
    std::uint64_t value = (word - 0x3030303030303030u) << (8 * (8 - count));
    value = value * 10 + (value >> 8);
    value = (((value & 0x000000FF000000FFu) * (100 + (1000000ULL << 32)))
             + (((value >> 16) & 0x000000FF000000FFu) * (1 + (10000ULL << 32))))
            >> 32;
    return std::uint32_t(value);
}

// Samples are gathered in a reused buffer and kept in one of their exact size.
SampleVector exactCopy(const SampleVector &samples)
{
    SampleVector copy;
    copy.reserve(samples.size());
    if (samples.size() >= 1024)
        prefault(reinterpret_cast<char *>(copy.data()), samples.size() * sizeof(Sample));
    copy.assign(samples.begin(), samples.end());
    return copy;
}

} // namespace

// The JSON grammar exactly. A value is taken only where it is bound to equal the strict
// reader's: by the exact fast method (at most 19 digits, a mantissa within 2^53 and a power
// of ten a double holds) or, for longer forms, by a correctly rounded conversion that lands
// on a normal number. Subnormals, underflow and overflow are left to the strict reader.
bool Reader::number(double &out)
{
    space();
    if (m_end - m_p >= 32 && shortNumber(out))
        return true;
    const char *end = longNumber(out);
    if ((!end || end == m_end) && m_end != m_textEnd) [[unlikely]] {
        // The number may run on past the text read so far: read again once all of it is there.
        const char *p = m_p;
        for (;;) {
            while (p < m_end
                   && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+'
                       || *p == '-'))
                ++p;
            if (p < m_end || !refill(2 * std::size_t(m_end - m_p) + arrivalLookahead))
                break;
        }
        end = longNumber(out);
    }
    if (!end)
        return false;
    m_p = end;
    return true;
}

// Returns the end of the number, or null if there is none to take.
const char *Reader::longNumber(double &out) const
{
    const char *const start = m_p;
    const char *p = m_p;
    const bool negative = p < m_end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    const char *digits = p;
    if (p < m_end && *p == '0') {
        ++p;
    } else {
        if (p == m_end || !isDigit(*p))
            return nullptr;
        p = readDigits(p, mantissa);
    }
    std::size_t digitCount = std::size_t(p - digits);
    std::size_t fractionDigits = 0;
    if (p < m_end && *p == '.') {
        ++p;
        const char *fraction = p;
        p = readDigits(p, mantissa);
        fractionDigits = std::size_t(p - fraction);
        if (fractionDigits == 0)
            return nullptr;
        digitCount += fractionDigits;
    }
    long exponent = 0;
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < m_end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (p == m_end || !isDigit(*p))
            return nullptr;
        while (p < m_end && isDigit(*p)) {
            if (exponent < 100'000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (digitCount <= 19) {
        const long scale = exponent - long(fractionDigits);
        if (mantissa <= (std::uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            double value = double(mantissa);
            value = scale < 0 ? value / exactPowersOfTen[-scale] : value * exactPowersOfTen[scale];
            out = negative ? -value : value;
            return p;
        }
        if (std::optional<double> value = extendedFastPath(mantissa, scale)) {
            out = negative ? -*value : *value;
            return p;
        }
    }
    double value = 0;
    const std::from_chars_result result = std::from_chars(start, p, value);
    if (result.ec != std::errc() || result.ptr != p || std::fpclassify(value) != FP_NORMAL)
        return nullptr;
    out = value;
    return p;
}

// Eight characters at a time: other writers' full-precision doubles have 16 or 17 digits.
const char *Reader::readDigits(const char *p, std::uint64_t &mantissa) const
{
    while (m_end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const int count = leadingDigits(word);
        if (count == 0)
            return p;
        static constexpr std::uint64_t scales[] = { 1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000 };
        mantissa = mantissa * scales[count] + digitsValue(word, count);
        p += count;
        if (count < 8)
            return p;
    }
    while (p < m_end && isDigit(*p))
        mantissa = mantissa * 10 + std::uint64_t(*p++ - '0');
    return p;
}

// Most numbers on a board: up to seven digits on either side of the point and no
// exponent, read eight characters at a time without a branch per digit. Gives up on
// anything else (the caller then reads the number digit by digit), and needs 32
// characters of text ahead.
bool Reader::shortNumber(double &out)
{
    const char *p = m_p;
    const bool negative = *p == '-';
    p += negative;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const int whole = leadingDigits(word);
    if (whole == 0 || whole == 8 || (whole > 1 && *p == '0'))
        return false;
    std::uint64_t mantissa = digitsValue(word, whole);
    p += whole;
    int fraction = 0;
    if (*p == '.') {
        std::memcpy(&word, p + 1, sizeof word);
        fraction = leadingDigits(word);
        if (fraction == 0 || fraction == 8)
            return false;
        mantissa =
                mantissa * std::uint64_t(exactPowersOfTen[fraction]) + digitsValue(word, fraction);
        p += 1 + fraction;
    }
    if (*p == 'e' || *p == 'E')
        return false;
    // Under 10^14 and divided by at most 10^7: exact operands, one rounding. Where 5^n
    // divides the digits (quarter points do) the value is exact and needs no division.
    double value;
    const ExactDivisor &divisor = exactDivisors[fraction];
    const std::uint64_t quotient = mantissa * divisor.inverse;
    if (quotient <= divisor.maxQuotient)
        value = double(quotient) * divisor.scale;
    else
        value = double(mantissa) / exactPowersOfTen[fraction];
    out = negative ? -value : value;
    m_p = p;
    return true;
}

bool Reader::readStrokes(InkList &strokes)
{
    return readArray([&] {
        Ink ink;
        if (!readStroke(ink))
            return false;
        strokes.push_back(std::move(ink));
        doneBefore();
        return true;
    });
}

bool Reader::readStroke(Ink &ink)
{
    return readObject<StrokeKeys>([&](std::size_t key, std::string_view) {
        switch (key) {
        case StrokeKeys::ToolKey:
            return parsed(ink.tool, toolFromRawValue);
        case StrokeKeys::Color:
            return readColor(ink.color);
        case StrokeKeys::Width:
            return number(ink.width) && isInkWidth(ink.width);
        case StrokeKeys::Angle:
            return number(ink.angle);
        case StrokeKeys::Samples:
            if (!readSamples(m_scratch))
                return false;
            ink.setSamples(exactCopy(m_scratch));
            return true;
        }
        Q_UNREACHABLE();
        return false;
    });
}

bool Reader::readColor(std::array<double, 4> &color)
{
    if (!consume('['))
        return false;
    for (std::size_t i = 0; i < color.size(); ++i) {
        if ((i > 0 && !consume(',')) || !number(color[i]) || !isUnitFraction(color[i]))
            return false;
    }
    return consume(']');
}

// The million-sample part of a large board. Samples as this program writes them are
// matched whole; other writers' spacing and key order are read key by key.
bool Reader::readSamples(SampleVector &samples)
{
    samples.clear();
    return readArray([&] {
        Sample sample;
        if (!writtenSample(sample) && !readSample(sample))
            return false;
        samples.push_back(sample);
        return true;
    });
}

bool Reader::readSample(Sample &sample)
{
    return readObject<SampleKeys>([&](std::size_t key, std::string_view) {
        switch (key) {
        case SampleKeys::X:
            return number(sample.x);
        case SampleKeys::Y:
            return number(sample.y);
        case SampleKeys::Pressure:
            return number(sample.pressure) && isUnitFraction(sample.pressure);
        }
        Q_UNREACHABLE();
        return false;
    });
}

// A number inside a sample written without spaces: the short forms at once, and the 16 or
// 17 digits other writers give coordinates without going back to read the sample again key
// by key, which cost a board written that way a fifth of its reading time. A number that
// ends near the end of the text read so far is left to number(), which waits for the rest.
bool Reader::tightNumber(double &out)
{
    if (m_end - m_p < 32)
        return false;
    if (shortNumber(out))
        return true;
    const char *end = longNumber(out);
    if (!end || m_end - end < 64)
        return false;
    m_p = end;
    return true;
}

// A sample with this program's keys in its order and no spaces, as it and other compact
// writers write it; on anything else nothing is taken and the caller reads the sample
// token by token.
bool Reader::writtenSample(Sample &sample)
{
    static constexpr KeyText x = keyText("{", SampleKeys::names[SampleKeys::X]);
    static constexpr KeyText y = keyText(",", SampleKeys::names[SampleKeys::Y]);
    static constexpr KeyText pressure = keyText(",", SampleKeys::names[SampleKeys::Pressure]);
    if (m_end - m_p < 128 || std::memcmp(m_p, x.text, x.size) != 0)
        return false;
    const char *start = m_p;
    m_p += x.size;
    if (tightNumber(sample.x) && std::memcmp(m_p, y.text, y.size) == 0) {
        m_p += y.size;
        if (tightNumber(sample.y) && std::memcmp(m_p, pressure.text, pressure.size) == 0) {
            m_p += pressure.size;
            if (tightNumber(sample.pressure) && *m_p == '}' && isUnitFraction(sample.pressure)) {
                ++m_p;
                return true;
            }
        }
    }
    m_p = start;
    return false;
}

} // namespace tavlo::quick
