#include "studio/BackgroundJob.h"

#include "base/Workers.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tavlo {

// What the helper reaches of its job: the end is posted through it, and the job cuts it loose
// when it goes, so an end posted just before is dropped.
struct BackgroundJob::Link {
    BackgroundJob *job = nullptr; // main thread only
};

BackgroundJob::BackgroundJob(std::function<void()> done, std::function<void()> progress)
    : m_done(std::move(done)), m_progress(std::move(progress)), m_link(std::make_shared<Link>())
{
    m_link->job = this;
}

std::unique_ptr<BackgroundJob> BackgroundJob::start(Work work, std::function<void()> done,
                                                    std::function<void()> progress)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    std::unique_ptr<BackgroundJob> job(new BackgroundJob(std::move(done), std::move(progress)));
    // The end is posted to the application object, which outlives every job.
    job->m_thread =
            tryStartThread([link = job->m_link, app, work = std::move(work)](std::stop_token stop) {
                work(std::move(stop));
                QMetaObject::invokeMethod(
                        app,
                        [link] {
                            if (link->job)
                                link->job->arrived();
                        },
                        Qt::QueuedConnection);
            });
    if (!job->m_thread.joinable())
        return nullptr;
    s_running.push_back(job.get());
    if (job->m_progress) {
        job->m_progress();
        job->m_timer.setInterval(50);
        QObject::connect(&job->m_timer, &QTimer::timeout, [raw = job.get()] {
            if (!raw->m_arrived)
                raw->m_progress();
        });
        job->m_timer.start();
    }
    return job;
}

BackgroundJob::~BackgroundJob()
{
    m_link->job = nullptr;
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
    std::erase(s_running, this);
    std::erase(s_held, this);
}

void BackgroundJob::requestStop()
{
    m_thread.request_stop();
}

void BackgroundJob::waitForWork()
{
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundJob::arrived()
{
    m_arrived = true;
    m_timer.stop();
    if (s_holding) {
        s_held.push_back(this);
        return;
    }
    end();
}

void BackgroundJob::end()
{
    if (m_thread.joinable())
        m_thread.join(); // the work has returned; only the thread's last step is left
    std::erase(s_running, this);
    // `done` may destroy this job: nothing of it is touched after.
    const std::function<void()> done = std::move(m_done);
    if (done)
        done();
}

BackgroundJob::Hold::Hold()
{
    s_holding = true;
}

bool BackgroundJob::Hold::allArrived()
{
    return std::all_of(s_running.begin(), s_running.end(),
                       [](const BackgroundJob *job) { return job->m_arrived; });
}

BackgroundJob::Hold::~Hold()
{
    release();
}

void BackgroundJob::Hold::release()
{
    if (!m_active)
        return;
    m_active = false;
    s_holding = false;
    // An end may start a new job or end another one: each is taken from the list afresh.
    while (!s_held.empty()) {
        BackgroundJob *job = s_held.front();
        s_held.erase(s_held.begin());
        job->end();
    }
}

} // namespace tavlo
