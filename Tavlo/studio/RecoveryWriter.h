#pragma once

#include "base/Error.h"
#include "model/Board.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <future>
#include <mutex>
#include <thread>

namespace tavlo {

// The serial background writer behind autosave: one thread, one write at a time, in the
// order the writes were asked for. Every write encodes its own copy of the board (a copy
// shares strokes and image bytes, so taking it costs the main thread next to nothing) and
// replaces the target file atomically.
//
// A waiting write can be cancelled; one that has started always finishes, so the file is
// never left half-replaced by us. Cancellation only ever removes work that has not started.
class RecoveryWriter
{
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the writer thread after each write, whatever its outcome.
    using Completion = std::function<void(const Status &)>;

    // What a test sees of each write: when it finished and how it went.
    struct Report {
        Clock::time_point finishedAt;
        Status status;
        std::size_t strokeCount = 0;
    };
    using Observer = std::function<void(const Report &)>;

    RecoveryWriter();
    // Writes still waiting are not dropped: they run at once, then the thread ends.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter &) = delete;
    RecoveryWriter &operator=(const RecoveryWriter &) = delete;

    using SharedStrokes = std::shared_ptr<const InkList>;
    using SharedImages = std::shared_ptr<const std::optional<std::vector<BoardImage>>>;

    // Cancels any write still waiting and queues this one, due `delay` from now. The board
    // written is `snapshot` with its strokes and images taken from `strokes` and `images`
    // when given: shared, so that taking a snapshot costs nothing per stroke or image.
    void schedule(Board snapshot, SharedStrokes strokes, SharedImages images, QString path,
                  Clock::duration delay, Completion done);
    // Cancels any write still waiting; a running one finishes.
    void cancelPending();
    // Writes now, after any running write, and waits for the outcome.
    Status writeNow(Board board, QString path);

    // Called on the writer thread; set it before the writes you want to see.
    void setObserver(Observer observer);

    // Encode + atomic replace, the body of every write. Safe on any thread.
    static Status write(const Board &board, const QString &path);

private:
    struct Job {
        Clock::time_point due;
        Board board;
        SharedStrokes strokes;
        SharedImages images;
        QString path;
        Completion done;
        std::promise<Status> *result = nullptr;
        bool cancellable = true;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    Observer m_observer;
    // When the writer is asleep waiting for a job's time: that time; while it is busy: a time
    // in the past; while it waits for work without a deadline: nothing.
    std::optional<Clock::time_point> m_sleepingUntil;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tavlo
