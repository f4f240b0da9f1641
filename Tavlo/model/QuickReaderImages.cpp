#include "model/QuickReaderParts.h"

#include "base/FreshMemory.h"
#include "model/Base64.h"
#include "model/BoardLimits.h"
#include "model/UuidText.h"

namespace tavlo::quick {

namespace {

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

} // namespace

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
        case ImageKeys::Id:
            return parsed(image.id, parseUuid);
        case ImageKeys::Png:
            return readPng(image.png);
        case ImageKeys::X:
            return number(image.x);
        case ImageKeys::Y:
            return number(image.y);
        case ImageKeys::Width:
            return readImageSide(image.width);
        case ImageKeys::Height:
            return readImageSide(image.height);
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
    while (!(quote = static_cast<const char *>(
                     std::memchr(searched, '"', std::size_t(m_end - searched))))) {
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
        const auto *close =
                static_cast<const char *>(std::memchr(open + 1, '"', std::size_t(end - open - 1)));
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
        const auto *open =
                static_cast<const char *>(memrchr(begin, '"', std::size_t(close - begin)));
        if (!open || isStrokeKey(open, close))
            return nullptr;
        if (isImagesKey(open, close))
            return open;
        p = open;
    }
    return nullptr;
}

} // namespace tavlo::quick
