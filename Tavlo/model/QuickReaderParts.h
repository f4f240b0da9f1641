#pragma once

// The quick reader's parts, shared by the files that hold them: QuickBoardReader.cpp (the
// root object and where it starts), QuickReaderSamples.cpp (numbers, strokes and samples)
// and QuickReaderImages.cpp (images and finding them).

#include "model/QuickBoardReader.h"

#include "model/BoardKeys.h"
#include "model/BoardLimits.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavlo::quick {

// Below this the second thread costs more than it saves.
inline constexpr std::size_t imageThreadThreshold = 1 << 20;
// Text asked for ahead of the position while the text still arrives: more than the longest
// stretch the fast paths look at without asking (a sample as this program writes it).
inline constexpr std::size_t arrivalLookahead = 4096;
inline constexpr KeyText imagesKeyText = keyText("", RootKeys::names[RootKeys::Images], "");
inline constexpr std::string_view imagesKey = imagesKeyText;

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
        const std::size_t wanted =
                std::min(std::size_t(m_p - m_begin) + ahead, std::size_t(m_textEnd - m_begin));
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
        return std::size_t(m_end - m_p) >= text.size()
                && std::memcmp(m_p, text.data(), text.size()) == 0;
    }
    // A quoted key with its colon; `quoted` includes the quotes.
    bool field(std::string_view quoted) { return word(quoted) && consume(':'); }

    bool string(std::string_view &out);
    // A string that `parse` accepts, its result stored in `out`.
    template <typename T, typename Parse> bool parsed(T &out, Parse parse)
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
    template <typename Keys, typename ReadField> bool readObject(ReadField &&readField);
    // Reads an array, each element by `readElement`.
    template <typename ReadElement> bool readArray(ReadElement &&readElement);

    bool readStrokes(InkList &strokes);
    bool readStroke(Ink &ink);
    bool readColor(std::array<double, 4> &color);
    bool readSamples(SampleVector &samples);
    bool tightNumber(double &out);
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
inline bool Reader::string(std::string_view &out)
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

inline bool Reader::boolean(bool &out)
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

template <typename Keys, typename ReadField> bool Reader::readObject(ReadField &&readField)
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

template <typename ReadElement> bool Reader::readArray(ReadElement &&readElement)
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

// Where the root object's "images" key probably is; see QuickReaderImages.cpp.
const char *findImagesKey(const char *begin, const char *end, bool whole, bool &beforeStrokes);

} // namespace tavlo::quick
