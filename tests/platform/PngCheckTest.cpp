#include "platform/ImageCodec.h"

#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace tavlo;

namespace {

QByteArray chunk(const char *type, const QByteArray &body)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(body.size()), out.data());
    const QByteArray typed = QByteArray(type, 4) + body;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()),
                               uInt(typed.size()))),
                 crc.data());
    return out + crc;
}

QByteArray header(int width, int height, bool interlaced)
{
    QByteArray body(13, '\0');
    qToBigEndian(quint32(width), body.data());
    qToBigEndian(quint32(height), body.data() + 4);
    body[8] = 8; // 8-bit grey
    body[12] = char(interlaced ? 1 : 0);
    return chunk("IHDR", body);
}

QByteArray zlibOf(const QByteArray &raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

QByteArray png(const QByteArray &head, const QList<QByteArray> &middle)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += head;
    for (const QByteArray &part : middle)
        out += part;
    return out + chunk("IEND", {});
}

constexpr int side = 64;

// Rows that repeat every ten rows, so the stream holds matches 650 bytes back.
QByteArray rows(int count)
{
    QByteArray raw;
    for (int y = 0; y < count; ++y) {
        raw += '\0';
        for (int x = 0; x < side; ++x)
            raw += char((x * 7 + (y % 10) * 13) & 0xff);
    }
    return raw;
}

// Every pass of a 64 × 64 Adam7 image, 8-bit grey, with filter bytes of zero.
QByteArray interlacedRows()
{
    // Width and height of passes 1 to 7 of a 64 × 64 image.
    const int sizes[7][2] = { { 8, 8 },   { 8, 8 },   { 16, 8 }, { 16, 16 },
                              { 32, 16 }, { 32, 32 }, { 64, 32 } };
    QByteArray raw;
    for (const auto &pass : sizes)
        raw += QByteArray(pass[1] * (1 + pass[0]), '\0');
    return raw;
}

} // namespace

// The check takes the fast whole-buffer path for plain PNGs and must still agree with the
// full decode on layouts and streams that path cannot vouch for.
TEST(PngCheck, AgreesWithTheFullDecodeOnHandMadeStreams)
{
    const QByteArray plain = zlibOf(rows(side));
    QByteArray smallWindow = plain; // the header claims a 512-byte window the matches exceed
    smallWindow[0] = 0x18;
    smallWindow[1] = char(31 - (0x18 * 256) % 31);
    QByteArray badChecksum = plain;
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x55);
    QByteArray badFilter = rows(side);
    badFilter[5 * (side + 1)] = 5;
    const QByteArray text = chunk("tEXt", QByteArray("Comment\0x", 9));
    // 260 zero bytes for a 1 × 130 image: two literals, then the unused length symbol 286,
    // which zlib refuses and a lenient inflater reads as a length of 258.
    const QByteArray unusedSymbol = QByteArray::fromHex("789c636018030001040001");
    const QByteArray half1 = plain.left(plain.size() / 2);
    const QByteArray half2 = plain.mid(plain.size() / 2);

    struct Case {
        std::string name;
        QByteArray bytes;
        bool decodable;
    };
    const std::vector<Case> cases = {
        { "plain", png(header(side, side, false), { chunk("IDAT", plain) }), true },
        { "data in two chunks",
          png(header(side, side, false), { chunk("IDAT", half1), chunk("IDAT", half2) }), true },
        { "text before the data", png(header(side, side, false), { text, chunk("IDAT", plain) }),
          true },
        { "window smaller than the matches",
          png(header(side, side, false), { chunk("IDAT", smallWindow) }), true },
        { "filter type 5", png(header(side, side, false), { chunk("IDAT", zlibOf(badFilter)) }),
          false },
        { "a row short",
          png(header(side, side, false), { chunk("IDAT", zlibOf(rows(side).chopped(1))) }), false },
        { "unused length symbol", png(header(1, 130, false), { chunk("IDAT", unusedSymbol) }),
          false },
        { "interlaced", png(header(side, side, true), { chunk("IDAT", zlibOf(interlacedRows())) }),
          true },
        { "interlaced, a byte short",
          png(header(side, side, true), { chunk("IDAT", zlibOf(interlacedRows().chopped(1))) }),
          false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isDecodableImage(c.bytes), c.decodable) << c.name;
        EXPECT_EQ(isDecodableImage(c.bytes), !decodeImage(c.bytes).isNull()) << c.name;
        // An image the check lets in must survive its re-encoding on import.
        EXPECT_EQ(reencodeAsPng(c.bytes).has_value(), c.decodable) << c.name;
    }
    // Whatever the full decode makes of these, the check must make the same.
    const std::vector<std::pair<std::string, QByteArray>> either = {
        { "wrong stream checksum", png(header(side, side, false), { chunk("IDAT", badChecksum) }) },
        { "more data than rows",
          png(header(side, side, false), { chunk("IDAT", zlibOf(rows(side + 1))) }) },
        { "data split by text",
          png(header(side, side, false), { chunk("IDAT", half1), text, chunk("IDAT", half2) }) },
    };
    for (const auto &[name, bytes] : either)
        EXPECT_EQ(isDecodableImage(bytes), !decodeImage(bytes).isNull()) << name;
}
