#include "model/QuickBoardReader.h"

#include "base/Workers.h"
#include "model/Base64.h"
#include "model/BoardKeys.h"
#include "model/BoardLimits.h"
#include "base/FreshMemory.h"
#include "model/UuidText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>


namespace tavlo {

namespace {

// Below this the second thread costs more than it saves.
constexpr std::size_t imageThreadThreshold = 1 << 20;
// Text asked for ahead of the position while the text still arrives: more than the longest
// stretch the fast paths look at without asking (a sample as this program writes it).
constexpr std::size_t arrivalLookahead = 4096;
constexpr KeyText imagesKeyText = keyText("", RootKeys::names[RootKeys::Images], "");
constexpr std::string_view imagesKey = imagesKeyText;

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
    const std::uint64_t other = ((word & high) ^ zeros) | (((word + 0x0606060606060606u) & high) ^ zeros);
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

// Base64 text with each "/" written as "\/"; false on any other escape.
bool unescapeSlashes(std::string_view text, std::string &out)
{
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size() || text[i + 1] != '/')
            return false;
        out += '/';
        ++i;
    }
    return true;
}

// What the image thread read. `start` and `beforeStrokes` are set before it starts; the rest
// is read only once it is joined.
struct ImageList {
    const char *start = nullptr;
    bool beforeStrokes = false;
    std::optional<std::vector<BoardImage>> images;
    const char *end = nullptr;
    bool ok = false;
};

class Reader
{
public:
    // `at` lies within [begin, end); with `arrival`, only the text it reports is read.
    Reader(const char *begin, const char *at, const char *end, TextRelease *release,
           TextArrival *arrival, std::stop_token stop = {})
        : m_p(at), m_end(arrival ? at : end), m_begin(begin), m_textEnd(end),
          m_stop(std::move(stop)), m_release(release), m_arrival(arrival),
          m_released(release ? alignUp(at, release->granule()) : nullptr)
    {
        refill(arrivalLookahead);
    }

    const char *position() const { return m_p; }

