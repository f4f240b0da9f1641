#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <malloc.h>

#include <sys/mman.h>

namespace tavlo {

// On a virtual machine each first touch of a 4 KB page traps to the host, which made
// filling a fresh 150 MB buffer cost more than the work that fills it. Large fresh buffers
// therefore ask for 2 MB pages (one trap per 512 pages) and, where they are filled at once,
// are mapped in one call. Best effort: an older kernel simply takes the faults.

inline constexpr std::size_t hugePageBytes = std::size_t(2) << 20;

// What mapFresh(size) maps: whole huge pages for a large buffer, whole pages otherwise.
inline constexpr std::size_t unmappedSize(std::size_t size)
{
    const std::size_t unit = size >= hugePageBytes ? hugePageBytes : 4096;
    return (size + unit - 1) / unit * unit;
}

// The 2 MB-aligned inside of [data, data + size) gets huge pages on its first touch.
inline void preferHugePages(void *data, std::size_t size)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const auto last = (begin + size) & ~(hugePageBytes - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// Huge pages where they fit, then every page of the buffer mapped in one call.
inline void prefault(void *data, std::size_t size)
{
    preferHugePages(data, size);
    constexpr std::uintptr_t pageSize = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + pageSize - 1) & ~(pageSize - 1);
    const auto last = (begin + size) & ~(pageSize - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
}

// Zeroed memory of its own mapping, starting on a 2 MB boundary when it is that large, so
// that it takes huge pages from its first touch. Null when the system refuses; give it back
// with unmapFresh(data, size) with the same size.
inline char *mapFresh(std::size_t size)
{
    const bool huge = size >= hugePageBytes;
    const std::size_t mapped = unmappedSize(size) + (huge ? hugePageBytes : 0);
    void *memory =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto *start = static_cast<char *>(memory);
    if (!huge)
        return start;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char *aligned = start + (hugePageBytes - address % hugePageBytes) % hugePageBytes;
    if (aligned > start)
        ::munmap(start, std::size_t(aligned - start));
    const std::size_t tail = mapped - std::size_t(aligned - start) - unmappedSize(size);
    if (tail > 0)
        ::munmap(aligned + unmappedSize(size), tail);
    ::madvise(aligned, unmappedSize(size), MADV_HUGEPAGE);
    return aligned;
}

// For a process that reads one large board and exits (the check command): the samples of
// thousands of strokes are small blocks from the heap, and each fresh heap page trapped on
// its first touch (a tenth of such a check). The heap is grown at once by about `bytes` in
// huge pages, which it then keeps. Changes how the process's heap is managed for good:
// blocks up to 4 MB come from the heap and the heap is never trimmed.
inline void growHeapInHugePages(std::size_t bytes)
{
    // Blocks of a huge page each, so that no more is grown than asked for: fresh memory
    // costs its first touch whether or not it is used.
    constexpr std::size_t block = hugePageBytes;
    if (bytes < 8 * block)
        return;
    ::mallopt(M_MMAP_THRESHOLD, int(2 * block));
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    std::vector<void *> blocks;
    for (std::size_t grown = 0; grown < bytes; grown += block) {
        void *memory = std::malloc(block);
        if (!memory)
            break;
        prefault(memory, block);
        blocks.push_back(memory);
    }
    for (void *memory : blocks)
        std::free(memory);
}

inline void unmapFresh(char *data, std::size_t size)
{
    if (data)
        ::munmap(data, unmappedSize(size));
}

} // namespace tavlo
