#include "studio/RecoveryWriter.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"

#include <algorithm>

namespace tavlo {

RecoveryWriter::RecoveryWriter() : m_thread([this] { run(); }) { }

RecoveryWriter::~RecoveryWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RecoveryWriter::schedule(Board snapshot, SharedStrokes strokes, SharedImages images,
                              QString path, Clock::duration delay, Completion done)
{
    Job job { Clock::now() + delay, std::move(snapshot), std::move(strokes), std::move(images),
              std::move(path), std::move(done), nullptr, true };
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty() && m_queue.back().cancellable) {
            // Replacing the waiting write: swap it out and let it die outside the lock.
            std::swap(m_queue.back(), job);
        } else {
            // A writer asleep until an earlier deadline wakes by itself and looks again; only
            // one asleep without a deadline, or past this job's time, needs a wake-up.
            wake = !m_sleepingUntil || *m_sleepingUntil > job.due;
            m_queue.push_back(std::move(job));
        }
    }
    if (wake)
        m_wake.notify_one();
}

void RecoveryWriter::cancelPending()
{
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(m_mutex);
        // No wake-up: a writer waiting for a cancelled job finds the queue changed when it
        // wakes at that job's time.
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->cancellable) {
                cancelled.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
}

Status RecoveryWriter::writeNow(Board board, QString path)
{
    std::promise<Status> result;
    std::future<Status> outcome = result.get_future();
    {
        std::lock_guard lock(m_mutex);
        // Due at once, so it goes before anything that is only waiting for its time.
        m_queue.push_front(Job { Clock::now(), std::move(board), nullptr, nullptr,
                                 std::move(path), {}, &result, false });
    }
    m_wake.notify_one();
    return outcome.get();
}

void RecoveryWriter::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

Status RecoveryWriter::write(const Board &board, const QString &path)
{
    return writeFileAtomically(path, [&board](const BlockExchange &blocks) {
        return encodeBoard(board, blocks);
    });
}

void RecoveryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            m_sleepingUntil.reset();
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = m_queue.front().due;
        // Once the owner is gone nobody can replace the waiting write any more: write it now.
        if (!m_stopping && Clock::now() < due) {
            // Whether woken early or on time, look at the queue again: it may have changed.
            m_sleepingUntil = due;
            m_wake.wait_until(lock, due);
            continue;
        }
        m_sleepingUntil = Clock::time_point::min();
        // Taken off the queue under the lock: from here on it can no longer be cancelled.
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();

        if (job.strokes)
            job.board.strokes = *job.strokes;
        if (job.images)
            job.board.images = *job.images;
        Status status = write(job.board, job.path);
        const std::size_t strokes = job.board.strokes.size();
        job.board = Board();
        job.strokes.reset();
        job.images.reset();
        if (job.done)
            job.done(status);

        lock.lock();
        if (m_observer)
            m_observer(Report { Clock::now(), status, strokes });
        if (job.result)
            job.result->set_value(std::move(status));
    }
}

} // namespace tavlo
