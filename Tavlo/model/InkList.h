#pragma once

#include "model/Ink.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace tavlo {

// The board's strokes in painting order, stored in shared fixed-size chunks.
//
// Copying a list copies one pointer per chunk (about 40 for 10,000 strokes), and appending
// or removing the last stroke copies at most one chunk, so the per-edit cost on the main
// thread does not grow with the board. A chunk is copied before it is changed whenever
// another list still shares it; only the owning thread changes a list.
class InkList
{
public:
    static constexpr std::size_t ChunkSize = 256;

    InkList() = default;
    InkList(std::initializer_list<Ink> inks);
    explicit InkList(const std::vector<Ink> &inks);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Ink &operator[](std::size_t index) const
    {
        return (*m_chunks[index / ChunkSize])[index % ChunkSize];
    }
    const Ink &back() const { return (*this)[m_size - 1]; }

    void push_back(Ink ink);
    void pop_back();
    void clear();
    std::vector<Ink> toVector() const;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Ink;
        using difference_type = std::ptrdiff_t;
        using pointer = const Ink *;
        using reference = const Ink &;

        const_iterator() = default;
        const_iterator(const InkList *list, std::size_t index) : m_list(list), m_index(index) { }
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        reference operator[](difference_type n) const
        {
            return (*m_list)[m_index + std::size_t(n)];
        }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_index;
            return old;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto old = *this;
            --m_index;
            return old;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_index = std::size_t(difference_type(m_index) + n);
            return *this;
        }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        const InkList *m_list = nullptr;
        std::size_t m_index = 0;
    };

    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, m_size }; }

    friend bool operator==(const InkList &a, const InkList &b);

private:
    using Chunk = std::vector<Ink>;
    Chunk &writableLastChunk();

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::size_t m_size = 0;
};

} // namespace tavlo
