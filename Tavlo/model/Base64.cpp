#include "model/Base64.h"
#include "base/FreshMemory.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavlo {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t invalid = 0x8000'0000u;

// One table per position in a group of four, each holding its 6 bits already shifted into
// place, so a group decodes with four loads and three ORs; a bad character sets the top bit.
struct DecodeTables {
    std::array<std::uint32_t, 256> shifted[4];
};

constexpr DecodeTables makeDecodeTables()
{
    DecodeTables tables {};
    for (auto &table : tables.shifted)
        table.fill(invalid);
    for (std::uint32_t value = 0; value < 64; ++value) {
        const auto c = static_cast<unsigned char>(alphabet[value]);
        tables.shifted[0][c] = value << 18;
        tables.shifted[1][c] = value << 12;
        tables.shifted[2][c] = value << 6;
        tables.shifted[3][c] = value;
    }
    return tables;
}

constexpr DecodeTables decodeTables = makeDecodeTables();

inline std::uint32_t decodeGroup(const unsigned char *in)
{
    return decodeTables.shifted[0][in[0]] | decodeTables.shifted[1][in[1]]
            | decodeTables.shifted[2][in[2]] | decodeTables.shifted[3][in[3]];
}

// Two characters per lookup: the 4096-entry table turns 12 input bits into two output
// characters at once.
struct PairTable {
    std::array<char, 2 * 4096> pairs {};
};

constexpr PairTable makePairTable()
{
    PairTable table;
    for (std::size_t i = 0; i < 4096; ++i) {
        table.pairs[2 * i] = alphabet[i >> 6];
        table.pairs[2 * i + 1] = alphabet[i & 63];
    }
    return table;
}

constexpr PairTable pairTable = makePairTable();

#if defined(__x86_64__)
// 32 characters to 24 bytes per step. Each character's class is found by range compares;
// the step stops at the first character outside the alphabet (padding included) and
// reports how far it got. Every step stores 28 bytes, so it needs 4 bytes of room past
// what it decodes.
__attribute__((target("avx2"))) inline __m256i inside(__m256i c, char low, char high)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(char(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(char(high + 1)), c));
}

__attribute__((target("avx2"))) std::size_t
decodeBulkAvx2(const unsigned char *in, std::size_t length, char *out, std::size_t room, bool &bad)
{
    std::size_t done = 0;
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    while (done + 32 <= length && done / 4 * 3 + 28 <= room) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
        const __m256i upper = inside(c, 'A', 'Z');
        const __m256i lower = inside(c, 'a', 'z');
        const __m256i digit = inside(c, '0', '9');
        const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        const __m256i known = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                              _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
        if (_mm256_movemask_epi8(known) != -1) {
            bad = true;
            return done;
        }
        __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(char(-'A')));
        shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(char(26 - 'a'))));
        shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(char(52 - '0'))));
        shift = _mm256_or_si256(shift, _mm256_and_si256(plus, _mm256_set1_epi8(char(62 - '+'))));
        shift = _mm256_or_si256(shift, _mm256_and_si256(slash, _mm256_set1_epi8(char(63 - '/'))));
        const __m256i values = _mm256_add_epi8(c, shift);
        // Pairs of 6 bits to 12, pairs of those to 24, then the three bytes of each group
        // in order at the front of each half.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_shuffle_epi8(groups, order);
        char *at = out + done / 4 * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 12), _mm256_extracti128_si256(bytes, 1));
        done += 32;
    }
    return done;
}

bool hasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