    bool readRoot(Board &board, std::jthread &imageThread, ImageList &imagesRead);
    // Past one value without reading it: where it really ends is for another reader to say.
    bool skipValue();
    // From the "images" key to the end of its value.
    bool readImagesField(std::optional<std::vector<BoardImage>> &images);

private:
    // Every token is read after this, so a token that is cut off where the text read so far
    // ends is at most `arrivalLookahead` long; what then follows it does not fit the grammar,
    // and the reader gives up rather than take a wrong value.
    void space()
    {
        if (std::size_t(m_end - m_p) < arrivalLookahead) [[unlikely]]
            refill(arrivalLookahead);
        for (;;) {
            while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
                ++m_p;
            if (m_p < m_end || !refill(arrivalLookahead))
                return;
        }
    }
    // Makes at least `ahead` bytes after the position readable, as far as the text goes;
    // false when nothing more became readable.
    bool refill(std::size_t ahead)
    {
        if (!m_arrival || m_end == m_textEnd)
            return false;
        const std::size_t wanted = std::min(std::size_t(m_p - m_begin) + ahead, std::size_t(m_textEnd - m_begin));
        const char *end = m_begin + m_arrival->waitFor(wanted);
        if (end <= m_end)
            return false;
        m_end = std::min(end, m_textEnd);
        return true;
    }
    bool consume(char c)
    {
        space();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    // The next token is `c`; taken if so.
    bool next(char c)
    {
        space();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool word(std::string_view text)
    {
        space();
        if (!startsWith(text))
            return false;
        m_p += text.size();
        return true;
    }
    bool startsWith(std::string_view text) const
    {
        return std::size_t(m_end - m_p) >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }
    // A quoted key with its colon; `quoted` includes the quotes.
    bool field(std::string_view quoted) { return word(quoted) && consume(':'); }

    bool string(std::string_view &out);
    // A string that `parse` accepts, its result stored in `out`.
    template <typename T, typename Parse>
    bool parsed(T &out, Parse parse)
    {
        std::string_view text;
        if (!string(text))
            return false;
        const std::optional<T> value = parse(text);
        if (value)
            out = *value;
        return value.has_value();
    }
    bool key(std::string_view &out) { return string(out) && consume(':'); }
    bool number(double &out);
    bool shortNumber(double &out);
    const char *longNumber(double &out) const;
    // Appends the digits from `p` on to `mantissa` (which wraps past 19 digits; the caller
    // counts them) and returns the end of the digits.
    const char *readDigits(const char *p, std::uint64_t &mantissa) const;
    bool boolean(bool &out);
    bool null() { return word("null"); }

    // Reads an object whose keys are all in `Keys::names`, each at most once and the
    // required ones present; `readField` reads the value of the key at the given place.
    template <typename Keys, typename ReadField>
    bool readObject(ReadField &&readField);
    // Reads an array, each element by `readElement`.
    template <typename ReadElement>
    bool readArray(ReadElement &&readElement);

    bool readStrokes(InkList &strokes);
    bool readStroke(Ink &ink);
    bool readColor(std::array<double, 4> &color);
    bool readSamples(SampleVector &samples);
    bool writtenSample(Sample &sample);
    bool readSample(Sample &sample);
    bool readImages(std::vector<BoardImage> &images);
    bool readImage(BoardImage &image);
    bool readPng(QByteArray &png);
    bool readImageSide(double &side) { return number(side) && isImageSide(side); }
    bool readCanvasSide(std::optional<double> &side);

    static const char *alignUp(const char *p, std::size_t granule)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        return p + (granule - address % granule) % granule;
    }
    // Everything before the current position has been read for good.
    void doneBefore()
    {
        if (!m_release)
            return;
        const std::size_t granule = m_release->granule();
        const char *upTo = m_p - reinterpret_cast<std::uintptr_t>(m_p) % granule;
        if (upTo > m_released && std::size_t(upTo - m_released) >= 2 * granule) {
            m_release->release(m_released, upTo);
            m_released = upTo;
        }
    }

    const char *m_p;
    const char *m_end; // of the text that can be read now
    const char *m_begin;
    const char *m_textEnd;
    std::stop_token m_stop; // asked when the other reader has given up
    TextRelease *m_release;
    TextArrival *m_arrival;
    const char *m_released; // text before this has been given back
    SampleVector m_scratch;
    qint64 m_imageBytes = 0;
};

// Only plain ASCII without escapes: anything else is left to the strict reader.
bool Reader::string(std::string_view &out)
{
    if (!consume('"'))
        return false;
    const char *start = m_p;
    while (m_p < m_end) {
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            out = std::string_view(start, std::size_t(m_p - start));
            ++m_p;
            return true;
        }
        if (c == '\\' || c < 0x20 || c >= 0x80)
            return false;
        ++m_p;
    }
    return false;
}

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
            while (p < m_end && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-'))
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
        static constexpr std::uint64_t scales[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000 };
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
        mantissa = mantissa * std::uint64_t(exactPowersOfTen[fraction]) + digitsValue(word, fraction);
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

bool Reader::boolean(bool &out)
{
    if (word("true")) {
        out = true;
        return true;
    }
    if (word("false")) {
        out = false;
        return true;
    }
    return false;
}

template <typename Keys, typename ReadField>
bool Reader::readObject(ReadField &&readField)
{
    constexpr unsigned required = (1u << Keys::required) - 1;
    unsigned seen = 0;
    if (!consume('{'))
        return false;
    do {
        std::string_view name;
        if (!key(name))
            return false;
        const bool ok = dispatchKey<Keys>(
                name,
                [&](std::size_t key) {
                    const unsigned bit = 1u << key;
                    if (seen & bit)
                        return false;
                    seen |= bit;
                    return readField(key, name);
                },
                [] { return false; });
        if (!ok)
            return false;
    } while (next(','));
    return consume('}') && (seen & required) == required;
}

bool Reader::readRoot(Board &board, std::jthread &imageThread, ImageList &imagesRead)
{
    const char *skippedImagesEnd = nullptr;
    const bool ok = readObject<RootKeys>([&](std::size_t key, std::string_view name) {
        switch (key) {
        case RootKeys::Version: {
            double version = 0;
            return number(version) && version == 1;
        }
        case RootKeys::Strokes: return readStrokes(board.strokes);
        case RootKeys::Grid: return boolean(board.grid);
        case RootKeys::Dark: {
            bool dark = false;
            return null() || (boolean(dark) && (board.dark = dark, true));
        }
        case RootKeys::Images:
            // The other thread's reading counts only if it started at this very key. Images
            // before the strokes are passed over, and the strokes read while that thread reads
            // the images; the text passed over is not given back, as that thread reads it.
            if (imageThread.joinable() && name.data() - 1 == imagesRead.start) {
                if (imagesRead.beforeStrokes) {
                    if (!skipValue())
                        return false;
                    skippedImagesEnd = m_p;
                    if (m_release)
                        m_released = std::max(m_released, alignUp(m_p, m_release->granule()));
                    return true;
                }
                imageThread.join();
                board.images = std::move(imagesRead.images);
                m_p = imagesRead.end;
                return imagesRead.ok;
            }
            if (imageThread.joinable())
                imageThread.join();
            return null() || readImages(board.images.emplace());
        case RootKeys::CanvasWidth: return readCanvasSide(board.canvasWidth);
        case RootKeys::CanvasHeight: return readCanvasSide(board.canvasHeight);
        }
        Q_UNREACHABLE();
        return false;
    });
    if (!ok)
        return false;
    if (skippedImagesEnd) {
        imageThread.join();
        if (!imagesRead.ok || imagesRead.end != skippedImagesEnd)
            return false;
        board.images = std::move(imagesRead.images);
    }
    space();
    return m_p == m_textEnd;
}

bool Reader::skipValue()
{
    int depth = 0;
    do {
        space();
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '"') {
            // To the first quote that is not escaped.
            for (;;) {
                const auto *quote = static_cast<const char *>(std::memchr(m_p, '"', std::size_t(m_end - m_p)));
                if (!quote) {
                    m_p = m_end;
                    if (!refill(arrivalLookahead))
                        return false;
                    continue;
                }
                const char *slashes = quote;
                while (slashes > m_p && slashes[-1] == '\\')
                    --slashes;
                m_p = quote + 1;
                if ((quote - slashes) % 2 == 0)
                    break;
            }
        } else if (c != ',' && c != ':') {
            while (m_p < m_end && !std::strchr(",:[]{}\" \n\r\t", *m_p))
                ++m_p;
        }
    } while (depth > 0);
    return depth == 0;
}

