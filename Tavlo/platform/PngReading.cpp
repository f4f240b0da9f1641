/*
 * Feeds libpng from a byte array in memory and turns its errors into jumps, so a header read ends
 * in plain true or false.
 */
#include "platform/PngReading.h"

#include <csetjmp>

namespace tavlo {

void readPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    const qsizetype left = source->bytes->size() - source->offset;
    // The full decode takes a file that lacks the end chunk's checksum (some writers
    // leave it out), so the streamed check must too.
    if (source->readingEnd && length == 4 && left < 4) {
        static constexpr png_byte endChecksum[4] = { 0xae, 0x42, 0x60, 0x82 };
        std::memcpy(data, endChecksum, 4);
        source->offset = source->bytes->size();
        return;
    }
    // png_error never returns, so the copy below runs only when enough bytes are left.
    if (qsizetype(length) > left)
        png_error(png, "truncated");
    std::memcpy(data, source->bytes->constData() + source->offset, length);
    source->offset += qsizetype(length);
}

void ignorePngWarning(png_structp, png_const_charp) { }
void stopPng(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

bool readRowByRowHeader(png_structp png, png_infop info, qint64 pixelLimit,
                        void (*setTransforms)(png_structp))
{
    // This jump target ends with the function, so callers set their own before further libpng
    // calls that can fail.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 and pass the limit.
    if (width == 0 || height == 0 || qint64(width) * qint64(height) > pixelLimit
        || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    setTransforms(png);
    // Must follow the transforms, so that row size and channel count describe the converted rows.
    png_read_update_info(png, info);
    return true;
}

} // namespace tavlo
