#include "studio/BoardWriter.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"

#include <QTimer>

#include <new>

namespace tavlo {

namespace {

// Restarting a QTimer on every edit would cost more than the edit, so the timer is armed
// once and re-armed for the rest of the wait when it fires before the latest deadline.
class QtAutosaveTimer final : public AutosaveTimer
{
public:
    QtAutosaveTimer()
    {
        m_timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; the wait is a promise to the user.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { timeout(); });
    }

    void start(std::chrono::milliseconds delay) override
    {
        const Clock::time_point deadline = Clock::now() + delay;
        m_deadline = deadline;
        if (!m_timer.isActive() || deadline < m_armedUntil)
            arm(delay);
    }

    void stop() override { m_deadline.reset(); }

private:
    using Clock = std::chrono::steady_clock;

    void arm(std::chrono::milliseconds delay)
    {
        m_armedUntil = Clock::now() + delay;
        m_timer.start(delay);
    }

    void timeout()
    {
        if (!m_deadline)
            return;
        const Clock::duration left = *m_deadline - Clock::now();
        if (left > Clock::duration::zero()) {
            arm(std::chrono::ceil<std::chrono::milliseconds>(left));
            return;
        }
        m_deadline.reset();
        fire();
    }

    QTimer m_timer;
    std::optional<Clock::time_point> m_deadline;
    Clock::time_point m_armedUntil;
};

} // namespace

BoardWriter::BoardWriter(QObject *parent) : QObject(parent), m_worker(std::make_unique<QObject>())
{
    setTimer(std::make_unique<QtAutosaveTimer>());
    m_thread.setObjectName(QStringLiteral("board writer"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

BoardWriter::~BoardWriter()
{
    // Once the owner is gone nobody can replace the waiting write any more: write it now.
    m_timer->stop();
    if (m_waiting) {
        handOver(std::move(*m_waiting));
        m_waiting.reset();
    }
    // Posted after every write, so the worker's event loop ends once they are done. The lock
    // taken on both sides orders all the worker did before the members go, in terms the
    // thread sanitizer sees: it cannot see through QThread::wait().
    QMetaObject::invokeMethod(
            m_worker.get(),
            [this] {
                std::lock_guard lock(m_mutex);
                m_thread.quit();
            },
            Qt::QueuedConnection);
    m_thread.wait();
    std::lock_guard lock(m_mutex);
}

void BoardWriter::setTimer(std::unique_ptr<AutosaveTimer> timer)
{
    m_timer = std::move(timer);
    m_timer->setDue([this] { due(); });
}

void BoardWriter::schedule(Board snapshot, SharedStrokes strokes, SharedImages images, QString path,
                           std::chrono::milliseconds delay)
{
    cancelPending();
    m_waiting = Job {
        std::move(snapshot), std::move(strokes), std::move(images), std::move(path), nullptr, true
    };
    if (std::exchange(m_checkpointNext, false))
        m_waiting->kind = RecoveryStore::Kind::Checkpoint;
    m_timer->start(delay);
}

void BoardWriter::cancelPending()
{
    m_timer->stop();
    // A cancelled checkpoint passes its kind on to the next write.
    if (m_waiting && m_waiting->kind == RecoveryStore::Kind::Checkpoint)
        m_checkpointNext = true;
    m_waiting.reset();
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->cancellable) {
                if (it->kind == RecoveryStore::Kind::Checkpoint)
                    m_checkpointNext = true;
                cancelled.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    } // the cancelled snapshots are let go outside the lock
}

Status BoardWriter::writeNow(Board board, QString path)
{
    std::promise<Status> result;
    std::future<Status> outcome = result.get_future();
    m_checkpointNext = false;
    handOver(Job { std::move(board), nullptr, nullptr, std::move(path), &result, false,
                   RecoveryStore::Kind::Checkpoint });
    return outcome.get();
}

void BoardWriter::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

Status BoardWriter::write(const Board &board, const QString &path)
{
    // Out of memory, the old file stays as it was and the board in memory is only read.
    try {
        return writeFileAtomically(path, [&board](const TextBlocks &blocks) -> Status {
            try {
                return encodeBoard(board, blocks);
            } catch (const std::bad_alloc &) {
                return outOfMemoryError();
            }
        });
    } catch (const std::bad_alloc &) {
        return outOfMemoryError();
    }
}

void BoardWriter::due()
{
    if (!m_waiting)
        return;
    Job job = std::move(*m_waiting);
    m_waiting.reset();
    handOver(std::move(job));
}

void BoardWriter::handOver(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    // One event per job: an event whose job was cancelled finds the next one or nothing.
    QMetaObject::invokeMethod(
            m_worker.get(), [this] { runNext(); }, Qt::QueuedConnection);
}

void BoardWriter::runNext()
{
    Observer observer;
    std::optional<Job> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return;
        // Taken off the queue under the lock: from here on it can no longer be cancelled.
        next = std::move(m_queue.front());
        m_queue.pop_front();
        observer = m_observer;
    }
    Job &job = *next;
    if (job.strokes)
        job.board.strokes = *job.strokes;
    if (job.images)
        job.board.images = *job.images;
    Status status = m_store.save(job.board, job.path, job.kind);
    const RecoveryStore::Written written = m_store.lastWritten();
    const std::size_t strokes = job.board.strokes.size();
    std::promise<Status> *result = job.result;
    next.reset();

    if (observer)
        observer(Report { status, strokes, written.appended, written.bytes });
    if (result)
        result->set_value(std::move(status));
    else if (!status)
        Q_EMIT autosaveFailed();
}

} // namespace tavlo