bool Reader::readCanvasSide(std::optional<double> &side)
{
    if (null())
        return true;
    double value = 0;
    if (!number(value) || !isCanvasSide(value))
        return false;
    side = value;
    return true;
}

template <typename ReadElement>
bool Reader::readArray(ReadElement &&readElement)
{
    if (!consume('['))
        return false;
    if (next(']'))
        return true;
    do {
        if (!readElement())
            return false;
    } while (next(','));
    return consume(']');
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
        case StrokeKeys::ToolKey: return parsed(ink.tool, toolFromRawValue);
        case StrokeKeys::Color: return readColor(ink.color);
        case StrokeKeys::Width: return number(ink.width) && isInkWidth(ink.width);
        case StrokeKeys::Angle: return number(ink.angle);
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
        case SampleKeys::X: return number(sample.x);
        case SampleKeys::Y: return number(sample.y);
        case SampleKeys::Pressure: return number(sample.pressure) && isUnitFraction(sample.pressure);
        }
        Q_UNREACHABLE();
        return false;
    });
}

// A sample exactly as this program writes it, short numbers included; on anything else
// nothing is taken and the caller reads the sample token by token.
bool Reader::writtenSample(Sample &sample)
{
    static constexpr KeyText x = keyText("{", SampleKeys::names[SampleKeys::X]);
    static constexpr KeyText y = keyText(",", SampleKeys::names[SampleKeys::Y]);
    static constexpr KeyText pressure = keyText(",", SampleKeys::names[SampleKeys::Pressure]);
    if (m_end - m_p < 128 || std::memcmp(m_p, x.text, x.size) != 0)
        return false;
    const char *start = m_p;
    m_p += x.size;
    if (shortNumber(sample.x) && std::memcmp(m_p, y.text, y.size) == 0) {
        m_p += y.size;
        if (shortNumber(sample.y) && std::memcmp(m_p, pressure.text, pressure.size) == 0) {
            m_p += pressure.size;
            if (shortNumber(sample.pressure) && *m_p == '}' && isUnitFraction(sample.pressure)) {
                ++m_p;
                return true;
            }
        }
    }
    m_p = start;
    return false;
}

