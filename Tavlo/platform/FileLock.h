#pragma once

#include <QString>

namespace tavlo {

// An exclusive lock on a file for as long as this object lives (flock), so that one process
// at a time owns what the file guards. The lock goes with the process: a crash releases it,
// and the file left behind means nothing by itself. Programs this process starts do not
// inherit it.
//
// Two FileLocks on one path conflict even inside one process.
class FileLock
{
public:
    enum class State {
        Held,
        // Someone else holds it.
        Busy,
        // The file could not be made or the file system keeps no locks; `errorString()` says
        // why. Nobody is known to hold it.
        Unavailable,
    };

    // Tries once and never waits. Creates the file and its folders when missing; an existing
    // file's content is left as it is.
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return m_state; }
    bool isBusy() const { return m_state == State::Busy; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

private:
    QString m_path;
    State m_state = State::Unavailable;
    QString m_error;
    int m_fd = -1;
};

} // namespace tavlo
