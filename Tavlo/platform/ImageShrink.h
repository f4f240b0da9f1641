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
// bound's and never more than the image's own, each pixel the area average of the source
// pixels it covers). A plain PNG (no palette, no colour key, not interlaced) is inflated whole
// into a buffer kept for the next image and its rows averaged as they are unfiltered, which
// costs about what checking it does; zlib's row-by-row inflate copies long runs a byte at a
// time. What a session holds for decoding stays within its budget, for all threads together:
// those buffers, and for an image decoded whole (formats other than PNG, interlaced PNG) its
// full bitmap and a converted copy, counted at wholeDecodeBytesPerPixel. A thread waits for
// room rather than go past it; a buffer larger than the whole budget is not taken (that
// image is read row by row instead, in little memory), and an image decoded whole that needs
// more than the budget waits until the session holds nothing else. The bitmaps handed out
// are the caller's to count.
class ImageShrinkSession
{
public:
    ImageShrinkSession();
    ~ImageShrinkSession();
    ImageShrinkSession(const ImageShrinkSession &) = delete;
    ImageShrinkSession &operator=(const ImageShrinkSession &) = delete;

    // Thread-safe. Tells an image that does not decode from memory that ran out.
    DisplayBitmap decode(const QByteArray &bytes, QSize bound, qint64 pixelLimit = imagePixelLimit);

    // Two 5600 × 5600 16-bit RGBA images inflated at once.
    static constexpr std::size_t defaultBudgetBytes = std::size_t(576) << 20;
    // A full bitmap of up to 8 bytes a pixel (16-bit RGBA) and its 4-byte conversion.
    static constexpr std::size_t wholeDecodeBytesPerPixel = 12;
    // The most one image can hold in a session: an image decoded whole at the pixel limit;
    // an inflate buffer (8 bytes a pixel, a byte a row, the data joined) is less.
    static constexpr std::size_t largestImageBytes =
            std::size_t(imagePixelLimit) * wholeDecodeBytesPerPixel;

    // What decoding `bytes` counts against the budget beyond any buffer it can do without:
    // an image decoded whole, at wholeDecodeBytesPerPixel; nothing for one read row by row.
    static std::size_t wholeDecodeBytes(const QByteArray &bytes,
                                        qint64 pixelLimit = imagePixelLimit);

    // The budget of sessions made from now on, for a process that must stay within a
    // ceiling of memory (the thumbnailer).
    static void setBudgetForProcess(std::size_t bytes);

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
    // Counts `size` bytes against the budget once they fit, letting kept buffers go first.
    void makeRoom(std::unique_lock<std::mutex> &lock, std::size_t size);
    void release(std::size_t size);

    const std::size_t m_budget;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<Buffer> m_free;
    std::size_t m_allocated = 0;
};

} // namespace tavlo
