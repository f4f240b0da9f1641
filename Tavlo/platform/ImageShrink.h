#pragma once

#include "platform/ImageCodec.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlo {

// Decodes images at the size they are drawn, on any number of threads at once: the bitmap
// decodeImageForDisplay() makes (8 bits per channel, premultiplied, each side at most the
// bound's and never more than the image's own, each pixel the average of the source pixels
// it covers). A plain PNG (no palette, no colour key, not interlaced) is inflated whole into
// a buffer kept for the next image and its rows averaged as they are unfiltered, which costs
// about what checking it does; zlib's row-by-row inflate copies long runs a byte at a time.
// Those buffers stay within one budget for all threads together; a thread waits for one to
// come free rather than go past it. Other images take decodeImageForDisplay(), and those
// decoded whole (formats other than PNG) go one at a time, so a session holds at most one
// full bitmap however many cores decode.
class ImageShrinkSession
{
public:
    ImageShrinkSession() = default;
    ~ImageShrinkSession();
    ImageShrinkSession(const ImageShrinkSession &) = delete;
    ImageShrinkSession &operator=(const ImageShrinkSession &) = delete;

    // Thread-safe. Tells an image that does not decode from memory that ran out.
    DisplayBitmap decode(const QByteArray &bytes, QSize bound, qint64 pixelLimit = imagePixelLimit);

    // Two 5600 × 5600 16-bit RGBA images inflated at once.
    static constexpr std::size_t inflateBudgetBytes = std::size_t(576) << 20;

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
    };
    // Room for `size` bytes, waiting while other threads hold the budget; an empty buffer
    // when `size` alone is over it or memory is short.
    Buffer take(std::size_t size);
    void giveBack(Buffer buffer);
    DisplayBitmap shrink(const QByteArray &bytes, QSize bound, qint64 pixelLimit);

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<Buffer> m_free;
    std::size_t m_allocated = 0;
    std::mutex m_wholeDecode;
};

} // namespace tavlo
