#pragma once

// The one way this program starts helper threads. Header-only plain C++, so every library,
// Qt or not, can use it without a link dependency.
//
// What runs on a helper reads shared input only through const access and writes only its own
// piece of the output. A Qt object shared between helpers is reached through raw pointers
// taken before they start: its non-const members (QImage::bits(), scanLine(), a
// QByteArray's data()) may detach, and a detach on two threads at once is a race.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavlo {

// Threads worth running at once: the machine's cores, at least one.
inline std::size_t workerCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// Called before each helper thread starts. Tests install one that throws std::system_error
// to play a machine that is out of threads; nothing is installed otherwise.
using ThreadStartCheck = void (*)();

namespace detail {
inline std::atomic<ThreadStartCheck> threadStartCheck { nullptr };
} // namespace detail

inline void setThreadStartCheck(ThreadStartCheck check)
{
    detail::threadStartCheck.store(check);
}

// `f` on a new thread, or a thread that is not joinable when the system cannot start one:
// the caller then does the work itself. A process out of threads must still finish an
// export or a save, so this never throws for that.
template <typename F> std::jthread tryStartThread(F &&f)
{
    try {
        if (const ThreadStartCheck check = detail::threadStartCheck.load())
            check();
        return std::jthread(std::forward<F>(f));
    } catch (const std::system_error &) {
        return {};
    }
}

// Runs `work(i)` once for every i in [0, count) on up to `workers` threads, the calling one
// included, and returns when every piece is done. Pieces are handed out one at a time in
// order, so uneven pieces still share out evenly. A helper that cannot be started leaves its
// share to the others; the calling thread always takes part, so the work is done even when
// no helper starts. An exception from a piece stops the hand-out and is rethrown here once
// every thread has stopped.
template <typename Work>
void forEachInParallel(std::size_t count, Work &&work, std::size_t workers = workerCount())
{
    workers = std::min(workers, count);
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> stopped { false };
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto run = [&] {
        try {
            for (std::size_t i = next++; i < count && !stopped.load(std::memory_order_relaxed);
                 i = next++)
                work(i);
        } catch (...) {
            const std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            stopped = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t t = 1; t < workers; ++t) {
            std::jthread helper = tryStartThread(run);
            if (!helper.joinable())
                break;
            helpers.push_back(std::move(helper));
        }
        run();
    } // the helpers join here
    if (error)
        std::rethrow_exception(error);
}

} // namespace tavlo
