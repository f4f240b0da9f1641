#pragma once

#include <QByteArray>
#include <QtEndian>

#include <png.h>

#include <cstddef>
#include <cstring>

namespace tavlo {

// Every libpng reader of image data held in memory sets this before reading: an unknown or
// compressed chunk that claims, or inflates to, more bytes than the whole image has is
// refused before libpng allocates for it.
inline void refuseChunksLongerThanData(png_structp png, std::size_t dataBytes)
{
    png_set_chunk_malloc_max(png, png_alloc_size_t(dataBytes) + 1);
}

// False when a chunk before the end chunk claims more bytes than follow it. libpng allocates
// and clears a buffer of the claimed size for a text chunk before it finds the data short, so
// a pasted or board image of 1 KB claiming 1.5 GB cost seconds and gigabytes only to be
// refused; every reader, and the full decode, refuses such data up front instead. Data cut
// off between chunks, and an end chunk without its checksum, are left to the decoder.
inline bool pngChunkLengthsFit(const QByteArray &png)
{
    constexpr qsizetype signatureBytes = 8;
    constexpr qint64 framingBytes = 12; // length, type and checksum
    qsizetype at = signatureBytes;
    while (png.size() - at >= 8) {
        const char *chunk = png.constData() + at;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return true;
        const qint64 length = qFromBigEndian<quint32>(chunk);
        if (length + framingBytes > png.size() - at)
            return false;
        at += qsizetype(length + framingBytes);
    }
    return true;
}

} // namespace tavlo
