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
    if (m_opening || m_studio->isOpening() || m_studio->isRecovering()
        || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        later(250);
        return;
    }
    m_opening = true;
    m_studio->openFile(m_files.takeFirst());
    m_opening = false;
    later(0);
}

} // namespace tavlo
