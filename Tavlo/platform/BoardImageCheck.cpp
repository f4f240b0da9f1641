/*
 * Turns the index of the first image that fails to decode into a fault a person can read, using
 * the header size to tell an oversized image from a damaged one.
 */
#include "platform/BoardImageCheck.h"

#include "platform/ImageCodec.h"

namespace tavlo {

std::optional<ImageFault> firstImageFault(const std::vector<QByteArray> &images,
                                          const ImageCheckProgress &progress)
{
    const std::optional<std::size_t> bad = firstUndecodableImage(images, progress);
    if (!bad)
        return std::nullopt;
    const std::optional<QSize> size = imageHeaderSize(images[*bad]);
    // One side is widened before multiplying: a header claiming 65536 × 65536 would overflow int.
    if (size && qint64(size->width()) * size->height() > imagePixelLimit) {
        return ImageFault { *bad,
                            QStringLiteral("is %1 × %2 pixels, more than the %3 megapixels an "
                                           "image may have.")
                                    .arg(size->width())
                                    .arg(size->height())
                                    .arg(imagePixelLimit / 1'000'000) };
    }
    return ImageFault { *bad,
                        QStringLiteral("is damaged or in a format this program does not read.") };
}

} // namespace tavlo