char *encodeScalar(const unsigned char *in, std::size_t size, char *out)
{
    std::size_t i = 0;
    // Six bytes to eight characters per step, stored at once: four pair lookups and one
    // 64-bit store. Reads eight bytes, so it stops eight short of the end.
    for (; i + 8 <= size; i += 6) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        word = __builtin_bswap64(word);
        std::uint64_t chars;
        char *c = reinterpret_cast<char *>(&chars);
        std::memcpy(c, &pairTable.pairs[2 * ((word >> 52) & 0xFFF)], 2);
        std::memcpy(c + 2, &pairTable.pairs[2 * ((word >> 40) & 0xFFF)], 2);
        std::memcpy(c + 4, &pairTable.pairs[2 * ((word >> 28) & 0xFFF)], 2);
        std::memcpy(c + 6, &pairTable.pairs[2 * ((word >> 16) & 0xFFF)], 2);
        std::memcpy(out, &chars, sizeof chars);
        out += 8;
    }
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8)
                | std::uint32_t(in[i + 2]);
        std::memcpy(out, &pairTable.pairs[2 * (group >> 12)], 2);
        std::memcpy(out + 2, &pairTable.pairs[2 * (group & 0xFFF)], 2);
        out += 4;
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(in[i]) << 16;
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = '=';
    }
    return out;
}

#if defined(__x86_64__)
// Wide encoding: the bytes of each group of three are spread over a 32-bit lane as
// [b a c b], the four 6-bit fields moved into the four bytes by one multiply-high and one
// multiply-low, and each field turned into its character by adding an offset that
// depends only on its range (A-Z, a-z, 0-9, '+', '/'), chosen with one byte shuffle.
__attribute__((target("ssse3"))) inline __m128i encodeLanes128(__m128i bytes)
{
    const __m128i spread = _mm_shuffle_epi8(
            bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0FC0FC00)),
                                         _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003F03F0)),
                                        _mm_set1_epi32(0x01000010));
    const __m128i fields = _mm_or_si128(high, low);
    __m128i range = _mm_subs_epu8(fields, _mm_set1_epi8(51));
    range = _mm_or_si128(
            range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), fields), _mm_set1_epi8(13)));
    const __m128i offsets =
            _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(fields, _mm_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) inline __m256i encodeLanes256(__m256i bytes)
{
    const __m256i spread = _mm256_shuffle_epi8(bytes,
                                               _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7,
                                                                10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                                                                4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010));
    const __m256i fields = _mm256_or_si256(high, low);
    __m256i range = _mm256_subs_epu8(fields, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range,
                            _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), fields),
                                             _mm256_set1_epi8(13)));
    const __m256i offsets =
            _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(fields, _mm256_shuffle_epi8(offsets, range));
}

// Legacy SSE instructions run several times slower while the upper halves of the AVX
// registers hold anything (code elsewhere in the process may leave them so); clearing
// them first costs one instruction.
__attribute__((target("avx"))) void clearUpperHalves()
{
    _mm256_zeroupper();
}

// 12 bytes to 16 characters per step; each load reads 16 bytes.
__attribute__((target("ssse3"))) char *encodeSsse3(const unsigned char *in, std::size_t size,
                                                   char *out)
{
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx && size >= 64)
        clearUpperHalves();
    std::size_t i = 0;
    for (; i + 16 <= size; i += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), encodeLanes128(bytes));
        out += 16;
    }
    return encodeScalar(in + i, size - i, out);
}

// 24 bytes to 32 characters per step, two steps per round; each half-load reads 16 bytes.
__attribute__((target("avx2"))) char *encodeAvx2(const unsigned char *in, std::size_t size,
                                                 char *out)
{
    std::size_t i = 0;
    for (; i + 52 <= size; i += 48) {
        const __m256i first = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + i + 12),
                                                  reinterpret_cast<const __m128i *>(in + i));
        const __m256i second = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + i + 36),
                                                   reinterpret_cast<const __m128i *>(in + i + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), encodeLanes256(first));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), encodeLanes256(second));
        out += 64;
    }
    return encodeSsse3(in + i, size - i, out);
}
#endif

using Encoder = char *(*)(const unsigned char *, std::size_t, char *);

Encoder encoderFor(Base64Encoder which)
{
    switch (which) {
#if defined(__x86_64__)
    case Base64Encoder::Avx2:
        return encodeAvx2;
    case Base64Encoder::Ssse3:
        return encodeSsse3;
#else
    case Base64Encoder::Avx2:
    case Base64Encoder::Ssse3:
#endif
    case Base64Encoder::Scalar:
        break;
    }
    return encodeScalar;
}

} // namespace

