#include "interface/OpenQueue.h"

#include "studio/Studio.h"

#include <QApplication>
#include <QTimer>

namespace tavlo {

OpenQueue::OpenQueue(Studio *studio, QObject *parent) : QObject(parent), m_studio(studio) { }

void OpenQueue::add(const QString &file)
{
    m_files.append(file);
    later(0);
}

void OpenQueue::later(int ms)
{
    QTimer::singleShot(ms, this, [this] { openNext(); });
}

void OpenQueue::openNext()
{
    if (m_files.isEmpty())
        return;
    // A board handed over waits for a job to end instead of being refused.
    if (m_opening || !m_studio->allows(Input::Document) || QApplication::activeModalWidget()
        || QApplication::activePopupWidget()) {
        later(250);
        return;
    }
    m_opening = true;
    m_studio->openFile(m_files.takeFirst());
    m_opening = false;
    later(0);
}

} // namespace tavlo
