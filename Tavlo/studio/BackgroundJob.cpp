#include "studio/BackgroundJob.h"

#include "base/Workers.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

namespace tavlo {

BackgroundJob::BackgroundJob(Work work, std::function<void()> progress)
    : m_progress(std::move(progress))
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    m_thread = tryStartThread([this, work = std::move(work)](std::stop_token stop) {
        work(std::move(stop));
        m_done = true;
    });
    if (!m_thread.joinable())
        return;
    m_started = true;
    if (m_progress)
        m_progress();
    if (qobject_cast<QGuiApplication *>(app)) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        m_busyCursor = true;
    }
    // Polled rather than signalled: the work touches no object of this thread, so nothing it
    // does can outlive the job.
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

BackgroundJob::~BackgroundJob()
{
    requestStop();
    finish();
}

void BackgroundJob::tick()
{
    if (m_wait && (m_done || m_giveUp())) {
        m_wait->quit();
        return;
    }
    if (m_progress && !m_done)
        m_progress();
}

bool BackgroundJob::waitUnless(const std::function<bool()> &giveUp)
{
    if (!m_started)
        return m_done;
    QEventLoop loop;
    m_wait = &loop;
    m_giveUp = giveUp;
    if (!m_done)
        loop.exec();
    m_wait = nullptr;
    m_giveUp = nullptr;
    return m_done;
}

void BackgroundJob::requestStop()
{
    m_thread.request_stop();
}

void BackgroundJob::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    m_timer.stop();
    if (m_busyCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
}

} // namespace tavlo
