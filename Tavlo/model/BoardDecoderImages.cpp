/*
 * Reads a board's image list and turns each image's Base64 text into bytes. readImages hands the
 * array's elements to readImage, which collects the fields and then checks them; readBase64 takes
 * the picture data from the document buffer, which ends at m_end. Two kinds of trouble stay apart:
 * text that cannot be read returns false and ends the walk, while a broken limit marks the board
 * invalid and reading goes on. m_imageBytes carries the total from one image to the next.
 */
#include "model/Base64.h"
#include "model/BoardDecoderWalk.h"
#include "model/BoardLimits.h"
#include "model/UuidText.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tavlo::decoding {

bool Decoder::readImages(od::value &value, std::vector<BoardImage> &images)
{
    if (!readList(value, images, &Decoder::readImage))
        return false;
    // Counted after the whole list is read, so a syntax error in a later image is still the one
    // reported. The detail is kept if no rule was broken earlier.
    if (images.size() > std::size_t(maxImageCount))
        invalidBecause(QStringLiteral("It holds %1 images; a board holds at most %2.")
                               .arg(images.size())
                               .arg(maxImageCount));
    return true;
}

bool Decoder::readImage(od::value &value, BoardImage &image)
{
    // Indexed by key - ImageKeys::X, so the order here must match that of X, Y, Width and Height
    // in ImageKeys.
    static constexpr double BoardImage::*numbers[] = { &BoardImage::x, &BoardImage::y,
                                                       &BoardImage::width, &BoardImage::height };
    const bool ok = readObject<ImageKeys>(value, 5, [&](std::size_t key, od::value &element) {
        if (key == ImageKeys::Id)
            return readParsed(element, image.id, parseUuid, "a UUID string", "a valid UUID");
        if (key == ImageKeys::Png)
            return readBase64(element, image.png);
        return number(element, image.*numbers[key - ImageKeys::X]);
    });
    if (!ok)
        return false;
    // The sum runs over the images this decoder has read so far, so images that each keep to the
    // single limit can together still break the board's.
    m_imageBytes += image.png.size();
    invalidUnless(m_imageBytes <= maxImageBytesPerBoard);
    invalidUnless(image.png.size() <= maxImageBytes);
    invalidUnless(std::isfinite(image.x) && std::isfinite(image.y));
    invalidUnless(isImageSide(image.width));
    invalidUnless(isImageSide(image.height));
    return true;
}

// The bulk of a board is image data, so it is decoded from the document's own bytes; only
// a string with escapes in it (a "\/" some writers put in Base64) is unescaped first.
bool Decoder::readBase64(od::value &value, QByteArray &out)
{
    od::raw_json_string raw;
    if (error_code e = value.get_raw_json_string().get(raw))
        return failType(e, "a Base64 string");
    const char *start = raw.raw();
    const auto *quote =
            static_cast<const char *>(std::memchr(start, '"', std::size_t(m_end - start)));
    if (!quote)
        return fail(simdjson::UNCLOSED_STRING);

    std::string unescaped;
    // With no backslash before it, the first quote closes the string and the text is used in
    // place.
    std::string_view text(start, std::size_t(quote - start));
    if (text.find('\\') != std::string_view::npos) {
        // The first quote may itself be escaped; walk the string properly.
        const char *p = start;
        while (*p != '"') {
            if (*p != '\\') {
                unescaped += *p++;
                continue;
            }
            const char escape = p[1];
            p += 2;
            switch (escape) {
            case '"':
                unescaped += '"';
                break;
            case '\\':
                unescaped += '\\';
                break;
            case '/':
                unescaped += '/';
                break;
            case 'b':
                unescaped += '\b';
                break;
            case 'f':
                unescaped += '\f';
                break;
            case 'n':
                unescaped += '\n';
                break;
            case 'r':
                unescaped += '\r';
                break;
            case 't':
                unescaped += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const char c = p[k];
                    const int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
                            : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                                             : -1;
                    if (digit < 0)
                        return fail(simdjson::STRING_ERROR);
                    code = code * 16 + unsigned(digit);
                }
                p += 4;
                // Nothing outside ASCII belongs in Base64; keep a byte that fails it.
                unescaped += code < 0x80 ? char(code) : '\x80';
                break;
            }
            default:
                return fail(simdjson::STRING_ERROR);
            }
        }
        // The view now points into unescaped, which has to live until decoding is done.
        text = unescaped;
    }

    const std::optional<std::size_t> size = base64DecodedSize(text);
    if (size) {
        out = QByteArray(qsizetype(*size), Qt::Uninitialized);
        if (decodeBase64(text, out.data()))
            return true;
    }
    // Bad Base64 is a reading error, not a broken rule, and a partly filled buffer must not stay
    // behind.
    out.clear();
    return failWith(simdjson::INCORRECT_TYPE,
                    QStringLiteral("The data at %1 is not valid Base64.").arg(where()));
}

} // namespace tavlo::decoding