bool Reader::readImagesField(std::optional<std::vector<BoardImage>> &images)
{
    if (!word(imagesKey) || !consume(':'))
        return false;
    if (null())
        return true;
    return readImages(images.emplace());
}

bool Reader::readImages(std::vector<BoardImage> &images)
{
    return readArray([&] {
        if (images.size() >= std::size_t(maxImageCount) || m_stop.stop_requested()
            || !readImage(images.emplace_back()))
            return false;
        doneBefore();
        return true;
    });
}

bool Reader::readImage(BoardImage &image)
{
    return readObject<ImageKeys>([&](std::size_t key, std::string_view) {
        switch (key) {
        case ImageKeys::Id: return parsed(image.id, parseUuid);
        case ImageKeys::Png: return readPng(image.png);
        case ImageKeys::X: return number(image.x);
        case ImageKeys::Y: return number(image.y);
        case ImageKeys::Width: return readImageSide(image.width);
        case ImageKeys::Height: return readImageSide(image.height);
        }
        Q_UNREACHABLE();
        return false;
    });
}

bool Reader::readPng(QByteArray &png)
{
    if (!consume('"'))
        return false;
    // The Base64 alphabet holds no quote, backslash, control or non-ASCII character,
    // so text that decodes is a plain string ending at the first quote.
    const char *searched = m_p;
    const char *quote;
    while (!(quote = static_cast<const char *>(std::memchr(searched, '"', std::size_t(m_end - searched))))) {
        searched = m_end;
        if (!refill(std::size_t(m_end - m_p) + arrivalLookahead))
            return false;
    }
    std::string_view text(m_p, std::size_t(quote - m_p));
    // Some writers escape every slash ("\/"); that is the one escape taken here, and only
    // where the string is not cut short by an escaped quote.
    std::string unescaped;
    if (std::memchr(text.data(), '\\', text.size())) {
        if (quote[-1] == '\\' || !unescapeSlashes(text, unescaped))
            return false;
        text = unescaped;
    }
    const std::optional<std::size_t> size = base64DecodedSize(text);
    if (!size || qint64(*size) > maxImageBytes)
        return false;
    png = QByteArray(qsizetype(*size), Qt::Uninitialized);
    prefault(png.data(), *size);
    const bool ok = decodeBase64(text, png.data());
    m_p = quote + 1;
    m_imageBytes += qint64(*size);
    return ok && m_imageBytes <= maxImageBytesPerBoard;
}

