#pragma once

#include <QTimer>

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

class QEventLoop;

namespace tavlo {

// Work on a helper thread while the window goes on working: the main thread's event loop
// keeps turning, a busy cursor is up (in a GUI application) and `progress` runs once at the
// start and every 50 ms after, to say in the status line how far the work is. Open, Export,
// Copy and the recovery read after start all run this way. Main thread only.
//
// The work is handed a stop token; a job that is stopped or destroyed requests the stop and
// waits for the work to return, so nothing the work reaches by reference can go first.
class BackgroundJob
{
public:
    using Work = std::function<void(std::stop_token)>;

    // Starts `work`. Nothing starts, and isRunning() is false, when this thread has no event
    // loop to keep turning (no application, or not its thread) or no helper thread can be
    // started: the caller then does the work itself, as a window without threads waits.
    explicit BackgroundJob(Work work, std::function<void()> progress = {});
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    bool isRunning() const { return m_started; }
    // True once the work has returned.
    bool isDone() const { return m_done; }

    // Blocks with the event loop turning until the work returns or `giveUp()` holds (asked
    // every 50 ms). True when the work returned on its own; the work goes on otherwise.
    bool waitUnless(const std::function<bool()> &giveUp);
    // Asks the work to stop; it ends at its next check, without being waited for.
    void requestStop();
    // Waits for the work to return (without asking it to stop), then takes the busy cursor
    // down and ends the progress. Idempotent.
    void finish();

private:
    void tick();

    std::function<void()> m_progress;
    std::atomic<bool> m_done { false };
    bool m_started = false;
    bool m_busyCursor = false;
    QTimer m_timer;
    QEventLoop *m_wait = nullptr;
    std::function<bool()> m_giveUp;
    // Last: the thread is joined before the members it may reach are gone.
    std::jthread m_thread;
};

} // namespace tavlo
