/*
 * Follows a raw deflate stream block by block, reading its Huffman codes but dropping the literals
 * and copies they stand for. The main loop hands each block to the stored, fixed or dynamic
 * branch; the last two build their tables and share one symbol loop. All branches advance the same
 * read position, so each must consume its block exactly for the next block header to be found.
 * False means only that the stream was not proven.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavlo {

// libdeflate takes a few streams zlib refuses: code tables declaring more than 286 length
// or 30 distance symbols, and the unused symbols 286, 287, 30 and 31 (as a length of 258
// and far distances). Walking the stream's codes without making output finds those; a
// stream it has any doubt about is left to the row-by-row check.
class DeflateWalker
{
public:
    DeflateWalker(const unsigned char *data, std::size_t size) : m_data(data), m_size(size) { }

    // Call it once per object: the read position is not rewound.
    bool usesOnlyWhatZlibTakes()
    {
        bool last = false;
        while (!last) {
            last = bits(1) == 1;
            const int type = bits(2);
            // Past the end bits() returns 0, which would pass for a stored block, so the flag is
            // tested before the type.
            if (m_bad)
                return false;
            if (type == 0) {
                if (!skipStored())
                    return false;
            } else if (type == 1) {
                if (!walkFixed())
                    return false;
            } else if (type == 2) {
                if (!walkDynamic())
                    return false;
            } else {
                return false;
            }
        }
        return !m_bad;
    }

private:
    // A canonical code: how many codes each length from 0 to 15 has, and the symbols sorted by
    // length, then by value. The code values need no storing, since decode() derives them from the
    // counts.
    struct Code {
        std::array<std::uint16_t, 16> count {};
        std::array<std::uint16_t, 288> symbol {};
    };

    // Takes bits lowest first and loads whole bytes on demand, so fewer than 8 are left over after
    // a successful call. The largest request, 13, holds at most 12 + 8 = 20 bits, well within the
    // buffer.
    int bits(int need)
    {
        std::uint32_t value = m_buffer;
        while (m_count < need) {
            if (m_at == m_size) {
                m_bad = true;
                return 0;
            }
            value |= std::uint32_t(m_data[m_at++]) << m_count;
            m_count += 8;
        }
        m_buffer = value >> need;
        m_count -= need;
        return int(value & ((1u << need) - 1));
    }

    // Only complete codes: an incomplete one is legal in rare cases, which the fallback settles.
    static bool build(Code &code, const std::uint8_t *lengths, int n)
    {
        code.count.fill(0);
        for (int s = 0; s < n; ++s)
            ++code.count[lengths[s]];
        if (code.count[0] == n)
            return false;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            // Counts the codes still free at this length. Lengths 2, 1, 2 go 1, 1, 0, which is
            // complete; below zero there are too many codes, and above zero at the end there are
            // gaps.
            left = left * 2 - code.count[len];
            if (left < 0)
                return false;
        }
        if (left != 0)
            return false;
        // Where the symbols of each length start: for lengths 2, 1, 2 the sorted order is 1, 0, 2.
        std::array<std::uint16_t, 16> offset {};
        for (int len = 1; len < 15; ++len)
            offset[len + 1] = std::uint16_t(offset[len] + code.count[len]);
        for (int s = 0; s < n; ++s) {
            if (lengths[s] != 0)
                code.symbol[offset[lengths[s]]++] = std::uint16_t(s);
        }
        return true;
    }

    // Adds one bit at a time, highest first, and compares with the first code of that length. With
    // lengths 2, 1, 2, the bits 1, 1 miss at length 1; at length 2 the value is 3, first is 2 and
    // index is 1, giving symbol[2], which is 2.
    int decode(const Code &code)
    {
        int value = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len < 16; ++len) {
            value |= bits(1);
            if (m_bad)
                return -1;
            const int count = code.count[len];
            if (value - count < first)
                return code.symbol[index + (value - first)];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return -1;
    }

    bool skipStored()
    {
        // A stored block starts at a byte boundary. The leftover bits belong to a byte already
        // taken, so dropping them leaves m_at on the right byte.
        m_buffer = 0;
        m_count = 0;
        if (m_size - m_at < 4)
            return false;
        const unsigned length = m_data[m_at] | unsigned(m_data[m_at + 1]) << 8;
        const unsigned complement = m_data[m_at + 2] | unsigned(m_data[m_at + 3]) << 8;
        m_at += 4;
        // The length is stored twice, the second time inverted: 5 goes with 0xfffa.
        if (length != (~complement & 0xffffu) || m_size - m_at < length)
            return false;
        m_at += length;
        return true;
    }

    bool walkCodes(const Code &lengths, const Code &distances)
    {
        static constexpr std::uint8_t lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                          1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                          4, 4, 4, 4, 5, 5, 5, 5, 0 };
        static constexpr std::uint8_t distanceExtra[30] = { 0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                            4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                            9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
        for (;;) {
            const int symbol = decode(lengths);
            // The fixed table has codes for 286 and 287, so they can turn up here; a failed decode
            // gives -1.
            if (symbol < 0 || symbol > 285)
                return false;
            if (symbol == 256)
                return true;
            if (symbol < 256)
                continue;
            // The value does not matter, but the bits must be consumed to reach the distance code.
            bits(lengthExtra[symbol - 257]);
            const int distance = decode(distances);
            if (distance < 0 || distance > 29)
                return false;
            bits(distanceExtra[distance]);
            if (m_bad)
                return false;
        }
    }

    bool walkFixed()
    {
        std::array<std::uint8_t, 288> lengths {};
        // Includes the unused 286 and 287, without which the code would be incomplete and build()
        // would refuse it.
        for (int s = 0; s < 288; ++s)
            lengths[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::array<std::uint8_t, 32> distances {};
        distances.fill(5);
        Code lengthCode;
        Code distanceCode;
        build(lengthCode, lengths.data(), 288);
        build(distanceCode, distances.data(), 32);
        return walkCodes(lengthCode, distanceCode);
    }

    bool walkDynamic()
    {
        static constexpr std::uint8_t order[19] = { 16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15 };
        const int lengthCount = bits(5) + 257;
        const int distanceCount = bits(5) + 1;
        const int codeCount = bits(4) + 4;
        if (m_bad || lengthCount > 286 || distanceCount > 30)
            return false;
        std::array<std::uint8_t, 19> codeLengths {};
        // Lengths not sent stay zero, meaning the symbol has no code.
        for (int i = 0; i < codeCount; ++i)
            codeLengths[order[i]] = std::uint8_t(bits(3));
        Code lengthsCode;
        if (m_bad || !build(lengthsCode, codeLengths.data(), 19))
            return false;
        std::array<std::uint8_t, 316> lengths {};
        int at = 0;
        // Both tables' lengths form one run, so a repeat may cross from the first table into the
        // second.
        while (at < lengthCount + distanceCount) {
            const int symbol = decode(lengthsCode);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                lengths[std::size_t(at++)] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (at == 0)
                    return false;
                repeated = lengths[std::size_t(at - 1)];
                times = 3 + bits(2);
            } else if (symbol == 17) {
                times = 3 + bits(3);
            } else {
                times = 11 + bits(7);
            }
            if (m_bad || at + times > lengthCount + distanceCount)
                return false;
            while (times-- > 0)
                lengths[std::size_t(at++)] = repeated;
        }
        // Without a code for 256 the block could never end.
        if (lengths[256] == 0)
            return false;
        Code lengthCode;
        Code distanceCode;
        if (!build(lengthCode, lengths.data(), lengthCount)
            || !build(distanceCode, lengths.data() + lengthCount, distanceCount))
            return false;
        return walkCodes(lengthCode, distanceCode);
    }

    const unsigned char *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
    // Stays set once raised, so several reads can be made before testing it.
    bool m_bad = false;
};

} // namespace tavlo
