#include "canvas/ImageBitmaps.h"

#include "base/Workers.h"
#include "platform/ImageCodec.h"

#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace tavlo {

namespace {

// A bitmap is decoded again once the view needs it this much sharper or this much smaller;
// in between, the one at hand is scaled while drawing.
constexpr double sharperThan = 1.05;
constexpr double smallerThan = 2.0;

bool fits(QSize have, QSize want)
{
    const auto near = [](int kept, int needed) {
        return kept * sharperThan >= needed && kept <= needed * smallerThan;
    };
    return near(have.width(), want.width()) && near(have.height(), want.height());
}

QSize clampToSource(QSize want, const std::optional<QSize> &source)
{
    if (!source)
        return want;
    return QSize(std::clamp(want.width(), 1, std::max(1, source->width())),
                 std::clamp(want.height(), 1, std::max(1, source->height())));
}

} // namespace

// The queue between the view's thread and the decoding threads. The newest request of an
// image wins, and the view's most recent requests go first: what was just scrolled into
// view matters more than what scrolled out. There are as many decoding threads as cores,
// each holding at most one decode, so a board of many large images comes in several at a
// time within a bounded amount of memory.
struct ImageBitmaps::Shared {
    struct Job {
        QUuid id;
        QByteArray bytes;
        QSize size;
    };
    struct Done {
        QUuid id;
        QByteArray bytes;
        QSize size;
        DisplayBitmap bitmap;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    std::vector<Done> done;
    std::size_t busy = 0; // decodes in progress
    std::size_t waiting = 0; // threads waiting for a job
    bool stopping = false;
    bool resultLost = false; // memory ran out for keeping a decode's result
    QObject *context = nullptr; // outlives the workers, which their owner joins first
    std::function<void()> ready;
    std::vector<std::jthread> workers;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++waiting;
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            --waiting;
            if (stopping)
                return;
            Job job = std::move(jobs.back());
            jobs.pop_back();
            ++busy;
            lock.unlock();
            DisplayBitmap bitmap = decodeImageForDisplay(job.bytes, job.size);
            lock.lock();
            --busy;
            // Out of memory here the thread must still go on: what cannot be kept or
            // announced is counted as memory running out, and the next paint reports it.
            try {
                done.push_back(Done { job.id, std::move(job.bytes), job.size, std::move(bitmap) });
                if (context)
                    QMetaObject::invokeMethod(context, ready, Qt::QueuedConnection);
            } catch (const std::bad_alloc &) {
                resultLost = true;
            }
            idle.notify_all();
        }
    }

    // With the lock held and a job just queued: one more thread when every one is busy and
    // the machine has a core to spare. False when no thread runs at all and none can be
    // started; the caller then decodes the job itself.
    bool staff()
    {
        if (waiting >= jobs.size() || workers.size() >= workerCount())
            return true;
        std::jthread worker = tryStartThread([this] { run(); });
        if (!worker.joinable())
            return !workers.empty();
        workers.push_back(std::move(worker));
        return true;
    }
};

ImageBitmaps::ImageBitmaps() : m_shared(std::make_shared<Shared>()) { }

ImageBitmaps::~ImageBitmaps()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->jobs.clear();
    }
    m_shared->wake.notify_all();
    m_shared->workers.clear(); // joins each
}

void ImageBitmaps::setReadyCallback(QObject *context, std::function<void()> ready)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->context = context;
    m_shared->ready = [this, ready = std::move(ready)] {
        deliver();
        ready();
    };
}

QImage ImageBitmaps::decodeHere(const BoardImage &image, QSize size)
{
    DisplayBitmap shown = decodeImageForDisplay(image.png, size);
    m_memoryShort |= shown.outOfMemory;
    return std::move(shown.image);
}

QImage ImageBitmaps::bitmap(const BoardImage &image, QSize shown)
{
    // The view goes on painting without the image when memory runs out on the way.
    try {
        return lookUp(image, shown);
    } catch (const std::bad_alloc &) {
        m_memoryShort = true;
        return {};
    }
}

QImage ImageBitmaps::lookUp(const BoardImage &image, QSize shown)
{
    ++m_clock;
    auto found = m_entries.find(image.id);
    const bool same = found != m_entries.end() && found->bytes.constData() == image.png.constData()
            && found->bytes.size() == image.png.size();
    if (!same)
        found = m_entries.insert(
                image.id, Entry { image.png, imageHeaderSize(image.png), QImage(), QSize(), 0 });
    Entry &entry = *found;
    entry.lastUse = m_clock;

    if (entry.wanted.isValid() && fits(entry.wanted, shown))
        return entry.bitmap;
    const std::optional<QSize> &source = entry.source;
    const QSize want = clampToSource(shown, source);
    if (entry.wanted == want)
        return entry.bitmap; // not decodable, or already on its way
    entry.wanted = want;

    const bool onTheSpot = !source || qint64(source->width()) * source->height() <= inlinePixels
            || !m_shared->context;
    if (onTheSpot) {
        entry.bitmap = decodeHere(image, want);
        return entry.bitmap;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        auto &jobs = m_shared->jobs;
        jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                                  [&](const Shared::Job &job) { return job.id == image.id; }),
                   jobs.end());
        jobs.push_back(Shared::Job { image.id, image.png, want });
        if (!m_shared->staff()) {
            jobs.pop_back();
            entry.bitmap = decodeHere(image, want); // no thread to spare
            return entry.bitmap;
        }
    }
    m_shared->wake.notify_one();
    return entry.bitmap;
}

void ImageBitmaps::deliver()
{
    std::vector<Shared::Done> done;
    {
        std::lock_guard lock(m_shared->mutex);
        done.swap(m_shared->done);
        m_memoryShort |= std::exchange(m_shared->resultLost, false);
    }
    for (Shared::Done &result : done) {
        auto found = m_entries.find(result.id);
        // Dropped when the image changed or a newer size was asked for meanwhile.
        if (found == m_entries.end() || found->bytes.constData() != result.bytes.constData()
            || found->wanted != result.size)
            continue;
        found->bitmap = std::move(result.bitmap.image);
        m_memoryShort |= result.bitmap.outOfMemory;
    }
}

void ImageBitmaps::waitForDecodes()
{
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->idle.wait(lock, [this] { return m_shared->jobs.empty() && m_shared->busy == 0; });
    }
    deliver();
}

bool ImageBitmaps::isIdle() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->jobs.empty() && m_shared->busy == 0 && m_shared->done.empty();
}

qint64 ImageBitmaps::memoryBytes() const
{
    qint64 total = 0;
    for (const Entry &entry : m_entries)
        total += entry.bitmap.sizeInBytes();
    return total;
}

void ImageBitmaps::trim(const std::vector<BoardImage> &images)
{
    QSet<QUuid> present;
    for (const BoardImage &image : images)
        present.insert(image.id);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
    while (m_entries.size() > 1 && memoryBytes() > m_budget) {
        auto oldest = std::min_element(
                m_entries.begin(), m_entries.end(),
                [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
        m_entries.erase(oldest);
    }
}

} // namespace tavlo
