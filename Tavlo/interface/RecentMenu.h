#pragma once

#include "platform/RecentFiles.h"

#include <QObject>

#include <optional>

class QMenu;

namespace tavlo {

class Studio;

// File ▸ Open Recent: the boards of the desktop's recently used list, which is also where
// every board opened or saved is recorded, so the file chooser and the launcher list them
// too. The list is read again each time the File menu opens: another window or program may
// have changed it.
class RecentMenu : public QObject
{
    Q_OBJECT
public:
    static constexpr int limit = 10;

    // Adds the submenu at the end of `file`.
    RecentMenu(QMenu *file, Studio *studio, RecentFiles store = defaultStore());

    static RecentFiles defaultStore();
    QMenu *menu() const { return m_menu; }

private:
    void rebuild();
    void recordBoard();

    Studio *m_studio;
    QMenu *m_menu;
    RecentFiles m_store;
    std::optional<QString> m_recorded;
};

} // namespace tavlo
