#include "model/InkList.h"

namespace tavlo {

InkList::InkList(std::initializer_list<Ink> inks)
{
    for (const Ink &ink : inks)
        push_back(ink);
}

InkList::InkList(const std::vector<Ink> &inks)
{
    for (const Ink &ink : inks)
        push_back(ink);
}

InkList::Chunk &InkList::writableLastChunk()
{
    std::shared_ptr<Chunk> &last = m_chunks.back();
    if (last.use_count() > 1) {
        last = std::make_shared<Chunk>(*last);
    } else {
        // use_count() is a relaxed read: it tells that no other list holds the chunk, not
        // that the list that let go of it last (an autosave copy, on the writer thread) is
        // done reading it. Taking a reference is an acquiring step on the same count, which
        // orders those reads before the writes we are about to make.
        std::shared_ptr<Chunk>(last).reset();
    }
    return *last;
}

void InkList::push_back(Ink ink)
{
    if (m_size % ChunkSize == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(ChunkSize);
        m_chunks.push_back(std::move(chunk));
    }
    writableLastChunk().push_back(std::move(ink));
    ++m_size;
}

void InkList::pop_back()
{
    if (m_size == 0)
        return;
    if (m_size % ChunkSize == 1) {
        m_chunks.pop_back();
    } else {
        writableLastChunk().pop_back();
    }
    --m_size;
}

void InkList::clear()
{
    m_chunks.clear();
    m_size = 0;
}

std::vector<Ink> InkList::toVector() const
{
    return std::vector<Ink>(begin(), end());
}

bool operator==(const InkList &a, const InkList &b)
{
    if (a.m_size != b.m_size)
        return false;
    for (std::size_t i = 0; i < a.m_size; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

} // namespace tavlo
