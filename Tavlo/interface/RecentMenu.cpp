#include "interface/RecentMenu.h"

#include "model/ShownText.h"
#include "studio/Studio.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace tavlo {

RecentMenu::RecentMenu(QMenu *file, Studio *studio, RecentFiles store)
    : QObject(file), m_studio(studio), m_menu(file->addMenu(tr("Open &Recent"))),
      m_store(std::move(store)), m_recorded(studio->url())
{
    m_menu->setToolTipsVisible(true);
    connect(file, &QMenu::aboutToShow, this, &RecentMenu::rebuild);
    connect(studio, &Studio::changed, this, [this](Studio::Changes parts) {
        if (parts & Studio::Change::Document)
            recordBoard();
    });
    // Read when the File menu opens, not here: the list is shared by every program and can
    // be long, and the window's first paint must not wait for it.
}

RecentFiles RecentMenu::defaultStore()
{
    // The names the desktop knows the program and its boards by (its desktop file and its
    // shared MIME type).
    return RecentFiles(RecentFiles::defaultStorePath(), QStringLiteral("tavlo-mark"),
                       QStringLiteral("tavlo %u"), QStringLiteral("application/x-tavlo-board"));
}

void RecentMenu::rebuild()
{
    m_menu->clear();
    const QStringList boards = m_store.recent(limit);
    for (const QString &path : boards) {
        // A name is shown as it is: an "&" in it is no mnemonic.
        QString title = escapedForDisplay(QFileInfo(path).fileName());
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *item = m_menu->addAction(title);
        item->setToolTip(escapedForDisplay(path));
        connect(item, &QAction::triggered, m_studio,
                [studio = m_studio, path] { studio->openFile(path); });
    }
    m_menu->menuAction()->setEnabled(!boards.isEmpty());
}

// Opening and saving are what give the board its file; a save to the same file again
// changes nothing in the list's order, so only a new file is recorded.
void RecentMenu::recordBoard()
{
    const std::optional<QString> url = m_studio->url();
    if (!url || url == m_recorded)
        return;
    m_recorded = url;
    m_store.add(*url);
}

} // namespace tavlo
