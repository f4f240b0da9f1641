#pragma once

#include "base/ImageCheck.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>
#include <vector>

namespace tavlo {

inline constexpr qint64 imagePixelLimit = 32'000'000;

// Keeps the decoder's warnings about damaged metadata ("libpng warning: zTXt: truncated")
// off the terminal: an image that decodes is fine, and one that does not is reported by the
// operation that needed it. Every other message goes where it went before. Once per process.
void quietImageWarnings();

// Reads only the header: the pixel size the data claims, or nothing when no decoder
// recognises it. Allocates no bitmap.
std::optional<QSize> imageHeaderSize(const QByteArray &bytes);

// Decodes fully, but refuses (returns a null image) before allocating anything when the
// header claims more than `pixelLimit` pixels, or a PNG chunk more bytes than the data has. Any
// image within the limit decodes, whatever its bit depth. PNG, JPEG, GIF, TIFF, BMP and WebP are
// read, recognised by their content; other formats are refused so that no rarely used decoder sees
// board data.
QImage decodeImage(const QByteArray &bytes, qint64 pixelLimit = imagePixelLimit);

// True when the bytes decode into a bitmap of at most `pixelLimit` pixels: exactly the images
// decodeImage() returns, but a PNG is streamed through one reused row and never held whole.
bool isDecodableImage(const QByteArray &bytes, qint64 pixelLimit = imagePixelLimit);

// The lowest index among `images` that is not decodable, or nothing when all are. Decodes
// on all cores and keeps no bitmap.
std::optional<std::size_t> firstUndecodableImage(const std::vector<QByteArray> &images,
                                                 const ImageCheckProgress &progress = {},
                                                 qint64 pixelLimit = imagePixelLimit);

// A bitmap made to show an image, or why there is none.
struct DisplayBitmap {
    QImage image; // null when none could be made
    // With a null image: memory ran out on the way, so the data may well be sound. Without
    // it the data does not decode (within the pixel limit).
    bool outOfMemory = false;

    friend bool operator==(const DisplayBitmap &, const DisplayBitmap &) = default;
};
// For each of `images`, whether isDecodableImage() holds for it: checked on all cores, each
// thread keeping its inflate buffer from image to image. Once `progress` returns false the
// images not yet checked count as not decodable.
std::vector<bool> decodableImages(const std::vector<QByteArray> &images,
                                  const ImageCheckProgress &progress = {},
                                  qint64 pixelLimit = imagePixelLimit);

// A bitmap to show the image with: 8 bits per channel, premultiplied ARGB32, each side at
// most `bound`'s (and never more than the image's own), averaged over the source pixels it
// covers. A PNG is streamed row by row into the small bitmap, so showing a 16-bit image of
// 32 megapixels costs its displayed size, not a 250 MB decode. No image when the data does
// not decode within `pixelLimit`, or when memory runs out, which the result tells apart.
DisplayBitmap decodeImageForDisplay(const QByteArray &bytes, QSize bound,
                                    qint64 pixelLimit = imagePixelLimit);

// An image re-encoded for storage: its pixel size and the new PNG bytes.
struct ReencodedImage {
    QSize size;
    QByteArray png;
};

// Decodes `bytes` like decodeImage() and encodes the pixels as an 8-bit PNG (RGB when the
// source has no transparency, else RGBA with straight alpha). A non-interlaced PNG source is
// decoded on a second thread while this one encodes, row band by row band, and never held as
// a whole bitmap. Nothing when the data does not decode within `pixelLimit` or encoding fails.
std::optional<ReencodedImage> reencodeAsPng(const QByteArray &bytes,
                                            qint64 pixelLimit = imagePixelLimit);

} // namespace tavlo
