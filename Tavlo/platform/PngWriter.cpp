#include "platform/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

namespace tavlo {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp) { }

// One row of premultiplied 0xAARRGGBB words to straight R, G, B, A bytes.
void unpremultiplyRow(const QRgb *in, png_byte *out, int width)
{
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        const unsigned a = qAlpha(p);
        png_byte *o = out + 4 * x;
        if (a == 255) {
            o[0] = png_byte(qRed(p));
            o[1] = png_byte(qGreen(p));
            o[2] = png_byte(qBlue(p));
        } else if (a == 0) {
            o[0] = o[1] = o[2] = 0;
        } else {
            o[0] = png_byte((qRed(p) * 255u + a / 2) / a);
            o[1] = png_byte((qGreen(p) * 255u + a / 2) / a);
            o[2] = png_byte((qBlue(p) * 255u + a / 2) / a);
        }
        o[3] = png_byte(a);
    }
}

// Kept out of encodePng so that no object with a destructor lives across setjmp.
bool encodeInto(const QImage &image, QByteArray &out, std::vector<png_byte> &row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    // Level 1, run-length matching and the SUB filter: several times faster than the
    // defaults on large drawings, whose filtered rows are mostly runs of zeros.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        unpremultiplyRow(reinterpret_cast<const QRgb *>(image.constScanLine(y)), row.data(),
                         image.width());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> encodePng(const QImage &source)
{
    if (source.isNull())
        return std::nullopt;
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
            ? source
            : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    QByteArray out;
    std::vector<png_byte> row(std::size_t(image.width()) * 4);
    if (!encodeInto(image, out, row))
        return std::nullopt;
    return out;
}

} // namespace tavlo
