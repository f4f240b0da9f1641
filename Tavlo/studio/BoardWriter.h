#pragma once

#include "base/Error.h"
#include "model/Board.h"
#include "studio/RecoveryStore.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavlo {

// The wait before an autosave. The program's is a QTimer on the thread that schedules (the
// main thread); a test puts in one whose time it moves on itself.
class AutosaveTimer
{
public:
    virtual ~AutosaveTimer() = default;
    // From now on the wait ends `delay` after the latest start(); stop() ends it with
    // nothing due.
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    // What runs when a wait ends; the writer sets it once.
    void setDue(std::function<void()> due) { m_due = std::move(due); }

protected:
    void fire() const
    {
        if (m_due)
            m_due();
    }

private:
    std::function<void()> m_due;
};

// Writes boards to disk: write() is the body of every write of a board (Save, Save As, the
// copy kept at a failed quit, autosave), and an instance is the serial background writer
// behind autosave and flush(): the delay runs on the owner's thread, and one worker thread
// writes, one write at a time, in the order the writes were handed to it. Every write works
// on its own copy of the board (a copy shares strokes and image bytes, so taking it costs the
// owner's thread next to nothing). A large board's autosave appends what changed to the
// journal beside the target; everything else replaces the target atomically (see
// RecoveryStore).
//
// A waiting write can be cancelled; one that has started always finishes, so the file is
// never left half-replaced by us. Cancellation only ever removes work that has not started.
// Everything but the worker's own part runs on the thread that made the writer.
//
// The worker is a thread of its own rather than one from Workers.h: the journal and the
// recovery file are only right when the writes land in the order they were handed over, one
// after the other, and the facility offers a fresh thread per task or a parallel loop that
// returns when done, neither of which keeps an order between tasks. A fresh thread for each
// autosave would also cost a thread start every 0.4 s of drawing, and the queue it waits on
// must live as long as the writer, so that its destructor can still finish the last write.
class BoardWriter : public QObject
{
    Q_OBJECT

public:
    // What a test sees of each write.
    struct Report {
        Status status;
        std::size_t strokeCount = 0;
        // Appended to the journal rather than written whole, and how many bytes.
        bool appended = false;
        std::uint64_t bytes = 0;
    };
    using Observer = std::function<void(const Report &)>;

    explicit BoardWriter(QObject *parent = nullptr);
    // Writes still waiting are not dropped: they run at once, then the thread ends.
    ~BoardWriter() override;
    BoardWriter(const BoardWriter &) = delete;
    BoardWriter &operator=(const BoardWriter &) = delete;

    using SharedStrokes = std::shared_ptr<const InkList>;
    using SharedImages = std::shared_ptr<const std::optional<std::vector<BoardImage>>>;

    // Cancels any write still waiting and makes this one wait for `delay`. The board written
    // is `snapshot` with its strokes and images taken from `strokes` and `images` when given:
    // shared, so that taking a snapshot costs nothing per stroke or image.
    void schedule(Board snapshot, SharedStrokes strokes, SharedImages images, QString path,
                  std::chrono::milliseconds delay);
    // Cancels any write still waiting; a running one finishes.
    void cancelPending();
    // The next scheduled write replaces the target whole: the board was replaced as a whole
    // (Open, New Board), so a record of the change would be the whole board anyway.
    void checkpointNext() { m_checkpointNext = true; }
    // Writes now, whole, after any write already handed to the worker, and waits for the
    // outcome. The journal is gone afterwards.
    Status writeNow(Board board, QString path);

    // Puts `timer` in place of the QTimer behind the delay; before anything is scheduled.
    void setTimer(std::unique_ptr<AutosaveTimer> timer);
    // Called on the worker thread after each write, with no lock held; set it before the
    // writes you want to see.
    void setObserver(Observer observer);

    // Encode + atomic replace, the body of every write of a board, autosave and Save alike:
    // the file is written while the text is made. Safe on any thread.
    static Status write(const Board &board, const QString &path);

Q_SIGNALS:
    // A scheduled write failed. Emitted on the worker thread: a receiver elsewhere hears of
    // it queued, and not at all once it is gone.
    void autosaveFailed();

private:
    struct Job {
        Board board;
        SharedStrokes strokes;
        SharedImages images;
        QString path;
        std::promise<Status> *result = nullptr;
        bool cancellable = true;
        RecoveryStore::Kind kind = RecoveryStore::Kind::Autosave;
    };

    void due();
    void handOver(Job job);
    void runNext();

    std::unique_ptr<AutosaveTimer> m_timer;
    // Set until a write that carries it reaches the worker; the owner's thread only.
    bool m_checkpointNext = false;
    // The write the timer is waiting for; the owner's thread only.
    std::optional<Job> m_waiting;
    // Guards the writes handed to the worker and the observer.
    std::mutex m_mutex;
    std::deque<Job> m_queue;
    Observer m_observer;
    // The worker's alone.
    RecoveryStore m_store;
    QThread m_thread;
    // Lives on m_thread: each write is an event posted to it.
    std::unique_ptr<QObject> m_worker;
};

} // namespace tavlo
