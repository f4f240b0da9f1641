#pragma once

#include "model/BoardImage.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace tavlo {

// Decoded bitmaps of the board's images, kept between repaints.
//
// Every repaint of the view draws the images under the ink, including the small repaint of
// each pointer event while drawing; decoding every image's PNG each time would make drawing
// on a board with a hundred photos take seconds per event. A bitmap is reused while its
// image still holds the very same shared bytes, so an edit that replaces the bytes (never
// done in place) is always decoded afresh.
class ImageBitmaps
{
public:
    static constexpr qint64 defaultBudgetBytes = qint64(256) << 20;

    // The decoded bitmap of `image`; null when its bytes do not decode.
    QImage bitmap(const BoardImage &image);
    // Forgets images no longer on the board and, beyond the budget, the least recently used.
    void trim(const std::vector<BoardImage> &images);

    int count() const { return int(m_entries.size()); }
    void setBudgetBytes(qint64 bytes) { m_budget = bytes; }

private:
    struct Entry {
        QByteArray bytes; // keeps the compared buffer alive
        QImage bitmap;
        std::uint64_t lastUse = 0;
    };
    qint64 m_budget = defaultBudgetBytes;
    std::uint64_t m_clock = 0;
    QHash<QUuid, Entry> m_entries;
};

} // namespace tavlo