// Where the root object's "images" key probably is, found without reading the strokes: a
// board has it either among the few keys before "strokes" or among the image fields after
// the last stroke. Strings are walked from either end, quote to quote (a board this reader
// takes has no escaped quote), and the walk stops at the first key of a stroke. Only a hint:
// the result is used only if it is where the root object's key turns out to be.
// `whole` tells whether [begin, end) is the whole text or only its beginning;
// `beforeStrokes` tells where the key was found.
const char *findImagesKey(const char *begin, const char *end, bool whole, bool &beforeStrokes)
{
    const auto isImagesKey = [&](const char *open, const char *close) {
        if (std::string_view(open + 1, std::size_t(close - open - 1)) != imagesKey.substr(1, 6))
            return false;
        const char *p = close + 1;
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        return p < end && *p == ':';
    };
    const auto isStrokeKey = [](const char *open, const char *close) {
        const std::string_view name(open + 1, std::size_t(close - open - 1));
        return name == RootKeys::names[RootKeys::Strokes]
                || name == StrokeKeys::names[StrokeKeys::Samples]
                || name == SampleKeys::names[SampleKeys::Pressure]
                || name == StrokeKeys::names[StrokeKeys::ToolKey]
                || name == StrokeKeys::names[StrokeKeys::Color]
                || name == StrokeKeys::names[StrokeKeys::Angle];
    };
    // A handful of root keys may come before the strokes.
    const char *p = begin;
    for (int i = 0; i < 16; ++i) {
        const auto *open = static_cast<const char *>(std::memchr(p, '"', std::size_t(end - p)));
        if (!open)
            return nullptr;
        const auto *close = static_cast<const char *>(std::memchr(open + 1, '"', std::size_t(end - open - 1)));
        if (!close || isStrokeKey(open, close))
            break;
        if (isImagesKey(open, close)) {
            beforeStrokes = true;
            return open;
        }
        p = close + 1;
    }
    if (!whole)
        return nullptr;
    // After the strokes: every image has eight strings (six keys, an id and its bytes), and
    // a few root keys may follow the images.
    p = end;
    for (int i = 0; i < 8 * maxImageCount + 32; ++i) {
        const auto *close = static_cast<const char *>(memrchr(begin, '"', std::size_t(p - begin)));
        if (!close)
            return nullptr;
        const auto *open = static_cast<const char *>(memrchr(begin, '"', std::size_t(close - begin)));
        if (!open || isStrokeKey(open, close))
            return nullptr;
        if (isImagesKey(open, close))
            return open;
        p = open;
    }
    return nullptr;
}

} // namespace

std::optional<Board> readBoardQuickly(std::string_view text, TextRelease *release, TextArrival *arrival)
{
    const char *begin = text.data();
    const char *end = begin + text.size();

    // On a large board a second thread finds the images and decodes their bytes while this
    // one reads the strokes. What it read is used only if the root object's "images" key
    // turns out to be exactly where it started.
    ImageList imagesRead;
    std::jthread imageThread;
    if (text.size() >= imageThreadThreshold) {
        // Not started on a machine out of threads: the root's "images" key then reads them.
        // While the text still arrives, only images before the strokes are looked for: the
        // end is not there yet.
        const char *known = arrival ? begin + std::min(arrival->waitFor(arrivalLookahead), text.size()) : end;
        if (const char *found = findImagesKey(begin, known, !arrival, imagesRead.beforeStrokes)) {
            imagesRead.start = found;
            // Text before the strokes is passed over by the other reader meanwhile, so it is not given back.
            TextRelease *imageRelease = imagesRead.beforeStrokes ? nullptr : release;
            imageThread = tryStartThread([&imagesRead, begin, found, end, imageRelease, arrival](std::stop_token stop) {
                Reader reader(begin, found, end, imageRelease, arrival, std::move(stop));
                imagesRead.ok = reader.readImagesField(imagesRead.images);
                imagesRead.end = reader.position();
            });
        }
    }

    Board board;
    Reader reader(begin, begin, end, release, arrival);
    if (!reader.readRoot(board, imageThread, imagesRead))
        return std::nullopt;
    return board;
}

} // namespace tavlo
