#pragma once

#include "model/BoardImage.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavlo {

// Bitmaps of the board's images for showing them, kept between repaints.
//
// Every repaint draws the images under the ink, the small repaint of each pointer event
// included, so decoding there would make drawing take seconds per event. A bitmap is kept
// at the resolution the image is shown at, in 8 bits, never larger: a 16-bit 32-megapixel
// image shown in a few hundred pixels costs those few hundred pixels. A small image is
// decoded on the spot; a large one is decoded on helper threads, one per core and each holding
// at most one decode, while the view shows what
// it has (the bitmap of another zoom, or nothing yet) and is told to repaint when it is done.
//
// A bitmap is reused while its image still holds the very same shared bytes, so an edit that
// replaces the bytes (never done in place) is always decoded afresh.
class ImageBitmaps
{
public:
    static constexpr qint64 defaultBudgetBytes = qint64(256) << 20;
    // Up to this many source pixels an image is decoded on the calling thread.
    static constexpr qint64 inlinePixels = 1'000'000;

    ImageBitmaps();
    // Waits for the decodes in progress; what has not started is dropped.
    ~ImageBitmaps();
    ImageBitmaps(const ImageBitmaps &) = delete;
    ImageBitmaps &operator=(const ImageBitmaps &) = delete;

    // Called on the owner's thread, through its event loop, when a bitmap decoded elsewhere
    // is ready. Without it every image is decoded on the spot.
    void setReadyCallback(QObject *context, std::function<void()> ready);

    // The bitmap to draw `image` with when it covers `shown` device pixels; null while
    // nothing is ready yet, when its bytes do not decode, or when memory ran out making it.
    // A bitmap memory ran out for is tried again at another size or once the bytes change,
    // not at every paint: each try would cost a whole decode.
    QImage bitmap(const BoardImage &image, QSize shown);
    // Whether memory ran out for a bitmap since the last call.
    bool takeMemoryShortage() { return std::exchange(m_memoryShort, false); }
    // Forgets images no longer on the board and, beyond the budget, the least recently used.
    void trim(const std::vector<BoardImage> &images);

    int count() const { return int(m_entries.size()); }
    qint64 memoryBytes() const;
    void setBudgetBytes(qint64 bytes) { m_budget = bytes; }
    // No decode asked for is still on its way.
    bool isIdle() const;
    // For tests: blocks until every decode asked for so far is in.
    void waitForDecodes();

private:
    struct Entry {
        QByteArray bytes; // keeps the compared buffer alive
        std::optional<QSize> source;
        QImage bitmap;
        QSize wanted; // the size last asked for, decoded or on its way
        std::uint64_t lastUse = 0;
    };
    struct Shared;

    void deliver();

    QImage lookUp(const BoardImage &image, QSize shown);
    QImage decodeHere(const BoardImage &image, QSize size);

    qint64 m_budget = defaultBudgetBytes;
    bool m_memoryShort = false;
    std::uint64_t m_clock = 0;
    QHash<QUuid, Entry> m_entries;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tavlo
