#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace tavlo {

// The work of a long command on a helper thread, with its end on the main thread: the
// constructor starts the work and returns at once, the event loop turns on, and once the work
// has returned `done` runs from the event loop. Nothing waits in a nested event loop. Meanwhile
// `progress` runs once at the start and every 50 ms after, to say how far the work is. Main
// thread only.
//
// The work is handed a stop token. A job destroyed before its end requests the stop and waits
// for the work to return, and `done` never runs: nothing the work reaches can go first, and
// nothing of a job that was given up arrives later.
class BackgroundJob
{
public:
    using Work = std::function<void(std::stop_token)>;

    // A running job, or nothing when this thread has no event loop to come back to (no
    // application, or not its thread) or no helper thread can be started: the caller then
    // does the work and its end itself, as a program without threads waits.
    static std::unique_ptr<BackgroundJob> start(Work work, std::function<void()> done,
                                                std::function<void()> progress = {});
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    // Asks the work to stop; it ends at its next check. `done` still runs once it returned.
    void requestStop();
    // Waits for the work to return, without the event loop and without running `done`: for
    // the quit path, which must have the result before the event loop ends.
    void waitForWork();

    // Holds back the end of every job that finishes while it lives, so a test can act
    // "during" a job for as long as it likes, whatever the helper thread's speed.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        // True once the work of every running job has returned and its end is held. A test
        // waits for this with its own event loop before release(): the program never waits.
        static bool allArrived();
        // Runs the held ends in the order the jobs started. Ends the hold.
        void release();

    private:
        bool m_active = true;
    };

private:
    struct Link;
    BackgroundJob(std::function<void()> done, std::function<void()> progress);
    void arrived();
    void end();

    std::function<void()> m_done;
    std::function<void()> m_progress;
    std::shared_ptr<Link> m_link;
    bool m_arrived = false;
    QTimer m_timer;
    // Last: the thread is joined before the members it may reach are gone.
    std::jthread m_thread;

    static inline bool s_holding = false;
    static inline std::vector<BackgroundJob *> s_running;
    static inline std::vector<BackgroundJob *> s_held;
};

} // namespace tavlo
