#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace tavlo::test {

// The sanitizers reserve terabytes of address space up front: no cap can hold under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool addressSpaceCapsWork = false;
#else
inline constexpr bool addressSpaceCapsWork = true;
#endif

// Caps this process's address space at what it maps now plus `headroom` bytes: small
// allocations still find room, and one larger than the headroom fails as it does when the
// machine's memory is gone. The cap cannot be lifted again, so only a child process (a death
// test) sets it.
inline bool capAddressSpace(unsigned long long headroom)
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    const bool read = statm && std::fscanf(statm, "%lu", &pages) == 1;
    if (statm)
        std::fclose(statm);
    if (!read)
        return false;
    const rlim_t cap = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
    const rlimit limit { cap, cap };
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace tavlo::test
