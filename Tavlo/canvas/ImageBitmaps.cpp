#include "canvas/ImageBitmaps.h"

#include "platform/ImageCodec.h"

#include <QSet>

#include <algorithm>

namespace tavlo {

QImage ImageBitmaps::bitmap(const BoardImage &image)
{
    ++m_clock;
    auto found = m_entries.find(image.id);
    const bool same = found != m_entries.end()
            && found->bytes.constData() == image.png.constData()
            && found->bytes.size() == image.png.size();
    if (!same)
        found = m_entries.insert(image.id, Entry { image.png, decodeImage(image.png), 0 });
    found->lastUse = m_clock;
    return found->bitmap;
}

void ImageBitmaps::trim(const std::vector<BoardImage> &images)
{
    QSet<QUuid> present;
    for (const BoardImage &image : images)
        present.insert(image.id);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
    const auto bytes = [this] {
        qint64 total = 0;
        for (const Entry &entry : std::as_const(m_entries))
            total += entry.bitmap.sizeInBytes();
        return total;
    };
    while (m_entries.size() > 1 && bytes() > m_budget) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Entry &a, const Entry &b) {
                                           return a.lastUse < b.lastUse;
                                       });
        m_entries.erase(oldest);
    }
}

} // namespace tavlo
