#pragma once

#include "base/Workers.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tavlo {

// Plays a machine that runs out of threads: while one lives, the first `allowed` helper
// threads start and every later one fails as std::thread does when the system refuses.
class ThreadStartFailure
{
public:
    explicit ThreadStartFailure(int allowed = 0)
    {
        startsLeft() = allowed;
        refused() = 0;
        setThreadStartCheck(&check);
    }
    ~ThreadStartFailure() { setThreadStartCheck(nullptr); }
    ThreadStartFailure(const ThreadStartFailure &) = delete;
    ThreadStartFailure &operator=(const ThreadStartFailure &) = delete;

    // Starts refused so far: a test that saw none did not reach the fallback it meant to.
    int refusedStarts() const { return refused(); }

private:
    static std::atomic<int> &startsLeft()
    {
        static std::atomic<int> left { 0 };
        return left;
    }
    static std::atomic<int> &refused()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    static void check()
    {
        if (startsLeft().fetch_sub(1) <= 0) {
            ++refused();
            throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
        }
    }
};

} // namespace tavlo
