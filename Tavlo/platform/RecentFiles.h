#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tavlo {

// The desktop's shared list of recently used files, the freedesktop bookmark file
// ($XDG_DATA_HOME/recently-used.xbel) that file choosers and launchers read. It is the only
// memory of recent boards the program keeps: no settings file of its own.
//
// Other programs' entries, and whatever of ours they added, are written back as they were
// read. A file that cannot be read as that format is never written over.
class RecentFiles
{
public:
    // `application` names this program in the entries (as its desktop file does, without
    // ".desktop"); `exec` is its command line there; `mimeType` is the type of its files.
    RecentFiles(QString storePath, QString application, QString exec, QString mimeType);

    // <XDG data home>/recently-used.xbel.
    static QString defaultStorePath();

    // Records that `path` was opened or saved now by this program. False when the list
    // could not be read or written; nothing else is reported, as a board opens and saves
    // whether or not the desktop hears of it.
    bool add(const QString &path, const QDateTime &when = QDateTime::currentDateTimeUtc()) const;

    // The files this program used or that have its type, newest first, at most `limit`,
    // only those that still exist as files.
    QStringList recent(int limit) const;

private:
    QString m_storePath;
    QString m_application;
    QString m_exec;
    QString m_mimeType;
};

} // namespace tavlo
