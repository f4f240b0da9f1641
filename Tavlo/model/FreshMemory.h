#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace tavlo {

// On a virtual machine each first touch of a 4 KB page traps to the host, which made
// filling a fresh 150 MB buffer cost more than the work that fills it. Large fresh buffers
// therefore ask for 2 MB pages (one trap per 512 pages) and, where they are filled at once,
// are mapped in one call. Best effort: an older kernel simply takes the faults.

inline constexpr std::size_t hugePageBytes = std::size_t(2) << 20;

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

} // namespace tavlo