std::vector<Base64Encoder> availableBase64Encoders()
{
    std::vector<Base64Encoder> encoders { Base64Encoder::Scalar };
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3"))
        encoders.push_back(Base64Encoder::Ssse3);
    if (__builtin_cpu_supports("avx2"))
        encoders.push_back(Base64Encoder::Avx2);
#endif
    return encoders;
}

char *encodeBase64With(Base64Encoder encoder, const char *data, std::size_t size, char *out)
{
    return encoderFor(encoder)(reinterpret_cast<const unsigned char *>(data), size, out);
}

char *encodeBase64(const char *data, std::size_t size, char *out)
{
    static const Encoder best = encoderFor(availableBase64Encoders().back());
    return best(reinterpret_cast<const unsigned char *>(data), size, out);
}

QByteArray toBase64(const QByteArray &bytes)
{
    QByteArray text(qsizetype(base64EncodedSize(std::size_t(bytes.size()))), Qt::Uninitialized);
    preferHugePages(text.data(), std::size_t(text.size()));
    encodeBase64(bytes.constData(), std::size_t(bytes.size()), text.data());
    return text;
}

std::optional<std::size_t> base64DecodedSize(std::string_view text)
{
    const std::size_t length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return 0;
    std::size_t padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    return length / 4 * 3 - padding;
}

bool decodeBase64(std::string_view text, char *out)
{
    const std::optional<std::size_t> size = base64DecodedSize(text);
    if (!size)
        return false;
    if (text.empty())
        return true;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t remaining = *size;
#if defined(__x86_64__)
    // The bulk, all but the last group, goes wide where the processor can; the rest below.
    if (hasAvx2() && text.size() > 36) {
        bool bad = false;
        const std::size_t done = decodeBulkAvx2(in, text.size() - 4, out, *size, bad);
        if (bad)
            return false;
        in += done;
        out += done / 4 * 3;
        remaining -= done / 4 * 3;
        text.remove_prefix(done);
    }
#endif
    const std::size_t fullGroups = text.size() / 4 - 1;

    std::uint32_t bad = 0;
    std::size_t g = 0;
    // All but the last full group may store a fourth, scratch byte that the next group
    // overwrites: one unaligned 32-bit store beats three byte stores.
    for (; g + 1 < fullGroups; ++g) {
        const std::uint32_t group = decodeGroup(in + 4 * g);
        bad |= group;
        const std::uint32_t bigEndian = __builtin_bswap32(group << 8);
        std::memcpy(out + 3 * g, &bigEndian, 4);
    }
    for (; g < fullGroups; ++g) {
        const std::uint32_t group = decodeGroup(in + 4 * g);
        bad |= group;
        out[3 * g] = char(group >> 16);
        out[3 * g + 1] = char(group >> 8);
        out[3 * g + 2] = char(group);
    }
    if (bad & invalid)
        return false;

    // The last group carries the padding, which the alphabet tables count as invalid.
    const unsigned char *last = in + 4 * fullGroups;
    char *tail = out + 3 * fullGroups;
    const std::size_t tailBytes = remaining - 3 * fullGroups;
    unsigned char group[4] = { last[0], last[1], last[2], last[3] };
    for (std::size_t k = tailBytes + 1; k < 4; ++k) {
        if (group[k] != '=')
            return false;
        group[k] = 'A';
    }
    const std::uint32_t value = decodeGroup(group);
    if (value & invalid)
        return false;
    tail[0] = char(value >> 16);
    if (tailBytes > 1)
        tail[1] = char(value >> 8);
    if (tailBytes > 2)
        tail[2] = char(value);
    return true;
}

std::optional<QByteArray> fromBase64(std::string_view text)
{
    const std::optional<std::size_t> size = base64DecodedSize(text);
    if (!size)
        return std::nullopt;
    QByteArray bytes(qsizetype(*size), Qt::Uninitialized);
    if (!decodeBase64(text, bytes.data()))
        return std::nullopt;
    return bytes;
}

} // namespace tavlo
