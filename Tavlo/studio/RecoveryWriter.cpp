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
    m_wake.notify_all();
    m_thread.join();
}

void RecoveryWriter::schedule(Board snapshot, QString path, Clock::duration delay, Completion done)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_queue, [](const Job &job) { return job.cancellable; });
        m_queue.push_back(Job { Clock::now() + delay, std::move(snapshot), std::move(path),
                                std::move(done), nullptr, true });
    }
    m_wake.notify_all();
}

void RecoveryWriter::cancelPending()
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_queue, [](const Job &job) { return job.cancellable; });
    }
    m_wake.notify_all();
}

Status RecoveryWriter::writeNow(Board board, QString path)
{
    std::promise<Status> result;
    std::future<Status> outcome = result.get_future();
    {
        std::lock_guard lock(m_mutex);
        // Due at once, so it goes before anything that is only waiting for its time.
        m_queue.push_front(Job { Clock::now(), std::move(board), std::move(path), {}, &result, false });
    }
    m_wake.notify_all();
    return outcome.get();
}

void RecoveryWriter::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

Status RecoveryWriter::write(const Board &board, const QString &path)
{
    Result<QByteArray> bytes = encodeBoard(board);
    if (!bytes)
        return bytes.error();
    return writeFileAtomically(path, bytes.value());
}

void RecoveryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = m_queue.front().due;
        // Once the owner is gone nobody can replace the waiting write any more: write it now.
        if (!m_stopping && Clock::now() < due) {
            // Woken early by a new or cancelled job: look at the queue again.
            m_wake.wait_until(lock, due);
            continue;
        }
        // Taken off the queue under the lock: from here on it can no longer be cancelled.
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();

        Status status = write(job.board, job.path);
        const std::size_t strokes = job.board.strokes.size();
        job.board = Board();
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
