#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <png.h>

#include <cstddef>
#include <cstdlib>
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

struct PngSource {
    const QByteArray *bytes;
    qsizetype offset = 0;
    bool readingEnd = false; // past the image data
};

// Reads from a PngSource.
void readPngBytes(png_structp png, png_bytep data, png_size_t length);
void ignorePngWarning(png_structp, png_const_charp);
// Every libpng error jumps back to the reader's own setjmp.
void stopPng(png_structp png, png_const_charp);

class PngReadStruct
{
public:
    PngReadStruct()
    {
        m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, stopPng, ignorePngWarning,
                                         &m_outOfMemory, allocate, release);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngReadStruct() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReadStruct(const PngReadStruct &) = delete;
    PngReadStruct &operator=(const PngReadStruct &) = delete;
    bool ok() const { return m_png && m_info; }
    // An allocation of libpng's failed: a read that stopped may have stopped for that rather
    // than for damaged data. A chunk refused as longer than the data is not counted.
    bool ranOutOfMemory() const { return m_outOfMemory || !ok(); }
    // A chunk that claims more bytes than the whole image has is refused before libpng
    // allocates (and clears) a buffer for it: a 1 KB image claiming a 1.5 GB text chunk
    // would otherwise cost seconds and gigabytes, only to fail at the end of the data.
    void readFrom(PngSource &source)
    {
        png_set_read_fn(m_png, &source, readPngBytes);
        refuseChunksLongerThanData(m_png, std::size_t(source.bytes->size()));
        // The full decode inflates with the largest window whatever the zlib header
        // declares, so a stream reaching further back than its header says still decodes.
        png_set_option(m_png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    static png_voidp allocate(png_structp png, png_alloc_size_t size)
    {
        png_voidp memory = std::malloc(size);
        if (!memory)
            *static_cast<bool *>(png_get_mem_ptr(png)) = true;
        return memory;
    }
    static void release(png_structp, png_voidp memory) { std::free(memory); }

    bool m_outOfMemory = false;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Reads the header of a PNG that can be read row by row, then lets `setTransforms` choose
// the rows' format and has libpng work out their layout. False for a broken header, more
// than `pixelLimit` pixels or an interlaced image, whose rows only come whole after the
// last pass.
bool readRowByRowHeader(png_structp png, png_infop info, qint64 pixelLimit,
                        void (*setTransforms)(png_structp));

} // namespace tavlo
