/*
 * Converts a QUuid to its 36-character text and back. Both directions walk the same positions with
 * one shared hyphen test and treat the id as 16 bytes, most significant first, two digits to a
 * byte, so text written here parses back to the same id.
 */
#include "model/UuidText.h"

#include <array>

namespace tavlo {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// Skipping exactly these four leaves 32 digits, which keeps the byte index in both loops below 16.
constexpr std::array<std::size_t, 4> hyphens { 8, 13, 18, 23 };

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Negative because 0 is the value of the digit '0'.
    return -1;
}

bool isHyphenPosition(std::size_t i)
{
    return i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3];
}

// Network byte order, the order of the text form.
std::array<quint8, 16> uuidBytes(const QUuid &id)
{
    return { quint8(id.data1 >> 24),
             quint8(id.data1 >> 16),
             quint8(id.data1 >> 8),
             quint8(id.data1),
             quint8(id.data2 >> 8),
             quint8(id.data2),
             quint8(id.data3 >> 8),
             quint8(id.data3),
             id.data4[0],
             id.data4[1],
             id.data4[2],
             id.data4[3],
             id.data4[4],
             id.data4[5],
             id.data4[6],
             id.data4[7] };
}

} // namespace

// No terminating null is added.
char *writeUuid(const QUuid &id, char *out)
{
    const std::array<quint8, 16> bytes = uuidBytes(id);
    std::size_t byte = 0;
    for (std::size_t i = 0; i < uuidTextLength; ++i) {
        if (isHyphenPosition(i)) {
            out[i] = '-';
            continue;
        }
        const unsigned value = bytes[byte / 2];
        // High half first: 0xA7 gives 'A', then '7'.
        out[i] = hexDigits[byte % 2 == 0 ? value >> 4 : value & 15];
        ++byte;
    }
    return out + uuidTextLength;
}

std::optional<QUuid> parseUuid(std::string_view text)
{
    // Checked first because the loop reads all 36 positions without a bounds check.
    if (text.size() != uuidTextLength)
        return std::nullopt;
    std::array<quint8, 16> bytes {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < uuidTextLength; ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // The OR relies on the zeroed array: "A7" stores 160, then 160 | 7 = 167.
        bytes[nibble / 2] = quint8(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    // Widened before shifting, since a byte of 128 or more shifted by 24 would not fit a signed
    // int.
    return QUuid(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8
                         | bytes[3],
                 quint16(bytes[4] << 8 | bytes[5]), quint16(bytes[6] << 8 | bytes[7]), bytes[8],
                 bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

} // namespace tavlo
